#pragma once
// What the search results say over an empty list and under the hits.

#include <QString>
#include <optional>

namespace vqkit {

enum class TrefferLeer { nichts, keineTreffer, laedt };
// "Keine Treffer" only once the server answered this very text; until then
// the results are loading.
TrefferLeer trefferLeer(qsizetype treffer, const std::optional<QString>& searchQuery,
                        const std::optional<QString>& beantwortet, const QString& begriff);
// The footer under the hits when the server counts more than it sent.
std::optional<QString> trefferFuss(qint64 gezeigt, qint64 gesamt);

}  // namespace vqkit
