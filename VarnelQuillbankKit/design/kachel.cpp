/*
 * Paints a tile from top to bottom with the caller's painter: picture, selection mark, name with
 * an optional star, then detail lines. A running y carries the position from the name to the
 * details. kachelHoehe adds up the same gaps and line heights without painting, so the two must
 * change together.
 */
#include "VarnelQuillbankKit/design/kachel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>

#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/vorschau.h"

namespace vqkit {

// Two title lines are reserved even for a short name, so tiles with the same field and zeilen are
// equally high. The second gap of 6 counts only when there are detail lines.
double kachelHoehe(double feld, int zeilen) {
  const double titel = 2 * QFontMetricsF(schrift(TextStil::subheadline)).lineSpacing();
  const double zeile = QFontMetricsF(schriftGleicheZiffern(TextStil::caption)).lineSpacing();
  return feld + 6 + titel + (zeilen > 0 ? 6 + zeilen * zeile : 0);
}

void AuswahlMarke::zeichnen(QPainter& p, const QRectF& rahmen) const {
  Symbol::zeichnen(p, rahmen, an ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                   an ? Gestaltung::instanz().akzent() : tertiaerFarbe());
}

void zeichneKachel(QPainter& p, const QRectF& zelle, const Kachel& k, const QPixmap* bild, std::optional<double> anteil) {
  const QRectF feld(zelle.left(), zelle.top(), zelle.width(), k.feld);
  // Centred in the cell: with a width of 120 and feld 84 the square runs from 18 to 102.
  const QRectF quadrat(feld.center().x() - k.feld / 2, feld.top(), k.feld, k.feld);
  if (k.symbol.datei)
    zeichneDateiVorschau(p, quadrat, *k.symbol.datei, bild, anteil, Qt::AlignHCenter | Qt::AlignBottom);
  else
    zeichneOrdnerSymbol(p, quadrat, Qt::AlignHCenter | Qt::AlignBottom);
  // Tests for presence, not for the value: in selection mode an unselected tile still gets its
  // empty circle.
  if (k.ausgewaehlt) {
    // At the default text size m is 15 × 1.2 = 18. The mark ends 6 inside the square's right edge
    // and hangs 4 below it.
    const double m = skaliert(stilGroesse(TextStil::title3)) * 1.2;
    const QRectF marke(quadrat.right() - 6 - m, quadrat.bottom() + 4 - m, m, m);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A disc in the window colour keeps the picture from showing through the mark; it is 2 smaller
    // on each side so as not to stick out.
    p.setBrush(fensterHintergrund());
    p.drawEllipse(marke.adjusted(2, 2, -2, -2));
    p.restore();
    AuswahlMarke{*k.ausgewaehlt}.zeichnen(p, marke);
  }
  double y = feld.bottom() + 6;
  const QFont titelSchrift = schrift(TextStil::subheadline);
  // At the default size 9 × 1.2 + 3 = 13.8, the 3 being the gap to the text. Both title lines are
  // laid out narrower by this, though only the first carries the star.
  const double stern = k.favorit ? skaliert(stilGroesse(TextStil::caption2)) * 1.2 + 3 : 0;
  const NamenZeilen titel = namenZeilen(k.id, k.titel, titelSchrift, std::max(1.0, zelle.width() - stern), 2);
  p.setFont(titelSchrift);
  p.setPen(primaerFarbe());
  // A title without lines has nothing to put the star beside and takes the plain branch.
  if (k.favorit && !titel.zeilen.isEmpty()) {
    // The star sits on the first line, before the title.
    const double w = titel.zeilen.first().size().width() + stern;
    const double x = zelle.left() + (zelle.width() - w) / 2;
    const double s = stern - 3;
    Symbol::zeichnen(p, QRectF(x, y + (titel.zeilenAbstand - s) / 2, s, s), QStringLiteral("star.fill"),
                     standardFarbe(Standardfarbe::gelb));
    p.drawStaticText(QPointF(x + stern, y), titel.zeilen.first());
    zeichneNamenZeilen(p, QRectF(zelle.left(), y + titel.zeilenAbstand, zelle.width(), titel.hoehe()),
                       NamenZeilen{titel.zeilen.mid(1), titel.zeilenAbstand}, true);
  } else {
    zeichneNamenZeilen(p, QRectF(zelle.left(), y, zelle.width(), titel.hoehe()), titel, true);
  }
  // The detail lines follow the name at once: a one-line name leaves no
  // empty line above them.
  y += static_cast<double>(std::max<qsizetype>(1, titel.zeilen.size())) * titel.zeilenAbstand + 6;
  if (k.zeilen.isEmpty()) return;
  const QFont klein = schriftGleicheZiffern(TextStil::caption);
  const QFontMetricsF fm(klein);
  p.setFont(klein);
  p.setPen(sekundaerFarbe());
  for (const QString& z : k.zeilen) {
    p.drawText(QRectF(zelle.left(), y, zelle.width(), fm.lineSpacing()), Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(z, Qt::ElideRight, zelle.width()));
    y += fm.lineSpacing();
  }
}

}  // namespace vqkit
