/*
 * Builds server clients for the tests, with a fixed token, an optional hand-moved clock and a
 * chosen I/O timeout. Advancing the clock lets time-dependent behaviour be tested without waiting.
 */
#pragma once
// Helpers shared by the server client's tests.

#include <atomic>
#include <chrono>
#include <memory>

#include "net/api_client/api_client.h"

namespace vq::testing {

// A wall clock the test moves by hand.
struct FakeClock {
  std::atomic<std::int64_t> ms{1'700'000'000'000};
  std::chrono::system_clock::time_point now() const {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms.load()));
  }
  void advance(std::int64_t delta_ms) { ms += delta_ms; }
};

inline std::unique_ptr<vq::net::ApiClient> make_client(const std::string& base_url,
                                                        std::optional<std::string> token = std::nullopt,
                                                        FakeClock* clock = nullptr,
                                                        std::chrono::seconds io_timeout = std::chrono::seconds(60)) {
  vq::net::ApiClient::Options options;
  // Holds only the pointer, so the clock must outlive the client. Without a clock the option keeps
  // its default.
  if (clock != nullptr) options.clock = [clock] { return clock->now(); };
  options.io_timeout = io_timeout;
  return std::make_unique<vq::net::ApiClient>(
      base_url, [token] { return token; }, options);
}

}  // namespace vq::testing
