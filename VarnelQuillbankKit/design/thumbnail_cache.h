#pragma once
// The app-wide cache of file thumbnails, most recently used last. Used on
// the GUI thread only; sign-out empties it.

#include <QHash>
#include <QImage>
#include <QList>

namespace vqkit {

class ThumbnailCache {
 public:
  static ThumbnailCache& shared();

  // Pictures by file id, and the order of use (oldest first).
  QHash<qint64, QImage> bilder;
  QList<qint64> reihenfolge;

  void leeren() {
    bilder = {};
    reihenfolge = {};
  }
};

}  // namespace vqkit
