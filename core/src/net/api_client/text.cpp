/*
 * Handles text byte by byte with fixed rules, so the locale has no influence. White-space
 * questions are passed to login::unicode. UTF-8 repair rests on two helpers: utf8_len tells how
 * far a valid sequence reaches, and invalid_len how much of a broken one becomes a single
 * replacement character.
 */
#include "net/api_client/text.h"

#include <charconv>

#include "varnel_login_client/unicode_space.h"

namespace vq::net::text {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid.
std::size_t utf8_len(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The second byte has a narrower range after some lead bytes: below E0 A0 the form would be
    // overlong, and above ED 9F lie the surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // These two limits keep four-byte sequences within U+10000 to U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Comes before the following bytes are read; a sequence cut off by the end of the text counts as
  // invalid.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// Length of the maximal prefix of an invalid sequence at `i` (at least 1),
// so that each such prefix becomes one replacement character.
std::size_t invalid_len(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
  else return 1;
  std::size_t k = 1;
  // E2 82 at the end of the text gives 2, hence one replacement. E0 80 stops at once and gives 1,
  // so the 80 is replaced separately.
  while (k < n && i + k < s.size()) {
    const unsigned char d = b(i + k);
    if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) break;
    ++k;
  }
  return k;
}

}  // namespace

std::string_view trim_space(std::string_view s) { return login::unicode::trim_space(s); }

bool contains_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (login::unicode::space_at(s.substr(i)) != 0) return true;
  return false;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

void append_form_encoded(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    // A plain char may be signed; without the cast a byte such as C3 would give a negative index
    // into kHex.
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

void sanitize_utf8(std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = utf8_len(s, i);
    if (n == 0) break;
    i += n;
  }
  // Valid text leaves here without a copy or allocation.
  if (i == s.size()) return;
  std::string out;
  out.reserve(s.size() + 16);
  out.append(s, 0, i);
  while (i < s.size()) {
    const std::size_t n = utf8_len(s, i);
    if (n != 0) {
      out.append(s, i, n);
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_len(s, i);
    }
  }
  s = std::move(out);
}

// On failure out keeps its old value.
bool parse_i64(std::string_view s, long long& out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A sign alone is refused here, and a second sign by the digit check below.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  unsigned long long magnitude = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc() || p != s.data() + s.size()) return false;
  constexpr unsigned long long kMax = 9223372036854775807ULL;
  if (negative) {
    // The lowest value, -9223372036854775808, has a magnitude one above kMax. It is written as a
    // constant expression because that magnitude does not fit the signed type and could not be
    // negated there.
    if (magnitude > kMax + 1) return false;
    out = magnitude == kMax + 1 ? static_cast<long long>(-9223372036854775807LL - 1)
                                : -static_cast<long long>(magnitude);
  } else {
    if (magnitude > kMax) return false;
    out = static_cast<long long>(magnitude);
  }
  return true;
}

}  // namespace vq::net::text
