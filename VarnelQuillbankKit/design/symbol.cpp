/*
 * Turns named SVG drawings into tinted pixmaps. pixmap() does the main work: it replaces unknown
 * names, asks QPixmapCache, and on a miss renders the drawing, recolours it with einfaerben() and
 * stores the result. zeichnen() and icon() build on it. The name list, the parsed renderers and
 * the set of reported names are function-local statics that live as long as the program, and the
 * resource is registered before the first access to it.
 */
#include "VarnelQuillbankKit/design/symbol.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>
#include <memory>

// The resource of a static library is registered by hand (outside any
// namespace, as Q_INIT_RESOURCE requires).
static void symboleRegistrieren() {
  static const bool einmal = [] {
    Q_INIT_RESOURCE(symbole);
    return true;
  }();
  (void)einmal;
}

namespace vqkit {

Q_LOGGING_CATEGORY(lcSymbol, "vq.design.symbol")

namespace {

const QString kErsatz = QStringLiteral("questionmark.circle");

QString pfadVon(const QString& name) {
  symboleRegistrieren();
  return QStringLiteral(":/symbole/") + name + QStringLiteral(".svg"); }

// The hash owns the renderers and drops none, so the returned pointer stays valid even when the
// hash grows. Each drawing is parsed once.
QSvgRenderer* renderer(const QString& name) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.insert(name, std::make_shared<QSvgRenderer>(pfadVon(name)));
  return it->get();
}

// The drawings are black ink on which white cuts holes: ink coverage is the
// alpha times the darkness. The result is that coverage in the wanted colour.
QImage einfaerben(const QImage& roh, const QColor& farbe) {
  QImage maske(roh.size(), QImage::Format_ARGB32_Premultiplied);
  maske.setDevicePixelRatio(roh.devicePixelRatio());
  for (int y = 0; y < roh.height(); ++y) {
    const QRgb* ein = reinterpret_cast<const QRgb*>(roh.constScanLine(y));
    QRgb* aus = reinterpret_cast<QRgb*>(maske.scanLine(y));
    for (int x = 0; x < roh.width(); ++x) {
      const int a = qAlpha(ein[x]);
      int deckung = 0;
      if (a > 0) {
        // Premultiplied: the colour channels are at most a; white ink has
        // channels equal to a, black ink 0.
        const int hell = (qRed(ein[x]) + qGreen(ein[x]) + qBlue(ein[x])) / 3;
        // Opaque black gives 255 - 0 = 255, opaque white 255 - 255 = 0, and black at alpha 128
        // gives 128.
        deckung = std::clamp(a - hell, 0, 255);
      }
      aus[x] = qRgba(0, 0, 0, deckung);
    }
  }
  QPainter p(&maske);
  // SourceIn keeps the fill only in proportion to the alpha already in the mask; a translucent
  // colour therefore thins the coverage further.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  // The painter counts logical units because the mask carries the pixel ratio: 32 pixels at a
  // ratio of 2 are 16 units.
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(maske.size()) / maske.devicePixelRatio()), farbe);
  return maske;
}

}  // namespace

const QStringList& Symbol::namen() {
  static const QStringList liste = [] {
    symboleRegistrieren();
    QStringList l;
    // The four characters cut off are ".svg", so "star.fill.svg" becomes "star.fill" with its
    // inner dot kept.
    for (const QString& datei : QDir(QStringLiteral(":/symbole")).entryList({QStringLiteral("*.svg")}, QDir::Files))
      l << datei.chopped(4);
    l.sort();
    return l;
  }();
  return liste;
}

bool Symbol::vorhanden(const QString& name) {
  static const QSet<QString> menge(namen().begin(), namen().end());
  return menge.contains(name);
}

QPixmap Symbol::pixmap(const QString& gewuenscht, double kante, const QColor& farbe, qreal pixelRatio) {
  QString name = gewuenscht;
  if (!vorhanden(name)) {
    static QSet<QString> gemeldet;
    if (!gemeldet.contains(name)) {
      gemeldet.insert(name);
      qCWarning(lcSymbol) << "no drawing for symbol" << name;
    }
    name = kErsatz;
  }
  // Rounded up so that no fraction of a pixel is lost: 10 at a ratio of 1.25 gives 13. The minimum
  // of 1 avoids a null image.
  const int px = std::max(1, static_cast<int>(std::ceil(kante * pixelRatio)));
  // The ratio is part of the key although px already depends on it: 16 at 2.0 and 32 at 1.0 both
  // have 32 pixels, but their pixmaps report different logical sizes.
  const QString schluessel = QStringLiteral("sym|%1|%2|%3").arg(name).arg(px).arg(farbe.rgba(), 8, 16) +
                             QStringLiteral("|") + QString::number(pixelRatio);
  QPixmap pm;
  if (QPixmapCache::find(schluessel, &pm)) return pm;
  QImage roh(px, px, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents, which would show through wherever the drawing leaves
  // gaps.
  roh.fill(Qt::transparent);
  {
    // The block ends the painter before the image is read and recoloured.
    QPainter p(&roh);
    p.setRenderHint(QPainter::Antialiasing);
    renderer(name)->render(&p, QRectF(0, 0, px, px));
  }
  roh.setDevicePixelRatio(pixelRatio);
  pm = QPixmap::fromImage(einfaerben(roh, farbe));
  pm.setDevicePixelRatio(pixelRatio);
  QPixmapCache::insert(schluessel, pm);
  return pm;
}

void Symbol::zeichnen(QPainter& p, const QRectF& rahmen, const QString& name, const QColor& farbe) {
  const double kante = std::min(rahmen.width(), rahmen.height());
  if (kante <= 0) return;
  const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // The painter's horizontal scale goes into the ratio, so a zoomed painter gets a sharper picture
  // instead of an enlarged one. The lower bound keeps the ratio positive when that scale is zero
  // or negative, as with a quarter turn or a mirrored view.
  const QPixmap pm = pixmap(name, kante, farbe, ratio * std::max(p.transform().m11(), 1e-3));
  const QRectF ziel(rahmen.center() - QPointF(kante / 2, kante / 2), QSizeF(kante, kante));
  p.drawPixmap(ziel, pm, QRectF(QPointF(0, 0), QSizeF(pm.size())));
}

QIcon Symbol::icon(const QString& name, const QColor& farbe) {
  QIcon i;
  for (int kante : {16, 24, 32}) i.addPixmap(pixmap(name, kante, farbe, 1.0));
  // The same 32 pixels as above, but marked as 16 logical pixels for dense screens.
  i.addPixmap(pixmap(name, 16, farbe, 2.0));
  return i;
}

}  // namespace vqkit
