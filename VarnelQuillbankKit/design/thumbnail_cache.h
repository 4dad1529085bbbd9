#pragma once
// The app-wide cache of file thumbnails: at most 400 pictures, the least
// recently used one leaves first. GUI thread only; sign-out empties it.

#include <QHash>
#include <QList>
#include <QPixmap>
#include <optional>

namespace vqkit {

class ThumbnailCache {
 public:
  static constexpr qsizetype kHoechstens = 400;

  static ThumbnailCache& shared();

  // The picture of the file, marked as just used; a miss changes nothing.
  std::optional<QPixmap> get(qint64 id);
  // Stores (or replaces) the picture and drops the least recently used
  // pictures beyond 400.
  void put(qint64 id, const QPixmap& bild);
  // Marks the id as the most recently used.
  void touch(qint64 id);
  // Forgets every picture (sign-out).
  void clear();
  void leeren() { clear(); }

  // Pictures by file id, and the order of use (oldest first).
  const QHash<qint64, QPixmap>& bilder() const { return bilder_; }
  const QList<qint64>& reihenfolge() const { return reihenfolge_; }

 private:
  QHash<qint64, QPixmap> bilder_;
  QList<qint64> reihenfolge_;
};

}  // namespace vqkit
