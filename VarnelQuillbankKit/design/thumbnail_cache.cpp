/*
 * Hands out one process-wide cache, built on the first call.
 */
#include "VarnelQuillbankKit/design/thumbnail_cache.h"

namespace vqkit {

ThumbnailCache& ThumbnailCache::shared() {
  static ThumbnailCache cache;
  return cache;
}

}  // namespace vqkit
