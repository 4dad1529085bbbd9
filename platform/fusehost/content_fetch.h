#pragma once
// Content fetches: the content of a file's current version comes from the
// cache or from one fetch shared by everyone who asks meanwhile, readable
// while it arrives (content_stream.h). A waiter whose fetch gives nothing
// for a while gets EIO; the fetch ends when no one wants it any more.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {

class ContentFetch {
 public:
  // The cache is made at the mount.
  ContentFetch(InodeTable& tree, fp::ReplicatedExtension& ext, const std::unique_ptr<ContentCache>& cache,
               SyncLoop& sync, Timers& deadlines)
      : tree(tree), ext(ext), cache(cache), sync(sync), deadlines(deadlines) {}

  // Where the content of the node's current version comes from: the cache
  // (file pinned, key) or a fetch, running or started here.
  struct Source {
    int err = 0;
    std::shared_ptr<ContentStream> stream;  // user added
    std::filesystem::path file;
    std::string key;
    fp::ItemPtr item;  // of the cached file (a stream tells its own)
  };
  Source contentSource(fuse_ino_t ino);
  // A user of a stream is done with it: the last one cancels a running
  // fetch, or drops the stream's pin of the finished content.
  void releaseStream(const std::shared_ptr<ContentStream>& stream);
  // Answers the waiter with EIO when its fetch stalls.
  void watchStall(const std::shared_ptr<ContentStream>& stream, std::uint64_t waiter,
                  std::chrono::steady_clock::time_point when);
  // Gets the whole content of the node's current version into the cache
  // (pinned), fetching it once for all who ask meanwhile. An interrupted
  // request is answered EINTR; the fetch ends when no one wants it any more.
  void withContent(fuse_req_t req, fuse_ino_t ino, std::function<void(int, std::filesystem::path, std::string)> done);

  // The host stops: every fetch is cancelled and all who wait for one get
  // EIO now, as does every later ask.
  void stop();

  // A request waiting on a stream, for its interruption.
  struct InterruptData {
    ContentFetch* content;
    std::shared_ptr<ContentStream> stream;
    std::uint64_t id;
  };
  // For a read waiting on its bytes (data: an InterruptData).
  static void onReadInterrupt(fuse_req_t req, void* data);

 private:
  void startFetch(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino, const fp::ItemIdentifier& id,
                  const fp::Bytes& version, bool retried);
  void refreshThenRetry(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino);
  static void onContentInterrupt(fuse_req_t req, void* data);

  InodeTable& tree;
  fp::ReplicatedExtension& ext;
  const std::unique_ptr<ContentCache>& cache;
  SyncLoop& sync;
  Timers& deadlines;

  std::mutex fetchMutex;
  std::map<std::string, std::shared_ptr<ContentStream>> fetches;  // running, by cache key
  // Every fetch started, also those left to themselves (stalled): the stop
  // answers their waiters too.
  std::vector<std::weak_ptr<ContentStream>> started;
  bool stopped = false;
};

}  // namespace fusehost
