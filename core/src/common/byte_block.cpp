#include "common/byte_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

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

ByteBlock& ByteBlock::operator=(ByteBlock&& o) noexcept {
  if (this != &o) {
    std::free(block_);
    block_ = o.block_;
    cap_ = o.cap_;
    len_ = o.len_;
    head_ = o.head_;
    mapped_ = o.mapped_;
    o.block_ = nullptr;
    o.cap_ = o.len_ = o.mapped_ = 0;
  }
  return *this;
}

ByteBlock::~ByteBlock() { std::free(block_); }

void ByteBlock::grow_to(std::size_t body_bytes) {
  if (body_bytes > SIZE_MAX - head_) throw std::bad_alloc();
  const std::size_t want = head_ + body_bytes;
  if (want <= cap_ && (block_ != nullptr || want == 0)) return;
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
  // A large block is mapped a few MiB ahead of the bytes as they arrive
  // (not all at once: an announced size is only a claim).
  if (cap_ >= kPrefaultFrom && head_ + len_ + n > mapped_) {
    constexpr std::size_t kAhead = std::size_t{8} << 20;
    const std::size_t upto = std::min(cap_, std::max(head_ + len_ + n, mapped_ + kAhead));
    prefault(block_ + mapped_, upto - mapped_);
    mapped_ = upto;
  }
  std::memcpy(block_ + head_ + len_, p, n);
  len_ += n;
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
