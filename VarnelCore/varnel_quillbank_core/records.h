#pragma once
// The values that cross the core interface, as the app and the file-manager
// integration use them. The records are the core's own definitions (one
// definition for both sides); this header gives them their names here, adds
// hashing consistent with their memberwise equality, the error type FfiError
// that operations throw, and the converters between values and core buffers.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/runtime.h"
#include "varnel_quillbank_core/codec_records.h"
#include "varnel_quillbank_core/types.h"

namespace varnelcore {

// ---- the records and enumerations -------------------------------------------

// Every record and enumeration of the interface under its own name; the
// error is the class FfiError below.
#define VQ_FFI_RECORD_ROW(Name, Type, fields) using Name = Type;
#define VQ_FFI_ENUM_ROW(Name, Type) using Name = Type;
#include "varnel_quillbank_core/records.def"

// Byte data (file contents, thumbnails); the bytes are in `data`.
using Bytes = vq::ffi::codec::Bytes;

// The error of every core operation that can fail, thrown as an exception.
// Fields as the core sends them: `kind`, `detail` (cases with a detail),
// `diagnose` (Network only: technical detail for the log, never shown),
// `state` (Freigabe only).
class FfiError : public std::exception, public vq::ffi::FfiError {
 public:
  using Plain = vq::ffi::FfiError;
  using Kind = Plain::Kind;

  FfiError(Plain value);  // NOLINT: implicit on purpose, from the core's value
  explicit FfiError(Kind kind, std::string detail = {}, std::string diagnose = {});

  const Plain& plain() const noexcept { return *this; }
  // Position of the case in declaration order (InvalidUrl 0 ... Freigabe 14).
  int position() const noexcept { return static_cast<int>(kind) - 1; }

  // The value's debug text, e.g. VarnelCore.FfiError.Conflict(detail: "x").
  // A Network error's diagnosis is left out: it holds addresses with their
  // query text and is for the log only.
  const char* what() const noexcept override { return description_.c_str(); }
  const std::string& errorDescription() const noexcept { return description_; }

  // German sentence for the user, stable code, diagnosis and log (see error_texts.cpp).
  std::string userDescription() const;
  std::string code() const;
  std::optional<std::string> diagnosis() const;
  void protokolliereDiagnose() const;
  bool requiresReauthentication() const noexcept;

  // Same case and equal payload.
  bool operator==(const FfiError& o) const noexcept;

 private:
  std::string description_;
};

// Debug texts of the nested values, in the same form as FfiError's.
std::string debugText(const FfiFreigabe& v);
std::string debugText(const FfiApproval& v);

// ---- hashing ------------------------------------------------------------------

// Feeds values field by field in declaration order: integers and flags by
// value, texts by their bytes, a double by its bit pattern (-0 as +0), an
// optional as 0, or 1 and the value, a list as its count and elements, an
// enumeration as its position and payload.
class Hasher {
 public:
  std::size_t finish() const noexcept { return static_cast<std::size_t>(h_); }

  void mix(std::uint64_t v) noexcept {
    h_ ^= v + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
    h_ *= 0x100000001b3ULL;
  }

  template <class T>
  void feed(const T& v) {
    using vq::ffi::codec::IsRecord;
    if constexpr (std::is_same_v<T, bool>) {
      mix(v ? 1 : 0);
    } else if constexpr (std::is_integral_v<T>) {
      mix(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, double>) {
      mix(std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v));
    } else if constexpr (std::is_enum_v<T>) {
      mix(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_same_v<T, std::string>) {
      mix(v.size());
      for (unsigned char c : v) mix(c);
    } else if constexpr (std::is_same_v<T, Bytes>) {
      mix(v.data.size());
      for (auto c : v.data) mix(c);
    } else if constexpr (IsOptional<T>::value) {
      if (!v) {
        mix(0);
      } else {
        mix(1);
        feed(*v);
      }
    } else if constexpr (IsVector<T>::value) {
      mix(v.size());
      for (const auto& e : v) feed(static_cast<const typename T::value_type&>(e));
    } else if constexpr (std::is_base_of_v<vq::ffi::FfiError, T> && !std::is_same_v<T, vq::ffi::FfiError>) {
      feed(static_cast<const vq::ffi::FfiError&>(v));
    } else if constexpr (vq::ffi::codec::HasCases<T>) {
      mix(static_cast<std::uint64_t>(v.kind) - 1);
      vq::ffi::codec::Cases<T>::fields([this](const auto& f) { feed(f); }, v);
    } else if constexpr (IsRecord<T>) {
      std::apply([this](const auto&... f) { (feed(f), ...); }, vq::ffi::codec::Record<T>::tie(v));
    } else {
      static_assert(sizeof(T) == 0, "no hashing for this type");
    }
  }

 private:
  template <class T>
  struct IsOptional : std::false_type {};
  template <class T>
  struct IsOptional<std::optional<T>> : std::true_type {};
  template <class T>
  struct IsVector : std::false_type {};
  template <class T, class A>
  struct IsVector<std::vector<T, A>> : std::true_type {};

  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

template <class T>
std::size_t hashValue(const T& v) {
  Hasher h;
  h.feed(v);
  return h.finish();
}

// For unordered containers of interface values: std::unordered_set<FileItem, Hash>.
struct Hash {
  template <class T>
  std::size_t operator()(const T& v) const {
    return hashValue(v);
  }
};

// ---- converters ---------------------------------------------------------------

// Reads, writes, lifts and lowers one value type in the interface's byte form.
template <class T>
struct FfiConverter {
  // Reads one value at the reader's offset and moves past it. Any byte other
  // than 0 reads as true; failures are FfiInternalError.
  static T read(FfiReader& reader) {
    namespace codec = vq::ffi::codec;
    codec::Reader r(reader.data + reader.offset, reader.remaining());
    r.set_strict_bool(false);
    T value{};
    codec::read(r, value);
    if (r.failed()) throw failure(r.failure());
    reader.offset += static_cast<std::int64_t>(reader.remaining() - r.remaining());
    return value;
  }
  // Appends the value. A text, byte block or list over 2,147,483,647
  // bytes or elements fails with valueTooLarge.
  static void write(const T& value, FfiWriter& writer) {
    try {
      vq::ffi::codec::write(writer.bytes, value);
    } catch (const vq::ffi::codec::TooLong&) {
      throw FfiInternalError(FfiInternalError::Case::valueTooLarge);
    }
  }
  static T lift(FfiBuffer buffer) { return liftBuffer<T>(buffer, [](FfiReader& r) { return read(r); }); }
  static FfiBuffer lower(const T& value) {
    FfiWriter w;
    write(value, w);
    return bufferFromBytes(w.bytes.data(), w.bytes.size());
  }

  static FfiInternalError failure(vq::ffi::codec::ReadFailure why) {
    using F = vq::ffi::codec::ReadFailure;
    using C = FfiInternalError::Case;
    switch (why) {
      case F::BadOptionTag: return FfiInternalError(C::unexpectedOptionalTag);
      case F::BadEnumValue: return FfiInternalError(C::unexpectedEnumCase);
      case F::BadUtf8: return FfiInternalError(C::invalidUtf8);
      case F::JunkLeft: return FfiInternalError(C::incompleteData);
      default: return FfiInternalError(C::bufferOverflow);  // too few bytes, negative count
    }
  }
};

// The error: read as the core's value, then made the thrown type.
template <>
struct FfiConverter<FfiError> {
  static FfiError read(FfiReader& reader) { return FfiError(FfiConverter<vq::ffi::FfiError>::read(reader)); }
  static void write(const FfiError& value, FfiWriter& writer) {
    FfiConverter<vq::ffi::FfiError>::write(value.plain(), writer);
  }
  static FfiError lift(FfiBuffer buffer) { return FfiError(FfiConverter<vq::ffi::FfiError>::lift(buffer)); }
  static FfiBuffer lower(const FfiError& value) { return FfiConverter<vq::ffi::FfiError>::lower(value.plain()); }
};

// The converters under their interface names, with _lift and _lower
// functions for every record and for FfiFreigabe and SharePermission.
#define VARNELCORE_CONVERTER(Type)                                                          \
  using FfiConverterType##Type = FfiConverter<Type>;                                        \
  inline Type FfiConverterType##Type##_lift(FfiBuffer buffer) { return FfiConverter<Type>::lift(buffer); } \
  inline FfiBuffer FfiConverterType##Type##_lower(const Type& value) { return FfiConverter<Type>::lower(value); }
#define VQ_FFI_RECORD_ROW(Name, Type, fields) VARNELCORE_CONVERTER(Name)
#define VQ_FFI_ENUM_ROW(Name, Type) VARNELCORE_CONVERTER(Name)
#include "varnel_quillbank_core/records.def"
#undef VARNELCORE_CONVERTER
using FfiConverterTypeFfiError = FfiConverter<FfiError>;

template <class T>
using FfiConverterListOf = FfiConverter<std::vector<T>>;
template <class T>
using FfiConverterOptional = FfiConverter<std::optional<T>>;
using FfiConverterOptionalString = FfiConverter<std::optional<std::string>>;
using FfiConverterOptionalInt64 = FfiConverter<std::optional<std::int64_t>>;
using FfiConverterListOfInt64 = FfiConverter<std::vector<std::int64_t>>;
using FfiConverterListOfString = FfiConverter<std::vector<std::string>>;
using FfiConverterListOfFfiBatchItem = FfiConverter<std::vector<FfiBatchItem>>;

}  // namespace varnelcore
