#pragma once
// Staging: a file opened for writing gets a copy of its bytes in the
// staging folder, sent to the server at flush, fsync or close. A copy with
// bytes the server has not got carries a note naming its file; bytes the
// server refused, and copies a host left behind, go to "Nicht gesendet".
// Also what a rename or a finished creation does to the staged copies.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {

// An open file.
struct Handle {
  int fd = -1;
  fuse_ino_t ino = 0;
  bool writable = false;
  bool dirty = false;
  std::string cacheKey;                   // pinned cache file (read opens)
  std::shared_ptr<ContentStream> stream;  // read opens of content on its way
  std::filesystem::path staging;          // write opens
  bool shared = false;                    // staging is the node's (a file made here)
  bool noted = false;                     // the note of unsent bytes is written
  fp::ItemVersion baseVersion;
  std::mutex mutex;
};

class Staging {
 public:
  Staging(InodeTable& tree, fp::ReplicatedExtension& ext, const std::unique_ptr<ContentCache>& cache,
          ContentFetch& content, SyncLoop& sync, std::filesystem::path cacheDirectory)
      : tree(tree), ext(ext), cache(cache), content(content), sync(sync), cacheDirectory(std::move(cacheDirectory)) {}

  // The staging folder, set at the mount (empty before).
  void setFolder(std::filesystem::path folder) { stagingDir = std::move(folder); }
  const std::filesystem::path& folder() const { return stagingDir; }

  std::filesystem::path newStagingFile();
  // Closes a handle. The shared copy of a file made here goes with its last
  // open once the file is on the server or removed.
  void dropHandle(Handle* handle);
  // Small files just sent are kept for reading back at once.
  void keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent);
  void takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name, const fp::ItemPtr& item);
  std::vector<std::function<void(int)>> sentAfterRename(fuse_ino_t ino, const fp::ItemPtr& item, fuse_ino_t parent,
                                                        const std::string& oldName);
  void upload(Handle* h, std::function<void(int)> done);
  // Written before the handle's first change.
  void noteUnsent(Handle* h);
  static void removeStaging(const std::filesystem::path& staging);
  // Staging copies a host that ended without sending them left behind.
  void rescueStaging(bool keepUnsentNow);

 private:
  static std::filesystem::path noteOf(const std::filesystem::path& staging);
  static void forgetUnsent(const std::filesystem::path& staging);
  std::filesystem::path unsentTarget(const std::string& path);
  void keepUnsent(const std::filesystem::path& staging, const std::string& path);

  InodeTable& tree;
  fp::ReplicatedExtension& ext;
  const std::unique_ptr<ContentCache>& cache;
  ContentFetch& content;
  SyncLoop& sync;
  const std::filesystem::path cacheDirectory;
  std::filesystem::path stagingDir;
  std::atomic<std::uint64_t> stagingCounter{0};
};

}  // namespace fusehost
