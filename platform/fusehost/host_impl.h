#pragma once
// What a mounted host is made of: the inode table, the listing cache, the
// sync loop, content fetches and staging, each over the parts before it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/fusehost/bounded_extension.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/files.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/fuse_host.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/listing_cache.h"
#include "platform/fusehost/staging.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {

struct FuseHost::Impl {
  Impl(HostOptions o, std::unique_ptr<fp::ReplicatedExtension> e)
      : options(std::move(o)),
        ext(std::make_unique<BoundedExtension>(
            std::move(e), deadlines, [this](const fp::ItemPtr& item) { lateAnswer(item); }, options.unansweredFor)),
        listings(tree, *ext, deadlines),
        sync(tree, *ext, cache, options.pollInterval),
        content(tree, *ext, cache, sync, deadlines),
        staging(options.cacheDirectory),
        files(tree, listings, &content, staging, sync, *ext, deadlines, cache) {}
  // Copies still filling let go of their fetches while those can be let go.
  ~Impl() {
    for (auto& [ino, n] : tree.nodes) {
      if (n->file) n->file->letGoOfFill();
    }
  }

  HostOptions options;
  // Every call that waits for the server gets an answer within the stall
  // bound; see lateAnswer for the answers that come after.
  std::unique_ptr<BoundedExtension> ext;
  fuse_session* se = nullptr;
  std::unique_ptr<ContentCache> cache;  // made at the mount
  std::atomic<std::uint64_t> localCounter{0};
  std::atomic<bool> stopped{false};
  int mountId = -1;  // the kernel's id of the mount, set at the mount

  InodeTable tree;
  ListingCache listings;
  SyncLoop sync;
  ContentFetch content;
  Staging staging;
  Files files;
  // Last: gone before anything its functions use.
  Deadlines deadlines;

  // The server did what a call was given up on: the sync loop looks for
  // it, and an item that met a file made here under its name (one whose
  // creation was given up) takes its own name now.
  void lateAnswer(const fp::ItemPtr& item) {
    if (item) {
      std::vector<Notice> notices;
      {
        std::lock_guard lock(tree.mutex);
        tree.takeOwnName(item, &notices);
      }
      sync.queueNotices(std::move(notices));
    }
    sync.signal();
  }
};

}  // namespace fusehost
