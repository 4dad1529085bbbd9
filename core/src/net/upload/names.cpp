// Base names for the duplicate look-up: "Bericht (2).pdf" and "Bericht.pdf"
// name the same file once the server's numbered-copy suffix is cut off.

#include "net/upload/upload.h"

namespace vq::net::upload {
namespace {

// Length of the Unicode white-space character that ends `s`, or 0.
size_t trailing_space_length(std::string_view s) {
  if (s.empty()) return 0;
  auto c = static_cast<unsigned char>(s.back());
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto ends_with = [&](std::string_view tail) { return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail; };
  // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  if (ends_with("\xC2\x85") || ends_with("\xC2\xA0")) return 2;
  if (ends_with("\xE1\x9A\x80") || ends_with("\xE2\x80\xA8") || ends_with("\xE2\x80\xA9") ||
      ends_with("\xE2\x80\xAF") || ends_with("\xE2\x81\x9F") || ends_with("\xE3\x80\x80"))
    return 3;
  // U+2000 to U+200A are the bytes E2 80 80 to E2 80 8A, so one range check on the last byte
  // covers them.
  if (s.size() >= 3) {
    auto a = static_cast<unsigned char>(s[s.size() - 3]), b = static_cast<unsigned char>(s[s.size() - 2]);
    if (a == 0xE2 && b == 0x80 && c >= 0x80 && c <= 0x8A) return 3;
  }
  return 0;
}

}  // namespace

// Cuts one number only, the last: "Foto (1) (2).jpg" gives the stem "Foto (1)" and the extension
// ".jpg".
NameParts split_name(std::string_view name) {
  NameParts parts;
  // The last dot decides, and the extension keeps it. A name like ".profile" has an empty stem.
  size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  parts.extension = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));

  if (!stem.empty() && stem.back() == ')') {
    size_t open = stem.rfind('(');
    if (open != std::string_view::npos) {
      // Takes off both brackets: in "Bericht (2)" open is 8 and the size 11, which leaves one
      // character, "2".
      std::string_view inside = stem.substr(open + 1, stem.size() - open - 2);
      // Empty brackets are no copy number, so "Liste ()" stays whole.
      bool digits = !inside.empty();
      for (char c : inside) digits = digits && c >= '0' && c <= '9';
      if (digits) {
        stem = stem.substr(0, open);
        while (size_t n = trailing_space_length(stem)) stem.remove_suffix(n);
      }
    }
  }
  parts.stem = std::string(stem);
  return parts;
}

// Compares exactly, so names differing in upper and lower case are different.
bool same_base_name(std::string_view a, std::string_view b) {
  NameParts pa = split_name(a), pb = split_name(b);
  return pa.stem == pb.stem && pa.extension == pb.extension;
}

// Returns the first match in list order, or null. The pointer leads into matches and is valid only
// while that vector lives unchanged.
const ExistingFile* find_renamed_duplicate(const std::vector<ExistingFile>& matches, int64_t folder_id,
                                           std::string_view name) {
  for (const ExistingFile& match : matches)
    if (match.folder_id == folder_id && same_base_name(match.name, name)) return &match;
  return nullptr;
}

}  // namespace vq::net::upload
