#include "VarnelQuillbankKit/design/merkmale.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/zeichnungen.h"

namespace vqkit {

DateiMerkmaleInhalt dateiMerkmale(const varnelcore::FileItem& d) {
  DateiMerkmaleInhalt i;
  using F = Merkmal::Farbe;
  if (d.is_favorite) i.merkmale.append({QStringLiteral("star.fill"), F::gelb, QStringLiteral("Favorit")});
  if (d.is_shared) i.merkmale.append({QStringLiteral("person.2.fill"), F::sekundaer, QStringLiteral("Geteilt")});
  if (d.is_locked) i.merkmale.append({QStringLiteral("lock.fill"), F::orange, QStringLiteral("Gesperrt")});
  if (d.tags && !d.tags->empty()) {
    QStringList namen;
    namen.reserve(static_cast<qsizetype>(d.tags->size()));
    for (const auto& t : *d.tags) namen << QString::fromStdString(t.name);
    // The label names all tags, although at most three get a dot.
    i.tagLabel = QStringLiteral("Tags: ") + namen.join(QStringLiteral(", "));
    // A colour that cannot be parsed becomes grey, so the number of dots still matches the tags.
    for (std::size_t k = 0; k < std::min<std::size_t>(3, d.tags->size()); ++k)
      i.punkte << farbeAusHex(QString::fromStdString((*d.tags)[k].color)).value_or(standardFarbe(Standardfarbe::grau));
    // Five tags give three dots and "+2"; exactly three give no extra text.
    if (d.tags->size() >= 4) i.mehr = QStringLiteral("+") + QString::number(static_cast<qlonglong>(d.tags->size() - 3));
  }
  return i;
}

namespace {
constexpr double kPunkt = 10;
QColor farbeVon(Merkmal::Farbe f) {
  switch (f) {
    case Merkmal::Farbe::gelb: return standardFarbe(Standardfarbe::gelb);
    case Merkmal::Farbe::orange: return standardFarbe(Standardfarbe::orange);
    // Secondary shares the return below the switch, which also keeps the function defined for a
    // value outside the cases.
    case Merkmal::Farbe::sekundaer: break;
  }
  return sekundaerFarbe();
}
double symbolKante() { return skaliert(stilGroesse(TextStil::caption)) * 1.2; }
}  // namespace

// Each symbol is one part and all dots together with the "+n" text are one more, with 4 between
// parts. Two symbols of edge k and two dots give 2k + 10 + 7 + 2 * 4 = 2k + 25. Without any part
// the result is 0, not a negative gap.
double dateiMerkmaleBreite(const DateiMerkmaleInhalt& i) {
  double b = 0;
  int teile = 0;
  for (qsizetype k = 0; k < i.merkmale.size(); ++k, ++teile) b += symbolKante();
  if (!i.punkte.isEmpty()) {
    ++teile;
    // Dots overlap by 3, so each one after the first adds only 7.
    b += kPunkt + (i.punkte.size() - 1) * (kPunkt - 3);
    if (!i.mehr.isEmpty()) b += 2 + QFontMetricsF(schrift(TextStil::caption)).horizontalAdvance(i.mehr);
  }
  return teile > 0 ? b + (teile - 1) * 4 : 0;
}

void zeichneDateiMerkmale(QPainter& p, const QRectF& rahmen, const DateiMerkmaleInhalt& i) {
  if (i.leer()) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // A frame narrower than the marks makes them start left of it; nothing here clips or shrinks
  // them.
  double x = rahmen.right() - dateiMerkmaleBreite(i);
  const double mitte = rahmen.center().y();
  const double k = symbolKante();
  for (const Merkmal& m : i.merkmale) {
    Symbol::zeichnen(p, QRectF(x, mitte - k / 2, k, k), m.symbol, farbeVon(m.farbe));
    x += k + 4;
  }
  if (!i.punkte.isEmpty()) {
    // A thin ring in the window's background colour separates the overlapping dots; each later dot
    // lies over the one before.
    const QColor rand = fensterHintergrund();
    for (const QColor& c : i.punkte) {
      const QRectF kreis(x, mitte - kPunkt / 2, kPunkt, kPunkt);
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawEllipse(kreis);
      p.setPen(QPen(rand, 1));
      p.setBrush(Qt::NoBrush);
      // Inset by half the pen width, so the ring stays inside the circle.
      p.drawEllipse(kreis.adjusted(0.5, 0.5, -0.5, -0.5));
      x += kPunkt - 3;
    }
    // The last step was 7 instead of the full 10; this moves x to the real right edge of the last
    // dot.
    x += 3;
    if (!i.mehr.isEmpty()) {
      p.setFont(schrift(TextStil::caption));
      p.setPen(sekundaerFarbe());
      p.drawText(QRectF(x + 2, rahmen.top(), rahmen.right() - x, rahmen.height()), Qt::AlignVCenter | Qt::AlignLeft,
                 i.mehr);
    }
  }
  p.restore();
}

int rasterSpalten(double breite, double spaltenBreite) {
  const double nutzbar = breite - 32;
  // n columns need n widths but only n - 1 gaps, hence the added 12. A width of 400 with columns
  // of 110 gives (368 + 12) / 122 = 3.1, so 3 columns. At least one is returned, which the
  // division in the grid relies on.
  return std::max(1, static_cast<int>((nutzbar + 12) / (spaltenBreite + 12)));
}

namespace {
// Sets only the brush; the callers have switched the pen off before, otherwise the bar would get
// an outline.
void kapsel(QPainter& p, const QRectF& r, const QColor& c) {
  p.setBrush(c);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
}
QColor blass(double faktor) {
  QColor c = quartaerFarbe();
  // Scales the colour's own alpha instead of setting a fixed one, so the bar stays fainter than
  // the colour it comes from.
  c.setAlphaF(static_cast<float>(c.alphaF() * faktor));
  return c;
}
}  // namespace

void zeichnePlatzhalterListe(QPainter& p, const QRectF& rahmen, int anzahl) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // A 48 high sheet plus 10 above and below: the sheets start at 10, 78, 146 and so on.
  const double zeile = 48 + 20;
  for (int i = 0; i < std::max(anzahl, 0); ++i) {
    const double y = rahmen.top() + i * zeile + 10;
    // Rows only go further down, so the first one below the frame ends the loop, however large the
    // count is.
    if (y > rahmen.bottom()) break;
    p.setBrush(quartaerFarbe());
    p.drawRoundedRect(QRectF(rahmen.left() + 16 + (48 - 37) / 2.0, y, 37, 48), 3, 3);
    const double x = rahmen.left() + 16 + 48 + 14;
    // The two bars stand around the sheet's middle at 24: the upper ends 3 above it, the lower
    // starts 3 below.
    kapsel(p, QRectF(x, y + 24 - 3 - 12, 160, 12), quartaerFarbe());
    kapsel(p, QRectF(x, y + 24 + 3, 110, 9), blass(0.6));
  }
  p.restore();
}

void zeichnePlatzhalterRaster(QPainter& p, const QRectF& rahmen, double feld, double spaltenBreite, int anzahl) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const int spalten = rasterSpalten(rahmen.width(), spaltenBreite);
  // The columns share the width left after margins and gaps: at 400 with 3 columns, (400 - 32 -
  // 24) / 3 = 114.7 each.
  const double zelle = (rahmen.width() - 32 - (spalten - 1) * 12) / spalten;
  // Sheet, gap 8, bar 10, gap 8, bar 8; the offsets of the two bars below must add up to the same
  // height.
  const double hoehe = feld + 8 + 10 + 8 + 8;
  const double blatt = rundeGanz(0.77 * feld);
  for (int i = 0; i < std::max(anzahl, 0); ++i) {
    // Fills row by row: with 3 columns, index 5 lands in the third column of the second row.
    const double x = rahmen.left() + 16 + (i % spalten) * (zelle + 12);
    const double y = rahmen.top() + 16 + (i / spalten) * (hoehe + 28);
    if (y > rahmen.bottom()) break;
    const double mitte = x + zelle / 2;
    p.setBrush(quartaerFarbe());
    p.drawRoundedRect(QRectF(mitte - blatt / 2, y, blatt, feld), 4, 4);
    kapsel(p, QRectF(mitte - 36, y + feld + 8, 72, 10), quartaerFarbe());
    kapsel(p, QRectF(mitte - 26, y + feld + 26, 52, 8), blass(0.6));
  }
  p.restore();
}

// A negative count is kept as 0, which paints nothing.
PlatzhalterListe::PlatzhalterListe(int anzahl, QWidget* eltern) : QWidget(eltern), anzahl_(std::max(anzahl, 0)) {
  setAccessibleName(QStringLiteral("Wird geladen"));
}

void PlatzhalterListe::paintEvent(QPaintEvent*) {
  QPainter p(this);
  zeichnePlatzhalterListe(p, rect(), anzahl_);
}

PlatzhalterRaster::PlatzhalterRaster(double feld, double spaltenBreite, int anzahl, QWidget* eltern)
    : QWidget(eltern), feld_(feld), spaltenBreite_(spaltenBreite), anzahl_(std::max(anzahl, 0)) {
  setAccessibleName(QStringLiteral("Wird geladen"));
}

void PlatzhalterRaster::paintEvent(QPaintEvent*) {
  QPainter p(this);
  zeichnePlatzhalterRaster(p, rect(), feld_, spaltenBreite_, anzahl_);
}

}  // namespace vqkit
