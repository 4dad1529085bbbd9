#include "platform/fusehost/file_owner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/files.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/names.h"
#include "platform/fusehost/staging.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {
namespace {

// What the owner's steps leave to be done once its lock is let go.
struct After {
  std::vector<std::function<void()>> steps;
  void operator+=(std::function<void()> f) {
    if (f) steps.push_back(std::move(f));
  }
  void operator+=(std::vector<std::function<void()>> more) {
    for (auto& f : more) steps.push_back(std::move(f));
  }
  void run() {
    auto now = std::move(steps);
    steps.clear();
    for (auto& f : now) f();
  }
};

std::int64_t sizeOfFile(const std::filesystem::path& p) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(p, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

std::shared_ptr<FileOwner> FileOwner::madeHere(Files& files, fuse_ino_t ino, std::filesystem::path copy) {
  auto owner = std::shared_ptr<FileOwner>(new FileOwner(files, ino));
  owner->isNew_ = true;
  owner->copy_ = std::move(copy);
  owner->opens_ = 1;
  owner->writers_ = 1;
  owner->localSize_ = 0;
  return owner;
}

std::shared_ptr<FileOwner> FileOwner::ofServer(Files& files, fuse_ino_t ino) {
  return std::shared_ptr<FileOwner>(new FileOwner(files, ino));
}

bool FileOwner::isNew() const {
  std::lock_guard lock(mutex_);
  return isNew_;
}

std::optional<off_t> FileOwner::localSize() const {
  std::lock_guard lock(mutex_);
  return localSize_;
}

bool FileOwner::inUse() const {
  std::lock_guard lock(mutex_);
  return opens_ > 0 || readers_ > 0 || writers_ > 0 || busy_ || !waiting_.empty() || !copy_.empty() || fill_ ||
         creation_ != Creation::none;
}

bool FileOwner::outdatedLocked(const fp::Item& current) const {
  return !isNew_ && !copy_.empty() && writers_ == 0 && !busy_ && !unsent_ && changes_ == sentChanges_ && base_ &&
         base_->itemVersion().contentVersion != current.itemVersion().contentVersion &&
         !fp::olderVersion(current, *base_);
}

std::optional<FileOwner::Copy> FileOwner::sharedCopy(const fp::Item& current) const {
  std::lock_guard lock(mutex_);
  if (copy_.empty() || outdatedLocked(current)) return std::nullopt;
  return Copy{copy_, fill_};
}

std::optional<FileOwner::Copy> FileOwner::copy() const {
  std::lock_guard lock(mutex_);
  if (copy_.empty()) return std::nullopt;
  return Copy{copy_, fill_};
}

bool FileOwner::creating() const {
  std::lock_guard lock(mutex_);
  return isNew_ && creation_ != Creation::none;
}

int FileOwner::shareLocked(bool writable, bool truncate, std::unique_ptr<Handle>& out) {
  auto handle = std::make_unique<Handle>();
  handle->ino = ino_;
  handle->file = shared_from_this();
  handle->writable = writable;
  handle->staging = copy_;
  handle->fill = fill_;
  handle->fd = ::open(copy_.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (handle->fd < 0) return errno;
  if (truncate) {
    if (const int err = Staging::cut(handle->fd, handle->fill, 0)) {
      ::close(handle->fd);
      return err;
    }
    localSize_ = 0;
    ++changes_;
    handle->dirty = true;
  }
  ++opens_;
  out = std::move(handle);
  return 0;
}

int FileOwner::openCopy(bool writable, bool truncate, const fp::Item& current, std::unique_ptr<Handle>& out,
                        std::optional<Copy>& dropped) {
  std::lock_guard lock(mutex_);
  if (outdatedLocked(current)) {
    dropped = Copy{std::exchange(copy_, {}), std::exchange(fill_, nullptr)};
  }
  if (copy_.empty()) return isNew_ ? ENOENT : kNoCopy;
  return shareLocked(writable, truncate, out);
}

int FileOwner::installCopy(const std::filesystem::path& made, std::shared_ptr<Fill> fill, const fp::ItemPtr& base,
                           bool writable, bool truncate, std::unique_ptr<Handle>& out, bool& taken) {
  std::lock_guard lock(mutex_);
  taken = false;
  // (One replaced or removed meanwhile is opened all the same, as a file
  // is that goes after its look-up: what is written to it goes nowhere.)
  if (copy_.empty() && !isNew_) {
    copy_ = made;
    fill_ = std::move(fill);
    base_ = base;
    sentChanges_ = changes_;
    localSize_.reset();
    taken = true;
  }
  const int err = copy_.empty() ? ENOENT : shareLocked(writable, truncate, out);
  if (err && taken && opens_ == 0) {
    copy_.clear();
    fill_.reset();
    taken = false;
  }
  return err;
}

void FileOwner::readerOpened() {
  std::lock_guard lock(mutex_);
  ++readers_;
}

void FileOwner::countWriter(Handle* h) {
  std::lock_guard lock(mutex_);
  ++writers_;
  h->counted = true;
}

std::string FileOwner::creationSha() {
  std::filesystem::path contents;
  {
    std::lock_guard lock(mutex_);
    if (creation_ == Creation::none) return {};
    if (!creationSha_.empty() || changes_ != creationChanges_) return creationSha_;
    contents = creationContents_;
  }
  const auto sha = Staging::sha256Of(contents);
  std::lock_guard lock(mutex_);
  if (creation_ != Creation::none && changes_ == creationChanges_ && creationSha_.empty()) creationSha_ = sha;
  return creationSha_;
}

void FileOwner::noteUnsent(Handle* h) {
  // The bytes a creation on its way sends are about to change: their
  // SHA-256 names the made file for a removal that comes later.
  creationSha();
  {
    std::lock_guard lock(mutex_);
    if (noted_ == h->staging) return;
  }
  const auto spot = files_.spotOf(ino_);
  {
    std::lock_guard lock(mutex_);
    if (!spot.exists || (isNew_ && isTemporaryName(spot.name))) return;
    noted_ = h->staging;
  }
  Staging::writeNote(h->staging, spot.path);
}

void FileOwner::changed(Handle* h, std::optional<off_t> size) {
  {
    std::lock_guard hl(h->mutex);
    h->dirty = true;
  }
  std::lock_guard lock(mutex_);
  ++changes_;
  if (size) localSize_ = *size;
}

void FileOwner::writeFailed(int err) {
  std::lock_guard lock(mutex_);
  if (writeError_ == 0) writeError_ = err;
}

std::filesystem::path FileOwner::copyOf(const Handle* h) const { return h ? h->staging : copy_; }

// ---- Closes and sends.

void FileOwner::flush(Handle* h, bool sync, bool writesOn, Clock::time_point started, Done done) {
  if (!h->writable) return done(0);
  bool dirty;
  {
    std::lock_guard hl(h->mutex);
    dirty = h->dirty;
  }
  {
    std::lock_guard lock(mutex_);
    if (writeError_) {
      const int err = writeError_;
      return done(err);
    }
    // Bytes of any open that the server lacks, also of one whose release
    // has not come yet.
    dirty = dirty || unsent_ || changes_ != sentChanges_;
    if (!dirty) return done(0);
    // Another writable descriptor of the file in the closing process, or in
    // one it descends from: every open shares the bytes, the last sends.
    if (!sync && writesOn) return done(0);
    unsent_ = false;
  }
  {
    std::lock_guard hl(h->mutex);
    h->dirty = false;
  }
  // Written to meanwhile: the file is still being written, and the close
  // that ends that sends it; an fsync did not get its bytes out.
  Attempt a;
  a.handle = h;
  a.waiter = sync ? Waiter::sync : Waiter::close;
  a.until = started + kStallBound;
  a.done = [done, sync](int err) { done(err == EAGAIN ? (sync ? EIO : 0) : err); };
  send(std::move(a));
}

void FileOwner::truncated(Handle* h, bool writesOn, Clock::time_point started, Done done) {
  {
    std::lock_guard hl(h->mutex);
    h->dirty = writesOn;
  }
  if (writesOn) return done(0);
  {
    std::lock_guard lock(mutex_);
    unsent_ = false;
  }
  Attempt a;
  a.handle = h;
  a.waiter = Waiter::close;
  a.until = started + kStallBound;
  // Changed meanwhile by an open that sends it.
  a.done = [done](int err) { done(err == EAGAIN ? 0 : err); };
  send(std::move(a));
}

// Changed while it was sent at the release (through a mapping): once more
// with the bytes as they are now, then kept.
void FileOwner::sendAtRelease(Handle* h, int tries) {
  Attempt a;
  a.handle = h;
  a.waiter = Waiter::none;
  a.until = Clock::time_point::max();
  a.done = [self = shared_from_this(), h, tries](int err) {
    if (err == EAGAIN && tries < 2) return self->sendAtRelease(h, tries + 1);
    if (err == EAGAIN) self->keepFailedWrites(h);
    self->drop(h);
  };
  send(std::move(a));
}

// The release sends what its last flush left (bytes written since, by a
// mapping say), unless other opens still write the shared bytes: the last
// of them sends.
void FileOwner::release(Handle* h) {
  bool dirty;
  {
    std::lock_guard hl(h->mutex);
    dirty = h->dirty;
    h->dirty = false;
  }
  bool last = true, failed = false;
  {
    std::lock_guard lock(mutex_);
    if (h->counted) {
      --writers_;
      h->counted = false;
    }
    if (h->writable) {
      if (writers_ > 0) {
        unsent_ = unsent_ || dirty;
        dirty = false;
        last = false;
      } else {
        dirty = dirty || unsent_ || changes_ != sentChanges_;
        unsent_ = false;
      }
    }
    failed = h->writable && last && writeError_ != 0;
  }
  if (failed) {
    keepFailedWrites(h);
    return drop(h);
  }
  if (!dirty) return drop(h);
  sendAtRelease(h, 0);
}

void FileOwner::drop(Handle* h) {
  if (h->fd >= 0) ::close(h->fd);
  if (h->stream && files_.content()) files_.content()->releaseStream(h->stream);
  if (!h->cacheKey.empty()) files_.unpin(h->cacheKey);
  std::shared_ptr<Fill> fill = std::move(h->fill);  // let go of outside the locks
  const bool ofCopy = !h->staging.empty();
  std::filesystem::path copy;
  bool showServers = false;
  {
    std::lock_guard lock(mutex_);
    if (ofCopy) {
      // Not released (its open was never answered).
      if (h->counted) --writers_;
      --opens_;
    } else {
      --readers_;
    }
    // The copy goes with the last open of the file (one it was taken from
    // has gone already); a file made here keeps it while it is in the tree
    // and not sent.
    if ((!ofCopy || copy_ == h->staging) && dropCopyLocked(copy, fill)) {
      // The copy held bytes the server did not take: the server's file is
      // shown again.
      if (!isNew_ && localSize_) {
        localSize_.reset();
        showServers = true;
      }
    }
  }
  if (!copy.empty()) Staging::removeStaging(copy);
  delete h;
  fill.reset();
  if (showServers) files_.showServersFile(ino_);
}

bool FileOwner::dropCopyLocked(std::filesystem::path& copy, std::shared_ptr<Fill>& fill) {
  if (opens_ > 0 || readers_ > 0 || copy_.empty() || busy_) return false;
  // A file made here lives in its copy until it is on the server, removed,
  // or its creation failed.
  if (isNew_ && !gone_ && failedPath_.empty()) return false;
  copy.swap(copy_);
  copy_.clear();
  if (fill_) fill = std::move(fill_);
  return true;
}

void FileOwner::keepFailedWrites(Handle* h) {
  // Moved rather than copied: the disk may be full.
  const auto spot = files_.spotOf(ino_);
  std::shared_ptr<Fill> fill;
  bool leave = false, showServers = false;
  {
    std::lock_guard lock(mutex_);
    if (isNew_) {
      // Never on the server: its name goes with the bytes.
      leave = spot.inTree;
    } else {
      localSize_.reset();
      showServers = true;
    }
    writeError_ = 0;
    // The copy leaves the file: a later open starts afresh.
    if (copy_ == h->staging) {
      copy_.clear();
      fill.swap(fill_);
    }
    noted_.clear();
  }
  fill.reset();
  files_.staging().keepUnsentCopy(h->staging, spot.exists ? spot.path : std::string("datei"));
  {
    std::lock_guard hl(h->mutex);
    h->dirty = false;
  }
  if (leave) files_.leaveTree(ino_);
  if (showServers) files_.showServersFile(ino_);
}

void FileOwner::finish(Attempt& a, int err) {
  auto done = std::move(a.done);
  if (done) done(err);
}

// A file made here and removed meanwhile is dropped, as a local file
// system frees an unlinked file; a temporary stays here.
void FileOwner::send(Attempt a) {
  std::shared_ptr<Fill> fill;
  {
    std::lock_guard lock(mutex_);
    fill = a.handle ? a.handle->fill : fill_;
  }
  bool filling = false;
  if (fill) {
    std::lock_guard fl(fill->mutex);
    filling = fill->stream && fill->filled < fill->limit;
  }
  if (filling) {
    return files_.staging().whenFilled(fill, INT64_MAX, [self = shared_from_this(), a](int err) mutable {
      if (!err) return self->send(std::move(a));
      // The writers' bytes stay, beside old ones that did not all come.
      const auto spot = self->files_.spotOf(self->ino_);
      const std::string path = spot.exists ? spot.path : "datei";
      log("alter Inhalt nicht vollständig geholt: " + path);
      self->files_.staging().keepUnsent(self->copyOf(a.handle), path);
      {
        std::lock_guard lock(self->mutex_);
        self->noted_.clear();
      }
      self->finish(a, err);
    });
  }
  const auto spot = files_.spotOf(ino_);
  enum { go, stopping, keptFailed, keepHere, nothing, missing, queue, waitForName } what = go;
  fp::PlainItem tmpl;
  std::string failedPath;
  {
    std::lock_guard lock(mutex_);
    const NameHolds::Key key{spot.folder.rawValue(), spot.name};
    if (stopped_) {
      what = stopping;
    } else if (isNew_ && !failedPath_.empty() && !spot.inTree) {
      what = keptFailed;
      failedPath = failedPath_;
    } else if (isNew_ && (gone_ || !spot.inTree || isTemporaryName(spot.name))) {
      what = keepHere;
    } else if (gone_) {
      // Removed or replaced here: its opens wrote a file no one reaches.
      what = nothing;
    } else if (busy_) {
      what = queue;
    } else if (!isNew_ && changes_ == sentChanges_ && !unsent_) {
      // The server has every byte of the copy (sent by another open).
      what = nothing;
    } else if (!isNew_ && !spot.item && !base_) {
      what = missing;
    } else if (isNew_ && files_.names().held(key)) {
      // A file removed here still holds the name on the server: made once
      // it has left, or the server would number this one.
      what = waitForName;
      a.key = key;
    } else {
      busy_ = true;
      a.isNew = isNew_;
      a.path = spot.path;
      a.changesBefore = changes_;
      a.copy = copyOf(a.handle);
      a.started = files_.timers().now();
      if (isNew_) {
        creationSize_ = sizeOfFile(a.copy);
        creationContents_ = a.copy;
        creationChanges_ = changes_;
        creationSha_.clear();
        tmpl.name = spot.name;
        tmpl.parent = spot.folder;
        tmpl.type = fp::ContentType::fromMime(mimeFor(spot.name));
        creation_ = Creation::underWay;
        creationKey_ = key;
      } else {
        // Whichever open sends, the copy replaces the version it was made
        // from or last sent as.
        a.base = base_;
        tmpl = fp::PlainItem::copyOf(spot.item ? *spot.item : *base_);
      }
    }
  }
  switch (what) {
    case keptFailed:
      // Written on after its creation failed: kept, like the bytes before.
      files_.staging().keepUnsent(copyOf(a.handle), failedPath);
      {
        std::lock_guard lock(mutex_);
        noted_.clear();
      }
      return finish(a, EIO);
    case keepHere:
      Staging::forgetUnsent(copyOf(a.handle));
      return finish(a, 0);
    case nothing: {
      bool written = false;
      if (a.handle) {
        std::lock_guard hl(a.handle->mutex);
        written = a.handle->dirty;
      }
      if (written) return finish(a, 0);  // written again meanwhile: noted, sent later
      {
        std::lock_guard lock(mutex_);
        if (gone_ || noted_ == copyOf(a.handle)) noted_.clear();
      }
      Staging::forgetUnsent(copyOf(a.handle));
      return finish(a, 0);
    }
    case missing: return finish(a, ENOENT);
    case stopping: return finish(a, EIO);  // the bytes stay for the next start
    case queue: return sendWhenIdle(std::move(a));
    case waitForName: return sendWhenNameFree(std::move(a));
    case go: break;
  }
  auto attempt = std::make_shared<Attempt>(std::move(a));
  auto answer = [self = shared_from_this(), attempt](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) {
    self->answered(attempt, std::move(item), std::move(e));
  };
  auto late = [self = shared_from_this(), attempt](const fp::ItemPtr& item, const fp::OptionalError& e) {
    self->answeredLate(attempt, item, e);
  };
  if (attempt->isNew) {
    files_.server().createItem(tmpl,
                               fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}),
                               attempt->copy, 0, answer, late);
  } else {
    files_.server().modifyItem(tmpl, attempt->base ? attempt->base->itemVersion() : tmpl.version,
                               fp::Field::contents, attempt->copy, 0, answer, late);
  }
}

void FileOwner::sendWhenIdle(Attempt a) {
  std::unique_lock lock(mutex_);
  if (!busy_) {
    lock.unlock();
    return send(std::move(a));
  }
  auto attempt = std::make_shared<Attempt>(std::move(a));
  const auto id = ++nextWait_;
  // Once the turn is free the send looks again (another may take it first).
  waiting_.emplace(id, [self = shared_from_this(), attempt] { self->send(std::move(*attempt)); });
  lock.unlock();
  if (attempt->waiter == Waiter::none) return;
  files_.timers().at(attempt->until, [self = shared_from_this(), id, attempt] {
    if (self->unqueue(id)) self->leaveForLater(std::move(*attempt));
  });
}

bool FileOwner::unqueue(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  return waiting_.erase(id) > 0;
}

void FileOwner::sendWhenNameFree(Attempt a) {
  const auto key = a.key;
  const auto until = a.waiter == Waiter::none ? Clock::time_point::max() : a.until;
  auto attempt = std::make_shared<Attempt>(std::move(a));
  files_.names().whenFree(key, until, [self = shared_from_this(), attempt](bool free) {
    if (free) return self->send(std::move(*attempt));
    self->leaveForLater(std::move(*attempt));
  });
}

void FileOwner::leaveForLater(Attempt a) {
  bool stopping;
  {
    std::lock_guard lock(mutex_);
    stopping = stopped_;
    // The last release sends them (or they stay for the next start).
    unsent_ = true;
  }
  if (a.handle) {
    std::lock_guard hl(a.handle->mutex);
    a.handle->dirty = true;
  }
  log(std::string("noch nicht gesendet, der Name oder die Datei ist belegt") + (stopping ? " (Ende)" : ""));
  // A close leaves its bytes to the last release; an fsync did not get them
  // out, nor does anything at the stop (they stay for the next start).
  finish(a, a.waiter == Waiter::close && !stopping ? 0 : EIO);
}

std::function<void()> FileOwner::madeButRemovedLocked(const fp::ItemPtr& item) {
  creation_ = Creation::none;
  const bool held = std::exchange(holds_, false);
  return [self = shared_from_this(), item, key = creationKey_, held, record = std::exchange(record_, {}),
          ended = creationEndedLocked()] {
    removeMade(self->files_, item, key, held ? self.get() : nullptr, record);
    if (ended) ended();
  };
}

std::function<void()> FileOwner::creationAnsweredLocked(const fp::ItemPtr& item, bool stall) {
  if (stall) {
    creation_ = Creation::late;
    return {};
  }
  if (!item) return endCreationLocked();
  isNew_ = false;
  // Removed here while it was made: it leaves the server too, and its name
  // is free then.
  if (gone_) return madeButRemovedLocked(item);
  return endCreationLocked();
}

std::vector<std::function<void()>> FileOwner::freeTurnLocked() {
  busy_ = false;
  auto after = takeWaitingLocked();
  // No one left to use the copy (its last open went while the turn was
  // taken, or the send made the file, removed it or was refused): it goes
  // now.
  std::filesystem::path dropped;
  std::shared_ptr<Fill> fill;
  if (dropCopyLocked(dropped, fill)) {
    const bool showServers = !isNew_ && localSize_.has_value();
    localSize_.reset();
    after.push_back([self = shared_from_this(), dropped, fill, showServers]() mutable {
      Staging::removeStaging(dropped);
      fill.reset();
      if (showServers) self->files_.showServersFile(self->ino_);
    });
  }
  return after;
}

std::vector<std::function<void()>> FileOwner::takeWaitingLocked() {
  std::vector<std::function<void()>> waiting;
  for (auto& [id, f] : waiting_) waiting.push_back(std::move(f));
  waiting_.clear();
  return waiting;
}

std::function<void()> FileOwner::endCreationLocked() {
  creation_ = Creation::none;
  auto ended = creationEndedLocked();
  if (!holds_) return ended;
  holds_ = false;
  auto record = std::exchange(record_, {});
  return [self = shared_from_this(), key = creationKey_, record, ended] {
    self->files_.dropRemoval(record);
    self->files_.names().release(key, self.get());
    if (ended) ended();
  };
}

std::function<void()> FileOwner::creationEndedLocked() {
  if (creationWaiting_.empty()) return {};
  auto waiting = std::make_shared<std::vector<std::function<void(bool)>>>();
  for (auto& [id, f] : creationWaiting_) waiting->push_back(std::move(f));
  creationWaiting_.clear();
  return [waiting] {
    for (auto& f : *waiting) f(true);
  };
}

bool FileOwner::whenCreated(Clock::time_point until, std::function<void(bool)> then) {
  std::uint64_t id;
  {
    std::lock_guard lock(mutex_);
    if (!isNew_ || creation_ == Creation::none || stopped_) return false;
    id = ++nextWait_;
    creationWaiting_.emplace(id, std::move(then));
  }
  files_.timers().at(until, [self = shared_from_this(), id] {
    std::function<void(bool)> f;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->creationWaiting_.find(id);
      if (it == self->creationWaiting_.end()) return;
      f = std::move(it->second);
      self->creationWaiting_.erase(it);
    }
    f(false);
  });
  return true;
}

// A late answer may reach the owner before the error at the bound does, or
// while it is taken (they come on different threads): it is taken after
// that error.
void FileOwner::answered(const std::shared_ptr<Attempt>& attempt, fp::ItemPtr item, fp::OptionalError error) {
  answeredNow(attempt, std::move(item), std::move(error));
  fp::ItemPtr lateItem;
  fp::OptionalError lateError;
  {
    std::lock_guard lock(mutex_);
    attempt->answered = true;
    if (!std::exchange(attempt->lateWaits, false)) return;
    lateItem = std::move(attempt->lateItem);
    lateError = std::move(attempt->lateError);
  }
  answeredLate(attempt, lateItem, lateError);
}

void FileOwner::answeredNow(const std::shared_ptr<Attempt>& attempt, fp::ItemPtr item, fp::OptionalError error) {
  Attempt& a = *attempt;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(files_.timers().now() - a.started);
  log(std::string("Inhalt gesendet") + (error ? " nicht (" + error->describe() + ")" : "") + " in " +
      std::to_string(took.count()) + " ms");
  const bool stall = error && isStallError(*error);
  // Never sent: no change, and nothing to wait for.
  const bool notSent = error && isNotSentError(*error);
  After after;
  if (error && error->is(fp::ErrorCode::cannotSynchronize) && !a.isNew) {
    // Refused as based on an older version, while the late answer of an
    // earlier send of this copy moved its base on: sent again on that.
    bool again = false;
    {
      std::lock_guard lock(mutex_);
      if (copy_ == a.copy && base_ != a.base && !gone_) {
        again = true;
        after += freeTurnLocked();
      }
    }
    if (again) {
      log("auf der inzwischen angenommenen Fassung noch einmal gesendet: " + a.path);
      Attempt next;
      next.handle = a.handle;
      next.waiter = a.waiter;
      next.until = a.until;
      next.done = std::move(a.done);
      send(std::move(next));
      after.run();
      return;
    }
  }
  if (error || !item) {
    const int err = error ? errnoFor(*error) : EIO;
    bool changed, othersWrite, gone, keep = false, leave = false, showServers = false, again = false;
    {
      std::lock_guard lock(mutex_);
      changed = changes_ != a.changesBefore;
      othersWrite = writers_ - (a.handle && a.handle->counted ? 1 : 0) > 0;
      gone = gone_;
      // Refused, or failed: not made, and the name its entry let go of is
      // free. Or its answer may still come: the creation goes on, holding
      // the turn (no second creation goes out meanwhile), and the file stays
      // where it is until that answer says whether the server made it.
      if (a.isNew) after += creationAnsweredLocked(nullptr, stall);
      const bool holdTurn = a.isNew && stall;
      if (gone) {
        // Removed meanwhile: its bytes are of no file any more.
      } else if (othersWrite || changed) {
        // Written to while it was sent: not the file's content. Nothing is
        // lost or undone; a later send takes the bytes as they are then.
        unsent_ = true;
      } else if (a.isNew && notSent) {
        // A new file never sent stays as it is, its bytes in its copy: the
        // next close sends it (or the last release).
        again = true;
        unsent_ = true;
      } else {
        keep = true;
        sentChanges_ = a.changesBefore;  // kept: the next send is of later changes
        noted_.clear();                  // a later change is noted again
        if (a.isNew && !stall) {
          // The file was not made: no name of it stays behind. An open that
          // writes on keeps its bytes at its close.
          failedPath_ = a.path;
          leave = true;
        } else if (!a.isNew && opens_ <= 1) {
          // The mount shows the server's file again, size and bytes
          // (while other opens read the copy, once they are closed).
          localSize_.reset();
          showServers = true;
        }
      }
      if (!holdTurn) after += freeTurnLocked();
    }
    if (gone) {
      log("entfernt, nicht aufbewahrt: " + a.path);
      Staging::forgetUnsent(a.copy);
      finish(a, 0);
    } else if (othersWrite || changed) {
      log((othersWrite ? "nicht gesendet, noch zum Schreiben offen: " : "während des Sendens geändert, später gesendet: ") +
          a.path);
      if (a.handle) {
        std::lock_guard hl(a.handle->mutex);
        a.handle->dirty = true;
      }
      finish(a, EAGAIN);
    } else if (again) {
      log("nicht gesendet, der Server schweigt; beim nächsten Schließen gesendet: " + a.path);
      finish(a, err);
    } else if (keep) {
      const auto kept = files_.staging().keepUnsent(a.copy, a.path);
      if (stall) {
        // A late answer may still show the server took these bytes.
        std::lock_guard lock(mutex_);
        attempt->kept = kept;
      }
      finish(a, err);
      // Told to the kernel at once (after the answer: a waiting fsync holds
      // the file), so the next look at it sees what is there.
      if (leave) files_.leaveTree(ino_);
      if (showServers) files_.showServersFile(ino_);
    }
    after.run();
    return;
  }
  bool gone, changed, sent;
  {
    std::lock_guard lock(mutex_);
    gone = gone_;
    changed = changes_ != a.changesBefore;
    if (a.isNew) after += creationAnsweredLocked(item, false);
    // Written on meanwhile: the copy's size is still the file's.
    if (!changed) localSize_.reset();
    sentChanges_ = a.changesBefore;
    base_ = item;
    after += freeTurnLocked();
  }
  if (a.isNew) files_.madeAs(ino_, item, gone);
  if (!gone) files_.sentAs(ino_, item);
  // Small files are kept for reading back at once; copying large ones
  // would hold up the close that waits for this answer.
  if (!changed && !gone) files_.keepForReading(item, a.copy);
  {
    bool dirty = false;
    if (a.handle) {
      std::lock_guard hl(a.handle->mutex);
      dirty = a.handle->dirty;
    }
    std::lock_guard lock(mutex_);
    sent = !dirty && !unsent_;
    if (sent && noted_ == a.copy) noted_.clear();
  }
  if (sent && !changed) Staging::forgetUnsent(a.copy);
  finish(a, 0);
  after.run();
}

// The answer of a send that came after the bound: the copy, if it is still
// the one sent and no other send runs, is based on what the server took; a
// creation ends, and a file removed here meanwhile leaves the server.
void FileOwner::answeredLate(const std::shared_ptr<Attempt>& attempt, const fp::ItemPtr& item,
                             const fp::OptionalError& error) {
  const Attempt& a = *attempt;
  After after;
  std::filesystem::path keptUnsent;
  {
    std::lock_guard lock(mutex_);
    if (!attempt->answered) {
      attempt->lateWaits = true;
      attempt->lateItem = item;
      attempt->lateError = error;
      return;
    }
    keptUnsent = std::exchange(attempt->kept, {});
  }
  // The bytes kept at the bound are on the server after all.
  if (item) Staging::dropUnsentIfOn(keptUnsent, *item);
  if (a.isNew) {
    bool kept = false, leave = false;
    {
      std::lock_guard lock(mutex_);
      if (creation_ != Creation::late) return;  // ended otherwise (the stop)
      if (item) {
        base_ = item;
        sentChanges_ = std::max(sentChanges_, a.changesBefore);
        if (changes_ == a.changesBefore) localSize_.reset();
      }
      kept = item && !gone_;
      after += creationAnsweredLocked(item, false);
      if (!item && !gone_) {
        // Not made: what was sent is not on the server. With nothing
        // written since and no one writing, the file goes (its bytes were
        // kept at the bound); else the next send creates it.
        if (writers_ == 0 && !unsent_ && changes_ == a.changesBefore) {
          failedPath_ = a.path;
          leave = true;
        } else {
          unsent_ = true;
          sentChanges_ = 0;
        }
      }
      after += freeTurnLocked();
    }
    log(std::string("späte Antwort auf das Anlegen: ") + (item ? "angelegt" : "nicht angelegt") + ": " + a.path);
    // Not removed here: the file is the one the server made.
    if (kept) files_.madeAs(ino_, item, false);
    if (leave) files_.leaveTree(ino_);
    after.run();
    return;
  }
  (void)error;
  if (!item) return;
  bool took = false;
  {
    std::lock_guard lock(mutex_);
    // (A send under way meanwhile was based on the older version: it tries
    // again on this one when the server refuses it.)
    if (isNew_ || copy_ != a.copy || gone_) return;
    base_ = item;
    sentChanges_ = std::max(sentChanges_, a.changesBefore);
    if (changes_ == a.changesBefore) {
      unsent_ = false;
      localSize_.reset();
    }
    took = true;
  }
  if (took) files_.sentAs(ino_, item);
}

void FileOwner::removeMade(Files& files, const fp::ItemPtr& item, const NameHolds::Key& key, const void* holder,
                           const std::filesystem::path& record) {
  const auto id = item->itemIdentifier();
  log("während des Anlegens entfernt, wird auf dem Server entfernt: " + id.rawValue());
  // The note names the made file from now on: a next start removes that
  // one only.
  files.noteMade(record, *item);
  // No report of it brings it back meanwhile.
  files.markGone(id);
  files.server().deleteItem(
      id, item->itemVersion(), 0,
      [&files, key, holder, record, id](fp::OptionalError error) {
        if (error) log("nicht entfernt (" + error->describe() + "): " + id.rawValue());
        files.goneDone(id, !error);
        // Tried again at the next start when it may not have reached the
        // server (unless its late answer comes first).
        if (!error || !error->is(fp::ErrorCode::serverUnreachable)) files.dropRemoval(record);
        if (holder) files.names().release(key, holder);
        // A file that stayed shows up with the next look.
        if (error) files.sync().signal();
      },
      [&files, record, id](const fp::OptionalError& error) {
        log(std::string("späte Antwort auf das Entfernen") + (error ? " (" + error->describe() + ")" : "") + ": " +
            id.rawValue());
        if (!error || !error->is(fp::ErrorCode::serverUnreachable)) files.dropRemoval(record);
        files.sync().signal();
      });
}

// ---- The entry.

void FileOwner::removed() {
  std::filesystem::path dropped;
  std::shared_ptr<Fill> fill;
  NameHolds::Key key;
  std::int64_t size = 0;
  const auto sha = creationSha();
  bool hold = false;
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    // Its creation is on its way (or its answer still to come): the server
    // makes it under that name, and it leaves the server once made.
    if (isNew_ && creation_ != Creation::none && !holds_ && !stopped_) {
      holds_ = true;
      hold = true;
      key = creationKey_;
      size = creationSize_;
      files_.names().hold(key, this);
    }
    dropCopyLocked(dropped, fill);
  }
  if (!dropped.empty()) Staging::removeStaging(dropped);
  fill.reset();
  if (!hold) return;
  // Kept on disk till then: a host that ends first removes it at its next
  // start, when its bytes are the ones sent.
  const auto record = files_.noteRemoval(key, size, sha);
  std::lock_guard lock(mutex_);
  if (holds_) {
    record_ = record;
  } else {
    files_.dropRemoval(record);  // the creation ended meanwhile
  }
}

void FileOwner::tookOver(const fp::ItemPtr& item) {
  std::filesystem::path dropped;
  std::shared_ptr<Fill> fill;
  {
    std::lock_guard lock(mutex_);
    isNew_ = false;
    base_ = item;
    localSize_.reset();
    if (opens_ == 0 && !busy_) {
      dropped.swap(copy_);
      fill.swap(fill_);
    }
  }
  if (!dropped.empty()) Staging::removeStaging(dropped);
}

void FileOwner::whenIdle(Clock::time_point until, std::function<void(bool)> then) {
  std::unique_lock lock(mutex_);
  if (!busy_) {
    busy_ = true;
    lock.unlock();
    return then(true);
  }
  auto call = std::make_shared<std::function<void(bool)>>(std::move(then));
  const auto id = ++nextWait_;
  queueForTurnLocked(id, call);
  lock.unlock();
  files_.timers().at(until, [self = shared_from_this(), id, call] {
    if (self->unqueue(id)) (*call)(false);
  });
}

void FileOwner::queueForTurnLocked(std::uint64_t id, const std::shared_ptr<std::function<void(bool)>>& call) {
  waiting_.emplace(id, [weak = weak_from_this(), id, call] {
    auto self = weak.lock();
    if (!self) return;
    std::unique_lock lock(self->mutex_);
    if (self->stopped_) {
      lock.unlock();
      return (*call)(false);
    }
    // Taken by another first: waiting on.
    if (self->busy_) return self->queueForTurnLocked(id, call);
    self->busy_ = true;
    lock.unlock();
    (*call)(true);
  });
}

void FileOwner::endTurn() {
  After after;
  {
    std::lock_guard lock(mutex_);
    after += freeTurnLocked();
  }
  after.run();
}

fp::ItemVersion FileOwner::baseVersion(const fp::Item& current) const {
  std::lock_guard lock(mutex_);
  if (base_ && fp::olderVersion(current, *base_)) return base_->itemVersion();
  return current.itemVersion();
}

void FileOwner::createNow(const fp::PlainItem& tmpl, const std::filesystem::path& contents, Done done) {
  {
    std::lock_guard lock(mutex_);
    creation_ = Creation::underWay;
    creationKey_ = {tmpl.parentItemIdentifier().rawValue(), tmpl.filename()};
    creationSize_ = sizeOfFile(contents);
    creationContents_ = contents;
    creationChanges_ = changes_;
    creationSha_.clear();
  }
  // Its own copy, which goes with the answer.
  const auto sha = Staging::sha256Of(contents);
  {
    std::lock_guard lock(mutex_);
    creationSha_ = sha;
  }
  // A late answer that comes before the error at the bound waits for it.
  struct Race {
    std::mutex mutex;
    bool answered = false;
    std::function<void()> late;
  };
  auto race = std::make_shared<Race>();
  auto answer = [self = shared_from_this(), contents, done, race](fp::ItemPtr item, fp::ItemFields, bool,
                                                                  fp::OptionalError error) {
    const bool stall = error && isStallError(*error);
    if (error) item = nullptr;
    After after;
    bool gone = false;
    {
      std::lock_guard lock(self->mutex_);
      gone = self->gone_;
      if (item) {
        self->base_ = item;
        self->localSize_.reset();
      }
      // (The copy goes once the caller gives the turn back.)
      after += self->creationAnsweredLocked(item, stall);
    }
    if (item) {
      self->files_.keepForReading(item, contents);
      self->files_.madeAs(self->ino_, item, gone);
    }
    done(item ? 0 : error ? errnoFor(*error) : EIO);
    after.run();
    std::function<void()> late;
    {
      std::lock_guard lock(race->mutex);
      race->answered = true;
      late = std::move(race->late);
    }
    if (late) late();
  };
  // Made after all: the file is the one the server made, under the name
  // the rename gave it (the rename went through). Before what waited for
  // the creation goes on.
  auto apply = [self = shared_from_this()](const fp::ItemPtr& item) {
    After after;
    bool gone = false;
    {
      std::lock_guard lock(self->mutex_);
      if (self->creation_ != Creation::late) return;
      gone = self->gone_;
      if (item && !gone) {
        self->base_ = item;
        self->localSize_.reset();
      }
      after += self->creationAnsweredLocked(item, false);
    }
    log(std::string("späte Antwort auf das Anlegen: ") + (item ? "angelegt: " + item->filename() : "nicht angelegt"));
    if (item) {
      self->files_.madeAs(self->ino_, item, gone);
      if (!gone) self->files_.renamedLate(self->ino_, item);
    }
    after.run();
  };
  auto late = [race, apply](const fp::ItemPtr& item, const fp::OptionalError&) {
    {
      std::lock_guard lock(race->mutex);
      if (!race->answered) {
        race->late = [apply, item] { apply(item); };
        return;
      }
    }
    apply(item);
  };
  files_.server().createItem(tmpl,
                             fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}),
                             contents, 0, answer, late);
}

void FileOwner::stop() {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    // The name holds end with the stop (NameHolds::stop); the note that the
    // file is to leave the server stays for the next start.
    holds_ = false;
    record_.clear();
    waiting = takeWaitingLocked();
    for (auto& [id, f] : creationWaiting_) waiting.push_back([f = std::move(f)] { f(false); });
    creationWaiting_.clear();
  }
  // What waits for its turn or its creation is answered now.
  for (auto& w : waiting) w();
}

void FileOwner::letGoOfFill() {
  std::shared_ptr<Fill> fill;
  {
    std::lock_guard lock(mutex_);
    fill.swap(fill_);
  }
}

}  // namespace fusehost
