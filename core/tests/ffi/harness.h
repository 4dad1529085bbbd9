#pragma once
// Calls the core's C entry points the way the bindings do: argument buffers
// from buffer_from_bytes, a fresh status per call, a clone of the handle
// before every method call, every result and error buffer released.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "varnel_quillbank_core.h"
#include "varnel_quillbank_core/codec_records.h"

namespace vq::ffi::testing {

inline FfiBuffer bytes_arg(const void* data, std::size_t len) {
  FfiCallStatus st{};
  FfiBuffer b = ffi_varnel_quillbank_core_buffer_from_bytes(
      FfiForeignBytes{static_cast<std::int32_t>(len), static_cast<const std::uint8_t*>(data)}, &st);
  EXPECT_EQ(st.code, 0);
  return b;
}

inline FfiBuffer text_arg(std::string_view s) { return bytes_arg(s.data(), s.size()); }

template <class T>
FfiBuffer value_arg(const T& v) {
  auto w = codec::encode(v);
  return bytes_arg(w.data(), w.size());
}

inline void free_buffer(FfiBuffer b) {
  FfiCallStatus st{};
  ffi_varnel_quillbank_core_buffer_free(b, &st);
  EXPECT_EQ(st.code, 0);
}

inline std::string take_text(FfiBuffer b) {
  EXPECT_NE(b.data, nullptr);
  std::string s(reinterpret_cast<const char*>(b.data), b.len);
  free_buffer(b);
  return s;
}

inline std::vector<std::uint8_t> take_bytes(FfiBuffer b) {
  std::vector<std::uint8_t> v(b.data, b.data + b.len);
  free_buffer(b);
  return v;
}

template <class T>
T take_value(FfiBuffer b) {
  T out{};
  codec::Reader failure(nullptr, 0);
  EXPECT_NE(b.data, nullptr);
  EXPECT_TRUE(codec::decode(b.data, b.len, out, &failure)) << failure.message();
  free_buffer(b);
  return out;
}

// One call's status, with the error buffer released when read.
struct Status {
  FfiCallStatus st{0, {0, 0, nullptr}};
  FfiCallStatus* operator&() { return &st; }
  int code() const { return st.code; }
  std::string message() {
    std::string m = st.error_buf.data ? std::string(reinterpret_cast<const char*>(st.error_buf.data), st.error_buf.len) : "";
    release();
    return m;
  }
  FfiError error() {
    FfiError e;
    EXPECT_EQ(st.code, 1);
    codec::Reader failure(nullptr, 0);
    EXPECT_TRUE(codec::decode(st.error_buf.data, st.error_buf.len, e, &failure)) << failure.message();
    release();
    return e;
  }
  void release() {
    if (st.error_buf.data) free_buffer(st.error_buf);
    st.error_buf = FfiBuffer{0, 0, nullptr};
  }
  ~Status() { release(); }
};

// The bindings' object: owns one reference, hands a fresh one to each call.
class Client {
 public:
  explicit Client(std::string_view base_url) {
    FfiCallStatus st{};
    handle_ = varnel_quillbank_core_fn_constructor_fficlient_new(text_arg(base_url), &st);
    EXPECT_EQ(st.code, 0);
  }
  ~Client() {
    FfiCallStatus st{};
    varnel_quillbank_core_fn_free_fficlient(handle_, &st);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // A new reference for one method call.
  FfiClientHandle h() const {
    FfiCallStatus st{};
    return varnel_quillbank_core_fn_clone_fficlient(handle_, &st);
  }
  FfiClientHandle raw() const { return handle_; }

  void set_token(const std::optional<std::string>& token) const {
    Status st;
    varnel_quillbank_core_fn_method_fficlient_set_token(h(), value_arg(token), &st);
    EXPECT_EQ(st.code(), 0);
  }

 private:
  FfiClientHandle handle_;
};

}  // namespace vq::ffi::testing
