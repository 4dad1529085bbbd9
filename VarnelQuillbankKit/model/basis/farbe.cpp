/*
 * Turns hex colour texts into a QColor or a brightness value. Both public functions go through
 * hexZahl, so they accept and reject exactly the same texts; the number it returns holds red,
 * green and blue from the high to the low byte.
 */
#include "VarnelQuillbankKit/model/basis/farbe.h"

#include <cmath>

namespace vqkit {

namespace {

int hexWert(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

std::optional<quint32> hexZahl(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.isEmpty()) return std::nullopt;
  if (t.startsWith(u'#')) t.remove(0, 1);
  if (t.size() != 6) return std::nullopt;
  // Read as an unsigned integer reader would: a sign may lead, and the sign
  // takes one of the six places. "-" is only valid for a value of zero.
  int start = 0;
  bool minus = false;
  // "+12345" is therefore read as 0x012345, and "-00000" as 0.
  if (t[0] == u'+' || t[0] == u'-') {
    minus = t[0] == u'-';
    start = 1;
  }
  quint32 wert = 0;
  for (int i = start; i < t.size(); ++i) {
    const int h = hexWert(t[i]);
    if (h < 0) return std::nullopt;
    // At most six digits arrive here, so the value stays within 24 bits and cannot overflow.
    wert = wert * 16 + static_cast<quint32>(h);
  }
  if (minus && wert != 0) return std::nullopt;
  return wert;
}

// Undoes the sRGB transfer curve, which is a straight line near black and a power above it.
double linear(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

}  // namespace

std::optional<QColor> farbeAusHex(const std::optional<QString>& text) {
  const auto z = hexZahl(text);
  if (!z) return std::nullopt;
  // "#6E5BE8" splits into 110, 91 and 232.
  return QColor::fromRgb((*z >> 16) & 0xff, (*z >> 8) & 0xff, *z & 0xff);
}

std::optional<double> relativeLuminance(const std::optional<QString>& text) {
  const auto z = hexZahl(text);
  if (!z) return std::nullopt;
  const double r = ((*z >> 16) & 0xff) / 255.0;
  const double g = ((*z >> 8) & 0xff) / 255.0;
  const double b = (*z & 0xff) / 255.0;
  // The weights add up to 1, so white gives 1 and black 0.
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

}  // namespace vqkit
