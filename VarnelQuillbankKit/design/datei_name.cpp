/*
 * Turns a stored file name into a few drawable lines and paints them. namenZeilen looks in a cache
 * first; on a miss setzen shortens the name and makes it printable, adds zero-width break marks,
 * and lets QTextLayout wrap it. The marks are taken out again before the lines become static
 * texts. zeichneNamenZeilen then needs just the finished lines and their spacing.
 */
#include "VarnelQuillbankKit/design/datei_name.h"

#include "VarnelCore/sichtbarer_name.h"

#include <QCache>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <vector>

#include "VarnelQuillbankKit/design/gestaltung.h"

namespace vqkit {

namespace {
constexpr QChar kBreite0(0x200B);
}

QString umbruchText(const QString& name) {
  QString aus;
  aus.reserve(name.size() + name.size() / 4);
  std::vector<QStringView> lauf;
  auto leeren = [&] {
    // A run of exactly 12 stays whole: "IMG_20240101.jpg" gets one mark, after "_", because
    // "20240101.jpg" counts 12 characters. A 13th would put marks between all of them.
    if (lauf.size() > 12) {
      for (std::size_t i = 0; i < lauf.size(); ++i) {
        if (i > 0) aus += kBreite0;
        aus += lauf[i];
      }
    } else {
      for (QStringView z : lauf) aus += z;
    }
    lauf.clear();
  };
  QTextBoundaryFinder grenzen(QTextBoundaryFinder::Grapheme, name);
  qsizetype anfang = 0;
  for (qsizetype ende = grenzen.toNextBoundary(); ende > 0; ende = grenzen.toNextBoundary()) {
    const QStringView zeichen = QStringView(name).sliced(anfang, ende - anfang);
    anfang = ende;
    if (zeichen == u"-" || zeichen == u"_" || zeichen == u"/") {
      leeren();
      aus += zeichen;
      aus += kBreite0;
    } else if (zeichen == u" ") {
      leeren();
      aus += zeichen;
    } else {
      lauf.push_back(zeichen);
    }
  }
  leeren();
  return aus;
}

QString anzeigeName(const QString& name) {
  QString t = name;
  if (t.size() > 1000) {
    // For 1,001 UTF-16 units the tail starts at 501, so one unit gives way to the "…".
    qsizetype kopf = 500, schwanz = t.size() - 500;
    if (t[kopf - 1].isHighSurrogate()) --kopf;   // never split a character
    if (t[schwanz].isLowSurrogate()) ++schwanz;
    t = t.left(kopf) + QChar(0x2026) + t.mid(schwanz);
  }
  return varnelcore::sichtbarerName(t);
}

int namenZeilenHoechstens() { return barrierefreieGroesse() ? 4 : 2; }

namespace {

QStaticText statisch(QString text) {
  text.remove(kBreite0);  // the breaks are made; the marks need no glyph
  QStaticText s(text);
  // Without this Qt would guess the format and could read a name with tags as rich text.
  s.setTextFormat(Qt::PlainText);
  s.setPerformanceHint(QStaticText::AggressiveCaching);
  return s;
}

NamenZeilen setzen(const QString& name, const QFont& schrift, double breite, int hoechstens) {
  NamenZeilen z;
  const QFontMetricsF fm(schrift);
  z.zeilenAbstand = fm.lineSpacing();
  const QString text = umbruchText(anzeigeName(name));
  QTextLayout layout(text, schrift);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QList<QTextLine> zeilen;
  for (;;) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(std::max(1.0, breite));
    zeilen << l;
    // One line more than allowed is laid out, just to learn that the name does not fit.
    if (zeilen.size() > hoechstens) break;
  }
  layout.endLayout();
  if (zeilen.isEmpty()) {
    z.zeilen << statisch(QString());
    return z;
  }
  if (zeilen.size() <= hoechstens) {
    for (const QTextLine& l : zeilen) z.zeilen << statisch(text.mid(l.textStart(), l.textLength()));
    return z;
  }
  // Too long: the first lines stay, the last shows the rest cut in its
  // middle, so the end of the name stays visible.
  for (int i = 0; i < hoechstens - 1; ++i) z.zeilen << statisch(text.mid(zeilen[i].textStart(), zeilen[i].textLength()));
  QString rest = text.mid(zeilen[hoechstens - 1].textStart());
  rest.remove(kBreite0);
  z.zeilen << statisch(fm.elidedText(rest, Qt::ElideMiddle, breite));
  return z;
}

}  // namespace

NamenZeilen namenZeilen(qint64 schluessel, const QString& name, const QFont& schrift, double breite, int hoechstens) {
  static QCache<QString, NamenZeilen> cache(4000);
  // The name comes last, so a "|" inside it cannot be mistaken for a separator.
  const QString k = QString::number(schluessel) + u'|' + QString::number(breite) + u'|' + schrift.key() + u'|' +
                    QString::number(hoechstens) + u'|' + name;
  if (const NamenZeilen* z = cache.object(k)) return *z;
  NamenZeilen neu = setzen(name, schrift, breite, hoechstens);
  // The cache owns the new object and may delete it on a later insert, so callers get a copy.
  cache.insert(k, new NamenZeilen(neu));
  return neu;
}

void zeichneNamenZeilen(QPainter& p, const QRectF& rahmen, const NamenZeilen& z, bool zentriert) {
  double y = rahmen.top();
  for (const QStaticText& s : z.zeilen) {
    const double w = s.size().width();
    const double x = zentriert ? rahmen.left() + (rahmen.width() - w) / 2 : rahmen.left();
    // drawStaticText takes the top left corner, not the baseline, so y can start at the frame's
    // top.
    p.drawStaticText(QPointF(x, y), s);
    y += z.zeilenAbstand;
  }
}

}  // namespace vqkit
