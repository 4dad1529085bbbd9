#include "platform/fusehost/staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/fileprovider/with_number.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/names.h"

namespace fusehost {
namespace {

constexpr const char* kUnsentFolder = "Nicht gesendet";
constexpr const char* kNoteSuffix = ".pfad";
constexpr std::uintmax_t kCacheOnUploadBytes = 16 << 20;

}  // namespace

Fill::~Fill() {
  ::close(fd);
  if (stream) content.releaseStream(stream);
}

std::filesystem::path Staging::newStagingFile() { return stagingDir / (fp::withNumber("s", ++stagingCounter)); }

void Staging::dropHandle(Handle* handle) {
  if (handle->fd >= 0) ::close(handle->fd);
  if (handle->stream) content.releaseStream(handle->stream);
  if (!handle->cacheKey.empty()) cache->unpin(handle->cacheKey);
  std::shared_ptr<Fill> fill = std::move(handle->fill);  // let go of outside the tree's lock
  const bool ofCopy = !handle->staging.empty();
  std::filesystem::path copy;
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(handle->ino)) {
      if (ofCopy) {
        // Not released (its open was never answered).
        if (handle->counted) --n->writers;
        --n->opens;
      } else {
        --n->readers;
      }
      // The copy goes with the last open of the file (one it was taken
      // from has gone already).
      if (n->opens <= 0 && n->readers <= 0 && !n->staging.empty() && (!n->local || n->parent == 0) &&
          (!ofCopy || n->staging == handle->staging)) {
        copy.swap(n->staging);
        if (n->fill) fill = std::move(n->fill);
        // The copy held bytes the server did not take: the server's file
        // is shown again.
        if (!n->local && n->localSize) {
          n->localSize.reset();
          n->openedVersion.clear();
          notices.push_back({Notice::inode, 1, n->ino, {}});
        }
      }
    } else if (ofCopy) {
      copy = handle->staging;
    }
  }
  if (!copy.empty()) removeStaging(copy);
  delete handle;
  fill.reset();
  sync.queueNotices(std::move(notices));
}

bool Staging::outdated(const Node& n) {
  return !n.local && !n.staging.empty() && n.writers == 0 && !n.sending && !n.unsent && n.changes == n.sentChanges &&
         n.base && n.base->itemVersion().contentVersion != n.item->itemVersion().contentVersion &&
         !fp::olderVersion(*n.item, *n.base);
}

void Staging::keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent) {
  std::error_code ec;
  if (std::filesystem::file_size(sent, ec) <= kCacheOnUploadBytes && !ec) {
    cache->store(ContentCache::key(item->itemIdentifier(), item->itemVersion().contentVersion), sent);
  }
}

// After a save by rename the kernel shows the target's name with the
// source's inode: that node becomes the target (its id, its new version),
// and the target's old inode leaves the tree.
void Staging::takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name,
                       const fp::ItemPtr& item) {
  std::filesystem::path dropped;
  std::shared_ptr<Fill> fill;
  std::vector<fp::ItemIdentifier> left;  // the source's item, gone from the server
  {
    std::lock_guard lock(tree.mutex);
    Node* s = tree.node(src);
    Node* d = tree.node(dst);
    Node* to = tree.node(folder);
    if (d) {
      d->item = item;
      tree.detach(d, nullptr);
    }
    if (!s) return;
    if (auto it = tree.byId.find(s->id.rawValue()); it != tree.byId.end() && it->second == src) tree.byId.erase(it);
    if (!s->local) {
      tree.goneDone(s->id, true);
      left.push_back(s->id);
    }
    s->id = item->itemIdentifier();
    tree.byId[s->id.rawValue()] = src;
    s->item = item;
    s->base = item;
    s->local = false;
    s->localSize.reset();
    s->openedVersion.clear();
    if (s->opens == 0) {
      dropped.swap(s->staging);
      fill.swap(s->fill);
    }
    tree.detach(s, nullptr);
    if (to) tree.attach(to, s, name);
  }
  if (!dropped.empty()) removeStaging(dropped);
  cache->dropItems(left);
}

// The end of sending a temporary that got an ordinary name: on the server
// now (item), or back under its old name. Returns the uploads that waited.
std::vector<std::function<void(int)>> Staging::sentAfterRename(fuse_ino_t ino, const fp::ItemPtr& item,
                                                               fuse_ino_t parent, const std::string& oldName) {
  std::vector<std::function<void(int)>> waiting;
  std::vector<std::function<void()>> nameFree;
  std::filesystem::path dropped;
  std::vector<Notice> notices;
  std::optional<Unwanted> unwanted;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(ino);
    if (!n) return waiting;
    n->sending = false;
    waiting.swap(n->afterSend);
    if (item) {
      unwanted = tookIdentity(n, item, &notices);
      n->item = item;
      n->base = item;
      n->localSize.reset();
      if (n->opens == 0) dropped.swap(n->staging);
    } else {
      nameFree = tree.releaseName(ino, n->leavingFolder, n->name);
      if (Node* from = tree.node(parent); from && n->parent != 0) {
        tree.detach(n, nullptr);
        tree.attach(from, n, oldName);
      }
    }
  }
  if (!dropped.empty()) removeStaging(dropped);
  for (auto& f : nameFree) f();
  sync.queueNotices(std::move(notices));
  if (unwanted) removeUnwanted(*unwanted);
  return waiting;
}

// A file made here and removed meanwhile is dropped, as a local file
// system frees an unlinked file; a temporary stays here.
void Staging::upload(Handle* h, std::function<void(int)> done) {
  bool filling = false;
  if (h->fill) {
    std::lock_guard fl(h->fill->mutex);
    filling = h->fill->stream && h->fill->filled < h->fill->limit;
  }
  if (filling) {
    return whenFilled(h->fill, INT64_MAX, [this, h, done](int err) {
      if (!err) return upload(h, done);
      // The writers' bytes stay, beside old ones that did not all come.
      std::string path = "datei";
      {
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(h->ino)) path = tree.relativePath(*n);
      }
      log("alter Inhalt nicht vollständig geholt: " + path);
      keepUnsent(h->staging, path);
      {
        std::lock_guard hl(h->mutex);
        h->noted = false;
      }
      done(err);
    });
  }
  fp::PlainItem tmpl;
  fp::ItemPtr base;
  bool isNew = false;
  bool missing = false, keepHere = false, upToDate = false;
  std::string path, failedPath;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(h->ino);
    if (!n) {
      missing = true;
    } else if (n->local && n->parent == 0 && !n->failedPath.empty()) {
      failedPath = n->failedPath;
    } else if (n->local && (n->parent == 0 || isTemporaryName(n->name))) {
      keepHere = true;
    } else if (n->sending) {
      // After the creation or send under way, these bytes go as new contents.
      n->afterSend.push_back([this, h, done](int err) {
        if (err) return done(err);
        upload(h, done);
      });
      return;
    } else if (!n->local && n->changes == n->sentChanges && !n->unsent) {
      // The server has every byte of the copy (sent by another open).
      upToDate = true;
    } else if (n->local && tree.waitForName(*n, [this, h, done] { upload(h, done); })) {
      // A file removed here still holds the name on the server: made once
      // it has left, or the server would number this one.
      return;
    } else {
      tmpl = fp::PlainItem::copyOf(*n->item);
      isNew = n->local;
      path = tree.relativePath(*n);
      n->sending = true;
      if (isNew) {
        tmpl.name = n->name;
        Node* parent = tree.node(n->parent);
        tmpl.parent = parent ? parent->id : fp::ItemIdentifier::rootContainer();
        tmpl.type = fp::ContentType::fromMime(mimeFor(n->name));
      } else {
        // Whichever open sends, the copy replaces the version it was made
        // from or last sent as.
        base = n->base;
      }
    }
  }
  if (missing) return done(ENOENT);
  if (keepHere) {
    forgetUnsent(h->staging);
    return done(0);
  }
  if (upToDate) {
    {
      std::lock_guard hl(h->mutex);
      if (h->dirty) return done(0);  // written again meanwhile: noted, sent later
      h->noted = false;
    }
    forgetUnsent(h->staging);
    return done(0);
  }
  if (!failedPath.empty()) {
    // Written on after its creation failed: kept, like the bytes before.
    keepUnsent(h->staging, failedPath);
    {
      std::lock_guard hl(h->mutex);
      h->noted = false;
    }
    return done(EIO);
  }
  const std::filesystem::path staging = h->staging;
  const fuse_ino_t ino = h->ino;
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t changesBefore = changesOf(h);
  // The server took the bytes after the send got its error: they are
  // what the next send is based on. A file removed here meanwhile goes
  // from the server as well.
  auto late = [this, ino, staging, isNew, changesBefore](const fp::ItemPtr& item, const fp::OptionalError&) {
    if (item) sentLate(ino, staging, isNew, changesBefore, item);
  };
  auto finish = [this, ino, staging, done, h, started, isNew, path, changesBefore, base](fp::ItemPtr item,
                                                                                         fp::OptionalError error) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log(std::string("Inhalt gesendet") + (error ? " nicht (" + error->describe() + ")" : "") + " in " +
        std::to_string(took.count()) + " ms");
    std::vector<std::function<void(int)>> waiting;
    if (error && error->is(fp::ErrorCode::cannotSynchronize) && !isNew) {
      // Refused as based on an older version, while the late answer of an
      // earlier send of this copy moved its base on: sent again on that.
      bool again = false;
      {
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(ino); n && n->staging == staging && n->base != base) {
          again = true;
          n->sending = false;
          waiting.swap(n->afterSend);
        }
      }
      if (again) {
        log("auf der inzwischen angenommenen Fassung noch einmal gesendet: " + path);
        upload(h, done);
        for (auto& w : waiting) w(0);
        return;
      }
    }
    const bool changed = changesOf(h) != changesBefore;
    // A file that other opens still write keeps its name and bytes
    // whatever this send met: the last of them sends it.
    bool othersWrite = false;
    if (error || !item) {
      std::lock_guard lock(tree.mutex);
      if (Node* n = tree.node(ino)) othersWrite = n->writers - (h->counted ? 1 : 0) > 0;
    }
    if ((error || !item) && (othersWrite || changed)) {
      // Written to while it was sent: not the file's content. Nothing is
      // lost or undone; a later send takes the bytes as they are then.
      log((othersWrite ? "nicht gesendet, noch zum Schreiben offen: " : "während des Sendens geändert, später gesendet: ") +
          path);
      {
        std::lock_guard hl(h->mutex);
        h->dirty = true;
      }
      {
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(ino)) {
          n->unsent = true;
          n->sending = false;
          waiting.swap(n->afterSend);
        }
      }
      done(EAGAIN);
      // The uploads that waited try it themselves.
      for (auto& w : waiting) w(0);
      return;
    }
    if (error || !item) {
      const int err = error ? errnoFor(*error) : EIO;
      keepUnsent(staging, path);
      {
        // Kept: the next send is of later changes.
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(ino)) n->sentChanges = changesBefore;
      }
      {
        std::lock_guard hl(h->mutex);
        h->noted = false;  // kept now; a later change is noted again
      }
      std::vector<Notice> notices;
      std::vector<std::function<void()>> nameFree;
      {
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(ino)) {
          n->sending = false;
          waiting.swap(n->afterSend);
          if (isNew) {
            // The file was not made: no name of it stays behind. An open
            // that writes on keeps its bytes at its close.
            n->failedPath = path;
            tree.detach(n, &notices);
            nameFree = tree.releaseName(n->ino, n->leavingFolder, n->name);
          } else if (n->opens <= 1) {
            // The mount shows the server's file again, size and bytes
            // (while other opens read the copy, once they are closed).
            n->localSize.reset();
            n->openedVersion.clear();
            notices.push_back({Notice::inode, 1, ino, {}});
          }
        }
      }
      done(err);
      for (auto& w : waiting) w(err);
      for (auto& f : nameFree) f();
      // Told to the kernel at once (after the answer: a waiting fsync holds
      // the file), so the next look at it sees what is there.
      sync.sendNotices(notices);
      return;
    }
    std::vector<Notice> notices;
    std::optional<Unwanted> unwanted;
    {
      std::lock_guard lock(tree.mutex);
      Node* n = tree.node(ino);
      if (n) {
        if (n->local) unwanted = tookIdentity(n, item, &notices);
        n->sending = false;
        waiting.swap(n->afterSend);
        // Written on meanwhile: the copy's size is still the file's.
        if (!changed) n->localSize.reset();
        n->sentChanges = changesBefore;
        const bool renamedByServer = entryName(item->filename(), item->itemIdentifier().rawValue()) != n->name &&
                                     n->item && n->item->filename() != item->filename();
        // A newer version another client made meanwhile stays the file's;
        // the copy is based on what it sent.
        tree.takeItem(n, item);
        n->base = item;
        if (renamedByServer && n->parent != 0) {
          Node* folder = tree.node(n->parent);
          const std::string oldName = n->name;
          tree.detach(n, &notices);
          tree.attach(folder, n, entryName(item->filename(), item->itemIdentifier().rawValue()));
          notices.push_back({Notice::entry, folder->ino, 0, oldName});
          notices.push_back({Notice::inode, 0, folder->ino, {}});
        }
        n->openedVersion.clear();
      }
    }
    sync.queueNotices(std::move(notices));
    // Small files are kept for reading back at once; copying large ones
    // would hold up the close that waits for this answer.
    std::error_code sizeErr;
    if (!changed && std::filesystem::file_size(staging, sizeErr) <= kCacheOnUploadBytes && !sizeErr) {
      cache->store(ContentCache::key(item->itemIdentifier(), item->itemVersion().contentVersion), staging);
    }
    bool sent;
    {
      std::lock_guard lock(h->mutex);
      sent = !h->dirty;
      if (sent) h->noted = false;
    }
    if (sent) {
      std::lock_guard lock(tree.mutex);
      if (Node* n = tree.node(ino)) sent = !n->unsent;
    }
    if (sent && !changed) forgetUnsent(staging);
    if (unwanted) removeUnwanted(*unwanted);
    done(0);
    for (auto& w : waiting) w(0);
  };
  if (isNew) {
    ext.createItem(
        tmpl, fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}), staging, 0,
        [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); }, late);
  } else {
    ext.modifyItem(
        tmpl, base ? base->itemVersion() : tmpl.version, fp::Field::contents, staging, 0,
        [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); }, late);
  }
}

std::optional<Staging::Unwanted> Staging::tookIdentity(Node* n, const fp::ItemPtr& item, std::vector<Notice>* notices) {
  // A change round that came before this answer made a node of its own
  // for the item (under a numbered name, beside this one's): this one is
  // the item.
  if (Node* other = tree.nodeById(item->itemIdentifier()); other && other != n) tree.detach(other, notices);
  tree.byId.erase(n->id.rawValue());
  n->id = item->itemIdentifier();
  tree.byId[n->id.rawValue()] = n->ino;
  n->local = false;
  if (n->leavingFolder.rawValue().empty()) return std::nullopt;
  // Removed here while it was made: it leaves the server too.
  return unwantedOf(n, item);
}

Staging::Unwanted Staging::unwantedOf(Node* n, const fp::ItemPtr& item) {
  // No report of it brings it back meanwhile.
  tree.markGone(item->itemIdentifier());
  return {n->ino, n->leavingFolder, n->name, item};
}

void Staging::removeUnwanted(const Unwanted& u) {
  const auto id = u.item->itemIdentifier();
  log("während des Anlegens entfernt, wird auf dem Server entfernt: " + id.rawValue());
  ext.deleteItem(id, u.item->itemVersion(), 0, [this, u, id](fp::OptionalError error) {
    if (error) log("nicht entfernt (" + error->describe() + "): " + id.rawValue());
    std::vector<std::function<void()>> nameFree;
    {
      std::lock_guard lock(tree.mutex);
      tree.goneDone(id, !error);
      nameFree = tree.releaseName(u.ino, u.folder, u.name);
    }
    for (auto& f : nameFree) f();
    // A file that stayed shows up with the next look.
    if (error) sync.signal();
  });
}

// The late answer of a send that got its error (the server was silent for
// the bound): the copy, if it is still the one sent and no other send runs,
// is based on what the server took; a file made for a name removed here
// meanwhile leaves the server.
void Staging::sentLate(fuse_ino_t ino, const std::filesystem::path& staging, bool isNew, std::uint64_t changesBefore,
                       const fp::ItemPtr& item) {
  std::vector<Notice> notices;
  std::optional<Unwanted> unwanted;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(ino);
    if (!n) return;
    if (isNew) {
      // Removed here after its creation got its error: it goes from the
      // server as well. Otherwise the change round that the late answer
      // starts shows the file.
      if (!n->local || n->leavingFolder.rawValue().empty()) return;
      unwanted = unwantedOf(n, item);
    } else {
      // (A send under way meanwhile was based on the older version: it
      // tries again on this one when the server refuses it.)
      if (n->local || n->staging != staging) return;
      tree.takeItem(n, item);
      n->base = item;
      n->sentChanges = std::max(n->sentChanges, changesBefore);
      if (n->changes == changesBefore) {
        n->unsent = false;
        n->localSize.reset();
      }
      notices.push_back({Notice::inode, 0, ino, {}});
    }
  }
  sync.queueNotices(std::move(notices));
  if (unwanted) removeUnwanted(*unwanted);
}

// Changes and write failures are the copy's, whichever open made them.
std::uint64_t Staging::changesOf(Handle* h) {
  std::lock_guard lock(tree.mutex);
  Node* n = tree.node(h->ino);
  return n ? n->changes : 0;
}

void Staging::noteChange(Handle* h) {
  std::lock_guard lock(tree.mutex);
  if (Node* n = tree.node(h->ino)) ++n->changes;
}

void Staging::noteWriteError(Handle* h, int err) {
  std::lock_guard lock(tree.mutex);
  if (Node* n = tree.node(h->ino); n && n->writeError == 0) n->writeError = err;
}

int Staging::writeErrorOf(Handle* h) {
  std::lock_guard lock(tree.mutex);
  Node* n = tree.node(h->ino);
  return n ? n->writeError : 0;
}

void Staging::keepFailedWrites(Handle* h) {
  // Moved rather than copied: the disk may be full.
  std::string path = "datei";
  std::vector<Notice> notices;
  std::shared_ptr<Fill> fill;
  {
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(h->ino)) {
      path = tree.relativePath(*n);
      if (n->local) {
        // Never on the server: its name goes with the bytes.
        if (n->parent != 0) tree.detach(n, &notices);
      } else {
        n->localSize.reset();
        n->openedVersion.clear();
        notices.push_back({Notice::inode, 1, h->ino, {}});
      }
      n->writeError = 0;
      // The copy leaves the file: a later open starts afresh.
      if (n->staging == h->staging) {
        n->staging.clear();
        fill.swap(n->fill);
      }
    }
  }
  fill.reset();
  const auto target = unsentTarget(path);
  std::error_code ec;
  std::filesystem::rename(h->staging, target, ec);
  const bool kept = !ec || copyFile(h->staging, target) == 0;
  log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
  if (kept) removeStaging(h->staging);
  {
    std::lock_guard hl(h->mutex);
    h->noted = false;
    h->dirty = false;
  }
  sync.sendNotices(notices);
}

// A staging copy with bytes the server has not got carries a note beside
// it that names its file, so that a start after a crash keeps the bytes
// under that name. Written before the handle's first change.
std::filesystem::path Staging::noteOf(const std::filesystem::path& staging) { return staging.string() + kNoteSuffix; }

void Staging::noteUnsent(Handle* h) {
  {
    std::lock_guard hl(h->mutex);
    if (h->noted) return;
    h->noted = true;
  }
  std::string path;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(h->ino);
    if (!n || (n->local && isTemporaryName(n->name))) return;
    path = tree.relativePath(*n);
  }
  const int fd = ::open(noteOf(h->staging).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, path.data(), path.size());
  (void)written;
  ::close(fd);
}

void Staging::forgetUnsent(const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove(noteOf(staging), ec);
}

void Staging::removeStaging(const std::filesystem::path& staging) {
  std::error_code ec;
  std::filesystem::remove(staging, ec);
  forgetUnsent(staging);
}

// "Nicht gesendet/<path with ∕ for />", numbered when taken.
std::filesystem::path Staging::unsentTarget(const std::string& path) {
  const auto dir = cacheDirectory / kUnsentFolder;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string name;
  for (char c : path) name += c == '/' ? std::string("\u2215") : std::string(1, c);
  name = entryName(name, "datei");
  auto target = dir / name;
  for (int i = 1; std::filesystem::exists(target, ec) && i < 1000; ++i) target = dir / (name + fp::withNumber(".", i));
  return target;
}

// Bytes the server did not take stay in the cache's "Nicht gesendet".
void Staging::keepUnsent(const std::filesystem::path& staging, const std::string& path) {
  const auto target = unsentTarget(path);
  const bool kept = copyFile(staging, target) == 0;
  log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
  forgetUnsent(staging);
}

// Staging copies a host that ended without sending them left behind: the
// noted ones go to "Nicht gesendet" (at the start; at the end they stay
// for it), the rest (unchanged copies, temporaries) are dropped.
void Staging::rescueStaging(bool keepUnsentNow) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(stagingDir, ec)) {
    if (!entry.path().string().ends_with(kNoteSuffix)) files.push_back(entry.path());
  }
  for (const auto& file : files) {
    std::string path;
    if (std::ifstream note(noteOf(file)); note) std::getline(note, path);
    if (!path.empty() && !keepUnsentNow) continue;  // for the next start
    if (!path.empty()) {
      const auto target = unsentTarget(path);
      std::error_code moveErr;
      std::filesystem::rename(file, target, moveErr);
      if (moveErr && copyFile(file, target) != 0) {
        log("nicht gesendet, und nicht aufzubewahren: " + path);
        continue;  // left for the next start
      }
      log("beim letzten Ende nicht gesendet, aufbewahrt in " + target.string());
    }
    removeStaging(file);
  }
  // Notes without their copy.
  for (const auto& entry : std::filesystem::directory_iterator(stagingDir, ec)) {
    if (entry.path().string().ends_with(kNoteSuffix) &&
        !std::filesystem::exists(
            entry.path().string().substr(0, entry.path().string().size() - std::strlen(kNoteSuffix)), ec)) {
      std::filesystem::remove(entry.path(), ec);
    }
  }
}

namespace {

// A wait for old bytes that an interruption of its request ends.
struct FillWait {
  std::shared_ptr<ContentStream> stream;
  std::uint64_t waiter;
  std::function<void(int)> then;
};

void onFillInterrupt(fuse_req_t, void* data) {
  auto* wait = static_cast<FillWait*>(data);
  if (!wait->stream->withdraw(wait->waiter)) return;  // answered, or answered EINTR when added
  auto then = std::move(wait->then);
  delete wait;
  then(EINTR);
}

}  // namespace

void Staging::whenFilled(const std::shared_ptr<Fill>& fill, std::int64_t end, std::function<void(int)> then,
                         fuse_req_t interruptible) {
  std::shared_ptr<ContentStream> stream;
  if (fill) {
    std::lock_guard fl(fill->mutex);
    end = std::min(end, fill->limit);
    if (fill->stream && fill->filled < end) stream = fill->stream;
  }
  if (!stream) return then(0);
  std::function<void(int, int)> copy = [fill, end, then](int err, int fd) {
    then(err ? err : fillFrom(*fill, fd, end));
  };
  if (auto fd = stream->readableNow(end)) return copy(0, *fd);
  const auto waiter = stream->reserve();
  if (interruptible) {
    auto* wait = new FillWait{stream, waiter, then};
    copy = [interruptible, wait, copy](int err, int fd) {
      fuse_req_interrupt_func(interruptible, nullptr, nullptr);
      delete wait;
      copy(err, fd);
    };
    fuse_req_interrupt_func(interruptible, &onFillInterrupt, wait);
  }
  stream->whenReadable(waiter, end, copy);
  content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void Staging::noteWritten(Fill& fill, std::int64_t start, std::int64_t end) {
  if (!fill.stream || start >= end) return;
  auto& w = fill.written;
  auto it = w.upper_bound(start);
  if (it != w.begin() && std::prev(it)->second >= start) {
    --it;
    start = it->first;
    end = std::max(end, it->second);
    it = w.erase(it);
  }
  while (it != w.end() && it->first <= end) {
    end = std::max(end, it->second);
    it = w.erase(it);
  }
  w.emplace(start, end);
}

// Copies old bytes from fd (final below end) into the copy, a step at a
// time so that writes get in between, leaving out what writers wrote. Once
// all are in, the copy lets go of the fetch. 0 or errno.
int Staging::fillFrom(Fill& fill, int fd, std::int64_t end) {
  constexpr std::int64_t kStep = 1 << 20;
  std::vector<char> buf;
  std::shared_ptr<ContentStream> all;
  for (bool more = true; more;) {
    std::lock_guard fl(fill.mutex);
    if (!fill.stream) break;
    const std::int64_t from = fill.filled;
    const std::int64_t to = std::min({end, fill.limit, from + kStep});
    std::int64_t got = 0;
    while (from + got < to) {
      buf.resize(static_cast<std::size_t>(to - from));
      const ssize_t n = ::pread(fd, buf.data() + got, static_cast<std::size_t>(to - from - got), from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      got += n;
    }
    // The gaps between the writers' bytes in [from, from + got).
    const std::int64_t stop = from + got;
    std::int64_t at = from;
    auto it = fill.written.upper_bound(at);
    if (it != fill.written.begin() && std::prev(it)->second > at) at = std::prev(it)->second;
    while (at < stop) {
      const bool last = it == fill.written.end() || it->first >= stop;
      const std::int64_t gapEnd = last ? stop : it->first;
      for (std::int64_t put = at; put < gapEnd;) {
        const ssize_t n = ::pwrite(fill.fd, buf.data() + (put - from), static_cast<std::size_t>(gapEnd - put), put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno ? errno : EIO;
        put += n;
      }
      if (last) break;
      at = std::max(at, it->second);
      ++it;
    }
    fill.filled = stop;
    // Read short: the old content ends here.
    if (stop < to || stop >= fill.limit) {
      all.swap(fill.stream);
      fill.written.clear();
      more = false;
    } else {
      more = stop < std::min(end, fill.limit);
    }
  }
  if (all) fill.content.releaseStream(all);
  return 0;
}

}  // namespace fusehost
