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

std::filesystem::path Staging::newStagingFile() { return stagingDir / (fp::withNumber("s", ++stagingCounter)); }

void Staging::dropHandle(Handle* handle) {
  if (handle->fd >= 0) ::close(handle->fd);
  if (handle->stream) content.releaseStream(handle->stream);
  if (handle->fill) content.releaseStream(handle->fill);
  if (!handle->cacheKey.empty()) cache->unpin(handle->cacheKey);
  bool remove = !handle->staging.empty();
  if (handle->counted) {
    // Not released (its open was never answered).
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(handle->ino)) --n->writers;
  }
  if (handle->shared) {
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(handle->ino)) {
      --n->opens;
      remove = n->opens <= 0 && (!n->local || n->parent == 0) && n->staging == handle->staging;
      if (remove) n->staging.clear();
    }
  }
  if (remove) removeStaging(handle->staging);
  delete handle;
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
    s->id = item->itemIdentifier();
    tree.byId[s->id.rawValue()] = src;
    s->item = item;
    s->local = false;
    s->localSize.reset();
    s->openedVersion.clear();
    if (s->opens == 0) dropped.swap(s->staging);
    tree.detach(s, nullptr);
    if (to) tree.attach(to, s, name);
  }
  if (!dropped.empty()) removeStaging(dropped);
}

// The end of sending a temporary that got an ordinary name: on the server
// now (item), or back under its old name. Returns the uploads that waited.
std::vector<std::function<void(int)>> Staging::sentAfterRename(fuse_ino_t ino, const fp::ItemPtr& item,
                                                               fuse_ino_t parent, const std::string& oldName) {
  std::vector<std::function<void(int)>> waiting;
  std::filesystem::path dropped;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(ino);
    if (!n) return waiting;
    n->creating = false;
    waiting.swap(n->afterCreate);
    if (item) {
      tree.byId.erase(n->id.rawValue());
      n->id = item->itemIdentifier();
      tree.byId[n->id.rawValue()] = ino;
      n->item = item;
      n->local = false;
      n->localSize.reset();
      if (n->opens == 0) dropped.swap(n->staging);
    } else if (Node* from = tree.node(parent); from && n->parent != 0) {
      tree.detach(n, nullptr);
      tree.attach(from, n, oldName);
    }
  }
  if (!dropped.empty()) removeStaging(dropped);
  return waiting;
}

// Sends a dirty handle's bytes: a new file is created, an existing one
// gets new contents (based on the version it was opened at). done(errno).
// A file made here and removed meanwhile is dropped, as a local file
// system frees an unlinked file; a temporary stays here.
void Staging::upload(Handle* h, std::function<void(int)> done) {
  bool filling;
  {
    std::lock_guard hl(h->mutex);
    filling = h->fill != nullptr;
  }
  if (filling) {
    return whenFilled(h, INT64_MAX, [this, h, done](int err) {
      if (!err) return upload(h, done);
      // The writer's bytes stay, beside old ones that did not all come.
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
  bool isNew = false;
  bool missing = false, keepHere = false;
  std::string path, failedPath;
  std::optional<fp::ItemVersion> sharedBase;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(h->ino);
    if (!n) {
      missing = true;
    } else if (n->local && n->parent == 0 && !n->failedPath.empty()) {
      failedPath = n->failedPath;
    } else if (n->local && (n->parent == 0 || isTemporaryName(n->name))) {
      keepHere = true;
    } else if (n->local && n->creating) {
      // After the creation under way, these bytes go as new contents.
      n->afterCreate.push_back([this, h, done](int err) {
        if (err) return done(err);
        upload(h, done);
      });
      return;
    } else {
      tmpl = fp::PlainItem::copyOf(*n->item);
      isNew = n->local;
      path = tree.relativePath(*n);
      if (isNew) {
        n->creating = true;
        tmpl.name = n->name;
        Node* parent = tree.node(n->parent);
        tmpl.parent = parent ? parent->id : fp::ItemIdentifier::rootContainer();
        tmpl.type = fp::ContentType::fromMime(mimeFor(n->name));
      } else if (h->shared) {
        // Opens of a file made here share its bytes: the version sent
        // last, from whichever of them, is the base.
        sharedBase = n->item->itemVersion();
      }
    }
  }
  if (missing) return done(ENOENT);
  if (keepHere) {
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
  auto finish = [this, ino, staging, done, h, started, isNew, path, changesBefore](fp::ItemPtr item,
                                                                                   fp::OptionalError error) {
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    log(std::string("Inhalt gesendet") + (error ? " nicht (" + error->describe() + ")" : "") + " in " +
        std::to_string(took.count()) + " ms");
    std::vector<std::function<void(int)>> waiting;
    // A new file that other opens still write keeps its name and bytes
    // whatever this send met: the last of them sends it.
    bool othersWrite = false;
    if ((error || !item) && isNew) {
      std::lock_guard lock(tree.mutex);
      if (Node* n = tree.node(ino)) othersWrite = n->writers - (h->counted ? 1 : 0) > 0;
    }
    if ((error || !item) && (othersWrite || changesOf(h) != changesBefore)) {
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
          if (h->shared) n->unsent = true;
          if (isNew) {
            n->creating = false;
            waiting.swap(n->afterCreate);
          }
        }
      }
      done(EAGAIN);
      // The uploads that waited for the creation try it themselves.
      for (auto& w : waiting) w(0);
      return;
    }
    if (error || !item) {
      const int err = error ? errnoFor(*error) : EIO;
      keepUnsent(staging, path);
      {
        std::lock_guard hl(h->mutex);
        h->noted = false;  // kept now; a later change is noted again
      }
      std::vector<Notice> notices;
      {
        std::lock_guard lock(tree.mutex);
        if (Node* n = tree.node(ino)) {
          if (isNew) {
            // The file was not made: no name of it stays behind. An open
            // that writes on keeps its bytes at its close.
            n->creating = false;
            waiting.swap(n->afterCreate);
            n->failedPath = path;
            tree.detach(n, &notices);
          } else {
            // The mount shows the server's file again, size and bytes.
            n->localSize.reset();
            n->openedVersion.clear();
            notices.push_back({Notice::inode, 1, ino, {}});
          }
        }
      }
      done(err);
      for (auto& w : waiting) w(err);
      // Told to the kernel at once (after the answer: a waiting fsync holds
      // the file), so the next look at it sees what is there.
      sync.sendNotices(notices);
      return;
    }
    std::vector<Notice> notices;
    {
      std::lock_guard lock(tree.mutex);
      Node* n = tree.node(ino);
      if (n) {
        if (n->local) {
          tree.byId.erase(n->id.rawValue());
          n->id = item->itemIdentifier();
          tree.byId[n->id.rawValue()] = ino;
          n->local = false;
        }
        if (isNew) {
          n->creating = false;
          waiting.swap(n->afterCreate);
        }
        n->localSize.reset();
        const bool renamedByServer = entryName(item->filename(), item->itemIdentifier().rawValue()) != n->name &&
                                     n->item && n->item->filename() != item->filename();
        n->item = item;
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
    if (std::filesystem::file_size(staging, sizeErr) <= kCacheOnUploadBytes && !sizeErr) {
      cache->store(ContentCache::key(item->itemIdentifier(), item->itemVersion().contentVersion), staging);
    }
    bool sent;
    {
      std::lock_guard lock(h->mutex);
      h->baseVersion = item->itemVersion();
      sent = !h->dirty;
      if (sent) h->noted = false;
    }
    if (sent && h->shared) {
      std::lock_guard lock(tree.mutex);
      if (Node* n = tree.node(ino)) sent = !n->unsent;
    }
    if (sent) forgetUnsent(staging);
    done(0);
    for (auto& w : waiting) w(0);
  };
  if (isNew) {
    ext.createItem(tmpl, fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}),
                   staging, 0,
                   [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); });
  } else {
    fp::ItemVersion base;
    {
      std::lock_guard lock(h->mutex);
      base = sharedBase ? *sharedBase : h->baseVersion;
    }
    ext.modifyItem(tmpl, base, fp::Field::contents, staging, 0,
                   [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); });
  }
}

std::uint64_t Staging::changesOf(Handle* h) {
  if (h->shared) {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(h->ino);
    return n ? n->changes : 0;
  }
  std::lock_guard hl(h->mutex);
  return h->changes;
}

void Staging::noteChange(Handle* h) {
  if (h->shared) {
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(h->ino)) ++n->changes;
    return;
  }
  std::lock_guard hl(h->mutex);
  ++h->changes;
}

void Staging::noteWriteError(Handle* h, int err) {
  if (h->shared) {
    std::lock_guard lock(tree.mutex);
    if (Node* n = tree.node(h->ino); n && n->writeError == 0) n->writeError = err;
    return;
  }
  std::lock_guard hl(h->mutex);
  if (h->writeError == 0) h->writeError = err;
}

int Staging::writeErrorOf(Handle* h) {
  if (h->shared) {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(h->ino);
    return n ? n->writeError : 0;
  }
  std::lock_guard hl(h->mutex);
  return h->writeError;
}

void Staging::keepFailedWrites(Handle* h) {
  // Moved rather than copied: the disk may be full.
  std::string path = "datei";
  std::vector<Notice> notices;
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
      if (h->shared) n->writeError = 0;
    }
  }
  const auto target = unsentTarget(path);
  std::error_code ec;
  std::filesystem::rename(h->staging, target, ec);
  const bool kept = !ec || copyFile(h->staging, target) == 0;
  log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
  if (kept) forgetUnsent(h->staging);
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

void Staging::whenFilled(Handle* h, std::int64_t end, std::function<void(int)> then) {
  std::shared_ptr<ContentStream> stream;
  {
    std::lock_guard hl(h->mutex);
    end = std::min(end, h->fillLimit);
    if (h->fill && h->filled < end) stream = h->fill;
  }
  if (!stream) return then(0);
  auto copy = [this, h, end, then](int err, int fd) { then(err ? err : fillFrom(h, fd, end)); };
  if (auto fd = stream->readableNow(end)) return copy(0, *fd);
  const auto waiter = stream->reserve();
  stream->whenReadable(waiter, end, copy);
  content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void Staging::noteWritten(Handle* h, std::int64_t start, std::int64_t end) {
  if (!h->fill || start >= end) return;
  auto& w = h->written;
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

// Copies old bytes from fd (final below end) into the handle's copy, a step
// at a time so that writes get in between, leaving out what the writer
// wrote. Once all are in, the handle lets go of the fetch. 0 or errno.
int Staging::fillFrom(Handle* h, int fd, std::int64_t end) {
  constexpr std::int64_t kStep = 1 << 20;
  std::vector<char> buf;
  std::shared_ptr<ContentStream> all;
  for (bool more = true; more;) {
    std::lock_guard hl(h->mutex);
    if (!h->fill) break;
    const std::int64_t from = h->filled;
    const std::int64_t to = std::min({end, h->fillLimit, from + kStep});
    std::int64_t got = 0;
    while (from + got < to) {
      buf.resize(static_cast<std::size_t>(to - from));
      const ssize_t n = ::pread(fd, buf.data() + got, static_cast<std::size_t>(to - from - got), from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) break;
      got += n;
    }
    // The gaps between the writer's bytes in [from, from + got).
    const std::int64_t stop = from + got;
    std::int64_t at = from;
    auto it = h->written.upper_bound(at);
    if (it != h->written.begin() && std::prev(it)->second > at) at = std::prev(it)->second;
    while (at < stop) {
      const bool last = it == h->written.end() || it->first >= stop;
      const std::int64_t gapEnd = last ? stop : it->first;
      for (std::int64_t put = at; put < gapEnd;) {
        const ssize_t n =
            ::pwrite(h->fd, buf.data() + (put - from), static_cast<std::size_t>(gapEnd - put), put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return errno ? errno : EIO;
        put += n;
      }
      if (last) break;
      at = std::max(at, it->second);
      ++it;
    }
    h->filled = stop;
    // Read short: the old content ends here.
    if (stop < to || stop >= h->fillLimit) {
      all.swap(h->fill);
      h->written.clear();
      more = false;
    } else {
      more = stop < std::min(end, h->fillLimit);
    }
  }
  if (all) content.releaseStream(all);
  return 0;
}

}  // namespace fusehost
