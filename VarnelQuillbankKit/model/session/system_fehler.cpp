/*
 * Turns a file-system error into a German sentence, starting from its number or from the system's
 * text for it; both ways search one table and fall back to the system's wording.
 */
#include "VarnelQuillbankKit/model/session/system_fehler.h"

#include <cerrno>
#include <cstring>

namespace vqkit {

namespace {

struct Uebersetzung {
  int nummer;
  const char* text;
};

constexpr Uebersetzung kUebersetzungen[] = {
    {ENOSPC, "Auf dem Datenträger ist kein Platz mehr frei."},
    {EDQUOT, "Auf dem Datenträger ist kein Platz mehr frei."},
    {EACCES, "Keine Berechtigung."},
    {EPERM, "Keine Berechtigung."},
    {EROFS, "Der Datenträger ist schreibgeschützt."},
    {ENOENT, "Datei oder Ordner nicht gefunden."},
    {ENAMETOOLONG, "Der Name ist zu lang."},
    {EISDIR, "Das ist ein Ordner."},
};

// strerror() follows the process locale, so its bytes are decoded as local text, while the table's
// own sentences are read as UTF-8.
QString systemText(int nummer) { return QString::fromLocal8Bit(std::strerror(nummer)); }

}  // namespace

QString systemFehlerText(int fehlernummer) {
  for (const auto& u : kUebersetzungen)
    if (u.nummer == fehlernummer) return QString::fromUtf8(u.text);
  return systemText(fehlernummer);
}

QString systemFehlerText(const QString& beschreibung) {
  // Qt's file classes hand on the system's text for the error number; the
  // same text names the same number.
  for (const auto& u : kUebersetzungen)
    if (beschreibung.compare(systemText(u.nummer), Qt::CaseInsensitive) == 0) return QString::fromUtf8(u.text);
  return beschreibung;
}

}  // namespace vqkit
