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
#include <map>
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
  bool counted = false;                   // among the node's writers until released
  std::uint64_t changes = 0;              // to its own copy (mutex)
  int writeError = 0;                     // the first write into its own copy that failed (mutex)
  fp::ItemVersion baseVersion;
  std::mutex mutex;
  // A write open (no O_TRUNC) of content still on its way: its copy is made
  // at the file's size at once, and the old bytes are copied in as far as a
  // read needs them, wholly before the copy is sent, except where the writer
  // wrote or below where it truncated. Writes hold `mutex`.
  bool filling = false;
  std::shared_ptr<ContentStream> fill;        // until the old bytes are all in
  std::int64_t filled = 0;                     // old bytes copied below this
  std::int64_t fillLimit = INT64_MAX;          // the smallest size truncated to
  std::map<std::int64_t, std::int64_t> written;  // start -> end, apart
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
  // Waits for the old bytes of a filling handle first; when they cannot
  // be had, the copy goes to "Nicht gesendet" and done gets the error.
  // EAGAIN: the copy changed while it was sent (it is still being
  // written), or a new file's creation failed while other opens still
  // write it; nothing is kept or undone, the handle is dirty again.
  void upload(Handle* h, std::function<void(int)> done);
  // After a write into the handle's copy, or a truncation of it.
  void noteChange(Handle* h);
  // A write into the handle's copy failed: the copy is never sent.
  void noteWriteError(Handle* h, int err);
  int writeErrorOf(Handle* h);
  // At the last close of a copy whose writes failed (or that kept
  // changing while it was sent): it goes to "Nicht gesendet", the mount
  // shows the server's file again (a new file goes).
  void keepFailedWrites(Handle* h);
  // then(0) once the old bytes below end are in the copy of a filling handle
  // (at once for other handles), or then(errno).
  void whenFilled(Handle* h, std::int64_t end, std::function<void(int)> then);
  // A filling handle's write of [start, end) (mutex held).
  static void noteWritten(Handle* h, std::int64_t start, std::int64_t end);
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
  std::uint64_t changesOf(Handle* h);
  int fillFrom(Handle* h, int fd, std::int64_t end);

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
