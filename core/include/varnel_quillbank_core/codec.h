#pragma once
// The byte encoding of every value that crosses the core interface, in one
// small template library that the core and the bindings both use.
//
//   integers      big-endian, two's complement, fixed width
//   bool          one byte, 0 or 1
//   double        its IEEE 754 bit pattern as a big-endian uint64
//   text          int32 byte count, then the UTF-8 bytes
//   optional      tag byte 0 (absent) or 1 (present, value follows)
//   sequence      int32 element count, then the elements
//   record        its fields in declaration order (VQ_FFI_RECORD below)
//   enumeration   int32 case number from 1, then the case's fields
//
// Writing goes into one growable block of malloc'd memory that can be handed
// out as a result buffer without a further copy. Reading is done by a cursor
// with a sticky failure: the first failure is kept with its message, every
// later read yields a zero value, and the caller checks once at the end.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace vq::ffi::codec {

// ---- field lists ------------------------------------------------------------

// Specialised once per record by VQ_FFI_RECORD: tie(r) gives a tuple of
// references to the record's fields in declaration order.
template <class T>
struct Record;

template <class T>
concept IsRecord = requires(T& r) { Record<T>::tie(r); };

// VQ_FFI_RECORD(Type, (field1)(field2)...) declares a record's field list.
// Use it at global scope; records.def holds every record's row.
#define VQ_FFI_RECORD(Type, fields)                                                   \
  template <>                                                                         \
  struct vq::ffi::codec::Record<Type> {                                               \
    static auto tie(Type& r) { return std::tie(VQ_FFI_FIELDS_OF_R(fields)); }         \
    static auto tie(const Type& r) { return std::tie(VQ_FFI_FIELDS_OF_R(fields)); }   \
  };

// Sequences (a)(b)(c) are walked by two macros that call each other, so
// that each step can call the next; the last step is pasted with _END into
// a macro that expands to nothing.
#define VQ_FFI_SEQ_END(...) VQ_FFI_SEQ_END_I(__VA_ARGS__)
#define VQ_FFI_SEQ_END_I(...) __VA_ARGS__##_END

// (a)(b)(c) -> r.a, r.b, r.c
#define VQ_FFI_FIELDS_OF_R(fields) VQ_FFI_SEQ_END(VQ_FFI_FIELDS_R_FIRST fields)
#define VQ_FFI_FIELDS_R_FIRST(f) r.f VQ_FFI_FIELDS_R_A
#define VQ_FFI_FIELDS_R_A(f) , r.f VQ_FFI_FIELDS_R_B
#define VQ_FFI_FIELDS_R_B(f) , r.f VQ_FFI_FIELDS_R_A
#define VQ_FFI_FIELDS_R_A_END
#define VQ_FFI_FIELDS_R_B_END

// Plain enumerations without fields cross as their case number (first case
// = 1). Specialise Enum<T> with count = number of cases and name = the text
// used in the reading failure ("Invalid <name> enum value: N").
template <class T>
struct Enum;

template <class T>
concept IsPlainEnum = std::is_enum_v<T> && requires { Enum<T>::count; };

// Types with their own encoding (enumerations with fields, such as the
// error) specialise Custom<T> with size/write/read.
template <class T>
struct Custom;

template <class T>
concept IsCustom = requires { Custom<T>::custom; };

// Byte data: a sequence of single bytes, kept apart from std::vector<T> so
// it can be copied in one go.
struct Bytes {
  std::vector<std::uint8_t> data;
  bool operator==(const Bytes&) const = default;
};

// ---- writer -----------------------------------------------------------------

// The int32 count limit of texts and sequences was crossed while writing.
struct TooLong {};

class Writer {
 public:
  Writer() = default;
  explicit Writer(std::size_t reserve) { grow(reserve); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  Writer(Writer&& o) noexcept : data_(o.data_), len_(o.len_), cap_(o.cap_) {
    o.data_ = nullptr;
    o.len_ = o.cap_ = 0;
  }
  ~Writer() { std::free(data_); }

  // Ensures room for at least n more bytes.
  void reserve(std::size_t n) {
    if (cap_ - len_ < n) grow(n);
  }

  void put_u8(std::uint8_t v) {
    reserve(1);
    data_[len_++] = v;
  }
  void put_u32(std::uint32_t v) {
    reserve(4);
    v = to_be(v);
    std::memcpy(data_ + len_, &v, 4);
    len_ += 4;
  }
  void put_u64(std::uint64_t v) {
    reserve(8);
    v = to_be(v);
    std::memcpy(data_ + len_, &v, 8);
    len_ += 8;
  }
  void put_raw(const void* p, std::size_t n) {
    if (n == 0) return;
    reserve(n);
    std::memcpy(data_ + len_, p, n);
    len_ += n;
  }
  // Writes an int32 count; throws TooLong when it does not fit.
  void put_count(std::size_t n) {
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) throw TooLong{};
    put_u32(static_cast<std::uint32_t>(n));
  }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return len_; }
  std::size_t capacity() const { return cap_; }

  // Hands the block over (to be released with std::free).
  std::uint8_t* release() {
    auto* p = data_;
    data_ = nullptr;
    len_ = cap_ = 0;
    return p;
  }

 private:
  template <class U>
  static U to_be(U v) {
    if constexpr (std::endian::native == std::endian::little) return byteswap(v);
    return v;
  }
  static std::uint32_t byteswap(std::uint32_t v) { return __builtin_bswap32(v); }
  static std::uint64_t byteswap(std::uint64_t v) { return __builtin_bswap64(v); }

  void grow(std::size_t n) {
    std::size_t want = len_ + n;
    if (want < len_) throw std::bad_alloc();
    std::size_t next = cap_ ? cap_ * 2 : 64;
    if (next < want) next = want;
    auto* p = static_cast<std::uint8_t*>(std::realloc(data_, next));
    if (!p) throw std::bad_alloc();
    data_ = p;
    cap_ = next;
  }

  std::uint8_t* data_ = nullptr;
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

// ---- reader -----------------------------------------------------------------

// Why a read failed. The bindings map these to their own error cases; the
// message is the core's wording.
enum class ReadFailure {
  None,
  NotEnoughBytes,
  BadBool,
  BadOptionTag,
  BadEnumValue,
  NegativeCount,
  BadUtf8,
  JunkLeft,
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : p_(data), left_(data ? len : 0) {}

  // When false (the bindings' rule), any non-zero bool byte reads as true.
  void set_strict_bool(bool strict) { strict_bool_ = strict; }

  bool failed() const { return failure_ != ReadFailure::None; }
  ReadFailure failure() const { return failure_; }
  const std::string& message() const { return message_; }
  std::size_t remaining() const { return left_; }

  // Records the first failure; later reads yield zero values.
  void fail(ReadFailure why, std::string message) {
    if (failed()) return;
    failure_ = why;
    message_ = std::move(message);
    left_ = 0;
  }

  // True when w more bytes can be read; records the failure otherwise.
  bool need(std::size_t w) {
    if (failed()) return false;
    if (left_ >= w) return true;
    fail(ReadFailure::NotEnoughBytes, "not enough bytes remaining in buffer (" + std::to_string(left_) +
                                          " < " + std::to_string(w) + ")");
    return false;
  }

  std::uint8_t get_u8() {
    if (!need(1)) return 0;
    --left_;
    return *p_++;
  }
  std::uint32_t get_u32() {
    if (!need(4)) return 0;
    std::uint32_t v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    left_ -= 4;
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
  }
  std::uint64_t get_u64() {
    if (!need(8)) return 0;
    std::uint64_t v;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    left_ -= 8;
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
  }
  bool get_bool() {
    std::uint8_t b = get_u8();
    if (b == 0 || failed()) return false;
    if (b == 1 || !strict_bool_) return true;
    fail(ReadFailure::BadBool, "unexpected byte for Boolean");
    return false;
  }
  // Reads an int32 count; a negative one fails. The count is only a claim:
  // callers never reserve more than remaining() allows.
  std::size_t get_count() {
    auto n = static_cast<std::int32_t>(get_u32());
    if (n < 0) {
      fail(ReadFailure::NegativeCount, "negative count in buffer (" + std::to_string(n) + ")");
      return 0;
    }
    return static_cast<std::size_t>(n);
  }
  // A view of the next n bytes, advancing past them; null on failure.
  const std::uint8_t* take(std::size_t n) {
    if (!need(n)) return nullptr;
    auto* at = p_;
    p_ += n;
    left_ -= n;
    return at;
  }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
  bool strict_bool_ = true;
  ReadFailure failure_ = ReadFailure::None;
  std::string message_;
};

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
inline bool valid_utf8(const std::uint8_t* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      std::uint8_t cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += extra + 1;
  }
  return true;
}

// ---- the value encodings ------------------------------------------------------

template <class T>
struct Codec;

template <class T>
inline std::size_t size_of(const T& v) {
  return Codec<T>::size(v);
}
template <class T>
inline void write(Writer& w, const T& v) {
  Codec<T>::write(w, v);
}
template <class T>
inline void read(Reader& r, T& out) {
  Codec<T>::read(r, out);
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static constexpr std::size_t size(const T&) { return sizeof(T); }
  static void write(Writer& w, T v) {
    using U = std::make_unsigned_t<T>;
    if constexpr (sizeof(T) == 1) w.put_u8(static_cast<std::uint8_t>(v));
    else if constexpr (sizeof(T) == 4) w.put_u32(static_cast<std::uint32_t>(static_cast<U>(v)));
    else if constexpr (sizeof(T) == 8) w.put_u64(static_cast<std::uint64_t>(static_cast<U>(v)));
    else static_assert(sizeof(T) == 0, "8-, 32- and 64-bit integers only");
  }
  static void read(Reader& r, T& out) {
    if constexpr (sizeof(T) == 1) out = static_cast<T>(r.get_u8());
    else if constexpr (sizeof(T) == 4) out = static_cast<T>(r.get_u32());
    else out = static_cast<T>(r.get_u64());
  }
};

template <>
struct Codec<bool> {
  static constexpr std::size_t size(const bool&) { return 1; }
  static void write(Writer& w, bool v) { w.put_u8(v ? 1 : 0); }
  static void read(Reader& r, bool& out) { out = r.get_bool(); }
};

template <>
struct Codec<double> {
  static constexpr std::size_t size(const double&) { return 8; }
  static void write(Writer& w, double v) { w.put_u64(std::bit_cast<std::uint64_t>(v)); }
  static void read(Reader& r, double& out) { out = std::bit_cast<double>(r.get_u64()); }
};

template <>
struct Codec<std::string> {
  static std::size_t size(const std::string& s) { return 4 + s.size(); }
  static void write(Writer& w, const std::string& s) {
    w.put_count(s.size());
    w.put_raw(s.data(), s.size());
  }
  static void read(Reader& r, std::string& out) {
    std::size_t n = r.get_count();
    const std::uint8_t* p = r.take(n);
    if (!p) {
      out.clear();
      return;
    }
    if (!valid_utf8(p, n)) {
      r.fail(ReadFailure::BadUtf8, "invalid UTF-8 in text");
      out.clear();
      return;
    }
    out.assign(reinterpret_cast<const char*>(p), n);
  }
};

template <>
struct Codec<Bytes> {
  static std::size_t size(const Bytes& b) { return 4 + b.data.size(); }
  static void write(Writer& w, const Bytes& b) {
    w.put_count(b.data.size());
    w.put_raw(b.data.data(), b.data.size());
  }
  static void read(Reader& r, Bytes& out) {
    std::size_t n = r.get_count();
    const std::uint8_t* p = r.take(n);
    if (!p) {
      out.data.clear();
      return;
    }
    out.data.assign(p, p + n);
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::size_t size(const std::optional<T>& v) { return v ? 1 + size_of(*v) : 1; }
  static void write(Writer& w, const std::optional<T>& v) {
    if (!v) {
      w.put_u8(0);
      return;
    }
    w.put_u8(1);
    codec::write(w, *v);
  }
  static void read(Reader& r, std::optional<T>& out) {
    std::uint8_t tag = r.get_u8();
    if (r.failed() || tag == 0) {
      out.reset();
      return;
    }
    if (tag != 1) {
      r.fail(ReadFailure::BadOptionTag, "unexpected tag byte for Option");
      out.reset();
      return;
    }
    out.emplace();
    codec::read(r, *out);
  }
};

// The fewest bytes one value of T takes in the encoding. A claimed element
// count is weighed against it: no more elements can follow than the bytes
// left hold at this size each.
template <class T>
constexpr std::size_t min_encoded_size();

namespace detail {
template <class T>
struct MinEncodedSizeOfFields;
template <class... F>
struct MinEncodedSizeOfFields<std::tuple<F...>> {
  static constexpr std::size_t value = (std::size_t{0} + ... + min_encoded_size<std::remove_cvref_t<F>>());
};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
constexpr std::size_t min_encoded_size() {
  if constexpr (std::is_arithmetic_v<T>) {
    return sizeof(T);  // fixed width: bool 1, integers, double 8
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Bytes> || detail::IsVector<T>::value) {
    return 4;  // the count
  } else if constexpr (detail::IsOptional<T>::value) {
    return 1;  // the tag
  } else if constexpr (IsPlainEnum<T>) {
    return 4;
  } else if constexpr (IsRecord<T>) {
    return detail::MinEncodedSizeOfFields<decltype(Record<T>::tie(std::declval<T&>()))>::value;
  } else {
    return 1;  // a type with its own encoding: at least one byte, the safe bound
  }
}

// How much memory a list may reserve up front per byte left to read.
inline constexpr std::size_t kMemoryPerByteLeft = 8;

template <class T>
struct Codec<std::vector<T>> {
  static std::size_t size(const std::vector<T>& v) {
    if constexpr (std::is_arithmetic_v<T>) {
      return 4 + v.size() * Codec<T>::size(T{});
    } else {
      std::size_t n = 4;
      for (const auto& e : v) n += size_of(e);
      return n;
    }
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.put_count(v.size());
    for (const auto& e : v) codec::write(w, e);
  }
  static void read(Reader& r, std::vector<T>& out) {
    out.clear();
    std::size_t n = r.get_count();
    // The count is only a claim. Room is made for no more elements than the
    // bytes left can hold at their smallest, and for no more memory than a
    // few times those bytes: an honest list gets all its room at once, a
    // corrupt count costs memory in proportion to the buffer, and a list of
    // elements far larger in memory than in bytes grows as they arrive.
    constexpr std::size_t element_min = std::max<std::size_t>(min_encoded_size<T>(), 1);
    std::size_t room = r.remaining() / element_min;
    const std::size_t by_memory = (std::max<std::size_t>(r.remaining(), 512) / sizeof(T) + 1) * kMemoryPerByteLeft;
    if (room > by_memory) room = by_memory;
    out.reserve(n < room ? n : room);
    for (std::size_t i = 0; i < n && !r.failed(); ++i) {
      if constexpr (std::is_same_v<T, bool>) {
        out.push_back(r.get_bool());  // std::vector<bool> has no bool& to read into
      } else {
        out.emplace_back();
        codec::read(r, out.back());
      }
    }
    if (r.failed()) out.clear();
  }
};

template <class T>
  requires IsRecord<T>
struct Codec<T> {
  static std::size_t size(const T& v) {
    return std::apply([](const auto&... f) { return (std::size_t{0} + ... + size_of(f)); }, Record<T>::tie(v));
  }
  static void write(Writer& w, const T& v) {
    std::apply([&w](const auto&... f) { (codec::write(w, f), ...); }, Record<T>::tie(v));
  }
  static void read(Reader& r, T& out) {
    std::apply([&r](auto&... f) { (codec::read(r, f), ...); }, Record<T>::tie(out));
  }
};

template <class T>
  requires IsPlainEnum<T>
struct Codec<T> {
  static constexpr std::size_t size(const T&) { return 4; }
  static void write(Writer& w, T v) { w.put_u32(static_cast<std::uint32_t>(static_cast<int>(v) + 1)); }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > Enum<T>::count) {
      r.fail(ReadFailure::BadEnumValue, std::string("Invalid ") + Enum<T>::name + " enum value: " + std::to_string(n));
      return;
    }
    out = static_cast<T>(n - 1);
  }
};

template <class T>
  requires IsCustom<T>
struct Codec<T> {
  static std::size_t size(const T& v) { return Custom<T>::size(v); }
  static void write(Writer& w, const T& v) { Custom<T>::write(w, v); }
  static void read(Reader& r, T& out) { Custom<T>::read(r, out); }
};

// ---- whole buffers -------------------------------------------------------------

// Encodes one value into a writer reserved to its exact size.
template <class T>
Writer encode(const T& v) {
  Writer w(size_of(v));
  write(w, v);
  return w;
}

// Reads exactly one value from the bytes; bytes left over are a failure.
// Returns false with the reader's failure when the value cannot be read.
template <class T>
bool decode(const std::uint8_t* data, std::size_t len, T& out, Reader* failure_out = nullptr,
            bool strict_bool = true) {
  Reader r(data, len);
  r.set_strict_bool(strict_bool);
  read(r, out);
  if (!r.failed() && r.remaining() != 0)
    r.fail(ReadFailure::JunkLeft, "junk data left in buffer after lifting (count: " + std::to_string(r.remaining()) + ")");
  const bool ok = !r.failed();
  if (!ok && failure_out) *failure_out = std::move(r);
  return ok;
}

}  // namespace vq::ffi::codec
