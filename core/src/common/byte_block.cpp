#include "common/byte_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace vq {

void prefault(void* p, std::size_t n) noexcept {
  static const long page_size = ::sysconf(_SC_PAGESIZE);
  if (p == nullptr || page_size <= 0) return;
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void prefer_huge_pages(void* p, std::size_t n) noexcept {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (p == nullptr) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(huge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

class PageMapper {
 public:
  // Maps [begin, end) of a block ahead of the writer, whose end is at
  // `written` now. Throws std::system_error when no thread can be started.
  PageMapper(std::uint8_t* begin, std::uint8_t* end, std::uint8_t* written)
      : end_(reinterpret_cast<std::uintptr_t>(end)),
        next_(reinterpret_cast<std::uintptr_t>(begin)),
        written_(reinterpret_cast<std::uintptr_t>(written)) {
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned helpers = std::clamp(cores > 1 ? cores - 1 : 1U, 1U, kMaxHelpers);
    threads_.reserve(helpers);
    try {
      for (unsigned i = 0; i < helpers; ++i) threads_.emplace_back([this] { run(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) throw;
    }
  }
  PageMapper(const PageMapper&) = delete;
  PageMapper& operator=(const PageMapper&) = delete;
  // Waits for the pages being mapped right now; maps no more.
  ~PageMapper() {
    stop_.store(true);
    written_.store(UINTPTR_MAX);
    written_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // The writer's end moved to `written`.
  void advance(const std::uint8_t* written) noexcept {
    const auto at = reinterpret_cast<std::uintptr_t>(written);
    // Helpers wait only while a whole window is mapped ahead; they need a
    // word when the writer enters the next unit.
    const auto before = written_.exchange(at);
    if ((before & ~(kUnit - 1)) != (at & ~(kUnit - 1))) written_.notify_all();
  }

 private:
  // Four helpers map fresh memory two to three times as fast as one in a
  // virtual machine; more would only compete with the rest of the machine.
  static constexpr unsigned kMaxHelpers = 4;
  // Mapped in 2 MiB units (the size of a huge page), at most this far ahead.
  static constexpr std::uintptr_t kUnit = std::uintptr_t{2} << 20;
  static constexpr std::uintptr_t kAhead = std::uintptr_t{32} << 20;

  void run() noexcept {
    std::uintptr_t at = next_.load();
    while (!stop_.load() && at < end_) {
      const std::uintptr_t written = written_.load();
      if (written != UINTPTR_MAX && at >= written + kAhead) {
        written_.wait(written);
        at = next_.load();
        continue;
      }
      const std::uintptr_t unit_end = std::min(end_, (at + kUnit) & ~(kUnit - 1));
      if (!next_.compare_exchange_weak(at, unit_end)) continue;  // at is the current next now
      prefault(reinterpret_cast<void*>(at), unit_end - at);
      at = next_.load();
    }
  }

  const std::uintptr_t end_;
  std::atomic<std::uintptr_t> next_;     // the first byte no helper has taken yet
  std::atomic<std::uintptr_t> written_;  // the writer's end; UINTPTR_MAX once stopped
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

void PageMapperStop::operator()(PageMapper* mapper) const noexcept { delete mapper; }

ByteBlock::ByteBlock(ByteBlock&& o) noexcept
    : block_(o.block_),
      cap_(o.cap_),
      len_(o.len_),
      head_(o.head_),
      mapped_(o.mapped_),
      mapper_(std::move(o.mapper_)) {
  o.block_ = nullptr;
  o.cap_ = o.len_ = o.mapped_ = 0;
}

ByteBlock& ByteBlock::operator=(ByteBlock&& o) noexcept {
  if (this != &o) {
    stop_mapping();
    std::free(block_);
    block_ = o.block_;
    cap_ = o.cap_;
    len_ = o.len_;
    head_ = o.head_;
    mapped_ = o.mapped_;
    mapper_ = std::move(o.mapper_);
    o.block_ = nullptr;
    o.cap_ = o.len_ = o.mapped_ = 0;
  }
  return *this;
}

ByteBlock::~ByteBlock() {
  stop_mapping();
  std::free(block_);
}

void ByteBlock::stop_mapping() noexcept { mapper_.reset(); }

std::uint8_t* ByteBlock::release() noexcept {
  stop_mapping();
  auto* p = block_;
  block_ = nullptr;
  cap_ = len_ = mapped_ = 0;
  return p;
}

void ByteBlock::grow_to(std::size_t body_bytes) {
  if (body_bytes > SIZE_MAX - head_) throw std::bad_alloc();
  const std::size_t want = head_ + body_bytes;
  if (want <= cap_ && (block_ != nullptr || want == 0)) return;
  stop_mapping();  // the block moves or goes
  std::uint8_t* p = nullptr;
  if (len_ == 0) {
    // Nothing to keep: a fresh block, so no stale bytes are copied along.
    p = static_cast<std::uint8_t*>(std::malloc(want));
    if (p == nullptr) throw std::bad_alloc();
    std::free(block_);
    mapped_ = 0;
  } else {
    p = static_cast<std::uint8_t*>(std::realloc(block_, want));
    if (p == nullptr) throw std::bad_alloc();
  }
  if (want >= kPrefaultFrom) prefer_huge_pages(p, want);
  block_ = p;
  cap_ = want;
}

void ByteBlock::reserve(std::size_t n) {
  if (block_ == nullptr || head_ + n > cap_) grow_to(std::max(n, len_));
}

void ByteBlock::append(const void* p, std::size_t n) {
  if (n == 0) return;
  if (n > SIZE_MAX - len_) throw std::bad_alloc();
  if (block_ == nullptr || head_ + len_ + n > cap_) {
    // Doubling keeps the number of moves small when no size was announced.
    const std::size_t body_cap = cap_ > head_ ? cap_ - head_ : 0;
    std::size_t next = body_cap < SIZE_MAX / 2 ? std::max<std::size_t>(body_cap * 2, 64 * 1024) : SIZE_MAX - head_;
    grow_to(std::max(next, len_ + n));
  }
  if (cap_ >= kPrefaultFrom) map_ahead(n);
  std::memcpy(block_ + head_ + len_, p, n);
  len_ += n;
  if (mapper_) mapper_->advance(block_ + head_ + len_);
}

void ByteBlock::map_ahead(std::size_t n) {
  if (!mapper_ && mapped_ < cap_) {
    try {
      mapper_.reset(new PageMapper(block_ + mapped_, block_ + cap_, block_ + head_ + len_));
      mapped_ = cap_;  // from here on the helpers' part
      return;
    } catch (const std::exception&) {
      // No threads to spare: mapped here, ahead of the bytes as they arrive.
    }
  }
  if (mapper_ || head_ + len_ + n <= mapped_) return;
  // A few MiB at a time, not all at once: an announced size is only a claim.
  constexpr std::size_t kAhead = std::size_t{8} << 20;
  const std::size_t upto = std::min(cap_, std::max(head_ + len_ + n, mapped_ + kAhead));
  prefault(block_ + mapped_, upto - mapped_);
  mapped_ = upto;
}

void ByteBlock::drop_front(std::size_t n) {
  if (n >= len_) {
    len_ = 0;
    return;
  }
  if (n == 0) return;
  std::memmove(block_ + head_, block_ + head_ + n, len_ - n);
  len_ -= n;
}

}  // namespace vq
