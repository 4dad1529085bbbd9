/*
 * Draws the pictures that stand for files, folders and the app, and wraps them in small widgets.
 * The free functions do the painting on any painter, so list rows and widgets can share them; the
 * widgets only supply size, data and the signals that call for a repaint. A file shows its
 * thumbnail if there is one, otherwise a document icon, with a progress ring on top while a share
 * is given. Colours are read at paint time, and finished thumbnails are kept in QPixmapCache.
 */
#include "VarnelQuillbankKit/design/vorschau.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/lade_ring.h"
#include "VarnelQuillbankKit/design/bild_quelle.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/zeichnungen.h"

namespace vqkit {

// A fixed edge wins outright and is neither scaled nor capped. Otherwise the scaled field is
// limited: if it comes to 70 and hoechstens is 60, the edge is 60.
double vorschauKante(const VorschauMass& m) {
  if (m.fest) return *m.fest;
  return std::min(m.hoechstens, skaliert(m.feld));
}

double thumbnailRadius(double kante) { return std::max(0.04 * kante, 2.0); }

namespace {

// Starts from the centre and lets each alignment flag override its axis. A picture 60 wide in a
// frame 100 wide starts at 20, right-aligned at 40. QRectF::right() is left plus width, so no
// correction by one is needed as with QRect.
QRectF platziert(const QRectF& rahmen, QSizeF groesse, Qt::Alignment a) {
  double x = rahmen.left() + (rahmen.width() - groesse.width()) / 2;
  double y = rahmen.top() + (rahmen.height() - groesse.height()) / 2;
  if (a & Qt::AlignLeft) x = rahmen.left();
  if (a & Qt::AlignRight) x = rahmen.right() - groesse.width();
  if (a & Qt::AlignTop) y = rahmen.top();
  if (a & Qt::AlignBottom) y = rahmen.bottom() - groesse.height();
  return QRectF(QPointF(x, y), groesse);
}

qreal ratioVon(QPainter& p) { return p.device() ? p.device()->devicePixelRatioF() : 1.0; }

}  // namespace

void zeichneThumbnail(QPainter& p, const QRectF& rahmen, const QPixmap& bild, Qt::Alignment ausrichtung) {
  // Taken from the frame, not the picture, so that wide and tall pictures in equal frames get the
  // same corner radius.
  const double kante = std::min(rahmen.width(), rahmen.height());
  // Works in logical units: 320 x 240 in a 64 x 64 frame becomes 64 x 48. Pictures smaller than
  // the frame are enlarged to fit.
  const QSizeF gross = QSizeF(bild.size() / bild.devicePixelRatio()).scaled(rahmen.size(), Qt::KeepAspectRatio);
  const QRectF ziel = platziert(rahmen, gross, ausrichtung);
  const qreal ratio = ratioVon(p);
  // Scaling and clipping to the rounded shape cost far more than a blit, so
  // the finished picture is kept per source picture and size.
  const QString schluessel = QStringLiteral("thumb|%1|%2|%3|%4|%5")
                                 .arg(bild.cacheKey())
                                 .arg(gross.width())
                                 .arg(gross.height())
                                 .arg(kante)
                                 .arg(ratio);
  QPixmap fertig;
  if (!QPixmapCache::find(schluessel, &fertig)) {
    // Device pixels, rounded up: 64 x 48 at a ratio of 1.5 needs 96 x 72. At least 1 each way,
    // since an extremely narrow picture could otherwise yield a null pixmap.
    const QSize px(std::max(1, static_cast<int>(std::ceil(gross.width() * ratio))),
                   std::max(1, static_cast<int>(std::ceil(gross.height() * ratio))));
    fertig = QPixmap(px);
    fertig.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded shape are never
    // painted.
    fertig.fill(Qt::transparent);
    QPainter q(&fertig);
    q.setRenderHint(QPainter::Antialiasing);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF innen(QPointF(0, 0), gross);
    const double r = thumbnailRadius(kante);
    QPainterPath form;
    form.addRoundedRect(innen, r, r);
    q.setClipPath(form);
    q.drawPixmap(innen, bild, QRectF(bild.rect()));
    // The clip has to go before the border is drawn, or it would trim the stroke along the edge.
    q.setClipping(false);
    QColor rand = primaerFarbe();
    rand.setAlphaF(0.15f);
    q.setPen(QPen(rand, 0.5));
    q.setBrush(Qt::NoBrush);
    // Inset by half the pen width of 0.5, so the whole stroke lies inside the pixmap.
    q.drawRoundedRect(innen.adjusted(0.25, 0.25, -0.25, -0.25), r, r);
    // The painter must release the pixmap before the cache takes its copy.
    q.end();
    QPixmapCache::insert(schluessel, fertig);
  }
  // Only the position is needed; the pixmap's device pixel ratio already gives it the right
  // logical size.
  p.drawPixmap(ziel.topLeft(), fertig);
}

void zeichneDateiVorschau(QPainter& p, const QRectF& rahmen, const varnelcore::FileItem& datei, const QPixmap* bild,
                          std::optional<double> anteil, Qt::Alignment ausrichtung) {
  const double k = std::min(rahmen.width(), rahmen.height());
  // A null pixmap counts as no picture and leads to the document icon.
  if (bild && !bild->isNull()) {
    zeichneThumbnail(p, rahmen, *bild, ausrichtung);
  } else {
    const QString name = QString::fromStdString(datei.name);
    const Dateityp typ = dateityp(QString::fromStdString(datei.mime_type), name);
    const QPixmap icon = dokumentsymbolPixmap(typ, endungVon(name), k, ratioVon(p));
    const QSizeF groesse = QSizeF(icon.size()) / icon.devicePixelRatio();
    p.drawPixmap(platziert(rahmen, groesse, ausrichtung), icon, QRectF(icon.rect()));
  }
  // Depends on whether a share is given, not on its value: 0 still draws the ring.
  if (anteil) {
    // The ring on a round backing of 0.54 k: 0.42 k ring, 0.06 k margin.
    const double d = 0.54 * k;
    const QRectF scheibe(rahmen.center() - QPointF(d / 2, d / 2), QSizeF(d, d));
    // The painter belongs to the caller, who may go on drawing with it, so pen, brush and hints
    // are put back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor grund = fensterHintergrund();
    grund.setAlphaF(0.85f);
    p.setPen(Qt::NoPen);
    p.setBrush(grund);
    p.drawEllipse(scheibe);
    p.restore();
    zeichneLadeRing(p, scheibe.adjusted(0.06 * k, 0.06 * k, -0.06 * k, -0.06 * k), *anteil, Gestaltung::instanz().akzent());
  }
}

void zeichneOrdnerSymbol(QPainter& p, const QRectF& rahmen, Qt::Alignment ausrichtung) {
  const double k = std::min(rahmen.width(), rahmen.height());
  const QPixmap pm = ordnergrafikPixmap(k, Gestaltung::instanz().akzent(), ratioVon(p));
  // Back to logical units: 128 pixels at a ratio of 2 take up 64 in the frame.
  const QSizeF groesse = QSizeF(pm.size()) / pm.devicePixelRatio();
  p.drawPixmap(platziert(rahmen, groesse, ausrichtung), pm, QRectF(pm.rect()));
}

void zeichneAppSymbol(QPainter& p, const QRectF& rahmen) {
  const double k = std::min(rahmen.width(), rahmen.height());
  // The largest centred square, so a frame that is not square does not distort the symbol.
  const QRectF r(rahmen.center() - QPointF(k / 2, k / 2), QSizeF(k, k));
  const double radius = 0.225 * k;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  form.addRoundedRect(r, radius, radius);
  // The app ships no picture of its own (looked up once): the drawn symbol.
  static const bool eigenesBild = QFile::exists(QStringLiteral(":/AppSymbol.png"));
  if (eigenesBild) {
    p.setClipPath(form);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // An empty source rectangle means the whole pixmap.
    p.drawPixmap(r, QPixmap(QStringLiteral(":/AppSymbol.png")), QRectF());
    p.setClipping(false);
  } else {
    p.fillPath(form, Gestaltung::instanz().akzent());
    // The cloud fills half the edge, centred: 32 in a symbol of 64.
    const double s = 0.5 * k;
    Symbol::zeichnen(p, QRectF(r.center() - QPointF(s / 2, s / 2), QSizeF(s, s)), QStringLiteral("cloud.fill"),
                     Gestaltung::instanz().akzentText());
  }
  QColor rand = primaerFarbe();
  rand.setAlphaF(0.08f);
  p.setPen(QPen(rand, 0.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(r.adjusted(0.25, 0.25, -0.25, -0.25), radius, radius);
  p.restore();
}

double ortSymbolKante() { return skaliert(29); }

namespace {
// Rounds up so that a fractional edge is not cut off: 28.4 gives 29.
QSize quadrat(double k) {
  const int n = static_cast<int>(std::ceil(k));
  return {n, n};
}
}  // namespace

DateiVorschau::DateiVorschau(varnelcore::FileItem datei, VorschauMass mass, bool mitBild, BildQuelle* bilder, QWidget* eltern)
    : QWidget(eltern), datei_(std::move(datei)), mass_(mass), mitBild_(mitBild), bilder_(bilder) {
  // Only the loader announces pictures that arrive later. With another source, or none, the cast
  // gives null and no repaint is hooked up.
  if (auto* lader = dynamic_cast<ThumbnailLader*>(bilder_)) {
    connect(lader, &ThumbnailLader::bildDa, this, [this](qint64 id) {
      if (id == datei_.id) update();
    });
  }
  setAccessibleName(QString());  // the row or tile around it names the file
}

QSize DateiVorschau::sizeHint() const { return quadrat(vorschauKante(mass_)); }

// Null is allowed and removes the ring. The old object is disconnected first, otherwise its
// changes would go on repainting this widget.
void DateiVorschau::setHandlungen(DateiHandlungen* handlungen) {
  if (handlungen_ == handlungen) return;
  if (handlungen_) disconnect(handlungen_, nullptr, this, nullptr);
  handlungen_ = handlungen;
  if (handlungen_) connect(handlungen_, &DateiHandlungen::laufendGeaendert, this, qOverload<>(&QWidget::update));
  update();
}

void DateiVorschau::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double k = vorschauKante(mass_);
  // The square sits at the top left with the computed edge, not the widget's actual size; a larger
  // widget leaves the rest unpainted.
  const QRectF rahmen = QRectF(QPointF(0, 0), QSizeF(k, k));
  std::optional<QPixmap> bild;
  // Without mitBild_ the source is not even asked, so no fetch is started for a picture nobody
  // shows.
  if (bilder_ && mitBild_) bild = bilder_->bild(datei_.id, datei_.current_version, datei_.has_thumbnail);
  zeichneDateiVorschau(p, rahmen, datei_, bild ? &*bild : nullptr,
                       handlungen_ ? handlungen_->anteil(datei_.id) : std::nullopt,
                       mass_.ausrichtung);
}

OrdnerSymbol::OrdnerSymbol(VorschauMass mass, QWidget* eltern) : QWidget(eltern), mass_(mass) {
  // The accent colour is read while painting, so a change only needs a repaint.
  connect(&Gestaltung::instanz(), &Gestaltung::akzentChanged, this, qOverload<>(&QWidget::update));
}

QSize OrdnerSymbol::sizeHint() const { return quadrat(vorschauKante(mass_)); }

void OrdnerSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double k = vorschauKante(mass_);
  zeichneOrdnerSymbol(p, QRectF(0, 0, k, k), mass_.ausrichtung);
}

AppSymbol::AppSymbol(double kante, QWidget* eltern) : QWidget(eltern), kante_(kante) {
  connect(&Gestaltung::instanz(), &Gestaltung::akzentChanged, this, qOverload<>(&QWidget::update));
  // The drawn symbol uses both colours, the accent for the tile and the accent text for the cloud,
  // so each has to trigger a repaint.
  connect(&Gestaltung::instanz(), &Gestaltung::akzentTextChanged, this, qOverload<>(&QWidget::update));
}

QSize AppSymbol::sizeHint() const { return quadrat(kante_); }

void AppSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  zeichneAppSymbol(p, QRectF(0, 0, kante_, kante_));
}

}  // namespace vqkit
