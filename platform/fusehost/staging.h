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
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/bounded_extension.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {

// The old bytes of an existing file coming into its copy here behind the
// opens that write it: copied in as far as a read needs them, and wholly
// before the copy is sent, except where a writer wrote or at and above
// where the file was truncated. Shared by every open of the copy; writes
// into the copy hold `mutex` while it fills.
struct Fill {
  Fill(ContentFetch& content, std::shared_ptr<ContentStream> stream, int fd)
      : content(content), fd(fd), stream(std::move(stream)) {}
  ~Fill();  // closes fd, lets go of the fetch
  Fill(const Fill&) = delete;
  Fill& operator=(const Fill&) = delete;

  ContentFetch& content;
  std::mutex mutex;
  const int fd;                                  // the copy, opened for writing the old bytes in
  std::shared_ptr<ContentStream> stream;         // until the old bytes are all in
  std::int64_t filled = 0;                       // old bytes copied below this
  std::int64_t limit = INT64_MAX;                // the smallest size truncated to
  std::map<std::int64_t, std::int64_t> written;  // start -> end, apart
};

// An open file: of the server's content (cached or on its way), or of the
// file's copy here (`staging`), which every open shares while the file has
// one: a file made here has it from its creation, an existing file from its
// first open for writing until its last open closes.
struct Handle {
  int fd = -1;
  fuse_ino_t ino = 0;
  bool writable = false;
  bool dirty = false;                     // written through this open since it last sent (mutex)
  std::string cacheKey;                   // pinned cache file (read opens)
  std::shared_ptr<ContentStream> stream;  // read opens of content on its way
  std::filesystem::path staging;          // opens of the copy here
  std::shared_ptr<Fill> fill;             // the copy's old bytes, while they come
  bool noted = false;                     // the note of unsent bytes is written (mutex)
  bool counted = false;                   // among the node's writers until released
  std::mutex mutex;
};

class Staging {
 public:
  Staging(InodeTable& tree, BoundedExtension& ext, const std::unique_ptr<ContentCache>& cache, ContentFetch& content,
          SyncLoop& sync, std::filesystem::path cacheDirectory)
      : tree(tree), ext(ext), cache(cache), content(content), sync(sync), cacheDirectory(std::move(cacheDirectory)) {}

  // The staging folder, set at the mount (empty before).
  void setFolder(std::filesystem::path folder) { stagingDir = std::move(folder); }
  const std::filesystem::path& folder() const { return stagingDir; }

  std::filesystem::path newStagingFile();
  // A copy of an existing file that holds nothing the server lacks, while
  // the server has a newer version (changed elsewhere): no later open
  // shares it (tree lock held).
  static bool outdated(const Node& n);
  // Closes a handle. The copy of an existing file goes with its last open
  // (the mount shows the server's file again where it showed the copy's
  // size); that of a file made here once the file is on the server or
  // removed.
  void dropHandle(Handle* handle);
  // Small files just sent are kept for reading back at once.
  void keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent);
  void takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name, const fp::ItemPtr& item);
  std::vector<std::function<void(int)>> sentAfterRename(fuse_ino_t ino, const fp::ItemPtr& item, fuse_ino_t parent,
                                                        const std::string& oldName);
  // Sends the handle's copy: a file made here is created, an existing one
  // gets new contents, based on the version its copy was made from or
  // last sent. Waits for the old bytes of a filling copy first; when they
  // cannot be had, the copy goes to "Nicht gesendet" and done gets the
  // error. EAGAIN: the copy changed while it was sent (it is still being
  // written), or the send failed while other opens still write it; nothing
  // is kept or undone, the handle is dirty again.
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
  // then(0) once the old bytes below end are in a filling copy (at once
  // for other copies, and for none), or then(errno). With a request, its
  // interruption ends the wait: then(EINTR).
  void whenFilled(const std::shared_ptr<Fill>& fill, std::int64_t end, std::function<void(int)> then,
                  fuse_req_t interruptible = nullptr);
  // A write of [start, end) into a filling copy (its mutex held).
  static void noteWritten(Fill& fill, std::int64_t start, std::int64_t end);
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
  static int fillFrom(Fill& fill, int fd, std::int64_t end);
  // A file made on the server whose name was removed here while its
  // creation was on its way: it leaves the server, and its node's hold of
  // the name ends then.
  struct Unwanted {
    fuse_ino_t ino;
    fp::ItemIdentifier folder;
    std::string name;
    fp::ItemPtr item;
  };
  // A new file's node becomes the item its creation made (tree lock held);
  // the file, when it is unwanted.
  std::optional<Unwanted> tookIdentity(Node* n, const fp::ItemPtr& item, std::vector<Notice>* notices);
  Unwanted unwantedOf(Node* n, const fp::ItemPtr& item);
  void removeUnwanted(const Unwanted& unwanted);
  void sentLate(fuse_ino_t ino, const std::filesystem::path& staging, bool isNew, std::uint64_t changesBefore,
                const fp::ItemPtr& item);

  InodeTable& tree;
  BoundedExtension& ext;
  const std::unique_ptr<ContentCache>& cache;
  ContentFetch& content;
  SyncLoop& sync;
  const std::filesystem::path cacheDirectory;
  std::filesystem::path stagingDir;
  std::atomic<std::uint64_t> stagingCounter{0};
};

}  // namespace fusehost
