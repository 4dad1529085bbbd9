#pragma once
// The call protocol shared by every entry point: the guard that turns any
// internal failure into status 2, reading arguments from their crossing
// form, handing results back, and writing a declared error as status 1.

#include <exception>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/log.h"
#include "common/result.h"
#include "ffi/buffers.h"
#include "ffi/live.h"
#include "varnel_quillbank_core.h"
#include "varnel_quillbank_core/codec_records.h"
#include "varnel_quillbank_core/types.h"

namespace vq::ffi {

inline constexpr std::string_view kLogTarget = "varnel_quillbank_core::ffi";

// An argument that cannot be read; the call ends with status 2 and this
// message.
struct ArgFailure {
  std::string message;
};

// Writes status 2 with the message (an empty buffer when even that fails)
// and one error record.
void set_internal_failure(FfiCallStatus* status, std::string_view message) noexcept;

// Writes status 1 with the encoded error.
void set_declared_error(FfiCallStatus* status, const FfiError& error);

// Runs fn under the guard: whatever fn throws ends the call with status 2,
// and the zero value of R (0, false, no handle, the empty buffer) is
// returned.
template <class R, class F>
R guarded(FfiCallStatus* status, F&& fn) noexcept {
  try {
    return fn();
  } catch (const ArgFailure& f) {
    set_internal_failure(status, f.message);
  } catch (const vq::ffi::codec::TooLong&) {
    set_internal_failure(status, "a text or sequence is longer than 2147483647 bytes or elements");
  } catch (const std::exception& e) {
    set_internal_failure(status, e.what());
  } catch (...) {
    set_internal_failure(status, "Unknown panic!");
  }
  if constexpr (!std::is_void_v<R>) return R{};
}

// One debug record per interface call; one comparison when nobody listens.
inline void log_call(std::string_view name) {
  if (vq::log::enabled()) vq::log::write(vq::log::Level::Debug, kLogTarget, name);
}

// ---- arguments ------------------------------------------------------------------

// Holds one argument in its crossing form for the length of the call, so
// that every argument is released on every path: buffers are freed, a
// listener handle becomes the proxy that releases it.
template <class T>
struct Held {
  using Cross = iface::CrossType<T>;
  explicit Held(Cross c) : value(c) {}
  Cross value;
};
template <class T>
  requires std::is_same_v<iface::CrossType<T>, FfiBuffer>
struct Held<T> {
  explicit Held(FfiBuffer b) : buffer(b) {}
  OwnedBuffer buffer;
};
template <>
struct Held<iface::WsListener> {
  explicit Held(std::uint64_t handle) : listener(std::make_shared<ForeignWsListener>(handle)) {}
  std::shared_ptr<ForeignWsListener> listener;
};

[[noreturn]] inline void fail_arg(const char* name, std::string_view reason) {
  throw ArgFailure{std::string("Failed to convert arg '") + name + "': " + std::string(reason)};
}

// Reads one argument into the type the operation takes.
template <class T>
auto lift(Held<T>& held, const char* name) {
  if constexpr (std::is_same_v<T, iface::I64> || std::is_same_v<T, iface::U64>) {
    return held.value;
  } else if constexpr (std::is_same_v<T, iface::Bool>) {
    if (held.value != 0 && held.value != 1) fail_arg(name, "unexpected byte for Boolean");
    return held.value == 1;
  } else if constexpr (std::is_same_v<T, iface::WsListener>) {
    return std::move(held.listener);
  } else if constexpr (std::is_same_v<T, iface::Bytes>) {
    // Byte data is read in place: a view valid for the length of the call.
    const FfiBuffer& b = held.buffer.get();
    if (!buffer_is_valid(b)) fail_arg(name, "malformed buffer");
    vq::ffi::codec::Reader r(b.data, b.len);
    const std::size_t n = r.get_count();
    const std::uint8_t* p = r.take(n);
    if (!r.failed() && r.remaining() != 0)
      r.fail(vq::ffi::codec::ReadFailure::JunkLeft,
             "junk data left in buffer after lifting (count: " + std::to_string(r.remaining()) + ")");
    if (r.failed()) fail_arg(name, r.message());
    return std::span<const std::uint8_t>(p, n);
  } else if constexpr (iface::kBareText<T>) {
    const FfiBuffer& b = held.buffer.get();
    if (!buffer_is_valid(b)) fail_arg(name, "malformed buffer");
    if (b.len == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(b.data), b.len);
  } else {
    const FfiBuffer& b = held.buffer.get();
    if (!buffer_is_valid(b)) fail_arg(name, "malformed buffer");
    T value{};
    vq::ffi::codec::Reader failure(nullptr, 0);
    if (!vq::ffi::codec::decode(b.data, b.len, value, &failure)) fail_arg(name, failure.message());
    return value;
  }
}

// ---- results ----------------------------------------------------------------------

template <class T>
iface::CrossType<T> lower(const T& value) {
  if constexpr (std::is_same_v<T, iface::I64> || std::is_same_v<T, iface::U64>) {
    return value;
  } else if constexpr (std::is_same_v<T, iface::Bool>) {
    return static_cast<std::int8_t>(value ? 1 : 0);
  } else if constexpr (iface::kBareText<T>) {
    return buffer_from_text(value);
  } else {
    return buffer_from_writer(vq::ffi::codec::encode(value));
  }
}

// The same for what an operation gives: byte data received in place is
// handed over as it lies.
template <class R, class V>
iface::CrossType<R> lower_result(V& value) {
  if constexpr (std::is_same_v<std::remove_cv_t<V>, BlockBytes>) {
    static_assert(std::is_same_v<R, iface::Bytes>);
    return buffer_from_block(std::move(value.block));
  } else {
    return lower<R>(value);
  }
}

template <class T>
iface::CrossType<T> zero_of() {
  if constexpr (!std::is_void_v<iface::CrossType<T>>) return iface::CrossType<T>{};
}

// What an operation returned, in the crossing form: a plain value for
// operations without a declared error, a Result for those with FfiError.
template <class R, class Out>
iface::CrossType<R> hand_back(FfiCallStatus* status, Out&& out) {
  if constexpr (requires { out.ok(); out.error(); }) {
    if (!out.ok()) {
      set_declared_error(status, out.error());
      return zero_of<R>();
    }
    if constexpr (!std::is_void_v<iface::CrossType<R>>) return lower_result<R>(out.value());
  } else {
    if constexpr (!std::is_void_v<iface::CrossType<R>>) return lower_result<R>(out);
  }
}

// ---- the object handle -------------------------------------------------------------

class FfiClient;

// How many client objects exist right now (each destroyed with its last
// reference).
std::int64_t client_objects_alive();

// Adopts the reference a method call carries and drops it at the end.
struct HandleRef {
  explicit HandleRef(FfiClientHandle h);
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;
  ~HandleRef();
  FfiClient& client() const;
  FfiClientHandle handle;
};

// ---- the three kinds of entry point -------------------------------------------------

// A method: handle, arguments, status. `op(client, args...)` runs the
// operation and returns its result (a Result<_, FfiError> when it can fail).
template <class R, class... A, class Op, class... C>
iface::CrossType<R> call_method(const char* name, const char* const* arg_names, FfiClientHandle handle,
                                FfiCallStatus* status, Op&& op, C... cross) noexcept {
  log_call(name);
  return guarded<iface::CrossType<R>>(status, [&]() -> iface::CrossType<R> {
    std::tuple<Held<A>...> held{cross...};
    HandleRef ref(handle);
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> iface::CrossType<R> {
      // Braced initialisation reads the arguments in their declared order.
      auto args = std::tuple{lift<A>(std::get<I>(held), arg_names[I])...};
      return std::apply(
          [&](auto&... a) -> iface::CrossType<R> { return hand_back<R>(status, op(ref.client(), std::move(a)...)); },
          args);
    }(std::index_sequence_for<A...>{});
  });
}

// A free function: arguments, status.
template <class R, class... A, class Op, class... C>
iface::CrossType<R> call_function(const char* name, const char* const* arg_names, FfiCallStatus* status, Op&& op,
                                  C... cross) noexcept {
  log_call(name);
  return guarded<iface::CrossType<R>>(status, [&]() -> iface::CrossType<R> {
    std::tuple<Held<A>...> held{cross...};
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> iface::CrossType<R> {
      auto args = std::tuple{lift<A>(std::get<I>(held), arg_names[I])...};
      return std::apply([&](auto&... a) -> iface::CrossType<R> { return hand_back<R>(status, op(std::move(a)...)); },
                        args);
    }(std::index_sequence_for<A...>{});
  });
}

}  // namespace vq::ffi
