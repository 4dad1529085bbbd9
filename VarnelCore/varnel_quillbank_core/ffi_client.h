#pragma once
// FfiClient: the core's client object for one server, with one blocking
// operation per entry point of the core. Every operation takes its own
// reference of the core object for the duration of the call, so any thread
// may call any operation, also several at once; call them off the UI thread.
//
// Operations that can fail throw FfiError (the core's error, unchanged) or
// FfiInternalError (the call or its result could not be completed). The few
// that cannot fail, and the free functions, stop the process on a failure of
// the interface itself.
//
// The operations and their argument order are generated from the core's
// interface description (ffi_client_protocol.inc in the build folder).

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelCore/varnel_quillbank_core/ws_listener.h"

namespace varnelcore {

namespace iface = vq::ffi::iface;

// What the app and the integration call; FfiClient is the real one, tests
// of callers may implement it with a fake.
class FfiClientProtocol {
 public:
  virtual ~FfiClientProtocol() = default;
#include "ffi_client_protocol.inc"
  // downloadFileRange handing over the core's own result buffer instead of
  // copying it into a vector (see ByteView; downloadFile always does). The
  // default copies, for fakes that only implement the generated operations.
  virtual ByteView downloadFileRangeView(std::int64_t fileId, std::int64_t offset, std::int64_t length) {
    return ByteView(downloadFileRange(fileId, offset, length).data);
  }
  // uploadFile with the content already in a buffer of the core: it is
  // handed over without a copy. The default copies, for fakes.
  virtual FfiUploadResult uploadFileInPlace(std::int64_t folderId, const std::string& name, const std::string& mimeType,
                                            CoreBytes bytes, const std::optional<std::int64_t>& replaceFileId,
                                            const std::optional<std::string>& ifMatch) {
    const std::uint8_t* p = bytes.data();
    return uploadFile(folderId, name, mimeType, Bytes{std::vector<std::uint8_t>(p, p + bytes.size())}, replaceFileId,
                      ifMatch);
  }
};

namespace detail {

// How one argument of interface type A is checked and encoded before the
// call (encode), then handed to the entry point (cross).
template <class A>
struct Lowering {
  using Param = const A&;
  using Encoded = FfiWriter;
  static FfiWriter encode(const A& v) {
    FfiWriter w;
    FfiConverter<A>::write(v, w);
    if (w.size() > static_cast<std::size_t>(INT32_MAX)) throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
    return w;
  }
  static FfiBuffer cross(FfiWriter& w) { return bufferFromBytes(w.bytes.data(), w.bytes.size()); }
};
// Byte data goes straight from the caller's bytes into a buffer of the core
// (one copy, no staging copy), made first of all so that a failure to make
// it leaves no other argument buffer behind. Released here when the call is
// not made after all.
class PendingBuffer {
 public:
  explicit PendingBuffer(FfiBuffer b) : b_(b) {}
  PendingBuffer(PendingBuffer&& o) noexcept : b_(o.release()) {}
  PendingBuffer& operator=(PendingBuffer&&) = delete;
  ~PendingBuffer() {
    if (b_.data != nullptr) freeBuffer(b_);
  }
  FfiBuffer release() noexcept {
    const FfiBuffer b = b_;
    b_ = FfiBuffer{0, 0, nullptr};
    return b;
  }

 private:
  FfiBuffer b_;
};
template <>
struct Lowering<iface::Bytes> {
  using Param = const Bytes&;
  using Encoded = PendingBuffer;
  static PendingBuffer encode(const Bytes& v) { return PendingBuffer(lowerBytes(v.data.data(), v.data.size())); }
  static FfiBuffer cross(PendingBuffer& p) { return p.release(); }
};
template <>
struct Lowering<CoreBytes> {
  using Param = CoreBytes&;
  using Encoded = PendingBuffer;
  static PendingBuffer encode(CoreBytes& v) { return PendingBuffer(v.release()); }
  static FfiBuffer cross(PendingBuffer& p) { return p.release(); }
};
template <>
struct Lowering<iface::I64> {
  using Param = std::int64_t;
  using Encoded = std::int64_t;
  static std::int64_t encode(std::int64_t v) { return v; }
  static std::int64_t cross(std::int64_t v) { return v; }
};
template <>
struct Lowering<iface::Bool> {
  using Param = bool;
  using Encoded = std::int8_t;
  static std::int8_t encode(bool v) { return v ? 1 : 0; }
  static std::int8_t cross(std::int8_t v) { return v; }
};
template <>
struct Lowering<iface::Str> {
  using Param = const std::string&;
  using Encoded = const std::string*;
  static const std::string* encode(const std::string& v) {
    if (v.size() > static_cast<std::size_t>(INT32_MAX)) throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
    return &v;
  }
  static FfiBuffer cross(const std::string* v) { return lowerText(*v); }
};
template <>
struct Lowering<iface::WsListener> {
  using Param = std::shared_ptr<WsListener>;
  using Encoded = std::shared_ptr<WsListener>;
  static std::shared_ptr<WsListener> encode(std::shared_ptr<WsListener> v) {
    if (!v) throw std::invalid_argument("startLive needs a listener");
    return v;
  }
  // A new entry of the listener map for every call.
  static std::uint64_t cross(const std::shared_ptr<WsListener>& v) {
    return FfiConverterCallbackInterfaceWsListener::lower(v);
  }
};

template <class R>
struct Lifting {
  using Value = R;
  static R lift(FfiBuffer b) { return FfiConverter<R>::lift(b); }
};
template <>
struct Lifting<iface::Bytes> {
  static Bytes lift(FfiBuffer b) { return liftBytes(b); }
};
template <>
struct Lifting<ByteView> {
  static ByteView lift(FfiBuffer b) { return ByteView::adopt(b); }
};
template <>
struct Lifting<iface::Str> {
  static std::string lift(FfiBuffer b) { return liftText(b); }
};
template <>
struct Lifting<iface::I64> {
  static std::int64_t lift(std::int64_t v) { return v; }
};
template <>
struct Lifting<iface::U64> {
  static std::uint64_t lift(std::uint64_t v) { return v; }
};
template <>
struct Lifting<iface::Bool> {
  static bool lift(std::int8_t v) { return v != 0; }
};

template <class R>
using Result = std::conditional_t<std::is_same_v<R, iface::Void>, void, R>;

// Encodes every argument first (nothing reaches the core when one is
// refused), then makes the core's argument buffers and calls.
template <class... A, class Call>
auto callWithArguments(Call&& call, typename Lowering<A>::Param... args) {
  std::tuple<typename Lowering<A>::Encoded...> encoded{Lowering<A>::encode(args)...};
  return [call = std::forward<Call>(call), encoded = std::move(encoded)](FfiCallStatus* status) mutable {
    return std::apply([&](auto&... e) { return call(status, Lowering<A>::cross(e)...); }, encoded);
  };
}

// A free function: no handle, no error type; any failure stops the process.
template <class R, class... A, class Fn>
Result<R> invokeFunction(Fn fn, typename Lowering<A>::Param... args) {
  try {
    ensureCoreInitialized();
    auto bound = callWithArguments<A...>([fn](FfiCallStatus* st, auto... c) { return fn(c..., st); }, args...);
    if constexpr (std::is_same_v<R, iface::Void>) {
      coreCall(bound);
    } else {
      return Lifting<R>::lift(coreCall(bound));
    }
  } catch (const std::exception& e) {
    fatalError(std::string("a core function failed: ") + e.what());
  }
}

}  // namespace detail

class FfiClient : public FfiClientProtocol {
 public:
  // Selects the constructor that makes an object without a core object.
  struct NoPointer {};
  // Selects the constructor that takes over a handle and its reference.
  struct UnsafeFromRawPointer {};

  // The client of one server base address (as normalizeServerUrl gives it).
  explicit FfiClient(const std::string& baseUrl);
  FfiClient(UnsafeFromRawPointer, FfiClientHandle handle) noexcept : pointer_(handle) {}
  // An object without a core object: it can only be destroyed; its
  // operations stop the process unless a subclass replaces them.
  explicit FfiClient(NoPointer) noexcept {}
  ~FfiClient() override;

  FfiClient(const FfiClient&) = delete;
  FfiClient& operator=(const FfiClient&) = delete;

  // The handle, or null for an object made with NoPointer.
  FfiClientHandle pointer() const noexcept { return pointer_; }
  // One more reference of the core object, for the receiver to hand on.
  virtual FfiClientHandle clonePointer() const;

#include "ffi_client_overrides.inc"
  ByteView downloadFileRangeView(std::int64_t fileId, std::int64_t offset, std::int64_t length) override;
  FfiUploadResult uploadFileInPlace(std::int64_t folderId, const std::string& name, const std::string& mimeType,
                                    CoreBytes bytes, const std::optional<std::int64_t>& replaceFileId,
                                    const std::optional<std::string>& ifMatch) override;

 protected:
  // One operation: check, encode, take a reference, call, lift.
  template <class R, bool Throws, class... A, class Fn>
  detail::Result<R> invoke(Fn fn, typename detail::Lowering<A>::Param... args) const {
    requirePointer();
    ensureCoreInitialized();
    try {
      auto bound = detail::callWithArguments<A...>(
          [this, fn](FfiCallStatus* st, auto... c) { return fn(clonePointer(), c..., st); }, args...);
      return finish<R, Throws>(bound);
    } catch (const FfiError&) {
      throw;
    } catch (const FfiInternalError&) {
      if constexpr (Throws) throw;
      else fatalError("a core operation without error failed");
    }
  }

 private:
  template <class R, bool Throws, class Bound>
  static detail::Result<R> finish(Bound& bound) {
    if constexpr (std::is_same_v<R, iface::Void>) {
      if constexpr (Throws) coreCallWithError(bound);
      else coreCall(bound);
    } else if constexpr (Throws) {
      return detail::Lifting<R>::lift(coreCallWithError(bound));
    } else {
      return detail::Lifting<R>::lift(coreCall(bound));
    }
  }
  void requirePointer() const;

  FfiClientHandle pointer_ = nullptr;
};

// Converts FfiClient objects to handles and back; no operation of the
// interface passes a client, so nothing uses it yet.
struct FfiConverterTypeFfiClient {
  static std::unique_ptr<FfiClient> lift(FfiClientHandle handle);
  static FfiClientHandle lower(const FfiClient& client);
  static std::unique_ptr<FfiClient> read(FfiReader& reader);
  static void write(const FfiClient& client, FfiWriter& writer);
};

// The core's free functions.
#include "free_functions_decl.inc"

}  // namespace varnelcore
