#include "ffi/buffers.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>

#include "ffi/call.h"

namespace vq::ffi {

namespace {
std::uint8_t g_no_bytes = 0;

constexpr std::size_t kCountBytes = 4;

// Two blocks given back are kept for the next byte results, so that
// transfers in ranges receive into memory that is already mapped instead of
// fresh pages for every range (two: a caller may write one range while the
// next arrives). Only blocks of the sizes ranges are fetched in are kept;
// larger ones go back to the system at once.
constexpr std::size_t kSpareMin = std::size_t{256} << 10;
constexpr std::size_t kSpareMax = (std::size_t{16} << 20) + (std::size_t{64} << 10);
constexpr std::size_t kSpares = 2;

struct Spare {
  std::mutex mutex;
  std::uint8_t* block[kSpares] = {};
  std::size_t capacity[kSpares] = {};
};

Spare& spare() {
  static Spare* s = new Spare;  // never destroyed: buffers may be given back during exit
  return *s;
}

// Keeps the block as a spare one when it fits and a place is free.
bool keep_as_spare(std::uint8_t* block, std::size_t capacity) noexcept {
  if (capacity < kSpareMin || capacity > kSpareMax) return false;
  // The capacity comes back from outside: a block is reused only when the
  // allocator confirms it is really that large.
  if (::malloc_usable_size(block) < capacity) return false;
  Spare& s = spare();
  std::lock_guard lock(s.mutex);
  for (std::size_t i = 0; i < kSpares; ++i) {
    if (s.block[i] == nullptr) {
      s.block[i] = block;
      s.capacity[i] = capacity;
      return true;
    }
  }
  return false;
}
}  // namespace

vq::ByteBlock result_block() {
  Spare& s = spare();
  std::uint8_t* block = nullptr;
  std::size_t capacity = 0;
  {
    std::lock_guard lock(s.mutex);
    for (std::size_t i = 0; i < kSpares && block == nullptr; ++i) {
      std::swap(block, s.block[i]);
      std::swap(capacity, s.capacity[i]);
    }
  }
  return vq::ByteBlock(block, capacity, kCountBytes);
}

FfiBuffer buffer_from_block(vq::ByteBlock&& block) {
  const std::size_t n = block.size();
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw vq::ffi::codec::TooLong{};
  block.reserve(n);  // makes sure a block exists even for no bytes
  std::uint8_t* p = block.block();
  const std::uint32_t count = static_cast<std::uint32_t>(n);
  p[0] = static_cast<std::uint8_t>(count >> 24);
  p[1] = static_cast<std::uint8_t>(count >> 16);
  p[2] = static_cast<std::uint8_t>(count >> 8);
  p[3] = static_cast<std::uint8_t>(count);
  const std::size_t capacity = block.capacity();
  return FfiBuffer{capacity, kCountBytes + n, block.release()};
}

FfiBuffer empty_result_buffer() { return FfiBuffer{0, 0, &g_no_bytes}; }

FfiBuffer buffer_from_writer(vq::ffi::codec::Writer&& writer) {
  const auto len = writer.size();
  const auto cap = writer.capacity();
  if (cap == 0) return empty_result_buffer();
  return FfiBuffer{cap, len, writer.release()};
}

FfiBuffer buffer_from_text(std::string_view text) {
  if (text.empty()) return empty_result_buffer();
  auto* p = static_cast<std::uint8_t*>(std::malloc(text.size()));
  if (!p) throw std::bad_alloc();
  if (text.size() >= vq::kPrefaultFrom) {
    vq::prefer_huge_pages(p, text.size());
    vq::prefault(p, text.size());
  }
  std::memcpy(p, text.data(), text.size());
  return FfiBuffer{text.size(), text.size(), p};
}

bool buffer_is_valid(const FfiBuffer& b) {
  if (!b.data) return b.capacity == 0 && b.len == 0;
  return b.len <= b.capacity;
}

void release_buffer(FfiBuffer b) noexcept {
  if (b.capacity == 0 || !b.data) return;
  if (keep_as_spare(b.data, static_cast<std::size_t>(b.capacity))) return;
  std::free(b.data);
}

}  // namespace vq::ffi

using vq::ffi::buffer_is_valid;
using vq::ffi::guarded;

extern "C" {

VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_alloc(uint64_t size, FfiCallStatus* status) {
  return guarded<FfiBuffer>(status, [&] {
    if (size >= (std::uint64_t{1} << 63)) throw std::length_error("buffer size too large: " + std::to_string(size));
    if (size == 0) return vq::ffi::empty_result_buffer();
    auto* p = static_cast<std::uint8_t*>(std::calloc(size, 1));
    if (!p) throw std::bad_alloc();
    // The caller allocates in order to fill the buffer in place: a large one
    // is mapped at once rather than one fault per page while it is written.
    if (size >= vq::kPrefaultFrom) {
      vq::prefer_huge_pages(p, size);
      vq::prefault(p, size);
    }
    return FfiBuffer{size, size, p};
  });
}

VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_from_bytes(FfiForeignBytes bytes, FfiCallStatus* status) {
  return guarded<FfiBuffer>(status, [&] {
    if (bytes.len < 0) throw std::invalid_argument("negative byte count: " + std::to_string(bytes.len));
    if (!bytes.data && bytes.len != 0) throw std::invalid_argument("byte count without data");
    if (bytes.len == 0) return vq::ffi::empty_result_buffer();
    return vq::ffi::buffer_from_text(
        std::string_view(reinterpret_cast<const char*>(bytes.data), static_cast<std::size_t>(bytes.len)));
  });
}

VQ_FFI_API void ffi_varnel_quillbank_core_buffer_free(FfiBuffer buffer, FfiCallStatus* status) {
  guarded<void>(status, [&] {
    if (!buffer_is_valid(buffer)) throw std::invalid_argument("malformed buffer");
    vq::ffi::release_buffer(buffer);
  });
}

VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_reserve(FfiBuffer buffer, uint64_t additional,
                                                             FfiCallStatus* status) {
  return guarded<FfiBuffer>(status, [&] {
    if (!buffer_is_valid(buffer)) throw std::invalid_argument("malformed buffer");
    if (buffer.capacity - buffer.len >= additional) return buffer;
    if (additional > (std::uint64_t{1} << 62) || buffer.len > (std::uint64_t{1} << 62))
      throw std::length_error("buffer size too large");
    const std::uint64_t want = buffer.len + additional;
    std::uint64_t next = buffer.capacity * 2;
    if (next < want) next = want;
    // A buffer with capacity 0 owns nothing: its data may be a placeholder.
    void* old = buffer.capacity ? buffer.data : nullptr;
    auto* p = static_cast<std::uint8_t*>(std::realloc(old, next));
    if (!p) throw std::bad_alloc();
    return FfiBuffer{next, buffer.len, p};
  });
}

}  // extern "C"
