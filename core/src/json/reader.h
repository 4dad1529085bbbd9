#pragma once
// The pull reader behind json::read: a cursor over the answer text and the
// typed readers that build values in place, one pass, no document. Records
// describe themselves with a field table (Schema<R>); one generic reader
// handles their object and array forms. Internal to the model library.
//
// Error positions follow one rule throughout: a syntax error points just
// past the byte that broke the text ("peek" position) or at the current
// position; a type error points just past the value read; a record error
// (missing, duplicate field, wrong length) points past the record's closing
// bracket, or past the white space after the offending key.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/value.h"

namespace vq::json::detail {

class Cursor {
 public:
  explicit Cursor(std::string_view text, bool from_value = false)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()),
        from_value_(from_value) {}

  // Skips white space; gives the next byte, or -1 at the end of the text.
  int peek_ws() {
    while (p_ != end_) {
      char c = *p_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++p_;
    }
    return -1;
  }
  int peek() const { return p_ != end_ ? static_cast<unsigned char>(*p_) : -1; }
  void bump() { ++p_; }
  bool at_end() const { return p_ == end_; }
  const char* pos() const { return p_; }
  const char* end() const { return end_; }
  void set_pos(const char* p) { p_ = p; }
  bool from_value() const { return from_value_; }

  // Error at the current position.
  bool fail_here(std::string message);
  // Error just past the next byte.
  bool fail_peek(std::string message);
  // A record-level error whose position is fixed by the record reader once
  // it has moved over its closing bracket.
  bool fail_pending(std::string message);
  bool pending() const { return pending_; }
  void settle_here();

  // Nesting: every record, list, map and free value entered counts a level.
  bool enter();
  void leave() { ++remaining_depth_; }

  // "null" after its 'n' was seen (not yet taken).
  bool take_null() { ++p_; return take_ident("ull"); }
  bool take_ident(std::string_view rest);

  // The message with " at line L column C" (or without position when reading
  // a parsed value).
  std::string message() const;

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  bool from_value_;
  int remaining_depth_ = 128;
  bool pending_ = false;
  std::string message_;
  std::size_t error_index_ = 0;
};

// ---- scalars ---------------------------------------------------------------

struct Number {
  enum Kind { U64, I64, F64 } kind;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// A number at the cursor; `negative` when its '-' has been taken.
bool parse_number(Cursor& c, bool negative, Number& out);
// A string after its opening quote into out (escapes decoded).
bool parse_string(Cursor& c, std::string& out);
// A key after its opening quote: a view into the text when it has no
// escapes, else decoded into scratch.
bool parse_key(Cursor& c, std::string& scratch, std::string_view& key);
// Fails with "invalid type: U, expected E" for the value at the cursor
// (white space already skipped); always gives false.
bool invalid_type(Cursor& c, std::string_view expected);
// Skips one well-formed value of any depth without recursion.
bool skip_value(Cursor& c);
// Parses one value into a free value.
bool parse_value(Cursor& c, Value& out);

bool read_value(Cursor& c, std::int64_t& out);
bool read_value(Cursor& c, double& out);
bool read_value(Cursor& c, bool& out);
bool read_value(Cursor& c, std::string& out);
bool read_value(Cursor& c, Value& out);

// ---- sequences and maps ----------------------------------------------------

// The element protocol of a JSON array: after '[', before each element.
// Gives 1 when an element follows, 0 at the closing bracket, -1 on error.
int next_element(Cursor& c, bool& first);
// After the last element: takes the ']' or fails.
bool end_list(Cursor& c);
// Moves over what a failed array reader leaves (for error positions).
void settle_list(Cursor& c);
// The key protocol of a JSON object: gives 1 with a key, 0 at '}', -1 on
// error; then expect_colon before the value.
int next_key(Cursor& c, bool& first, std::string& scratch, std::string_view& key);
bool expect_colon(Cursor& c);
bool end_object(Cursor& c);
void settle_object(Cursor& c);

// ---- records (declarations; definitions below) -----------------------------

// What a missing key (object form) or a missing trailing element (array
// form) gives: Required fails in both forms; Optional gives none for a key
// but fails for an element; Defaulted gives the default in both forms, so
// a short array fails only at a field without a default.
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <class R>
struct Field {
  std::string_view key;
  std::string_view key2;  // a second accepted key, or empty
  Presence presence;
  bool (*read)(Cursor&, R&);
  void (*fill_default)(R&);  // nullptr: the record's initial value is the default
};

// Specialised per record: `static constexpr std::string_view name` and
// `static constexpr Field<R> fields[]` in declaration order.
template <class R>
struct Schema;

template <class R, class = decltype(Schema<R>::fields)>
bool read_value(Cursor& c, R& out);

template <class T>
bool read_value(Cursor& c, std::optional<T>& out);
template <class T>
bool read_value(Cursor& c, std::vector<T>& out);
template <class T>
bool read_value(Cursor& c, std::map<std::string, T>& out);

template <class T>
bool read_value(Cursor& c, std::optional<T>& out) {
  if (c.peek_ws() == 'n') {
    if (!c.take_null()) return false;
    out.reset();
    return true;
  }
  out.emplace();
  return read_value(c, *out);
}

// Reads the elements of a list whose "[" is at the cursor into `out`, each
// with `read_one(c, element)`, through the closing "]".
template <class V, class ReadOne>
bool read_elements(Cursor& c, V& out, ReadOne&& read_one) {
  if (!c.enter()) return false;
  c.bump();
  bool first = true;
  for (;;) {
    int more = next_element(c, first);
    if (more < 0) return false;
    if (more == 0) break;
    out.emplace_back();
    if (!read_one(c, out.back())) return false;
  }
  c.leave();
  return end_list(c);
}

template <class T>
bool read_value(Cursor& c, std::vector<T>& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '[') return invalid_type(c, "a sequence");
  out.clear();
  return read_elements(c, out, [](Cursor& cc, T& e) { return read_value(cc, e); });
}

template <class T>
bool read_value(Cursor& c, std::map<std::string, T>& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '{') return invalid_type(c, "a map");
  if (!c.enter()) return false;
  c.bump();
  out.clear();
  bool first = true;
  std::string scratch;
  for (;;) {
    std::string_view key;
    int more = next_key(c, first, scratch, key);
    if (more < 0) return false;
    if (more == 0) break;
    std::string name(key);
    if (!expect_colon(c)) return false;
    T value{};
    if (!read_value(c, value)) return false;
    out.insert_or_assign(std::move(name), std::move(value));  // a repeated key keeps its later value
  }
  c.leave();
  return end_object(c);
}

// ---- records ---------------------------------------------------------------

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};
template <auto M>
using RecordOf = typename MemberOf<decltype(M)>::Record;

template <auto M>
bool read_member(Cursor& c, RecordOf<M>& r) {
  return read_value(c, r.*M);
}

// A value where null stands for the type's default.
template <auto M>
bool read_member_null_default(Cursor& c, RecordOf<M>& r) {
  if (c.peek_ws() == 'n') {
    if (!c.take_null()) return false;
    r.*M = {};
    return true;
  }
  return read_value(c, r.*M);
}

template <auto M>
constexpr Field<RecordOf<M>> required(std::string_view key) {
  return {key, {}, Presence::Required, &read_member<M>, nullptr};
}
template <auto M>
constexpr Field<RecordOf<M>> optional(std::string_view key) {
  return {key, {}, Presence::Optional, &read_member<M>, nullptr};
}
template <auto M>
constexpr Field<RecordOf<M>> defaulted(std::string_view key, void (*fill)(RecordOf<M>&) = nullptr) {
  return {key, {}, Presence::Defaulted, &read_member<M>, fill};
}
template <auto M>
constexpr Field<RecordOf<M>> null_as_default(std::string_view key) {
  return {key, {}, Presence::Defaulted, &read_member_null_default<M>, nullptr};
}

std::string invalid_length_message(std::size_t n, std::string_view record, std::size_t fields);

template <class R>
bool read_record_object(Cursor& c, R& out) {
  using S = Schema<R>;
  constexpr std::size_t n = std::size(S::fields);
  static_assert(n <= 32);
  std::uint32_t seen = 0;
  std::size_t hint = 0;
  bool first = true;
  std::string scratch;
  for (;;) {
    std::string_view key;
    int more = next_key(c, first, scratch, key);
    if (more < 0) return false;
    if (more == 0) break;
    std::size_t found = n;
    // Servers send keys in declaration order, so start at the field after
    // the last one matched.
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t i = hint + k < n ? hint + k : hint + k - n;
      const auto& f = S::fields[i];
      if (f.key == key || (!f.key2.empty() && f.key2 == key)) {
        found = i;
        break;
      }
    }
    if (found == n) {
      if (!expect_colon(c) || !skip_value(c)) return false;
      continue;
    }
    const auto& f = S::fields[found];
    if (seen & (1u << found)) return c.fail_pending("duplicate field `" + std::string(f.key) + "`");
    seen |= 1u << found;
    hint = found + 1 == n ? 0 : found + 1;
    if (!expect_colon(c) || !f.read(c, out)) return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = S::fields[i];
    if (seen & (1u << i)) continue;
    if (f.presence == Presence::Required) return c.fail_pending("missing field `" + std::string(f.key) + "`");
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = S::fields[i];
    if (!(seen & (1u << i)) && f.fill_default) f.fill_default(out);
  }
  return true;
}

bool surplus_elements(Cursor& c, std::size_t fields);

template <class R>
bool read_record_array(Cursor& c, R& out) {
  using S = Schema<R>;
  constexpr std::size_t n = std::size(S::fields);
  bool first = true;
  bool ended = false;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = S::fields[i];
    if (!ended) {
      int more = next_element(c, first);
      if (more < 0) return false;
      if (more > 0) {
        if (!f.read(c, out)) return false;
        continue;
      }
      ended = true;
    }
    if (f.presence != Presence::Defaulted)
      return c.fail_pending(invalid_length_message(i, S::name, n));
    if (f.fill_default) f.fill_default(out);
  }
  if (c.from_value()) return surplus_elements(c, n);
  return true;
}

template <class R>
bool read_record(Cursor& c, R& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch == '{') {
    if (!c.enter()) return false;
    c.bump();
    if (!read_record_object(c, out)) {
      if (c.pending()) {
        settle_object(c);
        c.settle_here();
      }
      return false;
    }
    c.leave();
    return end_object(c);
  }
  if (ch == '[') {
    if (!c.enter()) return false;
    c.bump();
    if (!read_record_array(c, out)) {
      if (c.pending()) {
        settle_list(c);
        c.settle_here();
      }
      return false;
    }
    c.leave();
    return end_list(c);
  }
  return invalid_type(c, std::string("struct ").append(Schema<R>::name));
}

template <class R, class>
bool read_value(Cursor& c, R& out) {
  return read_record(c, out);
}

}  // namespace vq::json::detail
