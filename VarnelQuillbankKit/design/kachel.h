#pragma once
// The tile of a file or folder: its picture over the name and a few detail
// lines, as a painter for delegates.

#include <QPixmap>
#include <QRectF>
#include <QStringList>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QPainter;

namespace vqkit {

// What the tile's picture shows: a file's preview (datei set) or the folder.
struct KachelSymbol {
  const varnelcore::FileItem* datei = nullptr;  // none: the folder icon
};

struct Kachel {
  QString titel;
  QStringList zeilen;
  std::optional<bool> ausgewaehlt;  // none outside selection mode
  bool favorit = false;
  KachelSymbol symbol;
  double feld = 84;   // edge of the picture field
  qint64 id = 0;      // keys the laid-out title
};

// The selection mark of a tile or row: a filled check in the accent when
// selected, an empty circle otherwise.
struct AuswahlMarke {
  bool an = false;
  void zeichnen(QPainter& p, const QRectF& rahmen) const;
  // What assistive technology reads.
  QString name() const { return an ? QStringLiteral("Ausgewählt") : QStringLiteral("Nicht ausgewählt"); }
};

// Height of a tile with that field and number of detail lines.
double kachelHoehe(double feld, int zeilen);

void zeichneKachel(QPainter& p, const QRectF& zelle, const Kachel& k, const QPixmap* bild, std::optional<double> anteil);

}  // namespace vqkit
