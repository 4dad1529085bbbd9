#pragma once
// The binding runtime: buffers and who releases them, the byte readers and
// writers every converter is built on, whole-buffer lift and lower, the call
// with its status check, and the one-time check that the core in this
// process was built from the same interface description as these bindings.
//
// Ownership: every FfiBuffer this side holds was made by the core. A buffer
// received from the core is released exactly once, by the lift that reads
// it or by the status check; a buffer passed to the core as an argument
// belongs to the core from then on.

#include <cstdint>
#include <climits>
#include <exception>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/entry_points.h"
#include "varnel_quillbank_core/codec.h"

namespace varnelcore {

// Failures of the bindings themselves, apart from the core's FfiError.
class FfiInternalError : public std::exception {
 public:
  enum class Case {
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedCallStatusCode,
    unexpectedCallError,
    unexpectedStaleHandle,
    corePanic,
    // Beyond the core's guarantees: a text from the core that is not UTF-8,
    // and a value too large for the interface's 32-bit counts.
    invalidUtf8,
    valueTooLarge,
  };

  explicit FfiInternalError(Case c, std::string message = {});

  Case errorCase() const noexcept { return case_; }
  // The case's name, e.g. "bufferOverflow".
  const char* caseName() const noexcept;
  // The readable description; for corePanic the core's message itself.
  const std::string& errorDescription() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  bool operator==(const FfiInternalError& o) const { return case_ == o.case_ && description_ == o.description_; }

 private:
  Case case_;
  std::string description_;
};

// Stops the process with a message on stderr. For failures nobody can be
// told about: a contract mismatch, a cancelled call, a failing call that has
// no error channel.
[[noreturn]] void fatalError(const std::string& message);

// The read position over the bytes of one buffer, viewed in place.
struct FfiReader {
  FfiReader(const std::uint8_t* bytes, std::size_t size) : data(bytes), len(size) {}

  const std::uint8_t* data;
  std::size_t len;
  std::int64_t offset = 0;

  // Each read fails with bufferOverflow, leaving offset unchanged, when
  // fewer bytes are left than it needs.
  std::uint8_t readInt8();
  std::uint32_t readInt32();
  std::uint64_t readInt64();
  std::vector<std::uint8_t> readBytes(std::size_t count);

  std::size_t remaining() const { return len - static_cast<std::size_t>(offset); }
};

// The growable byte array that every lower writes into.
struct FfiWriter {
  vq::ffi::codec::Writer bytes;

  void writeInt8(std::uint8_t v) { bytes.put_u8(v); }
  void writeInt32(std::uint32_t v) { bytes.put_u32(v); }
  void writeInt64(std::uint64_t v) { bytes.put_u64(v); }
  void writeBytes(const void* p, std::size_t n) { bytes.put_raw(p, n); }
  std::size_t size() const { return bytes.size(); }
};

// ---- the call -------------------------------------------------------------

// The entry-point table in use. Runs no check.
CoreEntryPoints& entryPoints();

// The one-time check: contract version, then all checksums, then the
// registration of the listener callback table. Computed once per process,
// by the first call into the core; stops the process on a mismatch.
void ensureCoreInitialized();

// Turns a call status into the outcome: returns on code 0; throws the lifted
// FfiError on code 1 with withError, FfiInternalError for codes 1 (without
// error type), 2 and unknown codes; stops the process on code 3.
void checkCallStatus(FfiCallStatus& status, bool withError);

inline FfiCallStatus freshStatus() { return FfiCallStatus{0, FfiBuffer{0, 0, nullptr}}; }

// One call of an entry point without a declared error. fn(FfiCallStatus*).
template <class Fn>
auto coreCall(Fn&& fn) {
  ensureCoreInitialized();
  FfiCallStatus status = freshStatus();
  if constexpr (std::is_void_v<decltype(fn(&status))>) {
    fn(&status);
    checkCallStatus(status, false);
  } else {
    auto result = fn(&status);
    checkCallStatus(status, false);
    return result;
  }
}

// One call of an entry point whose declared error is FfiError.
template <class Fn>
auto coreCallWithError(Fn&& fn) {
  ensureCoreInitialized();
  FfiCallStatus status = freshStatus();
  if constexpr (std::is_void_v<decltype(fn(&status))>) {
    fn(&status);
    checkCallStatus(status, true);
  } else {
    auto result = fn(&status);
    checkCallStatus(status, true);
    return result;
  }
}

// ---- buffers --------------------------------------------------------------

// Releases a buffer received from the core; a failure stops the process.
void freeBuffer(FfiBuffer buffer);
// A new core buffer holding a copy of the bytes; a failure stops the process.
// More than 2,147,483,647 bytes fail with valueTooLarge before the core is called.
FfiBuffer bufferFromBytes(const std::uint8_t* data, std::size_t len);

// A new core buffer of `size` zero bytes (capacity and length `size`), for
// this side to fill in place. A failure (the core had no memory for it) is
// thrown as corePanic with the core's message.
FfiBuffer allocBuffer(std::size_t size);

// The most bytes one byte data holds: its count is a signed 32-bit number.
inline constexpr std::size_t kMaxByteCount = INT32_MAX;

// The byte data a whole buffer holds (count, then bytes), copied once into
// the value; releases the buffer in every case. Pages of a large buffer are
// given back to the system as soon as they are copied, so the bytes are
// not held twice in full.
vq::ffi::codec::Bytes liftBytes(FfiBuffer buffer);
// Byte data handed over in the core's own result buffer instead of a copy:
// the view reads the bytes where the core received them and releases the
// buffer through the core's free function when it is destroyed or reset.
// Move-only. A view can also hold a byte vector of its own (what fakes of
// the client hand out); callers cannot tell the two apart.
class ByteView {
 public:
  ByteView() noexcept = default;
  explicit ByteView(std::vector<std::uint8_t> own) noexcept;
  ByteView(ByteView&& o) noexcept { take(o); }
  ByteView& operator=(ByteView&& o) noexcept;
  ByteView(const ByteView&) = delete;
  ByteView& operator=(const ByteView&) = delete;
  ~ByteView() { reset(); }

  // Checks a result buffer holding byte data (count, then exactly that many
  // bytes) as liftBytes does and takes it over; a malformed one is released
  // and throws.
  static ByteView adopt(FfiBuffer buffer);

  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }
  // Releases the bytes now; the view is empty afterwards.
  void reset() noexcept;

 private:
  void take(ByteView& o) noexcept;

  FfiBuffer buffer_{0, 0, nullptr};  // owned when data is set
  std::vector<std::uint8_t> own_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Byte data for an argument, written by the caller straight into a buffer
// of the core (say, a file read into it): a call it is handed to gives the
// buffer to the core without a copy. Move-only; released when not handed on.
class CoreBytes {
 public:
  // Room for size bytes (zero at first). More than kMaxByteCount bytes fail
  // with valueTooLarge; a buffer the core cannot make fails as allocBuffer.
  explicit CoreBytes(std::size_t size);
  CoreBytes(CoreBytes&& o) noexcept : buffer_(o.release()) {}
  CoreBytes& operator=(CoreBytes&& o) noexcept;
  CoreBytes(const CoreBytes&) = delete;
  CoreBytes& operator=(const CoreBytes&) = delete;
  ~CoreBytes();

  std::uint8_t* data() noexcept { return buffer_.data ? buffer_.data + 4 : nullptr; }
  const std::uint8_t* data() const noexcept { return buffer_.data ? buffer_.data + 4 : nullptr; }
  std::size_t size() const noexcept { return buffer_.data ? static_cast<std::size_t>(buffer_.len) - 4 : 0; }
  // Keeps the first n bytes (a file that shrank while it was read).
  void truncate(std::size_t n) noexcept;
  // The buffer (count, then bytes) for the call; the object is empty after.
  FfiBuffer release() noexcept {
    const FfiBuffer b = buffer_;
    buffer_ = FfiBuffer{0, 0, nullptr};
    return b;
  }

 private:
  FfiBuffer buffer_{0, 0, nullptr};
};

// A new core buffer holding byte data (count, then bytes), made with
// allocBuffer and filled in place: one copy of the bytes. More than
// kMaxByteCount bytes fail with valueTooLarge before the core is called; a
// buffer the core cannot make fails as allocBuffer does.
FfiBuffer lowerBytes(const std::uint8_t* data, std::size_t len);

// The bare UTF-8 text that a whole buffer holds (no count); releases it.
std::string liftText(FfiBuffer buffer);
// A new core buffer holding the text's bytes.
FfiBuffer lowerText(const std::string& text);

// Reads one value with read(FfiReader&) over the whole buffer, requires that
// no byte is left (incompleteData) and releases the buffer in every case.
template <class T, class ReadFn>
T liftBuffer(FfiBuffer buffer, ReadFn&& read) {
  if (buffer.data == nullptr || buffer.len > static_cast<std::uint64_t>(INT64_MAX)) {
    fatalError("a buffer from the core has no data or an impossible length");
  }
  struct Release {
    FfiBuffer b;
    ~Release() { freeBuffer(b); }
  } release{buffer};
  FfiReader reader(buffer.data, static_cast<std::size_t>(buffer.len));
  T value = read(reader);
  if (reader.remaining() != 0) throw FfiInternalError(FfiInternalError::Case::incompleteData);
  return value;
}

}  // namespace varnelcore
