#pragma once
// A stand-in for the core library's entry points, for tests of the binding
// runtime: buffers with ownership accounting, a counted client handle, the
// one-time check's exports, and methods whose behaviour a test sets.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/entry_points.h"

namespace fake {

// Buffers made and not yet released (by either side).
extern std::atomic<int> liveBuffers;
// Bad buffers handed to buffer_free (null data with a length, len > capacity).
extern std::atomic<int> badFrees;
// Buffers the bindings had the core allocate to fill in place.
extern std::atomic<int> allocCalls;
// buffer_alloc fails with status 2 "out of memory".
extern bool allocFails;

// The one-time check.
extern std::uint32_t contractVersion;
extern int checksumMismatchAt;  // index into vq::ffi::kChecksums, -1 for none
extern std::atomic<int> checksumCalls;
extern std::atomic<int> registrations;
extern const FfiWsListenerVTable* registeredTable;

// The client handle: reference count of the one fake object.
extern std::atomic<int> references;
extern std::atomic<int> clones;

// A new core buffer with the bytes (as the core makes them).
FfiBuffer buffer(const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> bytesOf(const FfiBuffer& b);
// Takes an argument buffer over: its bytes, then releases it.
std::vector<std::uint8_t> consume(FfiBuffer b);

// What the next method call does: fills status and returns a result buffer.
struct Outcome {
  std::int8_t code = 0;
  std::vector<std::uint8_t> result;  // returned buffer (code 0)
  std::vector<std::uint8_t> error;   // error_buf (code != 0); empty with noErrorBuf: all zero
  bool noErrorBuf = false;
};
extern Outcome next;
// Arguments the last method call received, as bytes (integers big-endian).
extern std::vector<std::vector<std::uint8_t>> lastArgs;
extern std::vector<std::uint64_t> lastListenerHandles;

}  // namespace fake
