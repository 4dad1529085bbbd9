/*
 * Implements the core's entry points in memory so that a test can steer and observe the bindings.
 * A test fills the next outcome, calls through the bindings, and then reads the recorded arguments
 * and the counters for buffers, references and checks. Methods and free functions share one
 * template each, bound to their table slots from the interface list. The outcome is not used up by
 * a call and the state is global, so a test has to set what it relies on.
 */
#include "fake_core.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "varnel_quillbank_core/describe.h"

namespace fake {

std::atomic<int> liveBuffers{0};
std::atomic<int> badFrees{0};
std::uint32_t contractVersion = vq::ffi::kContractVersion;
int checksumMismatchAt = -1;
std::atomic<int> checksumCalls{0};
std::atomic<int> registrations{0};
const FfiWsListenerVTable* registeredTable = nullptr;
std::atomic<int> references{0};
std::atomic<int> clones{0};
Outcome next;
std::vector<std::vector<std::uint8_t>> lastArgs;
std::vector<std::uint64_t> lastListenerHandles;
std::atomic<int> allocCalls{0};
bool allocFails = false;

// Even an empty buffer gets one byte of memory, so its pointer is set and its release is counted
// like any other.
FfiBuffer buffer(const std::vector<std::uint8_t>& bytes) {
  auto* p = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  ++liveBuffers;
  return FfiBuffer{bytes.size(), bytes.size(), p};
}

std::vector<std::uint8_t> bytesOf(const FfiBuffer& b) {
  if (b.data == nullptr) return {};
  return std::vector<std::uint8_t>(b.data, b.data + b.len);
}

namespace {

// Takes back a buffer and checks its shape first. A bad one is counted and not freed; an all-zero
// one, as returned beside an error, is accepted without touching the counter.
void release(FfiBuffer b) {
  if ((b.data == nullptr && (b.len != 0 || b.capacity != 0)) || b.len > b.capacity) {
    ++badFrees;
    return;
  }
  if (b.data != nullptr) {
    std::free(b.data);
    --liveBuffers;
  }
}

// Fills from the last byte backwards: 0x0102 gives six zero bytes, then 1, then 2.
std::vector<std::uint8_t> be64(std::uint64_t v) {
  std::vector<std::uint8_t> out(8);
  for (int i = 7; i >= 0; --i, v >>= 8) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  return out;
}

std::uint32_t contract() { return contractVersion; }

// One function per index, since the exports take no arguments. Flipping the lowest bit at the
// chosen index guarantees a value that differs from the expected one.
template <std::size_t I>
std::uint16_t checksum() {
  ++checksumCalls;
  const std::uint16_t v = vq::ffi::kChecksums[I].value;
  return static_cast<int>(I) == checksumMismatchAt ? static_cast<std::uint16_t>(v ^ 1) : v;
}

void registerTable(const FfiWsListenerVTable* t) {
  ++registrations;
  registeredTable = t;
}

FfiBuffer fromBytes(FfiForeignBytes bytes, FfiCallStatus*) {
  return buffer(std::vector<std::uint8_t>(bytes.data, bytes.data + bytes.len));
}
// A failure reports status 2 with its message in the error buffer, which the caller then has to
// release like any other. On success the buffer is zero-filled and its length already equals the
// size asked for.
FfiBuffer allocBuf(std::uint64_t size, FfiCallStatus* status) {
  ++allocCalls;
  if (allocFails) {
    const std::string message = "out of memory";
    status->code = 2;
    status->error_buf = buffer(std::vector<std::uint8_t>(message.begin(), message.end()));
    return FfiBuffer{0, 0, nullptr};
  }
  return buffer(std::vector<std::uint8_t>(static_cast<std::size_t>(size)));
}
void freeBuf(FfiBuffer b, FfiCallStatus*) { release(b); }

// Serves only as an identity; nothing here reads the memory behind it.
FfiClientObject* const kHandle = reinterpret_cast<FfiClientObject*>(0x1000);

// Starts the count at 1 instead of adding to it, so a new client discards what an earlier one
// left.
FfiClientHandle construct(FfiBuffer url, FfiCallStatus*) {
  release(url);
  references = 1;
  return kHandle;
}
FfiClientHandle clone(FfiClientHandle h, FfiCallStatus*) {
  ++references;
  ++clones;
  return h;
}
void freeHandle(FfiClientHandle, FfiCallStatus*) { --references; }

// One argument as bytes; buffers are taken over.
std::vector<std::uint8_t> arg(std::int64_t v) { return be64(static_cast<std::uint64_t>(v)); }
// Unsigned 64-bit arguments are also kept apart as listener handles, which tells them from signed
// ids that look the same as bytes.
std::vector<std::uint8_t> arg(std::uint64_t v) {
  lastListenerHandles.push_back(v);
  return be64(v);
}
std::vector<std::uint8_t> arg(std::int8_t v) { return {static_cast<std::uint8_t>(v)}; }
std::vector<std::uint8_t> arg(FfiBuffer b) { return consume(b); }

// Every method: records its arguments, drops the handle's reference and
// answers with `next`.
template <class R, class... A>
R method(FfiClientHandle, A... args, FfiCallStatus* status) {
  // Braces evaluate from left to right, so the arguments are recorded in call order. Buffer
  // arguments are copied and released here, also when the call is set to fail.
  lastArgs = {arg(args)...};
  // A call uses up one reference, so the caller has to clone the handle beforehand to keep its
  // own.
  --references;
  status->code = next.code;
  if (next.code != 0) {
    if (!next.noErrorBuf) status->error_buf = buffer(next.error);
    if constexpr (std::is_same_v<R, FfiBuffer>) return FfiBuffer{0, 0, nullptr};
    else if constexpr (!std::is_void_v<R>) return R{};
    else return;
  }
  if constexpr (std::is_same_v<R, FfiBuffer>) return buffer(next.result);
  else if constexpr (std::is_same_v<R, std::int8_t>) return next.result.empty() ? 0 : static_cast<std::int8_t>(next.result[0]);
  else if constexpr (std::is_same_v<R, std::int64_t> || std::is_same_v<R, std::uint64_t>) return next.result.empty() ? 0 : 42;
  else return;
}

// Same as for methods, but without a handle, so no reference is dropped. A result that is not a
// buffer is always 2000 on success, whatever the outcome holds.
template <class R, class... A>
R function(A... args, FfiCallStatus* status) {
  lastArgs = {arg(args)...};
  status->code = next.code;
  if (next.code != 0) {
    if (!next.noErrorBuf) status->error_buf = buffer(next.error);
    if constexpr (std::is_same_v<R, FfiBuffer>) return FfiBuffer{0, 0, nullptr};
    else return R{};
  }
  if constexpr (std::is_same_v<R, FfiBuffer>) return buffer(next.result);
  else return 2000;
}

// The slot's own type supplies the result and argument types, which are then mapped to the types
// that cross the boundary; a function that doesn't match the slot fails to compile.
template <class R, class... A>
void bindMethod(varnelcore::core_abi::MethodPtr<R, A...>& slot) {
  slot = &method<varnelcore::core_abi::CrossType<R>, varnelcore::core_abi::CrossType<A>...>;
}
template <class R, class... A>
void bindFunc(varnelcore::core_abi::FuncPtr<R, A...>& slot) {
  slot = &function<varnelcore::core_abi::CrossType<R>, varnelcore::core_abi::CrossType<A>...>;
}

template <std::size_t... I>
void bindChecksums(varnelcore::CoreEntryPoints& t, std::index_sequence<I...>) {
  ((t.checksums[I] = &checksum<I>), ...);
}

varnelcore::CoreEntryPoints makeTable() {
  using namespace vq::ffi::iface;
  varnelcore::CoreEntryPoints t;
  t.contract_version = &contract;
  bindChecksums(t, std::make_index_sequence<vq::ffi::kChecksumCount>());
  t.init_callback_vtable_wslistener = &registerTable;
  t.buffer_alloc = &allocBuf;
  t.buffer_from_bytes = &fromBytes;
  t.buffer_free = &freeBuf;
  t.constructor_new = &construct;
  t.clone = &clone;
  t.free = &freeHandle;
// The included list expands these two macros once per entry, so a method or function added there
// is bound here without further code.
#define VQ_FFI_METHOD(name, result, error, doc, args) bindMethod<result VQ_FFI_ARGS_TYPES(args)>(t.method_##name);
#define VQ_FFI_FUNC(name, result, doc, args) bindFunc<result VQ_FFI_ARGS_TYPES(args)>(t.func_##name);
#include "varnel_quillbank_core/interface.def"
  return t;
}

}  // namespace

std::vector<std::uint8_t> consume(FfiBuffer b) {
  // The bytes must be copied before the release frees them.
  auto bytes = bytesOf(b);
  release(b);
  return bytes;
}

}  // namespace fake

namespace varnelcore {
CoreEntryPoints& defaultEntryPoints() {
  // Built on the first call and then shared; the reference is mutable, so a changed entry stays
  // changed for later callers.
  static CoreEntryPoints table = fake::makeTable();
  return table;
}
}  // namespace varnelcore
