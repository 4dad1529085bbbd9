/*
 * Turns JSON text into numbers, strings and free values in one forward pass, and supplies the
 * plain steps on which the record, list and map readers are built. The Cursor carries the
 * position, the depth budget and the one error; a step that fails stores its message there and
 * returns false, which callers hand straight up. Containers need a fixed order of calls:
 * next_element or next_key before each item, expect_colon after a key, and the matching end call
 * once the loop is done. Values under unknown keys go through skip_value, which checks them but
 * builds nothing.
 */
#include "json/reader.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "json/write.h"

namespace vq::json::detail {

// ---- cursor ----------------------------------------------------------------

bool Cursor::fail_here(std::string message) {
  message_ = std::move(message);
  // The index counts bytes already consumed, so right after a bump() the reported column is that
  // of the byte just taken.
  error_index_ = static_cast<std::size_t>(p_ - begin_);
  pending_ = false;
  return false;
}

bool Cursor::fail_peek(std::string message) {
  message_ = std::move(message);
  // Counts the unconsumed next byte too: with 3 bytes of the line consumed, the error is at column
  // 4. At the end of the text there is no byte to add, and the index must not pass end_ because
  // message() walks up to it.
  error_index_ = static_cast<std::size_t>(p_ - begin_) + (p_ != end_ ? 1 : 0);
  pending_ = false;
  return false;
}

// Leaves error_index_ alone. read_record sees pending(), moves on to the place the error should
// name and calls settle_here().
bool Cursor::fail_pending(std::string message) {
  message_ = std::move(message);
  pending_ = true;
  return false;
}

// Clearing the flag matters for nested records: the outer read_record sees the same failure, and
// with the flag still set it would move the position to its own bracket.
void Cursor::settle_here() {
  error_index_ = static_cast<std::size_t>(p_ - begin_);
  pending_ = false;
}

// The budget starts at 128 and the level that brings it to zero fails, so 127 levels pass and the
// 128th is refused with its bracket still unread. Each success needs a leave(), except on error
// paths, where reading stops anyway.
bool Cursor::enter() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Each byte is consumed before it is compared, so a mismatch points at the wrong letter: `nul1`
// fails at column 4. What follows the word is not looked at here; in `nullx` the x is left for the
// caller's next step.
bool Cursor::take_ident(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return fail_here("EOF while parsing a value");
    char got = *p_++;
    if (got != expected) return fail_here("expected ident");
  }
  return true;
}

// Line and column are worked out only when a message is wanted, by walking the text again, so the
// cursor need not track newlines while reading. Columns count bytes, not characters.
std::string Cursor::message() const {
  // This text was written from a parsed value, so a position in it would mean nothing to the
  // caller.
  if (from_value_) return message_;
  std::size_t line = 1;
  std::size_t column = 0;
  for (const char* q = begin_; q != begin_ + error_index_; ++q) {
    if (*q == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  std::string out = message_;
  out.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return out;
}

namespace {

// Takes an int so that the -1 peek() gives at the end of the text is simply not a digit.
bool is_digit(int ch) { return ch >= '0' && ch <= '9'; }

// Past this many powers of ten every number with a non-zero digit is out of
// a double's range either way, so counting further changes nothing.
constexpr long long kExponentCap = 1'000'000'000'000'000;

// Converts the text of a number with a fraction or exponent (or an integer
// too long for 64 bits), correctly rounded. A value too large for a double
// is an error; one too small becomes zero with its sign.
bool to_double(Cursor& c, const char* start, const char* stop, double& out) {
  // The token includes its minus sign. When the result is out of range, from_chars leaves `out`
  // unchanged, so the code below has to set it or fail.
  auto [ptr, ec] = std::from_chars(start, stop, out, std::chars_format::general);
  if (ec == std::errc() && ptr == stop) return true;
  if (ec != std::errc::result_out_of_range) return c.fail_here("invalid number");
  // Out of range: overflow or underflow, told apart by the number's order
  // of magnitude (the value lies below 10^(magnitude + exponent) and at or
  // above a tenth of it). The mantissa's digits are counted, bounded by the
  // text's length, and the exponent saturates, so no exponent, however
  // long, overflows this arithmetic.
  const char* q = start;
  bool negative = *q == '-';
  if (negative) ++q;
  // Ends as the count of digits before the point from the first non-zero one on, or as minus the
  // count of zeros right after the point: 123.4 gives 3, 0.05 gives -1.
  long long magnitude = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  for (; q != stop && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') {
      after_point = true;
      continue;
    }
    if (!seen_nonzero) {
      if (*q == '0') {
        if (after_point) --magnitude;
        continue;
      }
      seen_nonzero = true;
    }
    if (!after_point) ++magnitude;
  }
  long long exponent = 0;
  if (q != stop) {
    ++q;
    // parse_number has already made sure that a digit follows the `e` and its sign, so this read
    // stays inside the token.
    bool exponent_negative = *q == '-';
    if (*q == '+' || *q == '-') ++q;
    for (; q != stop; ++q) {
      // Growth stops once the cap is reached, so the exponent stays below 10^16 and adding the
      // magnitude cannot overflow.
      if (exponent < kExponentCap) exponent = exponent * 10 + (*q - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  // The value is already known to be out of range, so the sign of the sum is enough: 1e400 gives 1
  // + 400 and fails, 1e-400 gives 1 - 400 and becomes zero. A mantissa of zeros is zero under any
  // exponent.
  if (seen_nonzero && magnitude + exponent > 0) return c.fail_here("number out of range");
  out = negative ? -0.0 : 0.0;
  return true;
}

}  // namespace

// Checks the grammar byte by byte while adding up the integer part; a number with a fraction, an
// exponent or more than 64 bits is converted afterwards by to_double from its text. With
// `negative` set, the '-' must be the byte just before the cursor, because `start` steps back over
// it.
bool parse_number(Cursor& c, bool negative, Number& out) {
  const char* start = c.pos() - (negative ? 1 : 0);
  int first = c.peek();
  if (first < 0) return c.fail_here("invalid number");
  c.bump();
  std::uint64_t significand = 0;
  bool overflow = false;
  // Whether a mantissa digit is not zero: only such a number can be too
  // large under a huge exponent.
  bool nonzero = first >= '1' && first <= '9';
  if (first == '0') {
    // JSON allows no leading zeros: `01` fails at the 1, while `0` and `0.5` go on.
    if (is_digit(c.peek())) return c.fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (int ch = c.peek(); is_digit(ch); ch = c.peek()) {
      auto digit = static_cast<std::uint64_t>(ch - '0');
      // Tested before multiplying, since unsigned arithmetic would wrap silently. The maximum is
      // 18446744073709551615, so after 1844674407370955161 a final 5 still fits and a 6 sets the
      // flag. The loop goes on after that because to_double needs the whole token.
      if (!overflow && (significand > max / 10 || (significand == max / 10 && digit > max % 10)))
        overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      c.bump();
    }
  } else {
    return c.fail_here("invalid number");
  }
  bool is_float = false;
  if (c.peek() == '.') {
    is_float = true;
    c.bump();
    bool digits = false;
    for (int ch = c.peek(); is_digit(ch); ch = c.peek()) {
      if (ch != '0') nonzero = true;
      c.bump();
      digits = true;
    }
    // At least one digit must follow the point. `1.` at the end of the text counts as cut off,
    // `1.x` as malformed.
    if (!digits) {
      if (c.at_end()) return c.fail_peek("EOF while parsing a value");
      return c.fail_peek("invalid number");
    }
  }
  if (c.peek() == 'e' || c.peek() == 'E') {
    is_float = true;
    c.bump();
    bool exponent_negative = c.peek() == '-';
    if (c.peek() == '+' || c.peek() == '-') c.bump();
    if (c.at_end()) return c.fail_here("EOF while parsing a value");
    int ch = c.peek();
    c.bump();
    if (!is_digit(ch)) return c.fail_here("invalid number");
    // The exponent is read as a 32-bit number; a non-zero number whose
    // positive exponent outgrows it is out of range right at the digit
    // that overflows, which is where the error points.
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    std::int32_t exponent = ch - '0';
    bool exponent_overflow = false;
    for (ch = c.peek(); is_digit(ch); ch = c.peek()) {
      c.bump();
      const int digit = ch - '0';
      if (!exponent_overflow && (exponent > max / 10 || (exponent == max / 10 && digit > max % 10))) {
        if (nonzero && !exponent_negative) return c.fail_here("number out of range");
        // A zero mantissa or a negative exponent cannot make the number too large, so
        // `0e99999999999` and `1e-99999999999` are read to their end and become zero.
        exponent_overflow = true;
      }
      if (!exponent_overflow) exponent = exponent * 10 + digit;
    }
  }
  if (is_float || overflow) {
    out.kind = Number::F64;
    return to_double(c, start, c.pos(), out.f);
  }
  if (!negative) {
    out.kind = Number::U64;
    out.u = significand;
    return true;
  }
  // -0 and values below the signed range read as floating point.
  if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    out.kind = Number::F64;
    // Negating after the conversion keeps the sign of zero, so `-0` gives -0.0.
    // -9223372036854775809 becomes the nearest double, which is -2^63.
    out.f = -static_cast<double>(significand);
    return true;
  }
  out.kind = Number::I64;
  // 2^63 has no positive int64_t form, so its negative is given directly instead of by casting and
  // negating.
  out.i = significand == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(significand);
  return true;
}

// ---- strings ---------------------------------------------------------------

namespace {

int hex_value(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// The cursor passes all four bytes before they are checked, so a bad digit is reported at the end
// of the group and not at the digit itself. With fewer than four bytes left, the error is the end
// of the text.
bool hex4(Cursor& c, unsigned& out) {
  if (c.end() - c.pos() < 4) {
    c.set_pos(c.end());
    return c.fail_here("EOF while parsing a string");
  }
  const char* q = c.pos();
  c.set_pos(q + 4);
  unsigned v = 0;
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(q[k]);
    if (h < 0) return c.fail_here("invalid escape");
    v = v * 16 + static_cast<unsigned>(h);
  }
  out = v;
  return true;
}

// Picks the shortest form for the code point: 0xE9 gives C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
// Surrogates and values above 0x10FFFF are not checked here; parse_escape does not pass any.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// After a backslash: one escape into out.
bool parse_escape(Cursor& c, std::string& out) {
  if (c.at_end()) return c.fail_here("EOF while parsing a string");
  char ch = static_cast<char>(c.peek());
  c.bump();
  switch (ch) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return c.fail_here("invalid escape");
  }
  unsigned n = 0;
  if (!hex4(c, n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) return c.fail_here("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return true;
  }
  // A high surrogate is only half a character, so a second escape must follow at once with the low
  // half.
  for (char expected : {'\\', 'u'}) {
    if (c.at_end()) return c.fail_here("EOF while parsing a string");
    bool match = c.peek() == expected;
    c.bump();
    if (!match) return c.fail_here("unexpected end of hex escape");
  }
  unsigned n2 = 0;
  if (!hex4(c, n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return c.fail_here("lone leading surrogate in hex escape");
  // Each half carries ten bits, on top of 0x10000: D83D and DE00 give 0xF400 | 0x200, plus
  // 0x10000, which is 0x1F600.
  append_utf8(out, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

// Besides broken sequences this refuses overlong forms, surrogates and values above 0x10FFFF. C0
// and C1 are no lead bytes because they could only start overlong pairs; longer overlong forms
// show up after decoding, as E0 80 AF gives 0x2F, which is below 0x800.
bool valid_utf8(std::string_view s) {
  auto* p = reinterpret_cast<const unsigned char*>(s.data());
  auto* e = p + s.size();
  while (p != e) {
    unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int len;
    unsigned cp;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    // Must come before the continuation bytes are read, or a sequence cut off by the end of the
    // text would be read past it.
    if (e - p < len) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += len;
  }
  return true;
}

// Scans to the first quote, backslash or control byte; notes non-ASCII.
const char* scan_plain(const char* p, const char* e, bool& non_ascii) {
  for (; p != e; ++p) {
    // As a signed char, a byte from 0x80 up would be negative and be taken for a control
    // character.
    auto b = static_cast<unsigned char>(*p);
    if (b == '"' || b == '\\' || b < 0x20) return p;
    // The flag is raised but never cleared here, so parse_string can carry one flag across several
    // runs.
    if (b >= 0x80) non_ascii = true;
  }
  return p;
}

}  // namespace

// Copies runs of plain bytes whole and decodes the escapes between them, up to the closing quote.
// On failure `out` holds whatever was decoded so far.
bool parse_string(Cursor& c, std::string& out) {
  out.clear();
  bool non_ascii = false;
  for (;;) {
    const char* start = c.pos();
    const char* stop = scan_plain(start, c.end(), non_ascii);
    out.append(start, stop);
    c.set_pos(stop);
    if (stop == c.end()) return c.fail_here("EOF while parsing a string");
    char ch = *stop;
    c.bump();
    if (ch == '"') break;
    if (ch == '\\') {
      if (!parse_escape(c, out)) return false;
      continue;
    }
    return c.fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
  // One check over the finished text is enough. Escapes append only well-formed UTF-8, so without
  // a raw non-ASCII byte there is nothing to check.
  if (non_ascii && !valid_utf8(out)) return c.fail_here("invalid unicode code point");
  return true;
}

bool parse_key(Cursor& c, std::string& scratch, std::string_view& key) {
  bool non_ascii = false;
  const char* start = c.pos();
  const char* stop = scan_plain(start, c.end(), non_ascii);
  if (stop != c.end() && *stop == '"') {
    c.set_pos(stop + 1);
    key = std::string_view(start, static_cast<std::size_t>(stop - start));
    if (non_ascii && !valid_utf8(key)) return c.fail_here("invalid unicode code point");
    return true;
  }
  // The cursor has not moved yet, so the key is read again from its first byte. An unterminated
  // key or one with a control byte also comes this way and gets its error from parse_string.
  if (!parse_string(c, scratch)) return false;
  // The view now points into scratch and holds only until the next key is decoded there, so a
  // caller that keeps the key must copy it.
  key = scratch;
  return true;
}

namespace {

// How a text appears in a message: quoted, with quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char buf[8];
          auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(b), 16);
          (void)ec;
          out += "\\u{";
          out.append(buf, ptr);
          out += "}";
        } else {
          out.push_back(ch);
        }
    }
  }
  out += "\"";
  return out;
}

// The wording follows the kind parse_number chose, so `-0` is described as floating point.
std::string describe(const Number& n) {
  switch (n.kind) {
    case Number::U64: return "integer `" + std::to_string(n.u) + "`";
    case Number::I64: return "integer `" + std::to_string(n.i) + "`";
    case Number::F64: break;
  }
  return "floating point `" + format_double(n.f) + "`";
}

}  // namespace

// Reads a scalar in full, both to quote it in the message and to leave the cursor just past it for
// the position. If that scalar is itself malformed, its syntax error is reported instead. Lists
// and objects are only named, not entered.
bool invalid_type(Cursor& c, std::string_view expected) {
  std::string found;
  switch (c.peek()) {
    case 'n':
      if (!c.take_null()) return false;
      found = "null";
      break;
    case 't':
      c.bump();
      if (!c.take_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      c.bump();
      if (!c.take_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      c.bump();
      Number n{};
      if (!parse_number(c, true, n)) return false;
      found = describe(n);
      break;
    }
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n{};
      if (!parse_number(c, false, n)) return false;
      found = describe(n);
      break;
    }
    case '"': {
      c.bump();
      std::string text;
      if (!parse_string(c, text)) return false;
      found = "string " + quoted(text);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return c.fail_peek("expected value");
  }
  std::string message = "invalid type: ";
  message.append(found).append(", expected ").append(expected);
  return c.fail_here(std::move(message));
}

// ---- scalars ---------------------------------------------------------------

bool read_value(Cursor& c, std::int64_t& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  // Fast path: a plain decimal integer that fits.
  bool negative = ch == '-';
  if (!negative && !is_digit(ch)) return invalid_type(c, "i64");
  if (negative) c.bump();
  Number n{};
  if (!parse_number(c, negative, n)) return false;
  switch (n.kind) {
    case Number::U64:
      // Non-negative integers arrive as U64 up to 2^64 - 1, so the upper half must be refused
      // here; 9223372036854775808 is the first to fail.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return c.fail_here("invalid value: integer `" + std::to_string(n.u) + "`, expected i64");
      out = static_cast<std::int64_t>(n.u);
      return true;
    case Number::I64:
      out = n.i;
      return true;
    case Number::F64: break;
  }
  // `1.0` and `1e3` end here as well: a fraction or exponent makes a number floating point even
  // when its value is whole.
  return c.fail_here("invalid type: floating point `" + format_double(n.f) + "`, expected i64");
}

// Integers are accepted too and converted; beyond 2^53 that can round.
bool read_value(Cursor& c, double& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  bool negative = ch == '-';
  if (!negative && !is_digit(ch)) return invalid_type(c, "f64");
  if (negative) c.bump();
  Number n{};
  if (!parse_number(c, negative, n)) return false;
  switch (n.kind) {
    case Number::U64: out = static_cast<double>(n.u); break;
    case Number::I64: out = static_cast<double>(n.i); break;
    case Number::F64: out = n.f; break;
  }
  return true;
}

bool read_value(Cursor& c, bool& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch == 't') {
    c.bump();
    if (!c.take_ident("rue")) return false;
    out = true;
    return true;
  }
  if (ch == 'f') {
    c.bump();
    if (!c.take_ident("alse")) return false;
    out = false;
    return true;
  }
  return invalid_type(c, "a boolean");
}

bool read_value(Cursor& c, std::string& out) {
  int ch = c.peek_ws();
  if (ch < 0) return c.fail_peek("EOF while parsing a value");
  if (ch != '"') return invalid_type(c, "a string");
  c.bump();
  return parse_string(c, out);
}

// ---- arrays and objects ----------------------------------------------------

int next_element(Cursor& c, bool& first) {
  int ch = c.peek_ws();
  // The bracket stays unread, so that the caller can call leave() first and then let end_list take
  // it.
  if (ch == ']') return 0;
  if (ch == ',' && !first) {
    c.bump();
    ch = c.peek_ws();
  } else if (ch >= 0) {
    if (!first) return c.fail_peek("expected `,` or `]`"), -1;
    // A comma before the first element also comes through here and gives 1; in `[,1]` it is the
    // value reader that then refuses it.
    first = false;
  } else {
    return c.fail_peek("EOF while parsing a list"), -1;
  }
  // Reached only after a comma, as in `[1,]`, because a bracket without one has already returned
  // 0.
  if (ch == ']') return c.fail_peek("trailing comma"), -1;
  if (ch < 0) return c.fail_peek("EOF while parsing a value"), -1;
  return 1;
}

// After next_element gave 0 the bracket is waiting. The other branches matter for
// read_record_array, which stops after its last field without asking for more: with two fields,
// `[1,2,3]` fails here, pointing at the 3.
bool end_list(Cursor& c) {
  int ch = c.peek_ws();
  if (ch == ']') {
    c.bump();
    return true;
  }
  if (ch == ',') {
    c.bump();
    if (c.peek_ws() == ']') return c.fail_peek("trailing comma");
    return c.fail_peek("trailing characters");
  }
  if (ch >= 0) return c.fail_peek("trailing characters");
  return c.fail_peek("EOF while parsing a list");
}

// Runs when an error is already stored, so it only moves the cursor and reports nothing;
// settle_here() then takes the new position.
void settle_list(Cursor& c) {
  int ch = c.peek_ws();
  if (ch == ']') {
    c.bump();
  } else if (ch == ',') {
    c.bump();
    c.peek_ws();
  }
}

// Works like next_element: '}' is left for end_object, and a comma is accepted only after a
// member. When it gives 1, the cursor is just past the key's closing quote.
int next_key(Cursor& c, bool& first, std::string& scratch, std::string_view& key) {
  int ch = c.peek_ws();
  if (ch == '}') return 0;
  if (ch == ',' && !first) {
    c.bump();
    ch = c.peek_ws();
  } else if (ch >= 0) {
    if (!first) return c.fail_peek("expected `,` or `}`"), -1;
    first = false;
  } else {
    return c.fail_peek("EOF while parsing an object"), -1;
  }
  if (ch == '"') {
    c.bump();
    return parse_key(c, scratch, key) ? 1 : -1;
  }
  if (ch == '}') return c.fail_peek("trailing comma"), -1;
  if (ch < 0) return c.fail_peek("EOF while parsing a value"), -1;
  return c.fail_peek("key must be a string"), -1;
}

bool expect_colon(Cursor& c) {
  int ch = c.peek_ws();
  if (ch == ':') {
    c.bump();
    return true;
  }
  if (ch >= 0) return c.fail_peek("expected `:`");
  return c.fail_peek("EOF while parsing an object");
}

bool end_object(Cursor& c) {
  int ch = c.peek_ws();
  if (ch == '}') {
    c.bump();
    return true;
  }
  if (ch == ',') return c.fail_peek("trailing comma");
  if (ch >= 0) return c.fail_peek("trailing characters");
  return c.fail_peek("EOF while parsing an object");
}

// After a missing field the brace is waiting and is taken. After a duplicate key the colon
// normally comes next, so only the white space before it is passed.
void settle_object(Cursor& c) {
  if (c.peek_ws() == '}') c.bump();
}

// `n` is the number of elements present: two elements for a record of three fields read "invalid
// length 2, expected struct ... with 3 elements".
std::string invalid_length_message(std::size_t n, std::string_view record, std::size_t fields) {
  std::string out = "invalid length " + std::to_string(n) + ", expected struct ";
  out.append(record).append(" with ").append(std::to_string(fields));
  out.append(fields == 1 ? " element" : " elements");
  return out;
}

// Called after all the fields have been read. The surplus is skipped and counted so that the
// message gives the full length: five elements for three fields report 5.
bool surplus_elements(Cursor& c, std::size_t fields) {
  if (c.peek_ws() != ',') return true;
  std::size_t count = fields;
  // Earlier elements have been read, so next_element must treat the waiting comma as a separator.
  bool first = false;
  for (;;) {
    int more = next_element(c, first);
    if (more < 0) return false;
    if (more == 0) break;
    ++count;
    if (!skip_value(c)) return false;
  }
  return c.fail_pending("invalid length " + std::to_string(count) + ", expected fewer elements in array");
}

// ---- skipping --------------------------------------------------------------

namespace {

// Follows the grammar of parse_number without computing a value, so `1e999` passes here although
// it would be out of range when read.
bool skip_number(Cursor& c) {
  int first = c.peek();
  if (first < 0) return c.fail_here("invalid number");
  c.bump();
  if (first == '0') {
    if (is_digit(c.peek())) return c.fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    while (is_digit(c.peek())) c.bump();
  } else {
    return c.fail_here("invalid number");
  }
  if (c.peek() == '.') {
    c.bump();
    bool digits = false;
    while (is_digit(c.peek())) {
      c.bump();
      digits = true;
    }
    if (!digits) return c.fail_peek("invalid number");
  }
  if (c.peek() == 'e' || c.peek() == 'E') {
    c.bump();
    if (c.peek() == '+' || c.peek() == '-') c.bump();
    int ch = c.peek();
    // bump() has no bounds check, so it must not run at the end of the text. There `ch` is -1,
    // which fails the digit test below.
    if (ch >= 0) c.bump();
    if (!is_digit(ch)) return c.fail_here("invalid number");
    while (is_digit(c.peek())) c.bump();
  }
  return true;
}

bool skip_string(Cursor& c) {
  for (;;) {
    bool non_ascii = false;
    const char* stop = scan_plain(c.pos(), c.end(), non_ascii);
    c.set_pos(stop);
    if (stop == c.end()) return c.fail_here("EOF while parsing a string");
    char ch = *stop;
    c.bump();
    if (ch == '"') return true;
    if (ch == '\\') {
      if (c.at_end()) return c.fail_here("EOF while parsing a string");
      char e = static_cast<char>(c.peek());
      c.bump();
      switch (e) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
        case 'u': {
          unsigned ignored = 0;
          if (!hex4(c, ignored)) return false;
          break;
        }
        default: return c.fail_here("invalid escape");
      }
      continue;
    }
    return c.fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

}  // namespace

// Iterative, with an explicit stack of open brackets: a value nested
// arbitrarily deep under a key nobody reads cannot exhaust the call stack.
bool skip_value(Cursor& c) {
  // The levels are kept here and not through enter(), so skipped nesting does not use up the depth
  // budget.
  std::string open;  // '[' or '{' per open level
  for (;;) {
    // One value.
    int ch = c.peek_ws();
    bool opened = false;
    switch (ch) {
      case -1: return c.fail_peek("EOF while parsing a value");
      case 'n': c.bump(); if (!c.take_ident("ull")) return false; break;
      case 't': c.bump(); if (!c.take_ident("rue")) return false; break;
      case 'f': c.bump(); if (!c.take_ident("alse")) return false; break;
      case '-': c.bump(); if (!skip_number(c)) return false; break;
      case '"': c.bump(); if (!skip_string(c)) return false; break;
      case '[':
      case '{':
        open.push_back(static_cast<char>(ch));
        c.bump();
        opened = true;
        break;
      default:
        if (is_digit(ch)) {
          if (!skip_number(c)) return false;
          break;
        }
        return c.fail_peek("expected value");
    }
    // Close what ends here; find where the next value starts.
    bool accept_comma = !opened;
    // Closes one bracket per pass until nothing is open or another value is due. In `[[1],2]`,
    // after the 1 the inner bracket is popped, the comma is taken, and the outer loop goes on with
    // the 2.
    for (;;) {
      if (open.empty()) return true;
      char frame = open.back();
      int next = c.peek_ws();
      if (next < 0) return c.fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if ((frame == '[' && next == ']') || (frame == '{' && next == '}')) {
        c.bump();
        open.pop_back();
        // The container just closed is a finished value in its parent, so a comma or another
        // closing bracket must follow.
        accept_comma = true;
        continue;
      }
      // Straight after an opening bracket no comma is due and `next` already starts the first
      // element or key.
      if (accept_comma) {
        if (next != ',') return c.fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
        c.bump();
      }
      break;
    }
    // Takes key and colon here, so the top of the loop starts at a value in lists and objects
    // alike.
    if (open.back() == '{') {
      int q = c.peek_ws();
      if (q < 0) return c.fail_peek("EOF while parsing an object");
      if (q != '"') return c.fail_peek("key must be a string");
      c.bump();
      if (!skip_string(c)) return false;
      if (!expect_colon(c)) return false;
    }
  }
}

// ---- free values -----------------------------------------------------------

bool read_value(Cursor& c, Value& out) { return parse_value(c, out); }

// Calls itself for nested values, with the depth bounded by enter(): objects call it here, lists
// inside read_elements. `out` is assigned only once a value is complete, so a failure leaves it as
// it was.
bool parse_value(Cursor& c, Value& out) {
  int ch = c.peek_ws();
  switch (ch) {
    case -1: return c.fail_peek("EOF while parsing a value");
    case 'n':
      if (!c.take_null()) return false;
      out = Value();
      return true;
    case 't':
      c.bump();
      if (!c.take_ident("rue")) return false;
      out = Value(true);
      return true;
    case 'f':
      c.bump();
      if (!c.take_ident("alse")) return false;
      out = Value(false);
      return true;
    case '"': {
      c.bump();
      std::string s;
      if (!parse_string(c, s)) return false;
      out = Value(std::move(s));
      return true;
    }
    case '[': {
      Value::Array items;
      if (!read_elements(c, items, [](Cursor& cc, Value& e) { return parse_value(cc, e); })) return false;
      out = Value(std::move(items));
      return true;
    }
    case '{': {
      if (!c.enter()) return false;
      c.bump();
      Value obj = Value::object();
      bool first = true;
      std::string scratch;
      for (;;) {
        std::string_view key;
        int more = next_key(c, first, scratch, key);
        if (more < 0) return false;
        if (more == 0) break;
        std::string name(key);
        if (!expect_colon(c)) return false;
        Value member;
        if (!parse_value(c, member)) return false;
        obj.set(std::move(name), std::move(member));
      }
      // The level is given back once the members are done; next_key left the brace unread for
      // end_object.
      c.leave();
      if (!end_object(c)) return false;
      out = std::move(obj);
      return true;
    }
    default: break;
  }
  bool negative = ch == '-';
  if (!negative && !is_digit(ch)) return c.fail_peek("expected value");
  if (negative) c.bump();
  Number n{};
  if (!parse_number(c, negative, n)) return false;
  switch (n.kind) {
    case Number::U64:
      // Above the signed range a count is held as floating point.
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        out = Value(static_cast<double>(n.u));
      else
        out = Value(static_cast<std::int64_t>(n.u));
      return true;
    case Number::I64: out = Value(n.i); return true;
    case Number::F64: out = Value(n.f); return true;
  }
  return true;
}

}  // namespace vq::json::detail
