#pragma once
// Blocks of malloc'd memory that large byte data is written into: answer
// bodies, and the byte buffers that cross the interface. Nothing here knows
// about the transport or the interface; both build on it.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vq {

// Maps the whole pages of [p, p + n) in one go, ahead of writing them: for
// large fresh blocks that is much cheaper than one page fault per page. A
// hint only; nothing changes where the system declines.
void prefault(void* p, std::size_t n) noexcept;

// Asks for the whole 2 MiB pages inside [p, p + n) to be mapped as huge
// pages, before anything is written there. In a virtual machine every first
// touch of a small page can cost a trip to the host: for a fresh block of
// many MiB that is most of the time it takes to fill it. A hint only.
void prefer_huge_pages(void* p, std::size_t n) noexcept;

// Blocks from this size on are fresh from the system (malloc maps them on
// their own) and worth prefaulting.
inline constexpr std::size_t kPrefaultFrom = std::size_t{32} << 20;

// Maps the pages of a large block ahead of its writer on a few threads of its
// own, at most a fixed distance beyond what was written (a size announced by
// the other side is only a claim). In a virtual machine whose host takes
// back free memory, mapping a fresh page costs a trip to the host, far more
// than writing it; those trips are taken side by side and while the bytes are
// still on their way, not one after the other in the writer's path.
class PageMapper;
struct PageMapperStop {
  void operator()(PageMapper* mapper) const noexcept;
};

// A growable block of malloc'd memory with `head` bytes kept free in front of
// the body for the receiver's own framing. The block can be adopted from and
// handed back to its receiver (to be released with std::free), so a body
// needs no further copy.
class ByteBlock {
 public:
  explicit ByteBlock(std::size_t head = 0) : head_(head) {}
  // Takes over a block of `capacity` bytes from malloc (null for none).
  ByteBlock(std::uint8_t* block, std::size_t capacity, std::size_t head) noexcept
      : block_(block), cap_(block ? capacity : 0), head_(head) {}
  ByteBlock(ByteBlock&& o) noexcept;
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
  std::uint8_t* release() noexcept;

 private:
  void grow_to(std::size_t body_bytes);
  // Maps the block ahead of the body's end [head + len, head + len + n).
  void map_ahead(std::size_t n);
  void stop_mapping() noexcept;

  std::uint8_t* block_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
  std::size_t head_ = 0;
  std::size_t mapped_ = 0;  // bytes from the block's start already prefaulted
  std::unique_ptr<PageMapper, PageMapperStop> mapper_;  // while it maps the block ahead
};

}  // namespace vq
