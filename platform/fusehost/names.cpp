#include "platform/fusehost/names.h"

namespace fusehost {
namespace {

constexpr std::size_t kMaxExtensionBytes = 32;

// Start of the extension (the last "."), or npos when there is none worth
// keeping (none, only a leading dot, or an overlong one).
std::size_t extensionStart(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > kMaxExtensionBytes) return std::string::npos;
  return dot;
}

// Cuts text to at most n bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t n) {
  if (text.size() <= n) return text;
  std::size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string fit(const std::string& stem, const std::string& suffix) {
  if (stem.size() + suffix.size() <= kMaxNameBytes) return stem + suffix;
  return cutUtf8(stem, kMaxNameBytes - suffix.size()) + suffix;
}

}  // namespace

std::string entryName(const std::string& filename, const std::string& identifier) {
  if (filename.empty() || filename == "." || filename == ".." || filename.find('\0') != std::string::npos) {
    return identifier;
  }
  std::string name;
  name.reserve(filename.size());
  for (char c : filename) {
    if (c == '/') name += "\u2215";
    else name += c;
  }
  if (name.size() <= kMaxNameBytes) return name;
  const auto ext = extensionStart(name);
  if (ext == std::string::npos) return cutUtf8(name, kMaxNameBytes);
  return fit(name.substr(0, ext), name.substr(ext));
}

std::string clashName(const std::string& name, const std::string& identifier) {
  const std::string tag = " (" + identifier + ")";
  const auto ext = extensionStart(name);
  if (ext == std::string::npos) return fit(name, tag);
  return fit(name.substr(0, ext), tag + name.substr(ext));
}

}  // namespace fusehost
