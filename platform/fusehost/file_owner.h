#pragma once
// One file of the mount, and everything the host keeps of it besides its
// entry in the tree: its copy here (which every open shares while one
// writes), the version the copy is based on, its opens and writers, its
// sends (one at a time, each on the version the last one made), its
// creation on the server and the name that creation holds there. Its state
// changes only through the steps below, each under the owner's own lock,
// whoever takes them: a call of the kernel, an answer of the server in
// time, after the stall bound or never (the stop). Answers reach the owner
// also after the kernel has forgotten the file: the calls under way hold
// it, as do its node and its opens.
//
// Lock order: the tree's lock, then an owner's, then the name holds'. An
// owner calls nothing outside (the server, the tree, a waiting call's
// answer) while it holds its lock.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/error.h"
#include "platform/fileprovider/types.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/name_holds.h"
#include "platform/fusehost/timers.h"

namespace fusehost {

class ContentStream;
class FileOwner;
class Files;
struct Fill;

// An open file: of the server's content (cached or on its way), or of the
// file's copy here (`staging`), which every open shares while the file has
// one: a file made here has it from its creation, an existing file from its
// first open for writing until its last open closes.
struct Handle {
  int fd = -1;
  fuse_ino_t ino = 0;
  std::shared_ptr<FileOwner> file;        // of the node it was opened on
  bool writable = false;
  bool dirty = false;                     // written through this open since it last sent (mutex)
  std::string cacheKey;                   // pinned cache file (read opens)
  std::shared_ptr<ContentStream> stream;  // read opens of content on its way
  std::filesystem::path staging;          // opens of the copy here
  std::shared_ptr<Fill> fill;             // the copy's old bytes, while they come
  bool counted = false;                   // among the file's writers until released (the file's lock)
  std::mutex mutex;
};

class FileOwner : public std::enable_shared_from_this<FileOwner> {
 public:
  using Clock = Timers::Clock;
  using Done = std::function<void(int)>;

  // Who waits for a send: the close of a descriptor, an fsync (each with
  // the bound of its own start), or no one (the last release, a send left
  // for later).
  enum class Waiter { close, sync, none };

  // A file made here, with its copy and its first open (a writer): not on
  // the server until its first send creates it.
  static std::shared_ptr<FileOwner> madeHere(Files& files, fuse_ino_t ino, std::filesystem::path copy);
  // A file of the server, as its node has it.
  static std::shared_ptr<FileOwner> ofServer(Files& files, fuse_ino_t ino);

  FileOwner(const FileOwner&) = delete;
  FileOwner& operator=(const FileOwner&) = delete;

  fuse_ino_t ino() const { return ino_; }

  // ---- What the tree and the kernel are told (the tree's lock may be held.)
  // Not on the server (yet): made here, its creation not answered.
  bool isNew() const;
  // The size of the copy while it differs from the server's file.
  std::optional<off_t> localSize() const;
  // Whether the node must stay: opened, sent, copied, or holding a name.
  bool inUse() const;
  // The copy that opens share now, and its old bytes still coming; none
  // when it holds nothing the server lacks while the server has a newer
  // version than it (current): later opens read the server's.
  struct Copy {
    std::filesystem::path path;
    std::shared_ptr<Fill> fill;
  };
  std::optional<Copy> sharedCopy(const fp::Item& current) const;
  // The copy, whatever it holds (none: the file has none).
  std::optional<Copy> copy() const;
  // Made here, its creation on its way (or its answer still to come).
  bool creating() const;

  // ---- Opens and writes.
  // An open of the copy (with O_TRUNC cut to nothing); kNoCopy when a file
  // of the server has none yet (the caller makes one), a copy outdated by
  // current dropped first (its path in dropped, its fill too: for the
  // caller to let go of outside the locks).
  static constexpr int kNoCopy = -1;
  int openCopy(bool writable, bool truncate, const fp::Item& current, std::unique_ptr<Handle>& out,
               std::optional<Copy>& dropped);
  // A copy made for the file (of base's bytes) is put in place, unless an
  // open made one meanwhile: then this one opens that. taken: whether it
  // was put in place (else the caller removes it).
  int installCopy(const std::filesystem::path& made, std::shared_ptr<Fill> fill, const fp::ItemPtr& base,
                  bool writable, bool truncate, std::unique_ptr<Handle>& out, bool& taken);
  // A reader of the server's content opened, or closed.
  void readerOpened();
  // The kernel took the open: a writer until released.
  void countWriter(Handle* h);
  // Before the first write or cut through an open: the copy gets its note
  // naming the file (so a host that ends now keeps the bytes).
  void noteUnsent(Handle* h);
  // After a write into the copy or a cut of it (size: the copy's now).
  void changed(Handle* h, std::optional<off_t> size);
  // A write or cut failed: the copy is never sent.
  void writeFailed(int err);

  // ---- Closes and sends.
  // A close of a descriptor (flush) or an fsync: sends what the server
  // lacks, unless a descriptor of the same process still writes it (a
  // close then sends nothing: the last one does). 0 or errno.
  void flush(Handle* h, bool sync, bool writesOn, Clock::time_point started, Done done);
  // truncate(path): the copy was cut through h; sent unless the process
  // writes on (then its close sends).
  void truncated(Handle* h, bool writesOn, Clock::time_point started, Done done);
  // The kernel let go of an open: the last writer sends what is left,
  // then the open goes.
  void release(Handle* h);
  // Drops an open without a send (an open whose answer did not reach the
  // kernel, and every open at its end).
  void drop(Handle* h);

  // ---- What happens to its entry.
  // Removed here (unlink), or replaced by a rename over it. A file made
  // here goes with its last open; one whose creation is on its way holds
  // its name on the server till then and leaves the server once made. A
  // file of the server sends nothing any more: its opens write a file that
  // no one can reach.
  void removed();
  // Its content went to the server by a rename over another file, whose
  // identity and version it takes: the copy is based on item now.
  void tookOver(const fp::ItemPtr& item);
  // then(true) once no send, rename or removal of it is under way, with
  // its turn taken for the caller (who gives it back with endTurn), or
  // then(false) at until.
  void whenIdle(Clock::time_point until, std::function<void(bool)> then);
  void endTurn();
  // A file made here whose creation is on its way (or its answer still to
  // come): then(true) once the creation has ended, however, or then(false)
  // at until or the stop; true. Never run from within this call: false
  // when no creation is on its way (then is dropped).
  bool whenCreated(Clock::time_point until, std::function<void(bool)> then);
  // The version a change of it is based on: what its last send made, or
  // the node's when that is newer.
  fp::ItemVersion baseVersion(const fp::Item& current) const;
  // A send of a new file under the given name, not through an open: a
  // temporary renamed to an ordinary name (its turn taken by the caller).
  // done(0) once made, else errno; the file is made under that name.
  void createNow(const fp::PlainItem& tmpl, const std::filesystem::path& contents, Done done);

  // ---- The host stops: nothing more is sent; a name held is let go (the
  // note that the file is to leave the server stays for the next start).
  void stop();
  // The host goes: a copy still filling lets go of its fetch (while that
  // can be let go).
  void letGoOfFill();

  // A file of that name was made but no longer wanted: it leaves the
  // server, then the name held by holder is free. record: the note kept
  // meanwhile, which names the made file from now on and ends with the
  // removal's answer (in time or late) unless the server was not reached.
  static void removeMade(Files& files, const fp::ItemPtr& item, const NameHolds::Key& key, const void* holder,
                         const std::filesystem::path& record);

 private:
  FileOwner(Files& files, fuse_ino_t ino) : files_(files), ino_(ino) {}

  // What a send took along, for its answer.
  struct Attempt {
    Handle* handle = nullptr;  // the open that sends (none: a send left for later)
    Waiter waiter = Waiter::none;
    Clock::time_point until;  // the waiting call's bound
    Done done;
    bool isNew = false;
    fp::ItemPtr base;
    std::uint64_t changesBefore = 0;
    std::filesystem::path copy;
    std::string path;      // below the mount, for the log and "Nicht gesendet"
    NameHolds::Key key;    // where a creation makes it
    Clock::time_point started;
    std::filesystem::path kept;  // its bytes in "Nicht gesendet", kept at the bound
    // Its answer (the error at the bound) was taken; a late answer that came
    // before it waits for it (the owner's lock).
    bool answered = false;
    bool lateWaits = false;
    fp::ItemPtr lateItem;
    fp::OptionalError lateError;
  };
  void send(Attempt a);
  void sendAtRelease(Handle* h, int tries);
  // At the last close of a copy whose writes failed (or that kept changing
  // while it was sent): it goes to "Nicht gesendet", the mount shows the
  // server's file again (a new file goes).
  void keepFailedWrites(Handle* h);
  bool outdatedLocked(const fp::Item& current) const;
  int shareLocked(bool writable, bool truncate, std::unique_ptr<Handle>& out);
  // Takes the copy when nothing uses it any more (lock held): true, its
  // path in copy (removed by the caller).
  bool dropCopyLocked(std::filesystem::path& copy, std::shared_ptr<Fill>& fill);
  void answered(const std::shared_ptr<Attempt>& a, fp::ItemPtr item, fp::OptionalError error);
  void answeredNow(const std::shared_ptr<Attempt>& a, fp::ItemPtr item, fp::OptionalError error);
  void answeredLate(const std::shared_ptr<Attempt>& a, const fp::ItemPtr& item, const fp::OptionalError& error);
  // The turn is free again: what waited for it runs (lock held; run after).
  std::vector<std::function<void()>> freeTurnLocked();
  std::vector<std::function<void()>> takeWaitingLocked();
  // A wait for the turn, answered once it is taken or at the stop.
  void queueForTurnLocked(std::uint64_t id, const std::shared_ptr<std::function<void(bool)>>& call);
  // Takes a wait out; whether it was still waiting.
  bool unqueue(std::uint64_t id);
  // The creation under way ended: the name it held is let go, and what
  // waited for its end runs (lock held; run after).
  std::function<void()> endCreationLocked();
  std::function<void()> creationEndedLocked();
  // The SHA-256 of the bytes the creation on its way sends, taken from its
  // copy while that holds them (empty once it no longer does, or with no
  // creation on its way).
  std::string creationSha();
  // The creation made the file, which was removed here meanwhile: it ends,
  // and what removes the file from the server (lock held; run after).
  std::function<void()> madeButRemovedLocked(const fp::ItemPtr& item);
  // A creation's answer (lock held): made (item), refused or failed (none),
  // or still to come after the bound (stall). What it leaves to do, run
  // after: the made file's removal when it was removed here meanwhile, or
  // the release of the name it held.
  std::function<void()> creationAnsweredLocked(const fp::ItemPtr& item, bool stall);
  // A send waiting for the turn or for its name: until its caller's bound.
  void sendWhenIdle(Attempt a);
  void sendWhenNameFree(Attempt a);
  // The answer of a close whose send cannot go before its bound: the bytes
  // stay here, sent once they can be (a later close may send them first).
  void leaveForLater(Attempt a);
  void finish(Attempt& a, int err);
  std::filesystem::path copyOf(const Handle* h) const;

  Files& files_;
  const fuse_ino_t ino_;
  mutable std::mutex mutex_;

  // Not on the server until its creation answers.
  bool isNew_ = false;
  // The item whose version the copy was made from or last sent as: what a
  // send of it replaces on the server.
  fp::ItemPtr base_;
  // The copy, shared by every open of it, and its old bytes still coming.
  std::filesystem::path copy_;
  std::shared_ptr<Fill> fill_;
  std::optional<off_t> localSize_;
  std::filesystem::path noted_;  // the copy whose note is written
  int opens_ = 0;    // of the copy
  int readers_ = 0;  // of the server's content
  int writers_ = 0;  // opens for writing the kernel holds
  // Bytes a close left to the last writer to send; changes made to the
  // copy (a send they overlap is not the file's content); the first write
  // into it that failed (it is never sent then).
  bool unsent_ = false;
  std::uint64_t changes_ = 0;
  std::uint64_t sentChanges_ = 0;
  int writeError_ = 0;
  // A send, a rename over it or its removal is under way; what waits for
  // that.
  bool busy_ = false;
  std::map<std::uint64_t, std::function<void()>> waiting_;  // by number, so that a wait past its bound leaves
  std::uint64_t nextWait_ = 0;
  // Its creation: under way (or its answer still to come after the bound),
  // where it makes the file, and the name held there once the entry has
  // left it.
  enum class Creation { none, underWay, late } creation_ = Creation::none;
  NameHolds::Key creationKey_;
  std::int64_t creationSize_ = 0;
  std::filesystem::path creationContents_;  // the bytes it sends
  std::uint64_t creationChanges_ = 0;       // the copy's changes when it was sent
  std::string creationSha_;                 // their SHA-256, once taken
  std::map<std::uint64_t, std::function<void(bool)>> creationWaiting_;  // for its end, by number
  bool holds_ = false;
  std::filesystem::path record_;  // the note that the file is to leave the server
  // Removed or replaced here: nothing of it is sent any more.
  bool gone_ = false;
  // Its creation failed (refused, or no answer in time) while opens still
  // write it: the bytes of their closes are kept under this path.
  std::string failedPath_;
  bool stopped_ = false;
};

}  // namespace fusehost
