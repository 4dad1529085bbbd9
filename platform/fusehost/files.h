#pragma once
// The calls of the kernel that make, open, write, send, remove and rename
// files and folders, without FUSE: each answers through its `reply`, from
// the tree, the files' owners (file_owner.h) and the server's calls; the
// FUSE operations (operations.cpp) are thin over them. Also what the
// owners ask of the tree and the rest of the host, and the files removed
// here that are still to leave the server (kept on disk across a stop).

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/types.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/file_owner.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/name_holds.h"
#include "platform/fusehost/server_calls.h"
#include "platform/fusehost/timers.h"

namespace fusehost {

class ContentFetch;
class ListingCache;
class Staging;
class SyncLoop;

class Files {
 public:
  using Clock = Timers::Clock;
  using Reply = std::function<void(int)>;

  // cache: made at the mount. content: none where no file of the server is
  // ever opened (tests of the files alone).
  Files(InodeTable& tree, ListingCache& listings, ContentFetch* content, Staging& staging, SyncLoop& sync,
        ServerCalls& server, Timers& timers, const std::unique_ptr<ContentCache>& cache);

  // The folder of the notes of files removed here that are still to leave
  // the server (set at the mount, below the cache).
  void setRemovalFolder(std::filesystem::path folder) { removals_ = std::move(folder); }
  // At the mount: the files a host that ended left to remove leave the
  // server now (their names held meanwhile).
  void removeLeftovers(fp::ReplicatedExtension& ext);

  // ---- The kernel's calls.
  // A new file in the folder, opened for writing: its entry and open, or
  // errno.
  using Created = std::function<void(int err, std::unique_ptr<Handle> handle, const fuse_entry_param& entry)>;
  void create(fuse_ino_t parent, const std::string& name, Created reply);
  // The kernel did not take a created file: it goes.
  void abandonCreated(Handle* handle);
  // An open that needs the file's copy (for writing, or while the file has
  // one). directIo: the kernel may hold pages of another version.
  using Opened = std::function<void(int err, std::unique_ptr<Handle> handle, bool directIo)>;
  void openCopy(fuse_ino_t ino, bool writable, bool truncate, Opened reply);
  // The file's owner (made for a file of the server when it has none).
  std::shared_ptr<FileOwner> ownerOf(fuse_ino_t ino);
  // A write through an open of the copy: 0 or errno (EBADF: not opened
  // for writing).
  int write(Handle* h, const char* data, std::size_t size, off_t off);
  // The same, the bytes put at off through the copy's descriptor by put
  // (how many it put, and errno when it failed).
  int writeWith(Handle* h, off_t off, const std::function<std::pair<std::size_t, int>(int fd)>& put);
  // A flush (close of a descriptor) or fsync; writesOn: a descriptor of the
  // calling process (or one it descends from) still writes the file.
  void flush(Handle* h, bool sync, bool writesOn, Reply reply);
  // truncate(path), as an open, an ftruncate and a close would do it. The
  // old bytes that stay are waited for (interruptible: the request whose
  // interruption ends the wait).
  using Truncated = std::function<void(int err, const struct stat& attr)>;
  void truncate(fuse_ino_t ino, off_t size, std::function<bool()> writesOn, Truncated reply,
                fuse_req_t interruptible = nullptr);
  void release(Handle* h);
  void remove(fuse_ino_t parent, const std::string& name, bool wantDir, Reply reply);
  void rename(fuse_ino_t parent, const std::string& name, fuse_ino_t newparent, const std::string& newname,
              unsigned int flags, Reply reply);
  using Made = std::function<void(int err, const fuse_entry_param& entry)>;
  void mkdir(fuse_ino_t parent, const std::string& name, Made reply);
  // The host stops: no call waits for a name or a turn any more.
  void stop();

  // ---- What the owners use.
  InodeTable& tree() { return tree_; }
  NameHolds& names() { return names_; }
  Staging& staging() { return staging_; }
  ServerCalls& server() { return server_; }
  Timers& timers() { return timers_; }
  SyncLoop& sync() { return sync_; }
  // Where a file is: in the tree (else it left it), its path below the
  // mount, its folder and name, the node's item.
  struct Spot {
    bool exists = false;  // the node is there
    bool inTree = false;
    std::string path;
    fp::ItemIdentifier folder;
    std::string name;
    fp::ItemPtr item;
  };
  Spot spotOf(fuse_ino_t ino);
  // A file made here is the item its creation made: its node takes the
  // item's identity (and the name the server gave it). gone: removed here
  // meanwhile (reports of it bring nothing back).
  void madeAs(fuse_ino_t ino, const fp::ItemPtr& item, bool gone);
  // A send's item: the node takes it (unless it is behind), the kernel
  // reads the file again.
  void sentAs(fuse_ino_t ino, const fp::ItemPtr& item);
  // A temporary whose rename went to the server as its creation, answered
  // after the rename's error: it is the made file, under its name.
  void renamedLate(fuse_ino_t ino, const fp::ItemPtr& item);
  // A new file that was not made leaves the tree (told to the kernel now).
  void leaveTree(fuse_ino_t ino);
  // The mount shows the server's file again (size and bytes).
  void showServersFile(fuse_ino_t ino);
  // Small files just sent are kept for reading back at once.
  void keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent);
  // The note that a file made at key is to leave the server (size and
  // SHA-256 of the bytes sent), written before the name is let go here;
  // naming the made file (its identifier and version) once the creation
  // answered; dropped once the removal has answered.
  std::filesystem::path noteRemoval(const NameHolds::Key& key, std::int64_t size, const std::string& sha256);
  void noteMade(const std::filesystem::path& note, const fp::Item& made);
  void dropRemoval(const std::filesystem::path& note);
  // An item removed here: no report brings it back (until removedDone).
  void markGone(const fp::ItemIdentifier& id);
  void goneDone(const fp::ItemIdentifier& id, bool removed);
  ContentFetch* content() { return content_; }
  void unpin(const std::string& cacheKey);

 private:
  struct Rename;
  void renameStep(const std::shared_ptr<Rename>& r);
  void moveItem(const std::shared_ptr<Rename>& r, fuse_ino_t src, const fp::PlainItem& moved,
                const fp::ItemVersion& srcVersion, fp::ItemFields changed);
  void saveByRename(const std::shared_ptr<Rename>& r, fuse_ino_t src, const std::shared_ptr<FileOwner>& srcOwner,
                    bool srcNew, const fp::ItemVersion& srcVersion, fuse_ino_t dst);
  struct MoveRun;
  std::vector<fp::PlainItem> stepsOf(const std::shared_ptr<Rename>& r, fuse_ino_t src, const fp::PlainItem& moved,
                                     fp::ItemFields changed);
  void moveInSteps(std::vector<fp::PlainItem> states, const fp::ItemVersion& version, fp::ItemFields changed,
                   std::function<void(fp::ItemPtr, fp::OptionalError)> done);
  void moveStep(const std::shared_ptr<MoveRun>& run, const fp::ItemVersion& base, const fp::ItemPtr& last);
  void sendRenamed(const std::shared_ptr<Rename>& r, fuse_ino_t src, const std::shared_ptr<FileOwner>& owner,
                   const fp::PlainItem& moved);
  void takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name, const fp::ItemPtr& item);
  void makeCopy(fuse_ino_t ino, const std::shared_ptr<FileOwner>& owner, const fp::ItemPtr& opened, bool truncate,
                Opened reply);
  void installCopy(const std::shared_ptr<FileOwner>& owner, const fp::ItemPtr& base,
                   const std::filesystem::path& made, std::shared_ptr<Fill> fill, bool truncate, bool directIo,
                   const Opened& reply);

  InodeTable& tree_;
  ListingCache& listings_;
  ContentFetch* content_;
  Staging& staging_;
  SyncLoop& sync_;
  ServerCalls& server_;
  Timers& timers_;
  const std::unique_ptr<ContentCache>& cache_;
  NameHolds names_;
  std::filesystem::path removals_;
  std::atomic<std::uint64_t> localCounter_{0};
  std::atomic<bool> stopped_{false};
};

}  // namespace fusehost
