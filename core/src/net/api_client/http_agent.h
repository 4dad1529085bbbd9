#pragma once
// The HTTP agent of the server client: a pool of reusable curl handles that
// share DNS and TLS-session caches, with the fixed transfer settings of the
// client. One request is one `perform` call on a handle of the pool.

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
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

// The most an answer's head (status line and header lines) may hold; no
// server sends a head of that size, and one longer is not read on.
constexpr std::size_t kMaxHeadBytes = 100 * 1024;
// The error of an answer whose head ran past it (Exchange::head_too_large).
ApiError head_too_large_error();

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

// The part of a byte answer's body that is kept: `skip` leading bytes are
// dropped as they arrive, then at most `keep` bytes are kept. A body that
// goes on beyond that fails when `longer_fails`; otherwise reading simply
// stops there, the connection being closed.
struct BodyWindow {
  std::uint64_t skip = 0;
  std::uint64_t keep = std::numeric_limits<std::uint64_t>::max();
  bool longer_fails = false;
};

// Where an answer body goes: text (with a size limit) or raw bytes.
struct BodySink {
  std::string* text = nullptr;
  std::vector<std::uint8_t>* bytes = nullptr;
  std::size_t limit = SIZE_MAX;
  ByteBlock* block = nullptr;
  // Byte bodies: the window for the final answer, chosen from its status and
  // its "content-range" header once its headers are complete. Without it
  // the whole body is kept.
  std::function<BodyWindow(long status, const std::optional<std::string>& content_range)> window;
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
  // ... because the answer's head could not be read (a status line came,
  // then headers curl refuses, such as a negative Content-Length).
  bool unreadable_head = false;
  // ... because the head ran past kMaxHeadBytes (or one of its lines past
  // what curl reads): a broken answer, not a lost connection.
  bool head_too_large = false;
  FailureKind failure = FailureKind::Other;
  IoKind io = IoKind::None;
  std::string diagnose;

  // The final answer (valid when !failed).
  std::uint16_t status = 0;
  std::string effective_url;
  std::string redirect_url;  // Location of a redirect that was not followed
  std::optional<std::string> token_expires_in;
  std::optional<std::string> content_range;

  // The body went on beyond its window: read no further, kept bytes only.
  bool body_stopped = false;
  // Reading the body failed after the headers (valid when !failed); with
  // body_too_long because it went on beyond its window or the text limit.
  bool body_failed = false;
  bool body_too_long = false;
  IoKind body_io = IoKind::None;
  std::string body_error;
};

// Runs one transfer on a handle of `agent`. Never throws. The request goes
// out at most once: when a reused connection dies before any answer byte,
// curl's own second send is refused and the transfer fails as an I/O error
// of kind ConnectionAborted; whether to repeat it is the caller's choice.
Exchange perform(HttpAgent& agent, const Transfer& transfer, BodySink sink);

// How long the request of this process that has waited longest for the
// start of its answer (the status line) has waited since its last byte was
// sent; none while no request waits. Any thread.
std::optional<std::chrono::milliseconds> longest_unanswered();

}  // namespace vq::net
