#pragma once
// The field list of every record that crosses the core interface, in
// encoding order, and the encodings of the enumerations. Include this
// wherever values are written to or read from a buffer.

#include "varnel_quillbank_core/codec.h"
#include "varnel_quillbank_core/types.h"

// ---- records: one field list per row of records.def ------------------------------

#define VQ_FFI_RECORD_ROW(Name, Type, fields) VQ_FFI_RECORD(Type, fields)
#include "varnel_quillbank_core/records.def"

// ---- enumerations -------------------------------------------------------------------

template <>
struct vq::ffi::codec::Enum<vq::models::SharePermission> {
  static constexpr int count = 3;
  static constexpr const char* name = "SharePermission";
};

// ---- the approval state and the error: enumerations with fields ---------------------

namespace vq::ffi::codec {

// An enumeration with fields crosses as its case number (from 1), then the
// fields that its case carries. Cases<T> names the last case and the type's
// name for reading failures, and fields(f, v...) calls f with the fields of
// the case of the first value, taken from every value alike, so that size,
// writing, reading, and the bindings' equality and hashing all follow one
// definition of what a case carries.
template <class T>
struct Cases;

template <class T>
concept HasCases = requires { Cases<T>::last; };

template <class T>
  requires HasCases<T>
struct Custom<T> {
  static constexpr bool custom = true;
  static std::size_t size(const T& v) {
    std::size_t n = 4;
    Cases<T>::fields([&n](const auto& f) { n += size_of(f); }, v);
    return n;
  }
  static void write(Writer& w, const T& v) {
    w.put_u32(static_cast<std::uint32_t>(v.kind));
    Cases<T>::fields([&w](const auto& f) { codec::write(w, f); }, v);
  }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > static_cast<std::int32_t>(Cases<T>::last)) {
      r.fail(ReadFailure::BadEnumValue,
             std::string("Invalid ") + Cases<T>::name + " enum value: " + std::to_string(n));
      return;
    }
    out = T{};
    out.kind = static_cast<typename T::Kind>(n);
    Cases<T>::fields([&r](auto& f) { codec::read(r, f); }, out);
  }
};

template <>
struct Cases<FfiFreigabe> {
  static constexpr auto last = FfiFreigabe::Kind::Throttled;
  static constexpr const char* name = "FfiFreigabe";
  template <class F, class V, class... W>
  static void fields(F&& f, V& v, W&... w) {
    if (v.kind == FfiFreigabe::Kind::ApprovalRequired) f(v.approval, w.approval...);
  }
};

template <>
struct Cases<FfiError> {
  static constexpr auto last = FfiError::Kind::Freigabe;
  static constexpr const char* name = "FfiError";
  template <class F, class V, class... W>
  static void fields(F&& f, V& v, W&... w) {
    if (FfiError::has_detail(v.kind)) f(v.detail, w.detail...);
    if (v.kind == FfiError::Kind::Network) f(v.diagnose, w.diagnose...);
    if (v.kind == FfiError::Kind::Freigabe) f(v.state, w.state...);
  }
};

}  // namespace vq::ffi::codec
