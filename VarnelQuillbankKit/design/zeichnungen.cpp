/*
 * Turns one length into the measures, outlines and finished pictures of a document sheet and a
 * folder. A measures function derives the proportions, path functions trace the outlines from
 * them, and the drawing functions fill these through a QPainter between save and restore. The
 * pixmap functions put QPixmapCache in front: they build a key from what affects the picture,
 * return a hit, and otherwise render at the device pixel ratio and insert the result. A new
 * influence on the drawing therefore has to enter the key as well, or stale pictures come back.
 */
#include "VarnelQuillbankKit/design/zeichnungen.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmapCache>
#include <cmath>

#include "VarnelQuillbankKit/design/symbol.h"

namespace vqkit {

double rundeGanz(double x) { return std::round(x); }  // std::round rounds halves away from zero

// Runs clockwise from the top left. Where a corner is rounded, the corner point itself is the
// control point, so the curve leaves and meets both edges without a kink. The edges keep their
// direction only while o + q fits into the width and the height.
QPainterPath blattPfad(const QRectF& r, double o, double q) {
  QPainterPath p;
  p.moveTo(r.left() + q, r.top());
  p.lineTo(r.right() - o, r.top());
  p.lineTo(r.right(), r.top() + o);
  p.lineTo(r.right(), r.bottom() - q);
  p.quadTo(r.right(), r.bottom(), r.right() - q, r.bottom());
  p.lineTo(r.left() + q, r.bottom());
  p.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - q);
  p.lineTo(r.left(), r.top() + q);
  p.quadTo(r.left(), r.top(), r.left() + q, r.top());
  p.closeSubpath();
  return p;
}

// The inner corner of the fold is softened over the last 15 % of both legs: with o = 10 the curve
// starts 8.5 below the top and ends 1.5 to the right of the corner. closeSubpath draws the
// diagonal, which matches the cut in blattPfad when both get the same r and o.
QPainterPath eselsohrPfad(const QRectF& r, double o) {
  QPainterPath p;
  p.moveTo(r.right() - o, r.top());
  p.lineTo(r.right() - o, r.top() + 0.85 * o);
  p.quadTo(r.right() - o, r.top() + o, r.right() - 0.85 * o, r.top() + o);
  p.lineTo(r.right(), r.top() + o);
  p.closeSubpath();
  return p;
}

// The tab takes 40 % of the width and 9 % of the height. For 100 × 79 it is 7.11 high, and its
// slope runs from x = 32.18 to x = 40. The control point lies at the lower level, so the slope
// runs out flat into the top edge.
QPainterPath mappePfad(const QRectF& r, double e) {
  const double t = 0.09 * r.height();
  const double tw = 0.4 * r.width();
  const double s = 1.1 * t;
  QPainterPath p;
  p.moveTo(r.left(), r.top() + e);
  p.quadTo(r.left(), r.top(), r.left() + e, r.top());
  p.lineTo(r.left() + tw - s, r.top());
  p.quadTo(r.left() + tw - 0.35 * s, r.top() + t, r.left() + tw, r.top() + t);
  p.lineTo(r.right() - e, r.top() + t);
  p.quadTo(r.right(), r.top() + t, r.right(), r.top() + t + e);
  p.lineTo(r.right(), r.bottom() - e);
  p.quadTo(r.right(), r.bottom(), r.right() - e, r.bottom());
  p.lineTo(r.left() + e, r.bottom());
  p.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - e);
  p.closeSubpath();
  return p;
}

DokumentsymbolMasse dokumentsymbolMasse(double h) {
  DokumentsymbolMasse m;
  m.hoehe = h;
  // Whole, so the sheet has no fractional width: h = 48 gives 36.96, hence 37. The lower bounds
  // below take over for small icons, the radius under h = 37.5 and the line under h = 85.
  m.breite = rundeGanz(0.77 * h);
  m.ohr = 0.25 * h;
  m.radius = std::max(0.04 * h, 1.5);
  m.linie = std::max(h / 170.0, 0.5);
  m.inhaltOben = 0.45 * m.ohr;
  return m;
}

DokumentsymbolInhalt dokumentsymbolInhalt(const Dateityp& typ, const QString& endung, double h) {
  const QString x = endung.toLower();
  // Counted in characters as the user sees them, not in UTF-16 units.
  const qsizetype laenge = x.toUcs4().size();
  const bool bildArt = typ.symbol == QLatin1String("photo.fill") || typ.symbol == QLatin1String("film.fill") ||
                       typ.symbol == QLatin1String("waveform");
  // Four characters get a smaller font than one to three. At h = 100, "pdf" is set at 26, "docx"
  // at 21, and "xhtml" falls back to the symbol at 28.
  if (bildArt || laenge == 0 || laenge >= 5) return {true, typ.symbol, {}, 0.28 * h};
  return {false, {}, x, (laenge == 4 ? 0.21 : 0.26) * h};
}

void zeichneDokumentsymbol(QPainter& p, const QRectF& rahmen, const Dateityp& typ, const QString& endung, double h) {
  const auto m = dokumentsymbolMasse(h);
  const QRectF r(rahmen.center().x() - m.breite / 2, rahmen.center().y() - h / 2, m.breite, h);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath blatt = blattPfad(r, m.ohr, m.radius);
  const QPainterPath ohr = eselsohrPfad(r, m.ohr);
  QPen rand(QColor::fromRgbF(0, 0, 0, 0.13f), m.linie, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
  // The fold's 45° tips need a miter ratio of about 2.6, so they stay pointed under this limit.
  rand.setMiterLimit(10);
  p.fillPath(blatt, QColor::fromRgbF(0.975f, 0.975f, 0.975f));
  p.strokePath(blatt, rand);
  // After the sheet, because the fold lies inside it and has to cover its fill.
  p.fillPath(ohr, QColor::fromRgbF(0.88f, 0.88f, 0.88f));
  p.strokePath(ohr, rand);

  const auto inhalt = dokumentsymbolInhalt(typ, endung, h);
  // Leaving out the top strip moves the content's centre down by half of it: 2.7 at h = 48, where
  // the padding is 5.4.
  const QRectF feld = r.adjusted(0, m.inhaltOben, 0, 0);
  const QColor farbe = typ.farbWert();
  if (inhalt.alsSymbol) {
    const double k = inhalt.groesse * 1.15;  // a symbol of a font size is about that tall, plus side bearing
    Symbol::zeichnen(p, QRectF(feld.center() - QPointF(k / 2, k / 2), QSizeF(k, k)), inhalt.symbol, farbe);
  } else {
    const double rand = 0.06 * m.breite;
    const QRectF platz = feld.adjusted(rand, 0, -rand, 0);
    QFont f = QGuiApplication::font();
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(inhalt.groesse))));
    // Shrinks down to half its size when it does not fit, then is clipped.
    const double breite = QFontMetricsF(f).horizontalAdvance(inhalt.text);
    // Text 40 wide in 30 shrinks by 0.75, text 100 wide stops at 0.5 and is cut by the clip below.
    // Rounding down keeps the reduced size from exceeding the computed one.
    if (breite > platz.width() && breite > 0) {
      const double faktor = std::max(0.5, platz.width() / breite);
      f.setPixelSize(std::max(1, static_cast<int>(std::floor(inhalt.groesse * faktor))));
    }
    p.setFont(f);
    p.setPen(farbe);
    p.setClipRect(platz);
    p.drawText(platz, Qt::AlignCenter | Qt::TextSingleLine, inhalt.text);
  }
  p.restore();
}

QPixmap dokumentsymbolPixmap(const Dateityp& typ, const QString& endung, double h, qreal ratio) {
  const auto inhalt = dokumentsymbolInhalt(typ, endung, h);
  // Keyed by what is shown, not by the raw extension, so "PDF" and "pdf" share a picture. The
  // prefix "t:" keeps an extension apart from a symbol of the same name, and the font family
  // counts because the text uses the application font.
  const QString schluessel = QStringLiteral("doc|%1|%2|%3|%4|%5")
                                 .arg(inhalt.alsSymbol ? inhalt.symbol : QStringLiteral("t:") + inhalt.text)
                                 .arg(typ.farbWert().rgba(), 8, 16)
                                 .arg(h)
                                 .arg(ratio)
                                 .arg(QGuiApplication::font().family());
  QPixmap pm;
  if (QPixmapCache::find(schluessel, &pm)) return pm;
  const auto m = dokumentsymbolMasse(h);
  // Rounded up so that no fraction of a device pixel is lost: 37 × 48 at ratio 1.5 becomes 56 ×
  // 72. With the ratio set before painting, the painter works in logical units.
  pm = QPixmap(QSize(std::ceil(m.breite * ratio), std::ceil(h * ratio)));
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is shared with the cache.
    QPainter p(&pm);
    zeichneDokumentsymbol(p, QRectF(0, 0, m.breite, h), typ, endung, h);
  }
  QPixmapCache::insert(schluessel, pm);
  return pm;
}

OrdnergrafikMasse ordnergrafikMasse(double b) {
  OrdnergrafikMasse m;
  m.breite = b;
  // For b = 48 this gives 38, a corner of 2.66 and a front panel of 32.3, so 5.7 of the back shows
  // above the panel.
  m.hoehe = rundeGanz(0.79 * b);
  m.ecke = 0.07 * m.hoehe;
  m.vorneHoehe = 0.85 * m.hoehe;
  return m;
}

namespace {
// A rectangle with its own radius per corner (top-left, top-right,
// bottom-right, bottom-left).
QPainterPath eckenRechteck(const QRectF& r, double ol, double or_, double ur, double ul) {
  QPainterPath p;
  p.moveTo(r.left() + ol, r.top());
  p.lineTo(r.right() - or_, r.top());
  p.quadTo(r.right(), r.top(), r.right(), r.top() + or_);
  p.lineTo(r.right(), r.bottom() - ur);
  p.quadTo(r.right(), r.bottom(), r.right() - ur, r.bottom());
  p.lineTo(r.left() + ul, r.bottom());
  p.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - ul);
  p.lineTo(r.left(), r.top() + ol);
  p.quadTo(r.left(), r.top(), r.left() + ol, r.top());
  p.closeSubpath();
  return p;
}
}  // namespace

void zeichneOrdnergrafik(QPainter& p, const QRectF& rahmen, double b, const QColor& tint) {
  const auto m = ordnergrafikMasse(b);
  const QRectF r(rahmen.center().x() - b / 2, rahmen.bottom() - m.hoehe, b, m.hoehe);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath mappe = mappePfad(r, m.ecke);
  p.fillPath(mappe, tint);
  // A thin black layer darkens whatever tint came in, which sets the back apart from the front
  // panel of the same colour.
  p.fillPath(mappe, QColor::fromRgbF(0, 0, 0, 0.12f));
  const QRectF vorne(r.left(), r.bottom() - m.vorneHoehe, b, m.vorneHoehe);
  const QPainterPath platte = eckenRechteck(vorne, 0.8 * m.ecke, 0.8 * m.ecke, m.ecke, m.ecke);
  p.fillPath(platte, tint);
  QLinearGradient glanz(vorne.topLeft(), vorne.bottomLeft());
  glanz.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.26f));
  glanz.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.08f));
  p.fillPath(platte, glanz);
  p.restore();
}

QPixmap ordnergrafikPixmap(double b, const QColor& tint, qreal ratio) {
  const QString schluessel = QStringLiteral("ordner|%1|%2|%3").arg(b).arg(tint.rgba(), 8, 16).arg(ratio);
  QPixmap pm;
  if (QPixmapCache::find(schluessel, &pm)) return pm;
  const auto m = ordnergrafikMasse(b);
  pm = QPixmap(QSize(std::ceil(b * ratio), std::ceil(m.hoehe * ratio)));
  pm.setDevicePixelRatio(ratio);
  pm.fill(Qt::transparent);
  {
    QPainter p(&pm);
    zeichneOrdnergrafik(p, QRectF(0, 0, b, m.hoehe), b, tint);
  }
  QPixmapCache::insert(schluessel, pm);
  return pm;
}

}  // namespace vqkit
