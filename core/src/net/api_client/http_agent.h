#pragma once
// The HTTP agent of the server client: a pool of reusable curl handles that
// share DNS and TLS-session caches, with the fixed transfer settings of the
// client. One request is one `perform` call on a handle of the pool.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/byte_block.h"
#include "net/api_client/api_error.h"

typedef void CURL;
typedef void CURLSH;

namespace vq::net {

struct AgentSettings {
  std::chrono::milliseconds connect_timeout{20000};
  // No byte moving in either direction for this long ends the transfer.
  std::chrono::seconds io_timeout{60};
};

class HttpAgent {
 public:
  explicit HttpAgent(const AgentSettings& settings);
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  const AgentSettings& settings() const { return settings_; }
  CURLSH* share() const { return share_; }
  const std::string& trust_bundle() const { return *bundle_; }

  // A handle with its options reset (live connections and caches are kept).
  CURL* acquire();
  void release(CURL* handle);

 private:
  AgentSettings settings_;
  CURLSH* share_ = nullptr;
  std::shared_ptr<const std::string> bundle_;
  std::mutex pool_mutex_;
  std::vector<CURL*> idle_;

 public:
  // Locks of the shared caches, indexed by curl's lock-data number.
  std::mutex share_locks[8];
};

// Where an answer body goes: text (with a size limit) or raw bytes.
struct BodySink {
  std::string* text = nullptr;
  std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t limit = SIZE_MAX;
  ByteBlock* block = nullptr;
};

// Everything one transfer needs, already assembled by the sender.
struct Transfer {
  bool post = false;
  const std::string* url = nullptr;
  std::vector<std::string> headers;          // complete header lines
  const std::string* post_data = nullptr;    // POST only; empty text for an empty body
  bool follow_redirects = false;
  bool ask_gzip = true;
};

// What came back from one transfer.
struct Exchange {
  // Transport failure before the final answer's headers were complete.
  bool failed = false;
  FailureKind failure = FailureKind::Other;
  IoKind io = IoKind::None;
  std::string diagnose;

  // The final answer (valid when !failed).
  std::uint16_t status = 0;
  std::string effective_url;
  std::string redirect_url;  // Location of a redirect that was not followed
  std::optional<std::string> token_expires_in;
  std::optional<std::string> content_range;

  // Reading the body failed after the headers (valid when !failed).
  bool body_failed = false;
  IoKind body_io = IoKind::None;
  std::string body_error;
};

// Runs one transfer on a handle of `agent`. Never throws. The request goes
// out at most once: when a reused connection dies before any answer byte,
// curl's own second send is refused and the transfer fails as an I/O error
// of kind ConnectionAborted; whether to repeat it is the caller's choice.
Exchange perform(HttpAgent& agent, const Transfer& transfer, BodySink sink);

}  // namespace vq::net
