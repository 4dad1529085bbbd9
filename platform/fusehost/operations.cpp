// The kernel's requests, each answered from the host's parts. Handlers never
// wait for the server: they start the extension's operation and reply from
// its completion; local file work is done inline.
#include "platform/fusehost/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/fileprovider/with_number.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_impl.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/names.h"

namespace fusehost {
namespace {

using Impl = FuseHost::Impl;
Impl* self(fuse_req_t req) { return static_cast<Impl*>(fuse_req_userdata(req)); }

// An open folder: its entries as they were at the open, or, while its first
// listing runs, "." and ".." followed by the listing's stream.
struct DirHandle {
  using Entry = DirStream::Entry;
  std::vector<Entry> entries;
  std::shared_ptr<DirStream> stream;
};

void opInit(void* userdata, fuse_conn_info* conn) {
  (void)userdata;
  if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  if (conn->capable & FUSE_CAP_READDIRPLUS) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  if (conn->capable & FUSE_CAP_SPLICE_READ) conn->want |= FUSE_CAP_SPLICE_READ;
  if (conn->capable & FUSE_CAP_SPLICE_WRITE) conn->want |= FUSE_CAP_SPLICE_WRITE;
  conn->max_write = 1 << 20;
  conn->max_readahead = 1 << 20;
}

// A name no entry can have: over 255 bytes, as a local file system says.
bool tooLong(const std::string& name) { return name.size() > kMaxNameBytes; }

// Runs then once no file removed here holds the name in the folder on the
// server (at once when none does): see InodeTable::holdName.
void whenNameFree(Impl* h, const fp::ItemIdentifier& folder, const std::string& name, std::function<void()> then) {
  {
    std::lock_guard lock(h->tree.mutex);
    if (h->tree.waitForName(folder, name, then)) return;
  }
  then();
}

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* cname) {
  Impl* h = self(req);
  const std::string name = cname;
  if (tooLong(name)) return void(fuse_reply_err(req, ENAMETOOLONG));
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* folder = h->tree.node(parent);
    if (!folder || !folder->dir) {
      fuse_reply_err(req, ENOTDIR);
      return;
    }
    h->listings.whenListed(folder, [h, req, parent, name](int err) {
      if (err) return void(fuse_reply_err(req, err));
      std::unique_lock lock(h->tree.mutex);
      Node* f = h->tree.node(parent);
      Node* child = nullptr;
      if (f) {
        if (auto it = f->children.find(name); it != f->children.end()) child = h->tree.node(it->second);
      }
      if (!child) {
        lock.unlock();
        fuse_reply_err(req, ENOENT);
        return;
      }
      ++child->lookups;
      const auto e = h->tree.entryOf(*child);
      lock.unlock();
      fuse_reply_entry(req, &e);
    }, later);
  }
  ListingCache::runAll(later);
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Impl* h = self(req);
  std::unique_lock lock(h->tree.mutex);
  Node* n = h->tree.node(ino);
  if (!n) {
    lock.unlock();
    fuse_reply_err(req, ENOENT);
    return;
  }
  const auto st = h->tree.attrOf(*n);
  lock.unlock();
  fuse_reply_attr(req, &st, kTimeout);
}

// Cuts (or extends) a file's copy through fd: no old byte comes in at or
// above the size any more. 0 or errno.
int cutCopy(int fd, const std::shared_ptr<Fill>& fill, off_t size) {
  std::shared_ptr<ContentStream> unwanted;
  int err = 0;
  {
    std::unique_lock<std::mutex> fl;
    if (fill) {
      fl = std::unique_lock(fill->mutex);
      fill->limit = std::min<std::int64_t>(fill->limit, size);
      // Every old byte that stays is in: the fetch can end.
      if (fill->stream && fill->filled >= fill->limit) {
        unwanted.swap(fill->stream);
        fill->written.clear();
      }
    }
    if (::ftruncate(fd, size) != 0) err = errno;
  }
  if (unwanted) fill->content.releaseStream(unwanted);
  return err;
}

// An open of the node's copy (tree lock held); with O_TRUNC it is cut to
// nothing. 0 or errno.
int shareCopy(Node* n, bool writable, bool truncate, std::unique_ptr<Handle>& out) {
  auto handle = std::make_unique<Handle>();
  handle->ino = n->ino;
  handle->writable = writable;
  handle->staging = n->staging;
  handle->fill = n->fill;
  handle->fd = ::open(n->staging.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (handle->fd < 0) return errno;
  if (truncate) {
    if (const int err = cutCopy(handle->fd, handle->fill, 0)) {
      ::close(handle->fd);
      return err;
    }
    n->localSize = 0;
    ++n->changes;
    handle->dirty = true;
  }
  ++n->opens;
  out = std::move(handle);
  return 0;
}

// Counts a handle among its file's writers until it is released.
void countWriter(Impl* h, Handle* handle) {
  std::lock_guard lock(h->tree.mutex);
  if (Node* n = h->tree.node(handle->ino)) {
    ++n->writers;
    handle->counted = true;
  }
}

using CopyOpened = std::function<void(int err, std::unique_ptr<Handle> handle, bool directIo)>;

// Puts a copy made for an existing file in place, unless an open made one
// meanwhile (then this one goes), and opens it. base: the item whose bytes
// the copy holds (or replaces, when cut to nothing).
void installCopy(Impl* h, fuse_ino_t ino, const fp::ItemPtr& base, const std::filesystem::path& made,
                 std::shared_ptr<Fill> fill, bool truncate, bool directIo, const CopyOpened& then) {
  std::unique_ptr<Handle> handle;
  int err = ENOENT;
  bool taken = false;
  {
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) {
      if (n->staging.empty() && !n->local) {
        n->staging = made;
        n->fill = fill;
        n->base = base;
        n->sentChanges = n->changes;
        n->localSize.reset();
        taken = true;
      }
      err = n->staging.empty() ? ENOENT : shareCopy(n, true, truncate, handle);
      if (err && taken && n->opens == 0) {
        n->staging.clear();
        n->fill.reset();
        taken = false;
      }
    }
  }
  if (!taken) Staging::removeStaging(made);
  fill.reset();
  then(err, std::move(handle), directIo);
}

// The first open for writing of an existing file makes its copy here,
// which every open shares until the last one closes: empty with O_TRUNC,
// else the cached content, or the content on its way, whose old bytes come
// in behind the open. The open then waits for the first bytes only: they
// confirm the version the server has, and with it the size. opened: the
// item as the open found it.
void makeCopy(Impl* h, fuse_ino_t ino, const fp::ItemPtr& opened, bool truncate, const CopyOpened& then) {
  const auto made = h->staging.newStagingFile();
  if (truncate) {
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return then(errno, nullptr, false);
    ::close(fd);
    return installCopy(h, ino, opened, made, nullptr, true, false, then);
  }
  auto source = h->content.contentSource(ino);
  if (source.err) return then(source.err, nullptr, false);
  if (!source.stream) {
    const int copied = copyFile(source.file, made);
    h->cache->unpin(source.key);
    if (copied != 0) {
      Staging::removeStaging(made);
      return then(copied, nullptr, false);
    }
    return installCopy(h, ino, source.item, made, nullptr, false, false, then);
  }
  const auto stream = source.stream;
  const auto waiter = stream->reserve();
  stream->whenReadable(waiter, 1, [h, ino, opened, made, stream, then](int err, int) {
    if (err) {
      h->content.releaseStream(stream);
      return then(err, nullptr, false);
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
      h->content.releaseStream(stream);
      return then(e, nullptr, false);
    }
    installCopy(h, ino, base, made, std::make_shared<Fill>(h->content, stream, fd), false, directIo, then);
  });
  h->content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

// A copy taken from its node as outdated: its file goes now (the opens
// that have it read on through their descriptors), its fill outside the
// tree's lock.
struct Outdated {
  std::filesystem::path copy;
  std::shared_ptr<Fill> fill;
  // Tree lock held.
  void take(Node* n) {
    if (!Staging::outdated(*n)) return;
    copy.swap(n->staging);
    fill.swap(n->fill);
  }
  ~Outdated() {
    if (!copy.empty()) Staging::removeStaging(copy);
  }
};

// An open of the node's copy when it has one, else the copy made and
// opened. then as for makeCopy.
void openCopy(Impl* h, fuse_ino_t ino, bool writable, bool truncate, const CopyOpened& then) {
  std::unique_ptr<Handle> shared;
  fp::ItemPtr opened;
  int err = 0;
  Outdated outdated;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* n = h->tree.node(ino);
    if (!n) return then(ENOENT, nullptr, false);
    outdated.take(n);
    if (!n->local && n->staging.empty()) {
      opened = n->item;
    } else {
      err = shareCopy(n, writable, truncate, shared);
    }
  }
  if (err || shared) return then(err, std::move(shared), false);
  makeCopy(h, ino, opened, truncate, then);
}

void releaseHandle(Impl* h, Handle* handle);

// truncate(path): as an open, an ftruncate and a close would do it, on the
// file's copy: sent, unless the truncating process (or one it descends
// from) writes the file on, whose close then sends it. The old bytes that
// stay are waited for (an interruption ends the wait and changes nothing).
void truncateByPath(fuse_req_t req, fuse_ino_t ino, off_t size) {
  Impl* h = self(req);
  {
    std::lock_guard lock(h->tree.mutex);
    Node* n = h->tree.node(ino);
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir) return void(fuse_reply_err(req, EISDIR));
    if (!(n->item->capabilities() & fp::allowsWriting)) return void(fuse_reply_err(req, EACCES));
    // A new file's creation is under way with the bytes as they were.
    if (n->local && n->sending && n->writers == 0) return void(fuse_reply_err(req, EBUSY));
  }
  openCopy(h, ino, true, size == 0, [h, req, ino, size](int err, std::unique_ptr<Handle> opened, bool) {
    if (err) return void(fuse_reply_err(req, err));
    Handle* handle = opened.release();
    h->staging.whenFilled(handle->fill, size, [h, req, ino, size, handle](int filled) {
      if (filled) {
        fuse_reply_err(req, filled);
        return releaseHandle(h, handle);
      }
      h->staging.noteUnsent(handle);
      if (const int cut = cutCopy(handle->fd, handle->fill, size)) {
        h->staging.noteWriteError(handle, cut);
        fuse_reply_err(req, cut);
        return releaseHandle(h, handle);
      }
      h->staging.noteChange(handle);
      {
        std::lock_guard lock(h->tree.mutex);
        if (Node* n = h->tree.node(ino)) n->localSize = size;
      }
      countWriter(h, handle);
      auto answer = [h, req, ino](int sent) {
        std::unique_lock lock(h->tree.mutex);
        Node* n = h->tree.node(ino);
        if (sent || !n) {
          lock.unlock();
          return void(fuse_reply_err(req, sent ? sent : ENOENT));
        }
        const auto st = h->tree.attrOf(*n);
        lock.unlock();
        fuse_reply_attr(req, &st, kTimeout);
      };
      const bool writesOn = holdsForWriting(fuse_req_ctx(req)->pid, h->mountId, ino);
      {
        std::lock_guard hl(handle->mutex);
        handle->dirty = writesOn;
      }
      if (writesOn) {
        answer(0);
        return releaseHandle(h, handle);
      }
      {
        std::lock_guard lock(h->tree.mutex);
        if (Node* n = h->tree.node(ino)) n->unsent = false;
      }
      h->staging.upload(handle, [h, handle, answer](int sent) {
        // Changed meanwhile by an open that sends it.
        answer(sent == EAGAIN ? 0 : sent);
        releaseHandle(h, handle);
      });
    }, req);
  });
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  Impl* h = self(req);
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (!fi) return truncateByPath(req, ino, attr->st_size);
    auto* handle = reinterpret_cast<Handle*>(fi->fh);
    if (!handle->writable) {
      fuse_reply_err(req, EBADF);
      return;
    }
    h->staging.noteUnsent(handle);
    if (const int err = cutCopy(handle->fd, handle->fill, attr->st_size)) {
      h->staging.noteWriteError(handle, err);
      fuse_reply_err(req, err);
      return;
    }
    h->staging.noteChange(handle);
    {
      std::lock_guard hl(handle->mutex);
      handle->dirty = true;
    }
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) n->localSize = attr->st_size;
  }
  // Modes, owners and times are the server's: accepted and left alone.
  opGetattr(req, ino, fi);
}

void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Impl* h = self(req);
  fuse_file_info info = *fi;
  std::vector<std::function<void()>> later;
  std::unique_ptr<DirHandle> streaming;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* folder = h->tree.node(ino);
    if (!folder || !folder->dir) {
      fuse_reply_err(req, ENOTDIR);
      return;
    }
    // Set below when the folder's first listing streams: the open is then
    // answered at once, and this wait only ends the stream.
    auto stream = std::make_shared<std::shared_ptr<DirStream>>();
    h->listings.whenListed(folder, [h, req, ino, info, stream](int err) mutable {
      if (*stream) return h->listings.endStream(*stream, err ? err : EIO);
      if (err) return void(fuse_reply_err(req, err));
      auto dir = std::make_unique<DirHandle>();
      std::unique_lock lock(h->tree.mutex);
      Node* f = h->tree.node(ino);
      if (!f) {
        lock.unlock();
        fuse_reply_err(req, ENOENT);
        return;
      }
      dir->entries.reserve(f->children.size() + 2);
      dir->entries.push_back({".", f->ino, h->tree.attrOf(*f)});
      Node* p = h->tree.node(f->parent);
      dir->entries.push_back({"..", p ? p->ino : f->ino, p ? h->tree.attrOf(*p) : h->tree.attrOf(*f)});
      for (const auto& [name, child] : f->children) {
        if (Node* c = h->tree.node(child)) dir->entries.push_back({name, child, h->tree.attrOf(*c)});
      }
      info.cache_readdir = 1;
      info.keep_cache = f->openedGeneration == f->generation ? 1 : 0;
      f->openedGeneration = f->generation;
      lock.unlock();
      info.fh = reinterpret_cast<std::uint64_t>(dir.release());
      if (fuse_reply_open(req, &info) != 0) delete reinterpret_cast<DirHandle*>(info.fh);
    }, later);
    if (!folder->listed && folder->stream) {
      *stream = folder->stream;
      streaming = std::make_unique<DirHandle>();
      streaming->stream = folder->stream;
      streaming->entries.push_back({".", folder->ino, h->tree.attrOf(*folder)});
      Node* p = h->tree.node(folder->parent);
      streaming->entries.push_back({"..", p ? p->ino : folder->ino, h->tree.attrOf(p ? *p : *folder)});
    }
  }
  if (streaming) {
    info.cache_readdir = 1;
    info.keep_cache = 0;
    info.fh = reinterpret_cast<std::uint64_t>(streaming.release());
    if (fuse_reply_open(req, &info) != 0) delete reinterpret_cast<DirHandle*>(info.fh);
  }
  ListingCache::runAll(later);
}

// Adds one entry to a readdir answer; false when it does not fit. The
// entries of a readdirplus answer (but "." and "..") are look-ups the
// kernel takes: added to handed.
bool addEntry(fuse_req_t req, std::vector<char>& buf, size_t& used, const DirHandle::Entry& e, size_t next,
              bool plus, std::vector<fuse_ino_t>& handed) {
  const size_t size = buf.size();
  size_t n;
  if (plus) {
    fuse_entry_param p{};
    const bool dot = e.name == "." || e.name == "..";
    if (!dot) {
      p.ino = e.ino;
      p.generation = 1;
      p.attr = e.attr;
      p.attr_timeout = kTimeout;
      p.entry_timeout = kTimeout;
    } else {
      p.attr = e.attr;
    }
    n = fuse_add_direntry_plus(req, buf.data() + used, size - used, e.name.c_str(), &p, static_cast<off_t>(next));
  } else {
    n = fuse_add_direntry(req, buf.data() + used, size - used, e.name.c_str(), &e.attr, static_cast<off_t>(next));
  }
  if (n > size - used) return false;
  used += n;
  if (plus && e.name != "." && e.name != "..") handed.push_back(e.ino);
  return true;
}

// The kernel takes the entries of a readdirplus answer: counted before it
// is sent.
void replyEntries(fuse_req_t req, const std::vector<char>& buf, size_t used, const std::vector<fuse_ino_t>& handed) {
  if (!handed.empty()) {
    Impl* h = self(req);
    std::lock_guard lock(h->tree.mutex);
    for (const auto ino : handed) {
      if (Node* n = h->tree.node(ino)) ++n->lookups;
    }
  }
  fuse_reply_buf(req, buf.data(), used);
}

void readdirCommon(fuse_req_t req, size_t size, off_t off, DirHandle* dir, bool plus) {
  std::vector<char> buf(size);
  size_t used = 0;
  size_t i = static_cast<size_t>(off);
  std::vector<fuse_ino_t> handed;
  for (; i < dir->entries.size(); ++i) {
    if (!addEntry(req, buf, used, dir->entries[i], i + 1, plus, handed)) return replyEntries(req, buf, used, handed);
  }
  if (dir->stream) {
    Impl* h = self(req);
    std::unique_lock lock(h->tree.mutex);
    DirStream& s = *dir->stream;
    const size_t first = dir->entries.size();
    if (i >= first + s.entries.size() && !s.done) {
      // Nothing new yet: answered when the next page or the end comes.
      s.waiting.push_back([req, size, off, dir, plus] { readdirCommon(req, size, off, dir, plus); });
      return;
    }
    for (; i < first + s.entries.size(); ++i) {
      if (!addEntry(req, buf, used, s.entries[i - first], i + 1, plus, handed)) break;
    }
    if (used == 0 && s.done && s.err) {
      lock.unlock();
      return void(fuse_reply_err(req, s.err));
    }
  }
  replyEntries(req, buf, used, handed);
}

void opReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  readdirCommon(req, size, off, reinterpret_cast<DirHandle*>(fi->fh), false);
}
void opReaddirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  readdirCommon(req, size, off, reinterpret_cast<DirHandle*>(fi->fh), true);
}
void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<DirHandle*>(fi->fh);
  fuse_reply_err(req, 0);
}

void replyOpen(fuse_req_t req, fuse_file_info info, std::unique_ptr<Handle> handle) {
  Impl* h = self(req);  // the request is gone with its answer
  if (handle->writable) countWriter(h, handle.get());
  info.fh = reinterpret_cast<std::uint64_t>(handle.get());
  Handle* raw = handle.release();
  if (fuse_reply_open(req, &info) != 0) h->staging.dropHandle(raw);
}

// Whether the kernel may keep the pages it has of the file: only for the
// version it read before.
bool keepCache(Impl* h, fuse_ino_t ino) {
  std::lock_guard lock(h->tree.mutex);
  Node* n = h->tree.node(ino);
  if (!n) return false;
  const auto& v = n->item->itemVersion().contentVersion;
  const bool same = n->openedVersion == v;
  n->openedVersion = v;
  return same;
}

void opOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Impl* h = self(req);
  const int acc = fi->flags & O_ACCMODE;
  const bool writable = acc == O_WRONLY || acc == O_RDWR;
  const bool truncate = writable && (fi->flags & O_TRUNC);
  fuse_file_info info = *fi;
  fp::ItemVersion version;
  bool copy = writable;
  {
    Outdated outdated;
    std::lock_guard lock(h->tree.mutex);
    Node* n = h->tree.node(ino);
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir) return void(fuse_reply_err(req, EISDIR));
    if (writable && !(n->item->capabilities() & fp::allowsWriting)) return void(fuse_reply_err(req, EACCES));
    version = n->item->itemVersion();
    // Made here and not on the server yet, or written here and still
    // open: every open shares the bytes here.
    outdated.take(n);
    copy = copy || n->local || !n->staging.empty();
  }
  if (copy) {
    return openCopy(h, ino, writable, truncate, [h, req, info](int err, std::unique_ptr<Handle> handle,
                                                               bool directIo) mutable {
      if (err) return void(fuse_reply_err(req, err));
      if (handle->dirty) h->staging.noteUnsent(handle.get());
      info.keep_cache = 0;
      if (directIo) info.direct_io = 1;
      replyOpen(req, info, std::move(handle));
    });
  }
  // Reads are served as the content arrives: the open needs no server.
  auto source = h->content.contentSource(ino);
  if (source.err) return void(fuse_reply_err(req, source.err));
  auto handle = std::make_unique<Handle>();
  handle->ino = ino;
  {
    // Among the file's readers until dropped: a copy made meanwhile stays
    // for them.
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) ++n->readers;
  }
  if (source.stream) {
    handle->stream = source.stream;
  } else {
    handle->cacheKey = source.key;
    handle->fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle->fd < 0) {
      const int e = errno;
      h->staging.dropHandle(handle.release());
      return void(fuse_reply_err(req, e));
    }
  }
  // Pages of a fetch that did not end well may be in the kernel's cache:
  // only a whole content in the cache keeps them.
  info.keep_cache = keepCache(h, ino) && !source.stream ? 1 : 0;
  // Closing sends nothing: a close needs no server (nor a running host).
  info.noflush = 1;
  if (!source.stream || source.stream->readableNow(1)) return replyOpen(req, info, std::move(handle));
  // The open answers with the first bytes: they confirm the version the
  // server has. A file changed there since it was listed is read again
  // first, and its new size is known before the first read; this open then
  // reads past the kernel's page cache, which may still hold the old size.
  const auto stream = source.stream;
  const auto waiter = stream->reserve();
  struct Waiting {  // the handle waits with the open; an open that fails drops it
    Impl* h = nullptr;
    Handle* handle = nullptr;
    ~Waiting() {
      if (handle) h->staging.dropHandle(handle);
    }
  };
  auto waiting = std::make_shared<Waiting>();
  waiting->h = h;
  waiting->handle = handle.release();
  stream->whenReadable(waiter, 1, [h, req, ino, info, waiting, version](int err, int) mutable {
    if (err) return void(fuse_reply_err(req, err));
    {
      std::lock_guard lock(h->tree.mutex);
      Node* n = h->tree.node(ino);
      if (n && n->item->itemVersion().contentVersion != version.contentVersion) info.direct_io = 1;
    }
    replyOpen(req, info, std::unique_ptr<Handle>(std::exchange(waiting->handle, nullptr)));
  });
  h->content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void replyData(fuse_req_t req, int fd, size_t size, off_t off) {
  fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  buf.buf[0].fd = fd;
  buf.buf[0].pos = off;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

// A read from the file's copy through fd, once the old bytes it needs are
// in; `holds` keeps fd open until the answer (which may come from a
// fetch's thread).
void readCopy(fuse_req_t req, Impl* h, int fd, const std::shared_ptr<Fill>& fill, size_t size, off_t off,
              std::shared_ptr<void> holds = {}) {
  h->staging.whenFilled(fill, off + static_cast<off_t>(size), [req, fd, size, off, holds](int err) {
    if (err) return void(fuse_reply_err(req, err));
    replyData(req, fd, size, off);
  });
}

void opRead(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  if (!handle->staging.empty()) return readCopy(req, h, handle->fd, handle->fill, size, off);
  // Opened before the file got its copy here: it reads the copy too.
  std::filesystem::path copy;
  std::shared_ptr<Fill> fill;
  {
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino); n && !n->staging.empty() && !Staging::outdated(*n)) {
      copy = n->staging;
      fill = n->fill;
    }
  }
  if (!copy.empty()) {
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return void(fuse_reply_err(req, errno));
    return readCopy(req, h, fd, fill, size, off, std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); }));
  }
  if (!handle->stream) return replyData(req, handle->fd, size, off);
  // Content on its way: this read waits for its own bytes only.
  const auto stream = handle->stream;  // the handle may go with the answer
  const std::int64_t end = off + static_cast<std::int64_t>(size);
  if (auto fd = stream->readableNow(end)) return replyData(req, *fd, size, off);
  // Nothing has come for long: no new wait (a new open asks anew).
  if (stream->stalled(kStallBound)) return void(fuse_reply_err(req, EIO));
  const auto waiter = stream->reserve();
  auto* interrupt = new ContentFetch::InterruptData{&h->content, stream, waiter};
  fuse_req_interrupt_func(req, &ContentFetch::onReadInterrupt, interrupt);
  stream->whenReadable(waiter, end, [req, size, off, interrupt](int err, int fd) {
    fuse_req_interrupt_func(req, nullptr, nullptr);
    delete interrupt;
    if (err) return void(fuse_reply_err(req, err));
    replyData(req, fd, size, off);
  });
  h->content.watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void opWrite(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t off, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  if (!handle->writable) return void(fuse_reply_err(req, EBADF));
  h->staging.noteUnsent(handle);
  {
    // Old bytes coming in after this write must not land on it.
    std::unique_lock<std::mutex> fill;
    if (handle->fill) fill = std::unique_lock(handle->fill->mutex);
    size_t done = 0;
    int failed = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(handle->fd, data + done, size - done, off + static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed = n < 0 && errno ? errno : EIO;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (handle->fill && done > 0) Staging::noteWritten(*handle->fill, off, off + static_cast<off_t>(done));
    if (failed) {
      if (fill.owns_lock()) fill.unlock();
      // A copy cut short (the disk full) is never sent.
      h->staging.noteWriteError(handle, failed);
      return void(fuse_reply_err(req, failed));
    }
  }
  h->staging.noteChange(handle);
  {
    std::lock_guard hl(handle->mutex);
    handle->dirty = true;
  }
  struct stat st {};
  if (::fstat(handle->fd, &st) == 0) {
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) n->localSize = st.st_size;
  }
  fuse_reply_write(req, size);
}

// Writes spliced from the kernel straight into the staging file, without a
// copy through our memory.
void opWriteBuf(fuse_req_t req, fuse_ino_t ino, fuse_bufvec* in, off_t off, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  if (!handle->writable) return void(fuse_reply_err(req, EBADF));
  h->staging.noteUnsent(handle);
  const size_t size = fuse_buf_size(in);
  fuse_bufvec out = FUSE_BUFVEC_INIT(size);
  out.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  out.buf[0].fd = handle->fd;
  out.buf[0].pos = off;
  ssize_t written;
  {
    std::unique_lock<std::mutex> fill;
    if (handle->fill) fill = std::unique_lock(handle->fill->mutex);
    written = fuse_buf_copy(&out, in, static_cast<fuse_buf_copy_flags>(0));
    if (handle->fill && written > 0) Staging::noteWritten(*handle->fill, off, off + written);
  }
  if (written < 0) {
    // A copy cut short (the disk full) is never sent.
    h->staging.noteWriteError(handle, static_cast<int>(-written));
    return void(fuse_reply_err(req, static_cast<int>(-written)));
  }
  h->staging.noteChange(handle);
  {
    std::lock_guard hl(handle->mutex);
    handle->dirty = true;
  }
  struct stat st {};
  if (::fstat(handle->fd, &st) == 0) {
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) n->localSize = st.st_size;
  }
  fuse_reply_write(req, static_cast<size_t>(written));
}

// A flush is a close of one descriptor, an fsync a request to send. A
// close after which the closing process, or the process it was started
// from, still writes the same bytes sends nothing (a shell's redirection to
// a descriptor it keeps, a command writing to it, a thread's dup): the
// last close does. Every other close sends, as does every fsync, and
// reports failures; one that overlapped writes (another process still
// writes) fails nothing and leaves the bytes to the close that ends them.
void flushCommon(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi, bool sync) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  if (!handle->writable) return void(fuse_reply_err(req, 0));
  if (const int failed = h->staging.writeErrorOf(handle)) return void(fuse_reply_err(req, failed));
  bool dirty;
  {
    std::lock_guard hl(handle->mutex);
    dirty = handle->dirty;
  }
  {
    // Bytes of any open that the server lacks, also of one whose release
    // has not come yet.
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) dirty = dirty || n->unsent || n->changes != n->sentChanges;
  }
  if (!dirty) return void(fuse_reply_err(req, 0));
  // Another writable descriptor of the file in the closing process, or in
  // one it descends from: every open shares the bytes, the last sends.
  if (!sync && holdsForWriting(fuse_req_ctx(req)->pid, h->mountId, ino)) return void(fuse_reply_err(req, 0));
  {
    std::lock_guard hl(handle->mutex);
    handle->dirty = false;
  }
  {
    std::lock_guard lock(h->tree.mutex);
    if (Node* n = h->tree.node(ino)) n->unsent = false;
  }
  // Written to meanwhile: the file is still being written, and the close
  // that ends that sends it; an fsync did not get its bytes out.
  h->staging.upload(handle, [req, sync](int err) { fuse_reply_err(req, err == EAGAIN ? (sync ? EIO : 0) : err); });
}

void opFlush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { flushCommon(req, ino, fi, false); }
void opFsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) { flushCommon(req, ino, fi, true); }

// Changed while it was sent at the release (through a mapping): once more
// with the bytes as they are now, then kept.
void sendAtRelease(Impl* h, Handle* handle, int tries) {
  h->staging.upload(handle, [h, handle, tries](int err) {
    if (err == EAGAIN && tries < 2) return sendAtRelease(h, handle, tries + 1);
    if (err == EAGAIN) h->staging.keepFailedWrites(handle);
    h->staging.dropHandle(handle);
  });
}

// The release sends what its last flush left (bytes written since, by a
// mapping say), unless other opens still write the shared bytes: the last
// of them sends.
void releaseHandle(Impl* h, Handle* handle) {
  bool dirty;
  {
    std::lock_guard hl(handle->mutex);
    dirty = handle->dirty;
    handle->dirty = false;
  }
  bool last = true;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* n = h->tree.node(handle->ino);
    if (handle->counted) {
      if (n) --n->writers;
      handle->counted = false;
    }
    if (n && handle->writable) {
      if (n->writers > 0) {
        n->unsent = n->unsent || dirty;
        dirty = false;
        last = false;
      } else {
        dirty = dirty || n->unsent || n->changes != n->sentChanges;
        n->unsent = false;
      }
    }
  }
  if (handle->writable && last && h->staging.writeErrorOf(handle)) {
    h->staging.keepFailedWrites(handle);
    return h->staging.dropHandle(handle);
  }
  if (!dirty) return h->staging.dropHandle(handle);
  sendAtRelease(h, handle, 0);
}

void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Impl* h = self(req);
  fuse_reply_err(req, 0);
  releaseHandle(h, reinterpret_cast<Handle*>(fi->fh));
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t, fuse_file_info* fi) {
  Impl* h = self(req);
  const std::string name = cname;
  // Refused here rather than by the server at close, after the writing.
  if (tooLong(name)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  fuse_file_info info = *fi;
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* folder = h->tree.node(parent);
    if (!folder || !folder->dir) return void(fuse_reply_err(req, ENOTDIR));
    h->listings.whenListed(folder, [h, req, parent, name, info](int err) mutable {
      if (err) return void(fuse_reply_err(req, err));
      auto handle = std::make_unique<Handle>();
      handle->staging = h->staging.newStagingFile();
      handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (handle->fd < 0) return void(fuse_reply_err(req, errno));
      handle->writable = true;
      handle->dirty = true;  // an empty new file is sent as well
      fuse_entry_param e;
      {
        std::lock_guard lock(h->tree.mutex);
        Node* f = h->tree.node(parent);
        const int refused = !f ? ENOENT : f->children.count(name) ? EEXIST : 0;
        if (refused) {
          ::close(handle->fd);
          Staging::removeStaging(handle->staging);
          return void(fuse_reply_err(req, refused));
        }
        auto item = std::make_shared<fp::PlainItem>();
        item->identifier = fp::ItemIdentifier(fp::withNumber(".neu-", ++h->localCounter));
        item->parent = f->id;
        item->name = name;
        item->type = fp::ContentType::data();
        item->size = 0;
        item->caps = fp::allowsReading | fp::allowsWriting;
        item->modified = std::chrono::system_clock::now();
        Node* n = h->tree.makeNode(item);
        n->local = true;
        n->localSize = 0;
        n->staging = handle->staging;
        n->opens = 1;
        n->writers = 1;
        n->lookups = 1;
        handle->counted = true;
        n->parent = f->ino;
        n->name = name;
        f->children[name] = n->ino;
        ++f->generation;
        handle->ino = n->ino;
        e = h->tree.entryOf(*n);
      }
      h->staging.noteUnsent(handle.get());
      info.fh = reinterpret_cast<std::uint64_t>(handle.get());
      Handle* raw = handle.release();
      if (fuse_reply_create(req, &e, &info) != 0) {
        {
          std::lock_guard lock(h->tree.mutex);
          if (Node* n = h->tree.node(raw->ino)) {
            n->lookups = 0;
            h->tree.detach(n, nullptr);
          }
        }
        h->staging.dropHandle(raw);
      }
    }, later);
  }
  ListingCache::runAll(later);
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t) {
  Impl* h = self(req);
  const std::string name = cname;
  // Desktops that find no trash folder here delete into the server's trash.
  if (parent == FUSE_ROOT_ID && name.rfind(".Trash", 0) == 0) return void(fuse_reply_err(req, EPERM));
  if (tooLong(name)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  fp::PlainItem tmpl;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* folder = h->tree.node(parent);
    if (!folder || !folder->dir) return void(fuse_reply_err(req, ENOTDIR));
    if (folder->children.count(name)) return void(fuse_reply_err(req, EEXIST));
    tmpl.name = name;
    tmpl.parent = folder->id;
    tmpl.type = fp::ContentType::folder();
  }
  auto made = [h, req, parent, name](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
    if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
    std::unique_lock lock(h->tree.mutex);
    Node* folder = h->tree.node(parent);
    Node* n = h->tree.nodeById(item->itemIdentifier());
    if (!n) n = h->tree.makeNode(item);
    n->item = item;
    n->dir = true;
    n->listed = true;  // new and empty
    if (folder) {
      h->tree.detach(n, nullptr);
      h->tree.attach(folder, n,
                     item->filename() == name ? name : entryName(item->filename(), item->itemIdentifier().rawValue()));
    }
    ++n->lookups;
    const auto e = h->tree.entryOf(*n);
    lock.unlock();
    fuse_reply_entry(req, &e);
  };
  whenNameFree(h, tmpl.parent, name, [h, tmpl, made] {
    h->ext->createItem(tmpl, fieldBits({fp::Field::filename, fp::Field::parentItemIdentifier}), std::nullopt, 0, made);
  });
}

void removeCommon(fuse_req_t req, fuse_ino_t parent, const std::string& name, bool wantDir) {
  Impl* h = self(req);
  fp::ItemIdentifier id;
  fp::ItemVersion version;
  fuse_ino_t ino;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* folder = h->tree.node(parent);
    Node* n = nullptr;
    if (folder) {
      if (auto it = folder->children.find(name); it != folder->children.end()) n = h->tree.node(it->second);
    }
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir != wantDir) return void(fuse_reply_err(req, wantDir ? ENOTDIR : EISDIR));
    if (n->local) {
      // Never on the server: gone here, its bytes with its last open. One
      // whose creation is on its way leaves the server once made, and
      // holds its name there till then.
      if (n->sending) h->tree.holdName(n, folder->id);
      h->tree.detach(n, nullptr);
      if (n->opens == 0 && !n->sending && !n->staging.empty()) {
        Staging::removeStaging(n->staging);
        n->staging.clear();
      }
      return void(fuse_reply_err(req, 0));
    }
    id = n->id;
    version = n->item->itemVersion();
    ino = n->ino;
  }
  h->ext->deleteItem(id, version, 0, [h, req, ino, id](fp::OptionalError error) {
    if (error) return void(fuse_reply_err(req, errnoFor(*error)));
    {
      std::lock_guard lock(h->tree.mutex);
      // What a change round or listing read before says of it is older.
      h->tree.goneDone(id, true);
      if (Node* n = h->tree.node(ino)) h->tree.detach(n, nullptr);
    }
    fuse_reply_err(req, 0);
  });
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { removeCommon(req, parent, name, false); }
void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { removeCommon(req, parent, name, true); }

void moveItem(fuse_req_t req, const fp::PlainItem& moved, const fp::ItemVersion& srcVersion, fp::ItemFields changed,
              fuse_ino_t src, fuse_ino_t newparent, const std::string& newname, const std::function<void()>& renamed);

void opRename(fuse_req_t req, fuse_ino_t parent, const char* cname, fuse_ino_t newparent, const char* cnewname,
              unsigned int flags) {
  Impl* h = self(req);
  const std::string name = cname, newname = cnewname;
  if (flags & RENAME_EXCHANGE) return void(fuse_reply_err(req, EINVAL));
  if (tooLong(newname)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(newname)) return void(fuse_reply_err(req, EINVAL));
  fuse_ino_t src = 0, dst = 0, emptied = 0;
  fp::ItemIdentifier emptiedId;
  fp::ItemVersion emptiedVersion;
  fp::PlainItem moved;
  fp::ItemVersion srcVersion, dstVersion;
  fp::ItemIdentifier srcId;
  bool srcLocal = false, sendNow = false;
  std::filesystem::path srcStaging, dropped;
  fp::ItemFields changed = 0;
  {
    std::lock_guard lock(h->tree.mutex);
    Node* from = h->tree.node(parent);
    Node* to = h->tree.node(newparent);
    if (!from || !to || !to->dir) return void(fuse_reply_err(req, ENOENT));
    auto it = from->children.find(name);
    if (it == from->children.end()) return void(fuse_reply_err(req, ENOENT));
    Node* s = h->tree.node(it->second);
    src = s->ino;
    srcId = s->id;
    srcLocal = s->local;
    srcStaging = s->staging;
    srcVersion = s->item->itemVersion();
    if (srcLocal && s->sending) return void(fuse_reply_err(req, EBUSY));  // on its way to the server
    if (auto d = to->children.find(newname); d != to->children.end() && d->second != src) {
      if (flags & RENAME_NOREPLACE) return void(fuse_reply_err(req, EEXIST));
      Node* dn = h->tree.node(d->second);
      if (dn->dir && s->dir) {
        // An empty folder is replaced: removed first (the server refuses
        // when it is not empty), then the source moves to its name.
        if (dn->listed && !dn->children.empty()) return void(fuse_reply_err(req, ENOTEMPTY));
        emptied = dn->ino;
        emptiedId = dn->id;
        emptiedVersion = dn->item->itemVersion();
      } else if (dn->dir) {
        return void(fuse_reply_err(req, EISDIR));
      } else if (s->dir) {
        return void(fuse_reply_err(req, ENOTDIR));
      } else if (dn->local) {
        // Never on the server: replaced here alone. One whose creation is
        // on its way leaves the server once made; the name waits for that.
        if (dn->sending) h->tree.holdName(dn, to->id);
        h->tree.detach(dn, nullptr);
        if (dn->opens == 0 && !dn->sending) dropped.swap(dn->staging);
      } else {
        dst = dn->ino;
        moved = fp::PlainItem::copyOf(*dn->item);
        dstVersion = dn->item->itemVersion();
      }
    }
    if (dst == 0 && srcLocal) {
      // Not on the server yet: its creation will carry the new name. A
      // temporary given an ordinary name has no creation coming: it goes
      // to the server now.
      h->tree.detach(s, nullptr);
      h->tree.attach(to, s, newname);
      sendNow = isTemporaryName(name) && !isTemporaryName(newname);
      if (sendNow) {
        s->sending = true;
        moved.name = newname;
        moved.parent = to->id;
        moved.type = fp::ContentType::fromMime(mimeFor(newname));
      }
    } else if (dst == 0) {
      moved = fp::PlainItem::copyOf(*s->item);
      // The entry's own name unless the user gave it a new one.
      if (newname != name) {
        moved.name = newname;
        changed |= fp::Field::filename;
      }
      if (newparent != parent) {
        moved.parent = to->id;
        changed |= fp::Field::parentItemIdentifier;
      }
    }
  }
  if (!dropped.empty()) Staging::removeStaging(dropped);
  // Both names are read again by the kernel, from the tree as it is now.
  auto renamed = [h, parent, name, newparent, newname] {
    h->sync.queueNotices({{Notice::entry, parent, 0, name}, {Notice::entry, newparent, 0, newname}});
  };
  if (dst != 0) {
    // Saving by rename: the target keeps its id and versions, it gets the
    // source's content; then the source goes.
    auto send = [h, req, src, dst, srcId, srcVersion, srcLocal, moved, dstVersion, newparent, newname,
                 renamed](std::filesystem::path staging) {
      h->ext->modifyItem(moved, dstVersion, fp::Field::contents, staging, 0,
                         [h, req, src, dst, srcId, srcVersion, srcLocal, staging, newparent, newname, renamed](
                             fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
                           if (!error && item) h->staging.keepForReading(item, staging);
                           Staging::removeStaging(staging);
                           if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
                           if (srcLocal) {
                             h->staging.takeOver(src, dst, newparent, newname, item);
                             renamed();
                             return void(fuse_reply_err(req, 0));
                           }
                           {
                             std::lock_guard lock(h->tree.mutex);
                             if (Node* d = h->tree.node(dst)) {
                               d->item = item;
                               d->openedVersion.clear();
                             }
                           }
                           h->ext->deleteItem(
                               srcId, srcVersion, 0,
                               [h, req, src, dst, newparent, newname, item, renamed](fp::OptionalError e) {
                                 // Gone on the server: the kernel moves the name onto the
                                 // source's inode. Else both keep their names, the target
                                 // with the new content.
                                 if (!e) h->staging.takeOver(src, dst, newparent, newname, item);
                                 renamed();
                                 fuse_reply_err(req, e ? errnoFor(*e) : 0);
                               });
                         });
    };
    if (srcLocal) {
      const auto staging = h->staging.newStagingFile();
      if (const int copied = copyFile(srcStaging, staging)) {
        Staging::removeStaging(staging);
        return void(fuse_reply_err(req, copied));
      }
      return send(staging);
    }
    h->content.withContent(nullptr, src, [h, req, send](int err, std::filesystem::path file, std::string key) {
      if (err) return void(fuse_reply_err(req, err));
      const auto staging = h->staging.newStagingFile();
      const int copied = copyFile(file, staging);
      h->cache->unpin(key);
      if (copied) {
        Staging::removeStaging(staging);
        return void(fuse_reply_err(req, copied));
      }
      send(staging);
    });
    return;
  }
  if (srcLocal && !sendNow) {
    renamed();
    return void(fuse_reply_err(req, 0));
  }
  if (sendNow) {
    const auto staging = h->staging.newStagingFile();
    if (const int copied = copyFile(srcStaging, staging)) {
      Staging::removeStaging(staging);
      auto waiting = h->staging.sentAfterRename(src, nullptr, parent, name);
      fuse_reply_err(req, copied);
      for (auto& w : waiting) w(0);
      return;
    }
    whenNameFree(
        h, moved.parentItemIdentifier(), moved.filename(), [h, req, moved, src, staging, parent, name, renamed] {
          h->ext->createItem(
              moved, fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}), staging, 0,
              [h, req, src, staging, parent, name, renamed](fp::ItemPtr item, fp::ItemFields, bool,
                                                            fp::OptionalError error) {
                if (!error && item) h->staging.keepForReading(item, staging);
                Staging::removeStaging(staging);
                const int err = error || !item ? (error ? errnoFor(*error) : EIO) : 0;
                auto waiting = h->staging.sentAfterRename(src, err ? nullptr : item, parent, name);
                renamed();
                fuse_reply_err(req, err);
                for (auto& w : waiting) w(0);
              });
        });
    return;
  }
  if (changed == 0) return void(fuse_reply_err(req, 0));
  if (emptied != 0) {
    h->ext->deleteItem(emptiedId, emptiedVersion, 0,
                       [h, req, emptied, moved, srcVersion, changed, src, newparent, newname, renamed](
                           fp::OptionalError error) {
                         if (error) return void(fuse_reply_err(req, errnoFor(*error)));
                         {
                           std::lock_guard lock(h->tree.mutex);
                           if (Node* n = h->tree.node(emptied)) h->tree.detach(n, nullptr);
                         }
                         moveItem(req, moved, srcVersion, changed, src, newparent, newname, renamed);
                       });
    return;
  }
  moveItem(req, moved, srcVersion, changed, src, newparent, newname, renamed);
}

// A rename that moves the item on the server (no content sent).
void moveItem(fuse_req_t req, const fp::PlainItem& moved, const fp::ItemVersion& srcVersion, fp::ItemFields changed,
              fuse_ino_t src, fuse_ino_t newparent, const std::string& newname, const std::function<void()>& renamed) {
  Impl* h = self(req);
  whenNameFree(h, moved.parentItemIdentifier(), moved.filename(), [=] {
    h->ext->modifyItem(
        moved, srcVersion, changed, std::nullopt, 0,
        [h, req, src, newparent, newname, renamed](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
          if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
          std::vector<Notice> notices;
          {
            std::lock_guard lock(h->tree.mutex);
            Node* n = h->tree.node(src);
            Node* to = h->tree.node(newparent);
            if (n && to) {
              h->tree.takeItem(n, item);
              h->tree.detach(n, nullptr);
              // The kernel moves the entry to the new name; a
              // taken name on the server shows up later.
              if (auto d = to->children.find(newname); d != to->children.end()) {
                if (Node* old = h->tree.node(d->second)) old->parent = 0;
                to->children.erase(d);
              }
              n->parent = to->ino;
              n->name = newname;
              to->children[newname] = n->ino;
              ++to->generation;
              const auto wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
              if (wanted != newname) {
                h->tree.detach(n, nullptr);
                h->tree.attach(to, n, wanted);
                notices.push_back({Notice::entry, to->ino, 0, newname});
                notices.push_back({Notice::inode, 0, to->ino, {}});
              }
            }
          }
          h->sync.queueNotices(std::move(notices));
          renamed();
          fuse_reply_err(req, 0);
        });
  });
}

// The kernel is done with inodes: what is out of the tree and used by no
// one is freed, with its cached contents.
void forgetNodes(fuse_req_t req, const fuse_forget_data* forgets, size_t count) {
  Impl* h = self(req);
  std::vector<fp::ItemIdentifier> freed;
  {
    std::lock_guard lock(h->tree.mutex);
    for (size_t i = 0; i < count; ++i) h->tree.forget(forgets[i].ino, forgets[i].nlookup);
    freed = h->tree.sweep();
  }
  h->cache->dropItems(freed);
  fuse_reply_none(req);
}

void opForget(fuse_req_t req, fuse_ino_t ino, uint64_t nlookup) {
  const fuse_forget_data one{ino, nlookup};
  forgetNodes(req, &one, 1);
}
void opForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets) { forgetNodes(req, forgets, count); }

void opRefuse(fuse_req_t req) { fuse_reply_err(req, EPERM); }
void opSymlink(fuse_req_t req, const char*, fuse_ino_t, const char*) { opRefuse(req); }
void opLink(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) { opRefuse(req); }
void opMknod(fuse_req_t req, fuse_ino_t, const char*, mode_t, dev_t) { opRefuse(req); }

void opSetxattr(fuse_req_t req, fuse_ino_t, const char*, const char*, size_t, int) { fuse_reply_err(req, ENOSYS); }
void opGetxattr(fuse_req_t req, fuse_ino_t, const char*, size_t) { fuse_reply_err(req, ENOSYS); }
void opListxattr(fuse_req_t req, fuse_ino_t, size_t) { fuse_reply_err(req, ENOSYS); }
void opRemovexattr(fuse_req_t req, fuse_ino_t, const char*) { fuse_reply_err(req, ENOSYS); }

void opStatfs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  st.f_bsize = 4096;
  st.f_frsize = 4096;
  st.f_blocks = st.f_bfree = st.f_bavail = 1ull << 32;
  st.f_files = st.f_ffree = st.f_favail = 1ull << 32;
  st.f_namemax = kMaxNameBytes;
  fuse_reply_statfs(req, &st);
}

}  // namespace

const fuse_lowlevel_ops& operations() {
  static const fuse_lowlevel_ops kOps = [] {
    fuse_lowlevel_ops ops{};
    ops.init = opInit;
    ops.lookup = opLookup;
    ops.forget = opForget;
    ops.forget_multi = opForgetMulti;
    ops.getattr = opGetattr;
    ops.setattr = opSetattr;
    ops.opendir = opOpendir;
    ops.readdir = opReaddir;
    ops.readdirplus = opReaddirplus;
    ops.releasedir = opReleasedir;
    ops.open = opOpen;
    ops.read = opRead;
    ops.write = opWrite;
    ops.write_buf = opWriteBuf;
    ops.flush = opFlush;
    ops.fsync = opFsync;
    ops.release = opRelease;
    ops.create = opCreate;
    ops.mkdir = opMkdir;
    ops.unlink = opUnlink;
    ops.rmdir = opRmdir;
    ops.rename = opRename;
    ops.symlink = opSymlink;
    ops.link = opLink;
    ops.mknod = opMknod;
    ops.setxattr = opSetxattr;
    ops.getxattr = opGetxattr;
    ops.listxattr = opListxattr;
    ops.removexattr = opRemovexattr;
    ops.statfs = opStatfs;
    return ops;
  }();
  return kOps;
}

}  // namespace fusehost
