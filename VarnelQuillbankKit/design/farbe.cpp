#include "VarnelQuillbankKit/design/farbe.h"

namespace vqkit {

std::optional<QColor> farbeAusHex(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QString t = text->trimmed();
  if (t.startsWith(u'#')) t.remove(0, 1);
  if (t.size() != 6) return std::nullopt;
  bool ok = false;
  const uint rgb = t.toUInt(&ok, 16);
  // toUInt accepts a sign or "0x"; only plain hex digits count.
  for (QChar c : t)
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return std::nullopt;
  if (!ok) return std::nullopt;
  return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

}  // namespace vqkit
