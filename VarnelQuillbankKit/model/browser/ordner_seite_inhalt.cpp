/*
 * Derives a folder page's content, texts and sort order from the values passed in, keeping no
 * state between calls. The order of the tests in seitenInhalt decides which state wins.
 */
#include "VarnelQuillbankKit/model/browser/ordner_seite_inhalt.h"

namespace vqkit {

using Sort = SessionModel::Sortierung;

SeitenInhalt seitenInhalt(const SeitenLage& l) {
  if (l.sucht) return SeitenInhalt::suche;
  if (!l.geladen) return l.busy ? SeitenInhalt::laden : SeitenInhalt::nichtGeladen;
  if (l.leer) {
    if (l.busy) return SeitenInhalt::laden;
    // Without a fetch time an empty list does not prove an empty folder, so it counts as failed or
    // still loading.
    if (!l.stand) return l.fehler ? SeitenInhalt::nichtGeladen : SeitenInhalt::laden;
    return SeitenInhalt::leer;
  }
  return l.liste ? SeitenInhalt::liste : SeitenInhalt::kacheln;
}

QString objektText(qsizetype n) {
  return n == 1 ? QStringLiteral("1 Objekt") : QString::number(n) + QStringLiteral(" Objekte");
}

QString fussText(qsizetype n, bool gekuerzt) {
  if (!gekuerzt) return objektText(n);
  return objektText(n) + QStringLiteral(" – der Ordner enthält mehr, als hier angezeigt wird.");
}

QString seitenTitel(bool selecting, qsizetype ausgewaehlt, const std::optional<OrdnerZiel>& ziel, const QString& wurzel) {
  if (selecting) return QString::number(ausgewaehlt) + QStringLiteral(" ausgewählt");
  // The root's own name is empty, so id 0 takes the name passed in as wurzel.
  return ziel && ziel->id != 0 ? ziel->name : wurzel;
}

std::pair<Sort, bool> sortierungNach(Sort aktuell, bool aufsteigend, Sort gewaehlt) {
  if (gewaehlt == aktuell) return {gewaehlt, !aufsteigend};
  // A new key starts ascending, except size and date, which start descending: from name to size
  // gives (size, false), and choosing size again gives (size, true).
  return {gewaehlt, !(gewaehlt == Sort::size || gewaehlt == Sort::updated_at)};
}

const std::vector<std::pair<Sort, QString>>& sortierEintraege() {
  static const std::vector<std::pair<Sort, QString>> e{{Sort::name, QStringLiteral("Name")},
                                                       {Sort::mime_type, QStringLiteral("Art")},
                                                       {Sort::updated_at, QStringLiteral("Datum")},
                                                       {Sort::size, QStringLiteral("Größe")}};
  return e;
}

}  // namespace vqkit
