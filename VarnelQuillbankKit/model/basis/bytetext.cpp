#include "VarnelQuillbankKit/model/basis/bytetext.h"

#include <QLocale>
#include <cmath>

namespace vqkit {

QString byteText(qint64 bytes) {
  const QLocale l;
  if (bytes < 1000) return l.toString(std::max<qint64>(bytes, 0)) + QStringLiteral(" Byte");
  static const char* const einheiten[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double wert = static_cast<double>(bytes) / 1000.0;
  int stufe = 0;
  // Kilobytes are shown whole, larger units with one decimal; a value that
  // rounds up to 1000 moves on to the next unit ("1 MB", not "1000 KB").
  for (;;) {
    const double gerundet = stufe == 0 ? std::round(wert) : std::round(wert * 10) / 10;
    if (gerundet < 1000 || stufe == 5) {
      wert = gerundet;
      break;
    }
    wert /= 1000.0;
    ++stufe;
  }
  const bool ganz = stufe == 0 || wert == std::floor(wert);
  return l.toString(wert, 'f', ganz ? 0 : 1) + u' ' + QLatin1String(einheiten[stufe]);
}

}  // namespace vqkit
