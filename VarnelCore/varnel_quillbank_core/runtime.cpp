#include "VarnelCore/varnel_quillbank_core/runtime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace varnelcore {

// Defined with the listener registry: the static table the core calls.
const FfiWsListenerVTable& wsListenerCallbackTable();

namespace {

const char* describe(FfiInternalError::Case c) {
  using C = FfiInternalError::Case;
  switch (c) {
    case C::bufferOverflow: return "Reading the requested value would read past the end of the buffer";
    case C::incompleteData: return "The buffer still has data after lifting its containing value";
    case C::unexpectedOptionalTag: return "Unexpected optional tag; should be 0 or 1";
    case C::unexpectedEnumCase: return "Raw enum value doesn't match any cases";
    case C::unexpectedNullPointer: return "Raw pointer value was null";
    case C::unexpectedCallStatusCode: return "Unexpected call status code from the core";
    case C::unexpectedCallError: return "CALL_ERROR but no errorClass specified";
    case C::unexpectedStaleHandle: return "The object in the handle map has been dropped already";
    case C::corePanic: return "The core failed internally";
    case C::invalidUtf8: return "A text from the core is not valid UTF-8";
    case C::valueTooLarge: return "A value is too large for the core interface";
  }
  return "";
}

enum class Verdict { ok, contractVersionMismatch, checksumMismatch };

Verdict computeVerdict() {
  CoreEntryPoints& ep = entryPoints();
  if (ep.contract_version() != vq::ffi::kContractVersion) return Verdict::contractVersionMismatch;
  for (std::size_t i = 0; i < vq::ffi::kChecksumCount; ++i) {
    if (ep.checksums[i]() != vq::ffi::kChecksums[i].value) return Verdict::checksumMismatch;
  }
  ep.init_callback_vtable_wslistener(&wsListenerCallbackTable());
  return Verdict::ok;
}

}  // namespace

FfiInternalError::FfiInternalError(Case c, std::string message)
    : case_(c), description_(c == Case::corePanic && !message.empty() ? std::move(message) : describe(c)) {}

const char* FfiInternalError::caseName() const noexcept {
  using C = Case;
  switch (case_) {
    case C::bufferOverflow: return "bufferOverflow";
    case C::incompleteData: return "incompleteData";
    case C::unexpectedOptionalTag: return "unexpectedOptionalTag";
    case C::unexpectedEnumCase: return "unexpectedEnumCase";
    case C::unexpectedNullPointer: return "unexpectedNullPointer";
    case C::unexpectedCallStatusCode: return "unexpectedCallStatusCode";
    case C::unexpectedCallError: return "unexpectedCallError";
    case C::unexpectedStaleHandle: return "unexpectedStaleHandle";
    case C::corePanic: return "corePanic";
    case C::invalidUtf8: return "invalidUtf8";
    case C::valueTooLarge: return "valueTooLarge";
  }
  return "";
}

void fatalError(const std::string& message) {
  std::fprintf(stderr, "VarnelCore: fatal: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

// ---- reader ---------------------------------------------------------------

namespace {
std::size_t need(const FfiReader& r, std::size_t n) {
  if (r.remaining() < n) throw FfiInternalError(FfiInternalError::Case::bufferOverflow);
  return static_cast<std::size_t>(r.offset);
}
}  // namespace

std::uint8_t FfiReader::readInt8() {
  const std::size_t at = need(*this, 1);
  offset += 1;
  return data[at];
}

std::uint32_t FfiReader::readInt32() {
  const std::size_t at = need(*this, 4);
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | data[at + static_cast<std::size_t>(i)];
  offset += 4;
  return v;
}

std::uint64_t FfiReader::readInt64() {
  const std::size_t at = need(*this, 8);
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | data[at + static_cast<std::size_t>(i)];
  offset += 8;
  return v;
}

std::vector<std::uint8_t> FfiReader::readBytes(std::size_t count) {
  const std::size_t at = need(*this, count);
  offset += static_cast<std::int64_t>(count);
  return std::vector<std::uint8_t>(data + at, data + at + count);
}

// ---- calls ----------------------------------------------------------------

CoreEntryPoints& entryPoints() { return defaultEntryPoints(); }

void ensureCoreInitialized() {
  static std::once_flag once;
  static Verdict verdict = Verdict::ok;
  std::call_once(once, [] { verdict = computeVerdict(); });
  switch (verdict) {
    case Verdict::ok: return;
    case Verdict::contractVersionMismatch:
      fatalError("The contract version of the core library and of its bindings differ. "
                 "Clean the project and rebuild it.");
    case Verdict::checksumMismatch:
      fatalError("The interface checksums of the core library and of its bindings differ. "
                 "Clean the project and rebuild it.");
  }
}

void checkCallStatus(FfiCallStatus& status, bool withError) {
  const auto code = static_cast<std::uint8_t>(status.code);
  switch (code) {
    case 0: return;
    case 1:
      if (withError) throw FfiConverter<FfiError>::lift(status.error_buf);
      freeBuffer(status.error_buf);
      throw FfiInternalError(FfiInternalError::Case::unexpectedCallError);
    case 2:
      if (status.error_buf.len != 0) {
        throw FfiInternalError(FfiInternalError::Case::corePanic, liftText(status.error_buf));
      }
      if (status.error_buf.data != nullptr) freeBuffer(status.error_buf);
      throw FfiInternalError(FfiInternalError::Case::corePanic, "The core failed without a message");
    case 3: fatalError("Cancellation not supported yet");
    default: throw FfiInternalError(FfiInternalError::Case::unexpectedCallStatusCode);
  }
}

// ---- buffers --------------------------------------------------------------

void freeBuffer(FfiBuffer buffer) {
  try {
    coreCall([&](FfiCallStatus* st) { entryPoints().buffer_free(buffer, st); });
  } catch (const std::exception& e) {
    fatalError(std::string("releasing a buffer failed: ") + e.what());
  }
}

FfiBuffer bufferFromBytes(const std::uint8_t* data, std::size_t len) {
  if (len > static_cast<std::size_t>(INT32_MAX)) throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
  static const std::uint8_t empty = 0;
  FfiForeignBytes bytes{static_cast<std::int32_t>(len), len == 0 ? &empty : data};
  try {
    return coreCall([&](FfiCallStatus* st) { return entryPoints().buffer_from_bytes(bytes, st); });
  } catch (const std::exception& e) {
    fatalError(std::string("making a buffer failed: ") + e.what());
  }
}

FfiBuffer allocBuffer(std::size_t size) {
  const FfiBuffer buffer = coreCall([&](FfiCallStatus* st) { return entryPoints().buffer_alloc(size, st); });
  if (buffer.data == nullptr || buffer.len != size || buffer.capacity < size) {
    fatalError("the core made a buffer of the wrong size");
  }
  return buffer;
}

namespace {

// Buffers from this size on give their pages back while they are read.
constexpr std::size_t kReleaseWhileCopyingFrom = std::size_t{32} << 20;
constexpr std::size_t kCopyStep = std::size_t{4} << 20;

// Appends n bytes to out (reserved for them). From a large buffer of the
// core, whose bytes nobody reads again, the memory copied completely is
// given back to the system as the copy goes, so the bytes are not held twice
// in full (the core allows this for a result buffer before its release).
void copyReleasing(std::vector<std::uint8_t>& out, const std::uint8_t* p, std::size_t n) {
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const auto page = static_cast<std::uintptr_t>(pageSize > 0 ? pageSize : 0);
  if (n < kReleaseWhileCopyingFrom || page == 0 || (page & (page - 1)) != 0) {
    out.insert(out.end(), p, p + n);
    return;
  }
  // Given back in whole 2 MiB units, aligned: the core's large blocks are
  // huge pages where the system has them, and giving back part of one
  // splits it into 512 small pages first, which costs more in a virtual
  // machine than the copy itself. Small pages are given back the same way.
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  const std::uintptr_t unit = std::max(huge, page);
  // The copy's fresh memory as huge pages where the system has them: in a
  // virtual machine the first touch of every small page can cost a trip to
  // the host, most of the time of a large copy.
  {
    const auto at = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
    const auto from = (at + huge - 1) & ~(huge - 1);
    const auto to = (at + n) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  // Only whole units inside the bytes: the allocator's bookkeeping before
  // and after them stays untouched.
  std::uintptr_t released = (begin + unit - 1) & ~(unit - 1);
  for (std::size_t at = 0; at < n;) {
    const std::size_t k = std::min(kCopyStep, n - at);
    out.insert(out.end(), p + at, p + at + k);
    at += k;
    const std::uintptr_t upto = (begin + at) & ~(unit - 1);
    if (upto > released) {
      ::madvise(reinterpret_cast<void*>(released), upto - released, MADV_DONTNEED);
      released = upto;
    }
  }
}

void putCount(std::uint8_t* out, std::uint32_t count) {
  out[0] = static_cast<std::uint8_t>(count >> 24);
  out[1] = static_cast<std::uint8_t>(count >> 16);
  out[2] = static_cast<std::uint8_t>(count >> 8);
  out[3] = static_cast<std::uint8_t>(count);
}

// Where the bytes of a byte-data buffer (count, then exactly that many
// bytes) start, and how many there are.
struct ByteData {
  std::size_t offset;
  std::size_t size;
};
ByteData checkedByteData(const FfiBuffer& buffer) {
  FfiReader reader(buffer.data, static_cast<std::size_t>(buffer.len));
  const auto count = static_cast<std::int32_t>(reader.readInt32());
  if (count < 0) throw FfiInternalError(FfiInternalError::Case::bufferOverflow);
  const auto n = static_cast<std::size_t>(count);
  if (reader.remaining() < n) throw FfiInternalError(FfiInternalError::Case::bufferOverflow);
  if (reader.remaining() > n) throw FfiInternalError(FfiInternalError::Case::incompleteData);
  return {static_cast<std::size_t>(reader.offset), n};
}

}  // namespace

vq::ffi::codec::Bytes liftBytes(FfiBuffer buffer) {
  if (buffer.data == nullptr || buffer.len > static_cast<std::uint64_t>(INT64_MAX)) {
    fatalError("a buffer from the core has no data or an impossible length");
  }
  struct Release {
    FfiBuffer b;
    ~Release() { freeBuffer(b); }
  } release{buffer};
  const auto [offset, n] = checkedByteData(buffer);
  vq::ffi::codec::Bytes value;
  value.data.reserve(n);
  copyReleasing(value.data, buffer.data + offset, n);
  return value;
}

ByteView::ByteView(std::vector<std::uint8_t> own) noexcept : own_(std::move(own)) {
  data_ = own_.data();
  size_ = own_.size();
}

ByteView& ByteView::operator=(ByteView&& o) noexcept {
  if (this != &o) {
    reset();
    take(o);
  }
  return *this;
}

void ByteView::take(ByteView& o) noexcept {
  buffer_ = o.buffer_;
  own_ = std::move(o.own_);
  data_ = o.data_;
  size_ = o.size_;
  o.buffer_ = FfiBuffer{0, 0, nullptr};
  o.own_.clear();
  o.data_ = nullptr;
  o.size_ = 0;
}

void ByteView::reset() noexcept {
  if (buffer_.data != nullptr) freeBuffer(buffer_);
  buffer_ = FfiBuffer{0, 0, nullptr};
  own_ = {};
  data_ = nullptr;
  size_ = 0;
}

ByteView ByteView::adopt(FfiBuffer buffer) {
  if (buffer.data == nullptr || buffer.len > static_cast<std::uint64_t>(INT64_MAX)) {
    fatalError("a buffer from the core has no data or an impossible length");
  }
  ByteView view;
  view.buffer_ = buffer;  // released by the view from here on, also when a check fails
  const auto [offset, n] = checkedByteData(buffer);
  view.data_ = buffer.data + offset;
  view.size_ = n;
  return view;
}

CoreBytes::CoreBytes(std::size_t size) {
  if (size > kMaxByteCount) throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
  buffer_ = allocBuffer(4 + size);
  putCount(buffer_.data, static_cast<std::uint32_t>(size));
}

CoreBytes& CoreBytes::operator=(CoreBytes&& o) noexcept {
  if (this != &o) {
    if (buffer_.data != nullptr) freeBuffer(buffer_);
    buffer_ = o.release();
  }
  return *this;
}

void CoreBytes::truncate(std::size_t n) noexcept {
  if (buffer_.data == nullptr || n >= size()) return;
  putCount(buffer_.data, static_cast<std::uint32_t>(n));
  buffer_.len = 4 + n;
}

CoreBytes::~CoreBytes() {
  if (buffer_.data != nullptr) freeBuffer(buffer_);
}

FfiBuffer lowerBytes(const std::uint8_t* data, std::size_t len) {
  if (len > kMaxByteCount) throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
  // Written in place into a buffer of the core: the caller's bytes are
  // copied once, straight into memory the core owns, with no staging copy.
  const FfiBuffer buffer = allocBuffer(4 + len);
  putCount(buffer.data, static_cast<std::uint32_t>(len));
  if (len != 0) std::memcpy(buffer.data + 4, data, len);
  return buffer;
}

std::string liftText(FfiBuffer buffer) {
  std::string text;
  if (buffer.data != nullptr) {
    text.assign(reinterpret_cast<const char*>(buffer.data), static_cast<std::size_t>(buffer.len));
  }
  freeBuffer(buffer);
  if (!vq::ffi::codec::valid_utf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) {
    throw FfiInternalError(FfiInternalError::Case::invalidUtf8);
  }
  return text;
}

FfiBuffer lowerText(const std::string& text) {
  return bufferFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace varnelcore
