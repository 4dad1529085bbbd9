#include "platform/fusehost/names.h"

#include <cctype>

#include "VarnelCore/sichtbarer_name.h"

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

bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

}  // namespace

std::string entryName(const std::string& filename, const std::string& identifier) {
  if (filename.empty() || filename == "." || filename == ".." || filename.find('\0') != std::string::npos) {
    return identifier;
  }
  // The app shows and stores names the same way.
  const std::string sichtbar = varnelcore::sichtbarerName(filename);
  std::string name;
  name.reserve(sichtbar.size());
  for (const char c : sichtbar) {
    if (c == '/') {
      name += "\u2215";
    } else {
      name += c;
    }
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

bool acceptedName(const std::string& name) {
  if (name.find('\\') != std::string::npos) return false;
  // A control or direction character would be listed otherwise than it was
  // made (entryName shows them visibly), and the name made would then not
  // be found.
  return varnelcore::sichtbarerName(name) == name && !varnelcore::ohneSichtbaresZeichen(name);
}

bool isTemporaryName(const std::string& name) {
  // Swap files of vi editors: ".<name>.swp", then ".swo" … ".swa", and ".swx".
  if (name.size() >= 5 && name[0] == '.' && name.compare(name.size() - 4, 3, ".sw") == 0) {
    const char last = name.back();
    if ((last >= 'a' && last <= 'p') || last == 'x') return true;
  }
  if (startsWith(name, ".~lock.") && endsWith(name, "#")) return true;  // office lock files
  if (endsWith(name, "~") || startsWith(name, ".#")) return true;       // backups, editor locks
  if (startsWith(name, ".goutputstream-")) return true;                 // desktop save-by-rename
  // Office owner files ("~$Bericht.docx") and the copies a save goes
  // through ("~WRL1234.tmp").
  if (name.size() > 2 && startsWith(name, "~$")) return true;
  if (name.size() >= 8 && startsWith(name, "~WRL") && endsWith(name, ".tmp")) return true;
  // Office suites save through "lu" and random letters and digits ".tmp".
  if (name.size() > 6 && startsWith(name, "lu") && endsWith(name, ".tmp")) {
    bool random = true;
    for (std::size_t i = 2; i < name.size() - 4; ++i) random = random && std::isalnum(static_cast<unsigned char>(name[i]));
    if (random) return true;
  }
  // sed -i: "sed" and six random letters and digits. Six lower-case letters
  // make a word ("sediments"), which stays an ordinary file.
  if (name.size() == 9 && startsWith(name, "sed")) {
    bool random = true, wordLike = true;
    for (std::size_t i = 3; i < 9; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      if (!std::isalnum(c)) random = false;
      if (!std::islower(c)) wordLike = false;
    }
    if (random && !wordLike) return true;
  }
  return false;
}

}  // namespace fusehost
