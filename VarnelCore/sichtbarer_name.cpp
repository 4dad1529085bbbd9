/*
 * Walks a UTF-8 name one code point at a time and either rewrites the characters that act without
 * showing or decides whether the name shows anything at all. Both walks use the same decoder,
 * which hands back a marker value and a length of one for a byte it can't read, so a loop moves on
 * by at least one byte. The two character lists differ: the one for rewriting is narrower than the
 * one for invisibility, which also holds plain blanks and fillers. The QString forms convert and
 * then call the UTF-8 forms.
 */
#include "VarnelCore/sichtbarer_name.h"

namespace varnelcore {
namespace {

// Lies above U+10FFFF, so no decoded character can equal it.
constexpr char32_t kKeinZeichen = 0xFFFFFFFF;

struct Zeichen {
  char32_t wert = kKeinZeichen;  // kKeinZeichen: a byte that is no UTF-8
  std::size_t laenge = 1;
};

// The code point that starts at byte i (i < text.size()).
Zeichen lies(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  std::size_t laenge = 0;
  char32_t wert = 0;
  if ((c & 0xE0) == 0xC0) {
    laenge = 2;
    wert = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    laenge = 3;
    wert = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    laenge = 4;
    wert = c & 0x07;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text counts as one unreadable byte; the check also keeps
  // the loop below inside the text.
  if (i + laenge > text.size()) return {};
  for (std::size_t k = 1; k < laenge; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {};
    // Each following byte adds six bits: for E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
    wert = (wert << 6) | (b(i + k) & 0x3F);
  }
  // Smallest value allowed for each length, indexed by the length. C0 80 would decode to 0 in two
  // bytes, which is below 0x80 and so refused, as are surrogates and values beyond U+10FFFF.
  static constexpr char32_t kKleinster[] = {0, 0, 0x80, 0x800, 0x10000};
  if (wert < kKleinster[laenge] || wert > 0x10FFFF || (wert >= 0xD800 && wert <= 0xDFFF)) return {};
  return {wert, laenge};
}

bool wirdSichtbar(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || c == 0x2060 || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

// Writes at most three bytes, enough for the callers here, which pass nothing above U+2421.
void utf8(std::string& aus, char32_t c) {
  if (c < 0x80) {
    aus += static_cast<char>(c);
  } else if (c < 0x800) {
    aus += static_cast<char>(0xC0 | (c >> 6));
    aus += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    aus += static_cast<char>(0xE0 | (c >> 12));
    aus += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    aus += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void sichtbar(std::string& aus, char32_t c) {
  // ESC (0x1B) becomes U+241B, written as E2 90 9B.
  if (c < 0x20) return utf8(aus, 0x2400 + c);
  if (c == 0x7F) return utf8(aus, 0x2421);
  static constexpr char kHex[] = "0123456789ABCDEF";
  aus += "\u27E8U+";
  // Four hex digits suffice because wirdSichtbar picks nothing above U+FEFF; U+202E gives 2, 0, 2,
  // E.
  for (int verschiebung = 12; verschiebung >= 0; verschiebung -= 4) aus += kHex[(c >> verschiebung) & 15];
  aus += "\u27E9";
}

// Blanks of every kind, the characters Unicode draws as nothing (default
// ignorable), and the fillers and blanks that look like nothing.
bool unsichtbar(char32_t c) {
  if (c <= 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD || c == 0x034F || c == 0x061C) return true;
  if (c == 0x115F || c == 0x1160 || c == 0x1680 || c == 0x17B4 || c == 0x17B5) return true;
  if (c >= 0x180B && c <= 0x180F) return true;
  if (c >= 0x2000 && c <= 0x200F) return true;
  if (c >= 0x2028 && c <= 0x202F) return true;
  if (c >= 0x205F && c <= 0x206F) return true;
  if (c == 0x2800 || c == 0x3000 || c == 0x3164 || c == 0xFEFF || c == 0xFFA0) return true;
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFFF0 && c <= 0xFFF8)) return true;
  if ((c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A)) return true;
  return c >= 0xE0000 && c <= 0xE0FFF;
}

}  // namespace

std::string sichtbarerName(std::string_view name) {
  std::string aus;
  aus.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const Zeichen z = lies(name, i);
    if (z.wert != kKeinZeichen && wirdSichtbar(z.wert)) {
      sichtbar(aus, z.wert);
    } else {
      aus.append(name.substr(i, z.laenge));
    }
    i += z.laenge;
  }
  return aus;
}

QString sichtbarerName(const QString& name) {
  // Every character that changes is in the Basic Multilingual Plane: most
  // names need no conversion at all.
  for (const QChar z : name) {
    if (wirdSichtbar(z.unicode())) return QString::fromStdString(sichtbarerName(name.toStdString()));
  }
  return name;
}

bool ohneSichtbaresZeichen(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const Zeichen z = lies(name, i);
    // An unreadable byte counts as visible, so a name of broken UTF-8 is not taken for a blank
    // one. An empty name skips the loop and yields true.
    if (z.wert == kKeinZeichen || !unsichtbar(z.wert)) return false;
    i += z.laenge;
  }
  return true;
}

bool ohneSichtbaresZeichen(const QString& name) {
  const QByteArray text = name.toUtf8();
  return ohneSichtbaresZeichen(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

}  // namespace varnelcore
