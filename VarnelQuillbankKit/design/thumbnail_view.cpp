/*
 * Fetches, decodes and caches thumbnails, and paints a single one in a widget. A paint calls bild;
 * a miss queues the key and schedules pumpen, which starts fetches once control is back in the
 * event loop. The bytes return through fertig, are decoded on a pool thread and land as a pixmap
 * in the shared cache, and bildDa then causes the repaint that finds it there. The sets of
 * requested, running and failed keys keep repeated paints from fetching the same picture twice.
 */
#include "VarnelQuillbankKit/design/thumbnail_view.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <QFutureWatcher>

#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// ---- session ---------------------------------------------------------------

SessionThumbnailAbruf::SessionThumbnailAbruf(SessionModel* session) : session_(session) {}

// The client's address serves only as a value to compare; nobody dereferences it. A destroyed
// session gives 0, like a missing client.
quintptr SessionThumbnailAbruf::generation() const {
  return session_ ? reinterpret_cast<quintptr>(session_->client().get()) : 0;
}

namespace {
// The parameters are taken by value so that the coroutine's own frame keeps them alive across the
// co_await. Without a session the callback runs at once, still inside the call to abrufen.
QCoro::Task<> holen(QPointer<SessionModel> session, qint64 id, std::function<void(std::optional<QByteArray>)> fertig) {
  if (!session) {
    fertig(std::nullopt);
    co_return;
  }
  auto abruf = session->thumbnail(id);
  auto bytes = co_await abruf;
  fertig(std::move(bytes));
}
}  // namespace

void SessionThumbnailAbruf::abrufen(qint64 fileId, std::function<void(std::optional<QByteArray>)> fertig) {
  holen(session_, fileId, std::move(fertig));
}

// ---- decoding --------------------------------------------------------------

QImage thumbnailDekodieren(const QByteArray& daten) {
  if (daten.isEmpty()) return {};
  QBuffer puffer;
  puffer.setData(daten);
  puffer.open(QIODevice::ReadOnly);
  QImageReader leser(&puffer);
  leser.setAutoTransform(true);
  // Reads only the size from the header. An unknown or empty size ends here, because neither the
  // pixel limit nor the target size could be worked out.
  const QSize groesse = leser.size();
  if (!groesse.isValid() || groesse.isEmpty()) return {};
  // The header's claim decides before any pixel is decoded.
  if (static_cast<qint64>(groesse.width()) * groesse.height() > 64LL * 1000 * 1000) return {};
  // Only shrinks: 4000 x 3000 becomes 320 x 240, while 200 x 100 stays as it is.
  const QSize ziel = groesse.width() > 320 || groesse.height() > 320 ? groesse.scaled(320, 320, Qt::KeepAspectRatio) : groesse;
  // Formats that can (JPEG) decode straight into the small size.
  if (leser.supportsOption(QImageIOHandler::ScaledSize)) leser.setScaledSize(ziel);
  QImage bild = leser.read();
  if (bild.isNull()) return {};
  // Catches formats that ignored the scaled size and were read at full size.
  if (bild.size() != ziel) bild = bild.scaled(ziel, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return bild;
}

// ---- loader ----------------------------------------------------------------

ThumbnailLader::ThumbnailLader(ThumbnailAbruf* abruf, QObject* eltern, QThreadPool* dekodierPool)
    : QObject(eltern), abruf_(abruf), pool_(dekodierPool ? dekodierPool : &eigenerPool_) {
  // These settings touch the loader's own pool only; a pool passed in keeps its configuration.
  eigenerPool_.setMaxThreadCount(2);
  // Finished thumbnails of the shown sizes live in the pixmap cache too.
  if (QPixmapCache::cacheLimit() < 64 * 1024) QPixmapCache::setCacheLimit(64 * 1024);
  // Decoding is background work: the GUI thread goes first.
  eigenerPool_.setThreadPriority(QThread::LowPriority);
}

std::optional<QPixmap> ThumbnailLader::bild(qint64 fileId, qint64 version, bool hasThumbnail) {
  if (!hasThumbnail) return std::nullopt;
  const BildSchluessel id{fileId, version};
  if (auto b = ThumbnailCache::shared().get(id)) return b;
  // A key that failed stays out for good, but the version is part of the key, so a new version of
  // the same file gets a fresh try.
  if (fehler_.contains(id) || angefragtMenge_.contains(id)) return std::nullopt;
  angefragt_.push_back(id);
  angefragtMenge_.insert(id);
  // One timer serves all misses of a paint; pumpen clears the flag so that the next paint can
  // schedule again.
  if (!pumpeGeplant_) {
    pumpeGeplant_ = true;
    // After the paint: the rows painted now are the ones still wanted.
    QTimer::singleShot(0, this, &ThumbnailLader::pumpen);
  }
  return std::nullopt;
}

void ThumbnailLader::pumpen() {
  pumpeGeplant_ = false;
  // Rows asked for in the latest paint replace the queue: rows scrolled
  // away are dropped.
  warteschlange_.assign(angefragt_.begin(), angefragt_.end());
  angefragt_.clear();
  angefragtMenge_.clear();
  // With ten missing rows and nothing running, four start and six wait for fertig to free a slot.
  // The checks are repeated here because a key may have started, failed or arrived since it was
  // asked for.
  while (imFlug() < kHoechstensGleichzeitig && !warteschlange_.empty()) {
    const BildSchluessel id = warteschlange_.front();
    warteschlange_.pop_front();
    if (!imFlug_.contains(id) && !fehler_.contains(id) && !ThumbnailCache::shared().bilder().contains(id)) starten(id);
  }
}

void ThumbnailLader::starten(const BildSchluessel& id) {
  if (!abruf_) {  // nothing to fetch with: the placeholder stays
    fehler_.insert(id);
    return;
  }
  // Entered before the fetch starts, so that even an answer delivered inside abrufen finds its
  // entry to remove.
  imFlug_.insert(id);
  const quintptr generation = abruf_->generation();
  // The answer may come after the loader is gone; the guarded pointer then turns it into nothing.
  QPointer<ThumbnailLader> self(this);
  abruf_->abrufen(id.id, [self, id, generation](std::optional<QByteArray> daten) {
    if (self) self->fertig(id, generation, std::move(daten));
  });
}

void ThumbnailLader::fertig(const BildSchluessel& id, quintptr generation, std::optional<QByteArray> daten) {
  // Refills free slots from the queue. Each path must take its key out of imFlug_ before calling
  // this, or the finished picture would still occupy a slot.
  auto weiter = [this] {
    while (imFlug() < kHoechstensGleichzeitig && !warteschlange_.empty()) {
      const BildSchluessel naechste = warteschlange_.front();
      warteschlange_.pop_front();
      if (!imFlug_.contains(naechste) && !fehler_.contains(naechste) && !ThumbnailCache::shared().bilder().contains(naechste))
        starten(naechste);
    }
  };
  if (generation != (abruf_ ? abruf_->generation() : 0)) {
    // Another sign-in meanwhile: the picture may belong to another account.
    imFlug_.remove(id);
    weiter();
    return;
  }
  if (!daten || daten->isEmpty()) {
    imFlug_.remove(id);
    fehler_.insert(id);
    weiter();
    return;
  }
  auto zukunft = QtConcurrent::run(pool_, [d = std::move(*daten)] { return thumbnailDekodieren(d); });
  // As a child of the loader the watcher dies with it, and no result reaches a destroyed object.
  // The key stays in imFlug_ until decoding ends, so the limit of four covers fetching and
  // decoding together.
  auto* beobachter = new QFutureWatcher<QImage>(this);
  connect(beobachter, &QFutureWatcher<QImage>::finished, this, [this, beobachter, id, generation, weiter] {
    beobachter->deleteLater();
    imFlug_.remove(id);
    const QImage bild = beobachter->result();
    // Checked a second time because the client can also change while the picture is being decoded.
    if (generation == abruf_->generation()) {
      if (bild.isNull()) {
        fehler_.insert(id);
      } else {
        // QPixmap belongs to the GUI thread, so the worker returns a QImage and the conversion
        // happens here.
        ThumbnailCache::shared().put(id, QPixmap::fromImage(bild));
        emit bildDa(id.id);
      }
    }
    weiter();
  });
  // Set after connecting, so that a future that is already finished still reports its end.
  beobachter->setFuture(zukunft);
}

// ---- view ------------------------------------------------------------------

ThumbnailView::ThumbnailView(ThumbnailLader* lader, qint64 fileId, qint64 version, bool hasThumbnail, double kante,
                             Ersatz ersatz, QWidget* eltern)
    : QWidget(eltern),
      lader_(lader),
      fileId_(fileId),
      version_(version),
      hasThumbnail_(hasThumbnail),
      kante_(kante),
      ersatz_(std::move(ersatz)) {
  // A loader without a fetch can only show what is already cached; everything else falls back to
  // the placeholder.
  if (!lader_) lader_ = new ThumbnailLader(nullptr, this);
  connect(lader_, &ThumbnailLader::bildDa, this, [this](qint64 id) {
    // The signal carries no version, so the arrival of another version merely costs a repaint.
    if (id == fileId_) update();
  });
}

void ThumbnailView::setFileId(qint64 fileId, qint64 version, bool hasThumbnail) {
  fileId_ = fileId;
  version_ = version;
  hasThumbnail_ = hasThumbnail;
  update();
}

// Looks straight into the map, so asking never starts a fetch.
bool ThumbnailView::zeigtBild() const {
  return hasThumbnail_ && ThumbnailCache::shared().bilder().contains({fileId_, version_});
}

QSize ThumbnailView::sizeHint() const {
  const int k = static_cast<int>(std::ceil(kante_));
  return {k, k};
}

void ThumbnailView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r = rect();
  // Painting is what requests the picture. lader_ is null once a shared loader has been destroyed,
  // and the placeholder is drawn then.
  std::optional<QPixmap> bild = lader_ ? lader_->bild(fileId_, version_, hasThumbnail_) : std::nullopt;
  if (bild)
    zeichneThumbnail(p, r, *bild, Qt::AlignCenter);
  else if (ersatz_)
    ersatz_(p, r);
}

}  // namespace vqkit
