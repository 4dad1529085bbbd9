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

template <>
struct vq::ffi::codec::Custom<vq::ffi::FfiFreigabe> {
  static constexpr bool custom = true;
  using T = vq::ffi::FfiFreigabe;
  static std::size_t size(const T& v) {
    return 4 + (v.kind == T::Kind::ApprovalRequired ? size_of(v.approval) : 0);
  }
  static void write(Writer& w, const T& v) {
    w.put_u32(static_cast<std::uint32_t>(v.kind));
    if (v.kind == T::Kind::ApprovalRequired) codec::write(w, v.approval);
  }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > static_cast<std::int32_t>(T::Kind::Throttled)) {
      r.fail(ReadFailure::BadEnumValue, "Invalid FfiFreigabe enum value: " + std::to_string(n));
      return;
    }
    out = T{};
    out.kind = static_cast<T::Kind>(n);
    if (out.kind == T::Kind::ApprovalRequired) codec::read(r, out.approval);
  }
};

template <>
struct vq::ffi::codec::Custom<vq::ffi::FfiError> {
  static constexpr bool custom = true;
  using T = vq::ffi::FfiError;
  static std::size_t size(const T& v) {
    std::size_t n = 4;
    if (T::has_detail(v.kind)) n += size_of(v.detail);
    if (v.kind == T::Kind::Network) n += size_of(v.diagnose);
    if (v.kind == T::Kind::Freigabe) n += size_of(v.state);
    return n;
  }
  static void write(Writer& w, const T& v) {
    w.put_u32(static_cast<std::uint32_t>(v.kind));
    if (T::has_detail(v.kind)) codec::write(w, v.detail);
    if (v.kind == T::Kind::Network) codec::write(w, v.diagnose);
    if (v.kind == T::Kind::Freigabe) codec::write(w, v.state);
  }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > static_cast<std::int32_t>(T::Kind::Freigabe)) {
      r.fail(ReadFailure::BadEnumValue, "Invalid FfiError enum value: " + std::to_string(n));
      return;
    }
    out = T{};
    out.kind = static_cast<T::Kind>(n);
    if (T::has_detail(out.kind)) codec::read(r, out.detail);
    if (out.kind == T::Kind::Network) codec::read(r, out.diagnose);
    if (out.kind == T::Kind::Freigabe) codec::read(r, out.state);
  }
};
