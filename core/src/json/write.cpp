/*
 * Turns a value into JSON text by walking it recursively and appending to a single output string.
 * Objects are sorted on the way out, so equal members in a different order give the same text.
 * Doubles take a path of their own, which rearranges the shortest scientific digits into plain or
 * exponent form.
 */
#include "json/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vq::json {

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could compare below
    // 0x20 and be escaped instead of passed through.
    auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(hex[b >> 4]);
          out.push_back(hex[b & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void write_value(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::Int: {
      // The longest 64-bit integer takes 20 characters with its sign, so the conversion cannot run
      // out of room. No terminator is written, hence the append up to ptr.
      char buf[24];
      auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v.as_int());
      (void)ec;
      out.append(buf, ptr);
      return;
    }
    case Value::Kind::Double: out += format_double(v.as_double()); return;
    case Value::Kind::String: write_string(out, v.as_string()); return;
    case Value::Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      // Sorting pointers leaves the value untouched and copies no members.
      std::vector<const Member*> members;
      members.reserve(v.as_object().size());
      for (const Member& m : v.as_object()) members.push_back(&m);
      // Stability matters: equal keys stay in their stored order, so the last of a run is the
      // later one, which the loop below keeps.
      std::stable_sort(members.begin(), members.end(),
                       [](const Member* a, const Member* b) { return a->key < b->key; });
      out.push_back('{');
      // A flag rather than a test for i == 0, because the entry at index 0 may be skipped as a
      // duplicate.
      bool first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const Member* m = members[i];
        // A key held twice (only possible in a hand-built value) is written
        // once, with its later value.
        if (i + 1 < members.size() && members[i + 1]->key == m->key) continue;
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m->key);
        out.push_back(':');
        write_value(out, m->value);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string write(const Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string format_double(double value) {
  // JSON has no notation for infinities or NaN.
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a precision argument, to_chars yields the fewest digits that read back exactly, such
  // as "1.05e+01" for 10.5.
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(ptr - buf));
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e_at = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e_at)) {
    if (ch != '.') digits.push_back(ch);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  // from_chars accepts a leading minus but no plus.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;          // value = 0.d1d2... * 10^kk
  const int k = exponent - (length - 1);  // value = digits * 10^k
  // A whole number of at most 16 digits: 100 has digits "1", kk 3 and k 2, giving "100.0". Zero
  // lands here too, as "0.0".
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace vq::json
