/*
 * Works out the state of an empty result list and the footer under a shortened one, from counts
 * and texts alone.
 */
#include "VarnelQuillbankKit/model/browser/treffer_texte.h"

#include "VarnelQuillbankKit/model/session/trimmen.h"

namespace vqkit {

TrefferLeer trefferLeer(qsizetype treffer, const std::optional<QString>& searchQuery,
                        const std::optional<QString>& beantwortet, const QString& begriff) {
  if (treffer > 0) return TrefferLeer::nichts;
  // Both stored texts are compared with the trimmed term; one that is absent never equals it,
  // which leaves laedt.
  const QString t = trimme(begriff, Trimmen::leerzeichenTabs);
  if (searchQuery == t && beantwortet == t) return TrefferLeer::keineTreffer;
  return TrefferLeer::laedt;
}

std::optional<QString> trefferFuss(qint64 gezeigt, qint64 gesamt) {
  if (gezeigt >= gesamt) return std::nullopt;
  return QString::number(gezeigt) + QStringLiteral(" von ") + QString::number(gesamt) +
         QStringLiteral(" Treffern — Suche eingrenzen.");
}

}  // namespace vqkit
