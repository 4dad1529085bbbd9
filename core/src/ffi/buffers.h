#pragma once
// Buffers handed across the interface: made from the core's allocator
// (malloc), given back through ffi_varnel_quillbank_core_buffer_free or as
// an argument.

#include <cstdint>
#include <string_view>

#include "common/byte_block.h"
#include "varnel_quillbank_core.h"
#include "varnel_quillbank_core/codec.h"

namespace vq::ffi {

// The empty buffer: no memory, no data pointer (the zero value of a failed
// call).
inline FfiBuffer empty_buffer() { return FfiBuffer{0, 0, nullptr}; }

// A buffer that owns no memory but has a data pointer, for results of
// length 0: the bindings rely on every buffer from the core having data.
FfiBuffer empty_result_buffer();

// Hands the writer's block over as a buffer, without copying.
FfiBuffer buffer_from_writer(vq::ffi::codec::Writer&& writer);

// A new buffer holding a copy of the bytes.
FfiBuffer buffer_from_text(std::string_view text);

// Byte data that already lies in its crossing form, apart from the count:
// the bytes in a block of the core's allocator with room for the count in
// front. Handing it back writes the count and gives the block away as the
// result buffer, without copying the bytes.
struct BlockBytes {
  vq::ByteBlock block;
};

// An empty block for a byte result, with room for the count; it reuses a
// block given back earlier when there is one.
vq::ByteBlock result_block();

// Writes the count in front of the bytes and hands the block over as a
// buffer. More than 2147483647 bytes throw codec::TooLong.
FfiBuffer buffer_from_block(vq::ByteBlock&& block);

// True when the buffer keeps the invariants: no data means capacity and
// length 0; with data, length does not exceed capacity.
bool buffer_is_valid(const FfiBuffer& buffer);

// Releases a buffer's memory (nothing for capacity 0).
void release_buffer(FfiBuffer buffer) noexcept;

// Owns an argument buffer for the length of a call and releases it at the
// end, whatever happened in between.
class OwnedBuffer {
 public:
  explicit OwnedBuffer(FfiBuffer b) : b_(b) {}
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;
  ~OwnedBuffer() {
    if (buffer_is_valid(b_)) release_buffer(b_);
  }
  const FfiBuffer& get() const { return b_; }

 private:
  FfiBuffer b_;
};

}  // namespace vq::ffi
