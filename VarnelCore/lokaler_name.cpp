/*
 * Reduces a server's item name to its last path component, passes that through sichtbarerName and
 * only then measures and cuts the result.
 */
#include "VarnelCore/lokaler_name.h"

#include "VarnelCore/sichtbarer_name.h"

namespace varnelcore {
namespace {

constexpr std::size_t kEndungMax = 32;

// At most n bytes of text, without splitting a UTF-8 character.
std::string kuerzen(const std::string& text, std::size_t n) {
  if (text.size() <= n) return text;
  // text[ende] is the first byte dropped; while it continues a character, the cut moves back: "aé"
  // (3 bytes) at n = 2 gives "a".
  std::size_t ende = n;
  while (ende > 0 && (static_cast<unsigned char>(text[ende]) & 0xC0) == 0x80) --ende;
  return text.substr(0, ende);
}

}  // namespace

std::string lokalerName(const std::string& serverName, std::int64_t id) {
  const std::string letzter =
      serverName.substr(serverName.rfind('/') == std::string::npos ? 0 : serverName.rfind('/') + 1);
  if (letzter.empty() || letzter == "." || letzter == ".." || letzter.find('\0') != std::string::npos)
    return std::to_string(id);
  const std::string name = sichtbarerName(letzter);
  if (name.size() <= kLokalerNameMax) return name;
  const auto punkt = name.rfind('.');
  // A leading dot starts no extension. The 32 bytes include the dot, so the subtraction below
  // cannot wrap.
  if (punkt == std::string::npos || punkt == 0 || name.size() - punkt > kEndungMax)
    return kuerzen(name, kLokalerNameMax);
  const std::string endung = name.substr(punkt);
  return kuerzen(name.substr(0, punkt), kLokalerNameMax - endung.size()) + endung;
}

}  // namespace varnelcore
