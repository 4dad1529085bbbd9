#pragma once
// Where painters get a file's thumbnail: the picture when it is there; the
// source may start fetching it and repaints its view when it arrives.

#include <QPixmap>
#include <optional>

namespace vqkit {

class BildQuelle {
 public:
  virtual ~BildQuelle() = default;
  // The picture of that version of the file. Nothing when there is no
  // picture (yet); with `hasThumbnail` false the server is never asked.
  virtual std::optional<QPixmap> bild(qint64 fileId, qint64 version, bool hasThumbnail) = 0;
};

}  // namespace vqkit
