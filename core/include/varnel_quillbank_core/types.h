#pragma once
// The type names that interface.def uses, and how each crosses an entry
// point. Both sides resolve the names of the description here.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "models/models.h"
#include "net/api_client/answers.h"
#include "net/ws/file_change.h"
#include "varnel_quillbank_core.h"
#include "varnel_quillbank_core/codec.h"
#include "varnel_quillbank_core/records.h"

namespace vq::ffi::iface {

// Scalars and containers.
using I64 = std::int64_t;
using U64 = std::uint64_t;
using Bool = bool;
using Str = std::string;
template <class T>
using Opt = std::optional<T>;
template <class T>
using Vec = std::vector<T>;
using Bytes = vq::ffi::codec::Bytes;

// No result, and no declared error.
struct Void {};
struct NoError {};

// A foreign WsListener, as the handle under which the foreign side keeps it.
struct WsListener {
  std::uint64_t handle = 0;
};

// Every record, enumeration and the error, under its interface name.
#define VQ_FFI_RECORD_ROW(Name, Type, fields) using Name = Type;
#define VQ_FFI_ENUM_ROW(Name, Type) using Name = Type;
#define VQ_FFI_ERROR_ROW(Name, Type) using Name = Type;
#include "varnel_quillbank_core/records.def"

// How a value of type T crosses an entry point, as parameter or result:
// 64-bit integers as themselves, a bool as one signed byte, a listener as
// its handle, nothing as void, everything else (texts included) in a buffer.
template <class T>
constexpr auto cross() {
  if constexpr (std::is_same_v<T, I64>) return std::type_identity<std::int64_t>{};
  else if constexpr (std::is_same_v<T, U64> || std::is_same_v<T, WsListener>) return std::type_identity<std::uint64_t>{};
  else if constexpr (std::is_same_v<T, Bool>) return std::type_identity<std::int8_t>{};
  else if constexpr (std::is_same_v<T, Void>) return std::type_identity<void>{};
  else return std::type_identity<FfiBuffer>{};
}

template <class T>
using CrossType = typename decltype(cross<T>())::type;

// True for types that cross as a buffer holding bare UTF-8 (no count).
template <class T>
inline constexpr bool kBareText = std::is_same_v<T, Str>;

}  // namespace vq::ffi::iface
