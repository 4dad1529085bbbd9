#pragma once
// The reconnect pause of the live channel: base × 2^attempt, at most `max`;
// a connection that lasted long enough starts the series again.

#include <chrono>
#include <cstdint>

namespace vq::net::ws {

class Backoff {
 public:
  using ms = std::chrono::milliseconds;
  Backoff(ms base, ms max, ms stable_after) : base_(base), max_(max), stable_after_(stable_after) {}

  // The pause before the next attempt; counts the attempt.
  ms next_pause() {
    uint64_t factor = attempt_ >= 32 ? uint64_t(UINT32_MAX) : (uint64_t(1) << attempt_);
    if (attempt_ != UINT32_MAX) ++attempt_;
    auto base = uint64_t(base_.count() > 0 ? base_.count() : 0);
    auto max = uint64_t(max_.count() > 0 ? max_.count() : 0);
    if (base != 0 && factor > max / base) return ms(max);
    return ms(base * factor < max ? base * factor : max);
  }

  // An established connection ended after `lasted`.
  void connection_ended(std::chrono::steady_clock::duration lasted) {
    if (lasted >= stable_after_) attempt_ = 0;
  }

  uint32_t attempt() const { return attempt_; }

 private:
  ms base_, max_, stable_after_;
  uint32_t attempt_ = 0;
};

}  // namespace vq::net::ws
