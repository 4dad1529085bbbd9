#pragma once
// Loading thumbnails: the bytes come through the session's client off the
// GUI thread, are decoded on a worker pool into at most 320 px on the
// longer edge, and become pixmaps in the shared cache on the GUI thread.
//
// One loader serves one list view: at most 4 fetches in flight, one per
// file, requests of rows scrolled away are dropped, and a file whose
// picture failed is not asked for again while the loader lives. A picture
// is stored only under the id it was asked for, so a row that shows another
// file meanwhile never shows it; an answer that arrives after the session's
// client changed (another sign-in) is dropped.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>

#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"
#include "VarnelQuillbankKit/design/bild_quelle.h"

namespace vqkit {

class SessionModel;

// The fetch of one thumbnail's bytes: the seam between the loader and the
// session (tests give a fake).
class ThumbnailAbruf {
 public:
  virtual ~ThumbnailAbruf() = default;
  // Identity of the client a fetch would use now; 0 without one.
  virtual quintptr generation() const = 0;
  // Starts the fetch; `fertig` runs later on the GUI thread with the bytes,
  // or nothing when there is no client or the request failed.
  virtual void abrufen(qint64 fileId, std::function<void(std::optional<QByteArray>)> fertig) = 0;
};

// The session's client: SessionModel::withClient with getThumbnail.
class SessionThumbnailAbruf : public ThumbnailAbruf {
 public:
  explicit SessionThumbnailAbruf(SessionModel* session);
  quintptr generation() const override;
  void abrufen(qint64 fileId, std::function<void(std::optional<QByteArray>)> fertig) override;

 private:
  QPointer<SessionModel> session_;
};

// Decodes any format the image plugins read, scaled to at most 320 px on the
// longer edge. Pictures that declare more than 64 million pixels are refused
// before decoding. A null image when the bytes are no (whole) picture.
QImage thumbnailDekodieren(const QByteArray& daten);

class ThumbnailLader : public QObject, public BildQuelle {
  Q_OBJECT
 public:
  static constexpr int kHoechstensGleichzeitig = 4;

  // `dekodierPool` null: the loader's own pool.
  explicit ThumbnailLader(ThumbnailAbruf* abruf, QObject* eltern = nullptr, QThreadPool* dekodierPool = nullptr);

  // The cached picture; otherwise the file is asked for (after the current
  // paint) unless it failed before or hasThumbnail is false.
  std::optional<QPixmap> bild(qint64 fileId, qint64 version, bool hasThumbnail) override;

  int imFlug() const { return static_cast<int>(imFlug_.size()); }
  bool fehlgeschlagen(const BildSchluessel& schluessel) const { return fehler_.contains(schluessel); }

 signals:
  // A picture arrived: views repaint the rows of that file.
  void bildDa(qint64 fileId);

 private:
  void pumpen();
  void starten(const BildSchluessel& schluessel);
  void fertig(const BildSchluessel& schluessel, quintptr generation, std::optional<QByteArray> daten);

  ThumbnailAbruf* abruf_;
  QThreadPool* pool_;
  QThreadPool eigenerPool_;
  std::deque<BildSchluessel> angefragt_;  // asked for during the current paint
  QSet<BildSchluessel> angefragtMenge_;
  std::deque<BildSchluessel> warteschlange_;
  QSet<BildSchluessel> imFlug_;
  QSet<BildSchluessel> fehler_;
  bool pumpeGeplant_ = false;
};

// The thumbnail of one file in a square, with a placeholder painter while
// there is none. It shares a loader (e.g. the list's) or makes its own.
class ThumbnailView : public QWidget {
  Q_OBJECT
 public:
  using Ersatz = std::function<void(QPainter&, const QRectF&)>;
  ThumbnailView(ThumbnailLader* lader, qint64 fileId, qint64 version, bool hasThumbnail, double kante, Ersatz ersatz,
                QWidget* eltern = nullptr);
  // A new file or version: the old picture goes at once.
  void setFileId(qint64 fileId, qint64 version, bool hasThumbnail);
  bool zeigtBild() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QPointer<ThumbnailLader> lader_;
  qint64 fileId_;
  qint64 version_;
  bool hasThumbnail_;
  double kante_;
  Ersatz ersatz_;
};

}  // namespace vqkit
