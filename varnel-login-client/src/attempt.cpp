/*
 * Formats an approval's values for display and polling, and creates or checks attempt ids; both
 * ways to get an AttemptId report failure as an empty optional, because its constructor from text
 * is private.
 */
#include <openssl/rand.h>

#include <cstdio>

#include "varnel_login_client/unicode_space.h"
#include "varnel_login_client/approval.h"

namespace vq::login {

std::string Approval::number_text() const {
  std::string s = std::to_string(number);
  // Pads on the left: 7 becomes "07", 42 stays as it is.
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

std::string Approval::code_grouped() const {
  if (code.size() != 8) return code;
  return code.substr(0, 4) + " " + code.substr(4);
}

std::string Approval::poll_code() const { return "APR" + std::string(unicode::trim_space(id)); }

std::optional<AttemptId> AttemptId::create() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  // High half first: 0xA7 becomes "a7", so 16 bytes fill exactly the 32 reserved characters.
  for (unsigned char b : bytes) {
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0xF]);
  }
  return AttemptId(std::move(text));
}

std::optional<AttemptId> AttemptId::from_string(std::string_view text) {
  if (text.size() < 16 || text.size() > 128) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  return AttemptId(std::string(text));
}

}  // namespace vq::login
