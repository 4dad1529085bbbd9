/*
 * Turns a server address into a stable domain name: trimming strips separators from both ends by
 * their UTF-8 bytes, and the identifier is a shortened hash of the result. Callers trim first,
 * since one extra space would give a different name.
 */
#include "platform/fileprovider/domain_identifier.h"

#include <openssl/sha.h>

#include <cstdio>

namespace fp {
namespace {

// Returns the byte length of the separator at the front, or 0 for none, which also ends the
// trimming loops.
std::size_t separatorAt(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c == ' ' || c == '\t') return 1;
  if (c == 0xC2 && s.size() >= 2 && b(1) == 0xA0) return 2;                  // U+00A0
  if (c == 0xE1 && s.size() >= 3 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && s.size() >= 3) {
    if (b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xAF)) return 3;  // U+2000..200A, 202F
    if (b(1) == 0x81 && b(2) == 0x9F) return 3;                                      // U+205F
  }
  if (c == 0xE3 && s.size() >= 3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::size_t separatorBeforeEnd(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The length must match exactly: for a trailing C2 A0, n = 1 sees only A0 and fails, then n =
    // 2 matches.
    if (separatorAt(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string trimmedBaseUrl(std::string_view s) {
  while (std::size_t n = separatorAt(s)) s.remove_prefix(n);
  while (std::size_t n = separatorBeforeEnd(s)) s.remove_suffix(n);
  return std::string(s);
}

std::string domainIdentifier(std::string_view trimmed) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(trimmed.data()), trimmed.size(), digest);
  std::string id = "vrn-";
  char hex[3];
  for (int i = 0; i < 8; ++i) {
    // Two digits per byte keep leading zeros, so 0x0a becomes "0a" and the length stays fixed.
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    id += hex;
  }
  return id;
}

}  // namespace fp
