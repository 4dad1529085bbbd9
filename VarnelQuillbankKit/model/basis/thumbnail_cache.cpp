/*
 * A hash holds the pictures and a list holds their keys in order of use; get and put both go
 * through touch, which moves a key to the end, so eviction takes from the front.
 */
#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"

namespace vqkit {

ThumbnailCache& ThumbnailCache::shared() {
  static ThumbnailCache* cache = new ThumbnailCache;  // outlives every view
  return *cache;
}

std::optional<QPixmap> ThumbnailCache::get(const BildSchluessel& id) {
  const auto it = bilder_.constFind(id);
  if (it == bilder_.constEnd()) return std::nullopt;
  QPixmap bild = *it;
  touch(id);
  return bild;
}

void ThumbnailCache::put(const BildSchluessel& id, const QPixmap& bild) {
  bilder_.insert(id, bild);
  touch(id);
  while (reihenfolge_.size() > kHoechstens) bilder_.remove(reihenfolge_.takeFirst());
}

void ThumbnailCache::touch(const BildSchluessel& id) {
  // A linear pass over at most 401 keys.
  if (const qsizetype i = reihenfolge_.indexOf(id); i >= 0) reihenfolge_.remove(i);
  // Removing the old position first keeps each key in the list once.
  reihenfolge_.append(id);
}

void ThumbnailCache::clear() {
  bilder_ = {};
  reihenfolge_ = {};
}

}  // namespace vqkit
