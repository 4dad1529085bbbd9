#pragma once
// The list rows of a file and of a folder, as painters for item delegates
// (never a widget per row). Row heights follow from the font metrics of the
// row kind, not from each row's text.

#include <QDateTime>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QPainter;

namespace vqkit {

// "<date> · <size>" and " · <zusatz>" when given; the date with its time
// only for today and yesterday.
QString dateiZeileDetail(const varnelcore::FileItem& datei, const std::optional<QString>& zusatz, const QDateTime& jetzt);

// Height of a file or folder row at the current text size.
double zeilenHoehe();
// Edge of the preview in a row: 48 scaled, at most 86.4.
double zeilenVorschauKante();

struct ZeilenZustand {
  const QPixmap* bild = nullptr;         // the file's thumbnail, if there
  std::optional<double> anteil;          // running transfer
  bool ausgewaehlt = false;
  bool mitPfeil = false;                 // folder rows of a collection end in a chevron
};

// The text column of a row: the name laid out as file names are (at most two
// lines, cut in the middle), then the second line in the footnote style when
// not empty; vertically centred in `r` when `mittig`. Gives the bottom of
// what it drew.
double textSpalte(QPainter& p, const QRectF& r, qint64 id, const QString& name, const QString& zweite, bool mittig);

void zeichneDateiZeile(QPainter& p, const QRectF& rahmen, const varnelcore::FileItem& datei,
                       const std::optional<QString>& zusatz, const QDateTime& jetzt, const ZeilenZustand& z);
void zeichneOrdnerZeile(QPainter& p, const QRectF& rahmen, qint64 id, const QString& name,
                        const std::optional<QString>& zusatz, bool favorit, const ZeilenZustand& z);

}  // namespace vqkit
