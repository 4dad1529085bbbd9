#pragma once
// The app-wide cache of file thumbnails: at most 400 pictures, the least
// recently used one leaves first. GUI thread only; sign-out empties it.
//
// A picture belongs to one version of a file: a new version of the same
// file is a new entry, so it never shows the old version's picture.

#include <QHash>
#include <QList>
#include <QPixmap>
#include <optional>

namespace vqkit {

// A file id and the version the picture shows.
struct BildSchluessel {
  qint64 id = 0;
  qint64 version = 0;
  friend bool operator==(const BildSchluessel&, const BildSchluessel&) = default;
};
inline size_t qHash(const BildSchluessel& s, size_t seed = 0) noexcept {
  return qHashMulti(seed, s.id, s.version);
}

class ThumbnailCache {
 public:
  static constexpr qsizetype kHoechstens = 400;

  static ThumbnailCache& shared();

  // The picture, marked as just used; a miss changes nothing.
  std::optional<QPixmap> get(const BildSchluessel& schluessel);
  // Stores (or replaces) the picture and drops the least recently used
  // pictures beyond 400.
  void put(const BildSchluessel& schluessel, const QPixmap& bild);
  // Marks the picture as the most recently used.
  void touch(const BildSchluessel& schluessel);
  // Forgets every picture (sign-out).
  void clear();

  // Pictures by file and version, and the order of use (oldest first).
  const QHash<BildSchluessel, QPixmap>& bilder() const { return bilder_; }
  const QList<BildSchluessel>& reihenfolge() const { return reihenfolge_; }

 private:
  QHash<BildSchluessel, QPixmap> bilder_;
  QList<BildSchluessel> reihenfolge_;
};

}  // namespace vqkit
