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

// Maps the whole pages of [p, p + n) in one go, ahead of writing them: for
// large fresh blocks that is much cheaper than one page fault per page. A
// hint only; nothing changes where the system declines.
void prefault(void* p, std::size_t n) noexcept;

// Blocks from this size on are fresh from the system and worth prefaulting.
inline constexpr std::size_t kPrefaultFrom = std::size_t{32} << 20;

// A growable block of malloc'd memory that an answer body is written into,
// with `head` bytes kept free in front of the body for the receiver's own
// framing. The block can be adopted from and handed back to its receiver
// (to be released with std::free), so a body needs no further copy.
class ByteBlock {
 public:
  explicit ByteBlock(std::size_t head = 0) : head_(head) {}
  // Takes over a block of `capacity` bytes from malloc (null for none).
  ByteBlock(std::uint8_t* block, std::size_t capacity, std::size_t head) noexcept
      : block_(block), cap_(block ? capacity : 0), head_(head) {}
  ByteBlock(ByteBlock&& o) noexcept
      : block_(o.block_), cap_(o.cap_), len_(o.len_), head_(o.head_), mapped_(o.mapped_) {
    o.block_ = nullptr;
    o.cap_ = o.len_ = o.mapped_ = 0;
  }
  ByteBlock& operator=(ByteBlock&& o) noexcept;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ~ByteBlock();

  // The body.
  const std::uint8_t* data() const { return block_ ? block_ + head_ : nullptr; }
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }

  // The whole block: the head, then the body.
  std::uint8_t* block() { return block_; }
  std::size_t head() const { return head_; }
  std::size_t capacity() const { return cap_; }

  // Room for a body of at least n bytes in total. An empty body gets a
  // fresh block instead of a copied one.
  void reserve(std::size_t n);
  void append(const void* p, std::size_t n);
  void clear() { len_ = 0; }
  // Keeps the first n body bytes.
  void truncate(std::size_t n) {
    if (n < len_) len_ = n;
  }
  // Removes the first n body bytes.
  void drop_front(std::size_t n);

  // Hands the block over (head included); the object is empty afterwards.
  std::uint8_t* release() noexcept {
    auto* p = block_;
    block_ = nullptr;
    cap_ = len_ = mapped_ = 0;
    return p;
  }

 private:
  void grow_to(std::size_t body_bytes);

  std::uint8_t* block_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  std::size_t head_ = 0;
  std::size_t mapped_ = 0;  // bytes from the block's start already prefaulted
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
