#include "platform/fusehost/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/fileprovider/with_number.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/listing_cache.h"
#include "platform/fusehost/names.h"
#include "platform/fusehost/staging.h"
#include "platform/fusehost/sync_loop.h"

namespace fusehost {
namespace {

constexpr std::uintmax_t kCacheOnUploadBytes = 16 << 20;

}  // namespace

Files::Files(InodeTable& tree, ListingCache& listings, ContentFetch* content, Staging& staging, SyncLoop& sync,
             ServerCalls& server, Timers& timers, const std::unique_ptr<ContentCache>& cache)
    : tree_(tree),
      listings_(listings),
      content_(content),
      staging_(staging),
      sync_(sync),
      server_(server),
      timers_(timers),
      cache_(cache),
      names_(timers) {}

// ---- What the owners use.

Files::Spot Files::spotOf(fuse_ino_t ino) {
  Spot spot;
  std::lock_guard lock(tree_.mutex);
  Node* n = tree_.node(ino);
  if (!n) return spot;
  spot.exists = true;
  spot.inTree = n->parent != 0;
  spot.path = tree_.relativePath(*n);
  spot.name = n->name;
  Node* folder = tree_.node(n->parent);
  spot.folder = folder ? folder->id : fp::ItemIdentifier::rootContainer();
  spot.item = n->item;
  return spot;
}

void Files::madeAs(fuse_ino_t ino, const fp::ItemPtr& item, bool gone) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n) return;
    // A change round that came before this answer made a node of its own
    // for the item (under a numbered name, beside this one's): this one is
    // the item.
    if (Node* other = tree_.nodeById(item->itemIdentifier()); other && other != n) tree_.detach(other, &notices);
    if (auto it = tree_.byId.find(n->id.rawValue()); it != tree_.byId.end() && it->second == ino) tree_.byId.erase(it);
    n->id = item->itemIdentifier();
    tree_.byId[n->id.rawValue()] = ino;
    // Removed here: no report of it is taken (it leaves the server).
    if (!gone) tree_.takeItem(n, item);
    tree_.placed(n);
  }
  sync_.queueNotices(std::move(notices));
}

void Files::sentAs(fuse_ino_t ino, const fp::ItemPtr& item) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n) return;
    const auto wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
    // Renamed or moved here since: where it is stays.
    const bool placedHere = n->placing > 0 || n->placedAt > 0;
    const bool renamedByServer =
        !placedHere && wanted != n->name && n->item && n->item->filename() != item->filename();
    // A newer version another client made meanwhile stays the file's.
    if (placedHere)
      tree_.takeContent(n, item);
    else
      tree_.takeItem(n, item);
    if (renamedByServer && n->parent != 0) {
      Node* folder = tree_.node(n->parent);
      const std::string oldName = n->name;
      tree_.detach(n, &notices);
      tree_.attach(folder, n, wanted);
      notices.push_back({Notice::entry, folder->ino, 0, oldName});
      notices.push_back({Notice::inode, 0, folder->ino, {}});
    }
    n->openedVersion.clear();
    notices.push_back({Notice::inode, 0, ino, {}});
  }
  sync_.queueNotices(std::move(notices));
}

void Files::renamedLate(fuse_ino_t ino, const fp::ItemPtr& item) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    Node* to = tree_.nodeById(item->parentItemIdentifier());
    if (!n || n->parent == 0 || !to || !to->dir) return;
    const auto wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
    if (n->parent == to->ino && n->name == wanted) return;
    notices.push_back({Notice::entry, n->parent, 0, n->name});
    tree_.detach(n, nullptr);
    tree_.attach(to, n, wanted);
    notices.push_back({Notice::entry, to->ino, 0, n->name});
  }
  sync_.queueNotices(std::move(notices));
}

void Files::leaveTree(fuse_ino_t ino) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n || n->parent == 0) return;
    tree_.detach(n, &notices);
  }
  sync_.sendNotices(notices);
}

void Files::showServersFile(fuse_ino_t ino) {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n) return;
    n->openedVersion.clear();
    notices.push_back({Notice::inode, 1, ino, {}});
  }
  sync_.queueNotices(std::move(notices));
}

void Files::keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent) {
  if (!cache_) return;
  std::error_code ec;
  if (std::filesystem::file_size(sent, ec) <= kCacheOnUploadBytes && !ec) {
    cache_->store(ContentCache::key(item->itemIdentifier(), item->itemVersion().contentVersion), sent);
  }
}

void Files::unpin(const std::string& key) {
  if (cache_) cache_->unpin(key);
}

void Files::markGone(const fp::ItemIdentifier& id) {
  std::lock_guard lock(tree_.mutex);
  tree_.markGone(id);
}

void Files::goneDone(const fp::ItemIdentifier& id, bool removed) {
  std::lock_guard lock(tree_.mutex);
  tree_.goneDone(id, removed);
}

namespace {

std::string hexOf(const fp::Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::optional<fp::Bytes> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  fp::Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

// The lines of a note, written in full beside it and then put in its place.
bool writeNote(const std::filesystem::path& note, const std::vector<std::string>& lines) {
  const auto written = note.string() + ".neu";
  {
    std::ofstream out(written, std::ios::trunc);
    for (const auto& line : lines) out << line << "\n";
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(written, note, ec);
  return !ec;
}

}  // namespace

// A note per file, a line each (names made here hold no line break): its
// folder's identifier, its size, its name, the SHA-256 of its bytes (empty
// when unreadable); once made, the made file's identifier and content
// version (hex).
std::filesystem::path Files::noteRemoval(const NameHolds::Key& key, std::int64_t size, const std::string& sha256) {
  if (removals_.empty()) return {};
  std::error_code ec;
  std::filesystem::create_directories(removals_, ec);
  const auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  const auto note = removals_ / (fp::withNumber("r", static_cast<std::uint64_t>(stamp)) +
                                 fp::withNumber("-", ++localCounter_));
  return writeNote(note, {key.first, std::to_string(size), key.second, sha256}) ? note : std::filesystem::path();
}

void Files::noteMade(const std::filesystem::path& note, const fp::Item& made) {
  if (note.empty()) return;
  std::ifstream in(note);
  std::vector<std::string> lines;
  for (std::string line; lines.size() < 4 && std::getline(in, line);) lines.push_back(line);
  in.close();
  lines.resize(4);
  lines.push_back(made.itemIdentifier().rawValue());
  lines.push_back(hexOf(made.itemVersion().contentVersion));
  writeNote(note, lines);
}

void Files::dropRemoval(const std::filesystem::path& note) {
  if (note.empty()) return;
  std::error_code ec;
  std::filesystem::remove(note, ec);
}

namespace {

// Looks through a folder's pages for the file a creation made before it
// answered: its name, its size, its first version and the SHA-256 of its
// bytes. A file of that name, size and first version whose bytes cannot be
// told apart (no SHA-256 on either side) is kept, and named.
struct LeftoverSearch : fp::EnumerationObserver, std::enable_shared_from_this<LeftoverSearch> {
  std::shared_ptr<fp::Enumerator> enumerator;
  std::string name;
  std::int64_t size = 0;
  std::string sha256;
  int pages = 0;
  // What it found (none: not there, or kept), and whether it asked in vain
  // (the note stays for the next start).
  std::function<void(fp::ItemPtr, bool failed)> done;
  fp::ItemPtr found;
  void didEnumerate(std::vector<fp::ItemPtr> items) override {
    for (auto& item : items) {
      if (found || item->isFolder() || item->filename() != name) continue;
      if (item->documentSize().value_or(-1) != size) continue;
      if (item->contentVersionNumber().value_or(1) != 1) continue;  // written again since
      const auto held = Staging::sha256Of(*item);
      if (sha256.empty() || held.empty()) {
        log("nicht entfernt, nicht vom beim letzten Ende entfernten zu unterscheiden: " + name + " (" +
            item->itemIdentifier().rawValue() + ")");
        continue;
      }
      if (held == sha256) found = item;
    }
  }
  void finishEnumerating(std::optional<fp::Page> next) override {
    if (found || !next || ++pages > 200) return done(found, false);
    enumerator->enumerateItems(shared_from_this(), std::move(*next));
  }
  // A folder that is gone holds no file any more.
  void finishEnumeratingWithError(fp::Error e) override { done(nullptr, !e.is(fp::ErrorCode::noSuchItem)); }
};

}  // namespace

void Files::removeLeftovers(fp::ReplicatedExtension& ext) {
  if (removals_.empty()) return;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(removals_, ec)) {
    const auto note = entry.path();
    if (note.extension() == ".neu") {
      std::filesystem::remove(note, ec);
      continue;
    }
    std::ifstream in(note);
    std::string folder, size, name, sha256, id, version;
    if (!std::getline(in, folder) || !std::getline(in, size) || !std::getline(in, name) || name.empty()) {
      dropRemoval(note);
      continue;
    }
    std::getline(in, sha256);
    std::getline(in, id) && std::getline(in, version);
    const NameHolds::Key key{folder, name};
    auto holder = std::make_shared<int>(0);
    names_.hold(key, holder.get());
    if (const auto made = bytesOfHex(version); !id.empty() && made) {
      // The creation answered: that file leaves the server, no other.
      auto item = std::make_shared<fp::PlainItem>();
      item->identifier = fp::ItemIdentifier(id);
      item->parent = fp::ItemIdentifier(folder);
      item->name = name;
      item->version.contentVersion = *made;
      log("beim letzten Ende während des Anlegens entfernt, wird auf dem Server entfernt: " + id);
      FileOwner::removeMade(*this, item, key, holder.get(), note);
      continue;
    }
    auto search = std::make_shared<LeftoverSearch>();
    search->sha256 = sha256;
    search->enumerator = ext.enumerator(fp::ItemIdentifier(folder));
    search->name = name;
    search->size = std::atoll(size.c_str());
    search->done = [this, note, key, holder](fp::ItemPtr item, bool failed) {
      if (!item) {
        // Not made, or asked in vain: kept for the next start only then.
        if (!failed) dropRemoval(note);
        return names_.release(key, holder.get());
      }
      log("beim letzten Ende während des Anlegens entfernt, wird auf dem Server entfernt: " +
          item->itemIdentifier().rawValue());
      FileOwner::removeMade(*this, item, key, holder.get(), note);
    };
    search->enumerator->enumerateItems(search, fp::Page::initialPageSortedByName());
  }
}

// ---- The kernel's calls.

void Files::create(fuse_ino_t parent, const std::string& name, Created reply) {
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(tree_.mutex);
    Node* folder = tree_.node(parent);
    if (!folder || !folder->dir) {
      later.push_back([reply] { reply(ENOTDIR, nullptr, {}); });
    } else {
      listings_.whenListed(folder, [this, parent, name, reply](int err) {
        if (err) return reply(err, nullptr, {});
        auto handle = std::make_unique<Handle>();
        handle->staging = staging_.newStagingFile();
        handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle->fd < 0) return reply(errno, nullptr, {});
        handle->writable = true;
        handle->dirty = true;  // an empty new file is sent as well
        fuse_entry_param e{};
        {
          std::lock_guard lock(tree_.mutex);
          Node* f = tree_.node(parent);
          const int refused = !f ? ENOENT : f->children.count(name) ? EEXIST : 0;
          if (refused) {
            ::close(handle->fd);
            Staging::removeStaging(handle->staging);
            return reply(refused, nullptr, {});
          }
          auto item = std::make_shared<fp::PlainItem>();
          item->identifier = fp::ItemIdentifier(fp::withNumber(".neu-", ++localCounter_));
          item->parent = f->id;
          item->name = name;
          item->type = fp::ContentType::data();
          item->size = 0;
          item->caps = fp::allowsReading | fp::allowsWriting;
          item->modified = std::chrono::system_clock::now();
          Node* n = tree_.makeNode(item);
          n->file = FileOwner::madeHere(*this, n->ino, handle->staging);
          n->lookups = 1;
          n->parent = f->ino;
          n->name = name;
          f->children[name] = n->ino;
          ++f->generation;
          handle->ino = n->ino;
          handle->file = n->file;
          handle->counted = true;
          e = tree_.entryOf(*n);
        }
        handle->file->noteUnsent(handle.get());
        reply(0, std::move(handle), e);
      }, later);
    }
  }
  ListingCache::runAll(later);
}

void Files::abandonCreated(Handle* handle) {
  {
    std::lock_guard lock(tree_.mutex);
    if (Node* n = tree_.node(handle->ino)) {
      n->lookups = 0;
      tree_.detach(n, nullptr);
    }
  }
  handle->file->drop(handle);
}

std::shared_ptr<FileOwner> Files::ownerOf(fuse_ino_t ino) {
  std::lock_guard lock(tree_.mutex);
  Node* n = tree_.node(ino);
  if (!n || n->dir) return nullptr;
  if (!n->file) n->file = FileOwner::ofServer(*this, ino);
  return n->file;
}

void Files::openCopy(fuse_ino_t ino, bool writable, bool truncate, Opened reply) {
  std::shared_ptr<FileOwner> owner;
  fp::ItemPtr current;
  std::unique_ptr<Handle> shared;
  std::optional<FileOwner::Copy> dropped;
  int err;
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n) return reply(ENOENT, nullptr, false);
    if (!n->file) n->file = FileOwner::ofServer(*this, ino);
    owner = n->file;
    current = n->item;
    err = owner->openCopy(writable, truncate, *current, shared, dropped);
  }
  if (dropped) {
    // Outdated: its file goes now (the opens that have it read on through
    // their descriptors), its fill outside the locks.
    Staging::removeStaging(dropped->path);
    dropped->fill.reset();
  }
  if (err == FileOwner::kNoCopy) return makeCopy(ino, owner, current, truncate, std::move(reply));
  reply(err, std::move(shared), false);
}

// The first open for writing of an existing file makes its copy here,
// which every open shares until the last one closes: empty with O_TRUNC,
// else the cached content, or the content on its way, whose old bytes come
// in behind the open. The open then waits for the first bytes only: they
// confirm the version the server has, and with it the size. opened: the
// item as the open found it.
void Files::makeCopy(fuse_ino_t ino, const std::shared_ptr<FileOwner>& owner, const fp::ItemPtr& opened,
                     bool truncate, Opened reply) {
  const auto made = staging_.newStagingFile();
  if (truncate) {
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return reply(errno, nullptr, false);
    ::close(fd);
    return installCopy(owner, opened, made, nullptr, true, false, reply);
  }
  if (!content_) return reply(EIO, nullptr, false);
  auto source = content_->contentSource(ino);
  if (source.err) return reply(source.err, nullptr, false);
  if (!source.stream) {
    const int copied = copyFile(source.file, made);
    unpin(source.key);
    if (copied != 0) {
      Staging::removeStaging(made);
      return reply(copied, nullptr, false);
    }
    return installCopy(owner, source.item, made, nullptr, false, false, reply);
  }
  const auto stream = source.stream;
  const auto waiter = stream->reserve();
  stream->whenReadable(waiter, 1, [this, owner, opened, made, stream, reply](int err, int) {
    if (err) {
      content_->releaseStream(stream);
      return reply(err, nullptr, false);
    }
    // The first bytes are of the version the fetch holds now: it starts
    // over once when the server has a newer one than it asked for.
    const fp::ItemPtr base = stream->item() ? stream->item() : opened;
    const std::int64_t size = base->documentSize().value_or(0);
    // The kernel may hold pages of the version the open saw.
    const bool directIo = base->itemVersion().contentVersion != opened->itemVersion().contentVersion;
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
      const int e = errno;
      if (fd >= 0) ::close(fd);
      Staging::removeStaging(made);
      content_->releaseStream(stream);
      return reply(e, nullptr, false);
    }
    installCopy(owner, base, made, std::make_shared<Fill>(*content_, stream, fd), false, directIo, reply);
  });
  content_->watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

// Puts a copy made for an existing file in place, unless an open made one
// meanwhile (then this one goes), and opens it. base: the item whose bytes
// the copy holds (or replaces, when cut to nothing).
void Files::installCopy(const std::shared_ptr<FileOwner>& owner, const fp::ItemPtr& base,
                        const std::filesystem::path& made, std::shared_ptr<Fill> fill, bool truncate, bool directIo,
                        const Opened& reply) {
  std::unique_ptr<Handle> handle;
  bool taken = false;
  const int err = owner->installCopy(made, fill, base, true, truncate, handle, taken);
  if (!taken) Staging::removeStaging(made);
  fill.reset();
  reply(err, std::move(handle), directIo);
}

int Files::write(Handle* h, const char* data, std::size_t size, off_t off) {
  return writeWith(h, off, [data, size, off](int fd) -> std::pair<std::size_t, int> {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd, data + done, size - done, off + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return {done, n < 0 && errno ? errno : EIO};
      done += static_cast<std::size_t>(n);
    }
    return {done, 0};
  });
}

int Files::writeWith(Handle* h, off_t off, const std::function<std::pair<std::size_t, int>(int fd)>& put) {
  if (!h->writable) return EBADF;
  h->file->noteUnsent(h);
  {
    // Old bytes coming in after this write must not land on it.
    std::unique_lock<std::mutex> fill;
    if (h->fill) fill = std::unique_lock(h->fill->mutex);
    const auto [done, failed] = put(h->fd);
    if (h->fill && done > 0) Staging::noteWritten(*h->fill, off, off + static_cast<off_t>(done));
    if (failed) {
      if (fill.owns_lock()) fill.unlock();
      // A copy cut short (the disk full) is never sent.
      h->file->writeFailed(failed);
      return failed;
    }
  }
  struct stat st {};
  h->file->changed(h, ::fstat(h->fd, &st) == 0 ? std::optional<off_t>(st.st_size) : std::nullopt);
  return 0;
}

void Files::flush(Handle* h, bool sync, bool writesOn, Reply reply) {
  h->file->flush(h, sync, writesOn, timers_.now(), std::move(reply));
}

void Files::release(Handle* h) { h->file->release(h); }

void Files::truncate(fuse_ino_t ino, off_t size, std::function<bool()> writesOn, Truncated reply,
                     fuse_req_t interruptible) {
  const auto started = timers_.now();
  struct stat none {};
  {
    std::lock_guard lock(tree_.mutex);
    Node* n = tree_.node(ino);
    if (!n) return reply(ENOENT, none);
    if (n->dir) return reply(EISDIR, none);
    if (!(n->item->capabilities() & fp::allowsWriting)) return reply(EACCES, none);
  }
  openCopy(ino, true, size == 0,
           [this, ino, size, writesOn, reply, interruptible, started](int err, std::unique_ptr<Handle> opened, bool) {
             struct stat none {};
             if (err) return reply(err, none);
             Handle* handle = opened.release();
             staging_.whenFilled(handle->fill, size, [this, ino, size, writesOn, reply, handle, started](int filled) {
               struct stat none {};
               const auto owner = handle->file;
               if (filled) {
                 reply(filled, none);
                 return owner->release(handle);
               }
               owner->noteUnsent(handle);
               if (const int cut = Staging::cut(handle->fd, handle->fill, size)) {
                 owner->writeFailed(cut);
                 reply(cut, none);
                 return owner->release(handle);
               }
               owner->changed(handle, size);
               owner->countWriter(handle);
               owner->truncated(handle, writesOn(), started, [this, ino, reply, handle, owner](int sent) {
                 struct stat st {};
                 int err = sent;
                 {
                   std::lock_guard lock(tree_.mutex);
                   Node* n = tree_.node(ino);
                   if (!err && !n) err = ENOENT;
                   if (!err) st = tree_.attrOf(*n);
                 }
                 reply(err, st);
                 owner->release(handle);
               });
             }, interruptible);
           });
}

void Files::remove(fuse_ino_t parent, const std::string& name, bool wantDir, Reply reply) {
  const auto started = timers_.now();
  fp::ItemIdentifier id;
  fp::ItemPtr item;
  fuse_ino_t ino;
  std::shared_ptr<FileOwner> owner;
  {
    std::unique_lock lock(tree_.mutex);
    Node* folder = tree_.node(parent);
    Node* n = nullptr;
    if (folder) {
      if (auto it = folder->children.find(name); it != folder->children.end()) n = tree_.node(it->second);
    }
    if (!n) return reply(ENOENT);
    if (n->dir != wantDir) return reply(wantDir ? ENOTDIR : EISDIR);
    owner = n->file;
    if (InodeTable::isNew(*n)) {
      // Never on the server: gone here, its bytes with its last open. One
      // whose creation is on its way leaves the server once made, and
      // holds its name there till then.
      tree_.detach(n, nullptr);
      lock.unlock();
      owner->removed();
      return reply(0);
    }
    id = n->id;
    item = n->item;
    ino = n->ino;
  }
  auto remove = [this, reply, ino, id, item, owner] {
    fp::ItemPtr now = item;
    {
      std::lock_guard lock(tree_.mutex);
      if (Node* n = tree_.node(ino)) now = n->item;
    }
    const auto version = owner ? owner->baseVersion(*now) : now->itemVersion();
    server_.deleteItem(id, version, 0, [this, reply, ino, id, owner](fp::OptionalError error) {
      if (error) {
        if (owner) owner->endTurn();
        return reply(errnoFor(*error));
      }
      {
        std::lock_guard lock(tree_.mutex);
        // What a change round or listing read before says of it is older.
        tree_.goneDone(id, true);
        if (Node* n = tree_.node(ino)) tree_.detach(n, nullptr);
      }
      if (owner) {
        // Its opens write on a file no one reaches: nothing more is sent.
        owner->removed();
        owner->endTurn();
      }
      reply(0);
    });
  };
  if (!owner) return remove();
  // After the send under way, on the version it made.
  owner->whenIdle(started + kStallBound, [reply, remove](bool idle) {
    if (!idle) return reply(EIO);
    remove();
  });
}

void Files::mkdir(fuse_ino_t parent, const std::string& name, Made reply) {
  const auto started = timers_.now();
  fp::PlainItem tmpl;
  {
    std::lock_guard lock(tree_.mutex);
    Node* folder = tree_.node(parent);
    if (!folder || !folder->dir) return reply(ENOTDIR, {});
    if (folder->children.count(name)) return reply(EEXIST, {});
    tmpl.name = name;
    tmpl.parent = folder->id;
    tmpl.type = fp::ContentType::folder();
  }
  auto made = [this, reply, parent, name](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
    if (error || !item) return reply(error ? errnoFor(*error) : EIO, {});
    fuse_entry_param e{};
    {
      std::lock_guard lock(tree_.mutex);
      Node* folder = tree_.node(parent);
      Node* n = tree_.nodeById(item->itemIdentifier());
      if (!n) n = tree_.makeNode(item);
      n->item = item;
      n->dir = true;
      n->listed = true;  // new and empty
      tree_.placed(n);
      if (folder) {
        tree_.detach(n, nullptr);
        tree_.attach(folder, n,
                     item->filename() == name ? name : entryName(item->filename(), item->itemIdentifier().rawValue()));
      }
      ++n->lookups;
      e = tree_.entryOf(*n);
    }
    reply(0, e);
  };
  // A file removed here that still holds the name on the server: the
  // folder is made once it has left, or the server would number it.
  names_.whenFree({tmpl.parent.rawValue(), name}, started + kStallBound, [this, tmpl, made, reply](bool free) {
    if (!free) return reply(EIO, {});
    server_.createItem(tmpl, fieldBits({fp::Field::filename, fp::Field::parentItemIdentifier}), std::nullopt, 0, made,
                       nullptr);
  });
}

// ---- Renames.

struct Files::Rename {
  fuse_ino_t parent, newparent;
  std::string name, newname;
  unsigned int flags;
  Reply reply;
  Clock::time_point until;
  // The file at the new name whose turn the rename holds: its sends wait,
  // and it goes only once the rename is through.
  std::shared_ptr<FileOwner> target;
  // Both names are read again by the kernel, from the tree as it is then.
  void renamed(SyncLoop& sync) const {
    sync.queueNotices({{Notice::entry, parent, 0, name}, {Notice::entry, newparent, 0, newname}});
  }
  // The answer; the target's turn is given back first.
  void answer(int err) {
    if (auto t = std::exchange(target, nullptr)) t->endTurn();
    reply(err);
  }
};

void Files::rename(fuse_ino_t parent, const std::string& name, fuse_ino_t newparent, const std::string& newname,
                   unsigned int flags, Reply reply) {
  auto r = std::make_shared<Rename>();
  r->parent = parent;
  r->name = name;
  r->newparent = newparent;
  r->newname = newname;
  r->flags = flags;
  r->reply = std::move(reply);
  r->until = timers_.now() + kStallBound;
  renameStep(r);
}

// A rename decides once neither of its files is on its way to the server:
// a file made here whose creation is under way is waited for, as is the
// send under way of the file it replaces (whose turn it then holds till
// its answer). No wait goes past the rename's bound; a rename that fails
// changes nothing.
void Files::renameStep(const std::shared_ptr<Rename>& r) {
  fuse_ino_t src = 0, dst = 0, emptied = 0;
  fp::ItemIdentifier emptiedId;
  fp::ItemVersion emptiedVersion;
  fp::PlainItem moved;
  fp::ItemVersion srcVersion;
  bool srcNew = false, sendNow = false;
  fp::ItemFields changed = 0;
  std::shared_ptr<FileOwner> srcOwner, replaced;
  {
    std::unique_lock lock(tree_.mutex);
    Node* from = tree_.node(r->parent);
    Node* to = tree_.node(r->newparent);
    if (!from || !to || !to->dir) return r->answer(ENOENT);
    auto it = from->children.find(r->name);
    if (it == from->children.end()) return r->answer(ENOENT);
    Node* s = tree_.node(it->second);
    src = s->ino;
    srcOwner = s->file;
    srcNew = InodeTable::isNew(*s);
    srcVersion = s->item->itemVersion();
    if (srcNew && srcOwner->creating()) {
      // On its way to the server: renamed once its creation has ended, made
      // or not (never from within this call).
      auto held = std::exchange(r->target, nullptr);
      if (srcOwner->whenCreated(r->until, [this, r](bool ended) {
            if (!ended) return r->answer(EIO);
            renameStep(r);
          })) {
        lock.unlock();
        if (held) held->endTurn();
        return;
      }
      r->target = std::move(held);  // it ended meanwhile
    }
    Node* dn = nullptr;
    if (auto d = to->children.find(r->newname); d != to->children.end() && d->second != src) {
      dn = tree_.node(d->second);
    }
    if (dn && !dn->dir && !s->dir && (!r->target || dn->file != r->target)) {
      // The file it replaces: its send under way ends first, and it sends
      // nothing while the rename runs.
      if (!dn->file) dn->file = FileOwner::ofServer(*this, dn->ino);
      auto target = dn->file;
      lock.unlock();
      if (auto t = std::exchange(r->target, nullptr)) t->endTurn();
      return target->whenIdle(r->until, [this, r, target](bool idle) {
        if (!idle) return r->answer(EIO);
        r->target = target;
        renameStep(r);
      });
    }
    if (!dn && r->target) {
      // The file it replaced went meanwhile.
      lock.unlock();
      std::exchange(r->target, nullptr)->endTurn();
      lock.lock();
    }
    if (dn) {
      if (r->flags & RENAME_NOREPLACE) return r->answer(EEXIST);
      if (dn->dir && s->dir) {
        // An empty folder is replaced: removed first (the server refuses
        // when it is not empty), then the source moves to its name.
        if (dn->listed && !dn->children.empty()) return r->answer(ENOTEMPTY);
        emptied = dn->ino;
        emptiedId = dn->id;
        emptiedVersion = dn->item->itemVersion();
      } else if (dn->dir) {
        return r->answer(EISDIR);
      } else if (s->dir) {
        return r->answer(ENOTDIR);
      } else if (InodeTable::isNew(*dn)) {
        // Never on the server: replaced here alone, once the source is
        // where it goes.
        replaced = dn->file;
        if (srcNew) tree_.detach(dn, nullptr);
      } else {
        dst = dn->ino;
      }
    }
    if (dst == 0 && srcNew) {
      // Not on the server yet: its creation will carry the new name. A
      // temporary given an ordinary name has no creation coming: it goes
      // to the server now.
      tree_.detach(s, nullptr);
      tree_.attach(to, s, r->newname);
      sendNow = isTemporaryName(r->name) && !isTemporaryName(r->newname);
      if (sendNow) {
        moved.name = r->newname;
        moved.parent = to->id;
        moved.type = fp::ContentType::fromMime(mimeFor(r->newname));
      }
    } else if (dst == 0) {
      moved = fp::PlainItem::copyOf(*s->item);
      // The entry's own name unless the user gave it a new one.
      if (r->newname != r->name) {
        moved.name = r->newname;
        changed |= fp::Field::filename;
      }
      if (r->newparent != r->parent) {
        moved.parent = to->id;
        changed |= fp::Field::parentItemIdentifier;
      }
    }
  }
  if (replaced && srcNew) replaced->removed();
  if (dst != 0) return saveByRename(r, src, srcOwner, srcNew, srcVersion, dst);
  if (srcNew && !sendNow) {
    r->renamed(sync_);
    return r->answer(0);
  }
  if (sendNow) return sendRenamed(r, src, srcOwner, moved);
  if (changed == 0) return r->answer(0);
  if (emptied != 0) {
    server_.deleteItem(emptiedId, emptiedVersion, 0,
                       [this, r, emptied, moved, srcVersion, changed, src](fp::OptionalError error) {
                         if (error) return r->answer(errnoFor(*error));
                         {
                           std::lock_guard lock(tree_.mutex);
                           if (Node* n = tree_.node(emptied)) tree_.detach(n, nullptr);
                         }
                         moveItem(r, src, moved, srcVersion, changed);
                       });
    return;
  }
  moveItem(r, src, moved, srcVersion, changed);
}

// A temporary given an ordinary name goes to the server now, under that
// name; when it cannot, it is back under its old name.
void Files::sendRenamed(const std::shared_ptr<Rename>& r, fuse_ino_t src, const std::shared_ptr<FileOwner>& owner,
                        const fp::PlainItem& moved) {
  auto back = [this, r, src](int err) {
    {
      std::lock_guard lock(tree_.mutex);
      Node* n = tree_.node(src);
      Node* from = tree_.node(r->parent);
      if (n && from && n->parent != 0) {
        tree_.detach(n, nullptr);
        tree_.attach(from, n, r->name);
      }
    }
    r->renamed(sync_);
    r->answer(err);
  };
  owner->whenIdle(r->until, [this, r, src, owner, moved, back](bool idle) {
    if (!idle) return back(EIO);
    const auto copy = owner->copy();
    std::filesystem::path staging;
    if (const int copied = copy ? staging_.copyIn(copy->path, staging) : ENOENT) {
      owner->endTurn();
      return back(copied);
    }
    names_.whenFree({moved.parentItemIdentifier().rawValue(), moved.filename()}, r->until,
                    [this, r, owner, moved, staging, back](bool free) {
                      if (!free) {
                        Staging::removeStaging(staging);
                        owner->endTurn();
                        return back(EIO);
                      }
                      owner->createNow(moved, staging, [this, r, owner, staging, back](int err) {
                        Staging::removeStaging(staging);
                        owner->endTurn();
                        if (err) return back(err);
                        r->renamed(sync_);
                        r->answer(0);
                      });
                    });
  });
}

// Saving by rename: the target keeps its id and versions, it gets the
// source's content; then the source goes. The rename holds the target's
// turn (its send under way has ended): its version is what that send
// made, and opens of the target write on a file no one reaches from then
// on.
void Files::saveByRename(const std::shared_ptr<Rename>& r, fuse_ino_t src, const std::shared_ptr<FileOwner>& srcOwner,
                         bool srcNew, const fp::ItemVersion& srcVersion, fuse_ino_t dst) {
  fp::PlainItem moved;
  fp::ItemVersion dstVersion;
  fp::ItemIdentifier srcId;
  {
    std::lock_guard lock(tree_.mutex);
    Node* d = tree_.node(dst);
    Node* s = tree_.node(src);
    if (!d || !s || !r->target) return r->answer(ENOENT);
    moved = fp::PlainItem::copyOf(*d->item);
    dstVersion = r->target->baseVersion(*d->item);
    srcId = s->id;
  }
  auto send = [this, r, src, srcNew, srcId, srcVersion, dst, moved, dstVersion](std::filesystem::path staging) {
    server_.modifyItem(
        moved, dstVersion, fp::Field::contents, staging, 0,
        [this, r, src, srcNew, srcId, srcVersion, dst, staging](fp::ItemPtr item, fp::ItemFields, bool,
                                                                fp::OptionalError error) {
          if (!error && item) keepForReading(item, staging);
          Staging::removeStaging(staging);
          if (error || !item) return r->answer(error ? errnoFor(*error) : EIO);
          auto done = [this, r, src, dst, item] {
            takeOver(src, dst, r->newparent, r->newname, item);
            // The replaced file's opens write on a file no one reaches.
            r->target->removed();
            r->renamed(sync_);
            r->answer(0);
          };
          if (srcNew) return done();
          {
            std::lock_guard lock(tree_.mutex);
            if (Node* d = tree_.node(dst)) {
              tree_.takeItem(d, item);
              d->openedVersion.clear();
            }
          }
          server_.deleteItem(srcId, srcVersion, 0, [this, r, done](fp::OptionalError e) {
            // Gone on the server: the kernel moves the name onto the
            // source's inode. Else both keep their names, the target with
            // the new content.
            if (!e) return done();
            r->renamed(sync_);
            r->answer(errnoFor(*e));
          });
        },
        nullptr);
  };
  if (srcNew) {
    const auto copy = srcOwner->copy();
    std::filesystem::path staging;
    if (const int copied = copy ? staging_.copyIn(copy->path, staging) : ENOENT) return r->answer(copied);
    return send(staging);
  }
  if (!content_) return r->answer(EIO);
  content_->withContent(nullptr, src, [this, r, send](int err, std::filesystem::path file, std::string key) {
    if (err) return r->answer(err);
    std::filesystem::path staging;
    const int copied = staging_.copyIn(file, staging);
    unpin(key);
    if (copied) return r->answer(copied);
    send(staging);
  });
}

// After a save by rename the kernel shows the target's name with the
// source's inode: that node becomes the target (its id, its new version),
// and the target's old inode leaves the tree.
void Files::takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name,
                     const fp::ItemPtr& item) {
  std::vector<fp::ItemIdentifier> left;  // the source's item, gone from the server
  std::shared_ptr<FileOwner> owner;
  {
    std::lock_guard lock(tree_.mutex);
    Node* s = tree_.node(src);
    Node* d = tree_.node(dst);
    Node* to = tree_.node(folder);
    if (d) {
      d->item = item;
      tree_.detach(d, nullptr);
    }
    if (!s) return;
    if (auto it = tree_.byId.find(s->id.rawValue()); it != tree_.byId.end() && it->second == src) tree_.byId.erase(it);
    if (!InodeTable::isNew(*s)) {
      tree_.goneDone(s->id, true);
      left.push_back(s->id);
    }
    s->id = item->itemIdentifier();
    tree_.byId[s->id.rawValue()] = src;
    s->item = item;
    s->openedVersion.clear();
    tree_.placed(s);
    if (!s->file) s->file = FileOwner::ofServer(*this, src);
    owner = s->file;
    tree_.detach(s, nullptr);
    if (to) tree_.attach(to, s, name);
  }
  owner->tookOver(item);
  if (cache_) cache_->dropItems(left);
}

// A rename that moves the item on the server (no content sent), once no
// file removed here holds the name there. A file made here that held the
// new name goes with its success.
void Files::moveItem(const std::shared_ptr<Rename>& r, fuse_ino_t src, const fp::PlainItem& moved,
                     const fp::ItemVersion& srcVersion, fp::ItemFields changed) {
  names_.whenFree({moved.parentItemIdentifier().rawValue(), moved.filename()}, r->until,
                  [this, r, src, moved, srcVersion, changed](bool free) {
    if (!free) return r->answer(EIO);
    {
      std::lock_guard lock(tree_.mutex);
      if (Node* n = tree_.node(src)) InodeTable::placing(n);
    }
    moveInSteps(
        stepsOf(r, src, moved, changed), srcVersion, changed,
        [this, r, src](fp::ItemPtr item, fp::OptionalError error) {
          if (error || !item) {
            {
              std::lock_guard lock(tree_.mutex);
              if (Node* n = tree_.node(src)) tree_.placed(n, true);
            }
            return r->answer(error ? errnoFor(*error) : EIO);
          }
          std::vector<Notice> notices;
          std::shared_ptr<FileOwner> replaced;
          {
            std::lock_guard lock(tree_.mutex);
            Node* n = tree_.node(src);
            Node* to = tree_.node(r->newparent);
            if (n) tree_.placed(n, true);
            if (n && to) {
              tree_.takeItem(n, item);
              tree_.detach(n, nullptr);
              // The kernel moves the entry to the new name; a taken name on
              // the server shows up later.
              if (auto d = to->children.find(r->newname); d != to->children.end()) {
                if (Node* old = tree_.node(d->second)) {
                  if (InodeTable::isNew(*old)) replaced = old->file;
                  tree_.detach(old, nullptr);
                }
              }
              n->parent = to->ino;
              n->name = r->newname;
              to->children[r->newname] = n->ino;
              ++to->generation;
              const auto wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
              if (wanted != r->newname) {
                tree_.detach(n, nullptr);
                tree_.attach(to, n, wanted);
                notices.push_back({Notice::entry, to->ino, 0, r->newname});
                notices.push_back({Notice::inode, 0, to->ino, {}});
              }
            }
          }
          if (replaced) replaced->removed();
          sync_.queueNotices(std::move(notices));
          r->renamed(sync_);
          r->answer(0);
        });
  });
}

// A move with a new name is two steps on the server (into the folder, and
// the name), each refused while a name of its folder is in the way: the
// source's name where the target folder holds it, the new name where the
// source folder does. The steps go in an order that meets neither, or
// through a name no one uses. The item as it is, then as each step leaves
// it.
std::vector<fp::PlainItem> Files::stepsOf(const std::shared_ptr<Rename>& r, fuse_ino_t src, const fp::PlainItem& moved,
                                          fp::ItemFields changed) {
  std::lock_guard lock(tree_.mutex);
  Node* s = tree_.node(src);
  Node* from = tree_.node(r->parent);
  Node* to = tree_.node(r->newparent);
  fp::PlainItem now = s ? fp::PlainItem::copyOf(*s->item) : moved;
  if (!s || !from || !to || changed != fieldBits({fp::Field::filename, fp::Field::parentItemIdentifier})) {
    return {now, moved};
  }
  auto holds = [this](Node* folder, const std::string& name) {
    // What the server shows there (a clash name here stands for its name).
    if (!folder->listed) return true;
    for (const auto& [entry, ino] : folder->children) {
      if (Node* c = tree_.node(ino); c && c->item && c->item->filename() == name) return true;
    }
    return false;
  };
  fp::PlainItem first = now;
  if (!holds(to, now.name)) {
    first.parent = moved.parent;  // into the folder under its own name
    return {now, first, moved};
  }
  if (!holds(from, moved.name)) {
    first.name = moved.name;  // the new name where it is
    return {now, first, moved};
  }
  do {
    first.name = "." + moved.name + ".umbenennen-" + std::to_string(++localCounter_);
  } while (holds(from, first.name) || holds(to, first.name));
  fp::PlainItem there = first;
  there.parent = moved.parent;
  return {now, first, there, moved};
}

struct Files::MoveRun {
  std::vector<fp::PlainItem> states;
  std::size_t at = 0;  // where the item is on the server
  fp::ItemFields changed = 0;  // of a move in one step
  fp::OptionalError failure;
  std::function<void(fp::ItemPtr, fp::OptionalError)> done;
};

void Files::moveInSteps(std::vector<fp::PlainItem> states, const fp::ItemVersion& version, fp::ItemFields changed,
                        std::function<void(fp::ItemPtr, fp::OptionalError)> done) {
  auto run = std::make_shared<MoveRun>();
  run->states = std::move(states);
  run->changed = changed;
  run->done = std::move(done);
  moveStep(run, version, nullptr);
}

// The next step, or, after a failure, the undoing of the last one made
// (the failure is the answer; the server as before the move).
void Files::moveStep(const std::shared_ptr<MoveRun>& run, const fp::ItemVersion& base, const fp::ItemPtr& last) {
  const bool undoing = run->failure.has_value();
  if (!undoing && run->at + 1 == run->states.size()) return run->done(last, std::nullopt);
  if (undoing && run->at == 0) return run->done(nullptr, run->failure);
  const auto& from = run->states[run->at];
  const std::size_t next = undoing ? run->at - 1 : run->at + 1;
  const auto& to = run->states[next];
  fp::ItemFields fields = 0;
  if (from.name != to.name) fields |= fp::Field::filename;
  if (from.parent != to.parent) fields |= fp::Field::parentItemIdentifier;
  if (run->states.size() == 2) fields = run->changed;
  server_.modifyItem(
      to, base, fields, std::nullopt, 0,
      [this, run, base, next, undoing](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
        if (error || !item) {
          if (undoing) return run->done(nullptr, run->failure);
          run->failure = error ? *error : fp::Error::fileProvider(fp::ErrorCode::noSuchItem);
          return moveStep(run, base, nullptr);
        }
        run->at = next;
        moveStep(run, item->itemVersion(), item);
      },
      nullptr);
}

void Files::stop() {
  stopped_ = true;
  std::vector<std::shared_ptr<FileOwner>> owners;
  {
    std::lock_guard lock(tree_.mutex);
    for (auto& [ino, n] : tree_.nodes) {
      if (n->file) owners.push_back(n->file);
    }
  }
  // The owners first: what the end of a wait sets going sends nothing.
  for (const auto& o : owners) o->stop();
  names_.stop();
}

}  // namespace fusehost
