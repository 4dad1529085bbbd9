#pragma once
// File names as the rows and tiles show them: break opportunities after
// "-", "_", "/" and inside long runs, at most 2 lines (4 at the large text
// sizes), and what does not fit is cut in the middle so the end of the
// name with its extension stays visible. Laid-out names are cached.

#include <QFont>
#include <QList>
#include <QStaticText>
#include <QString>

class QPainter;

namespace vqkit {

// The name with U+200B (zero-width space) inserted after every "-", "_" and
// "/" and between all characters (as the user sees them) of runs longer
// than 12 characters; a blank (U+0020) ends a run. Linear in the name.
QString umbruchText(const QString& name);

// What is laid out instead of the stored name: names over 1,000 characters
// keep their first and last 500 with "…" between, and controls, direction
// characters and line separators are made visible
// (varnelcore::sichtbarerName).
QString anzeigeName(const QString& name);

// Lines of a laid-out name, ready to draw.
struct NamenZeilen {
  QList<QStaticText> zeilen;
  double zeilenAbstand = 0;  // baseline to baseline
  double hoehe() const { return zeilen.size() * zeilenAbstand; }
};

// The name laid out into at most `hoechstens` lines of the width. Cached per
// (schluessel, name, width, font, lines); `schluessel` is the item's id.
NamenZeilen namenZeilen(qint64 schluessel, const QString& name, const QFont& schrift, double breite, int hoechstens);

// Draws the lines from the top of `rahmen`, left-aligned or centred.
void zeichneNamenZeilen(QPainter& p, const QRectF& rahmen, const NamenZeilen& z, bool zentriert);

// Lines allowed for a name: 2, or 4 at the large text sizes.
int namenZeilenHoechstens();

}  // namespace vqkit
