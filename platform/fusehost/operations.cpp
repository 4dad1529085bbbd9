// The kernel's requests, each answered from the host's parts. Handlers never
// wait for the server: they start the extension's operation and reply from
// its completion; local file work is done inline.
#include "platform/fusehost/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// truncate(path): as an open, an ftruncate and a close would do it, on the
// file's copy: sent, unless the truncating process (or one it descends
// from) writes the file on, whose close then sends it.
void truncateByPath(fuse_req_t req, fuse_ino_t ino, off_t size) {
  Impl* h = self(req);
  const pid_t pid = fuse_req_ctx(req)->pid;
  h->files.truncate(
      ino, size, [h, pid, ino] { return holdsForWriting(pid, h->mountId, ino); },
      [req](int err, const struct stat& st) {
        if (err) return void(fuse_reply_err(req, err));
        fuse_reply_attr(req, &st, kTimeout);
      },
      req);
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (!fi) return truncateByPath(req, ino, attr->st_size);
    auto* handle = reinterpret_cast<Handle*>(fi->fh);
    if (!handle->writable) {
      fuse_reply_err(req, EBADF);
      return;
    }
    handle->file->noteUnsent(handle);
    if (const int err = Staging::cut(handle->fd, handle->fill, attr->st_size)) {
      handle->file->writeFailed(err);
      fuse_reply_err(req, err);
      return;
    }
    handle->file->changed(handle, attr->st_size);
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
  if (handle->writable) handle->file->countWriter(handle.get());
  info.fh = reinterpret_cast<std::uint64_t>(handle.get());
  Handle* raw = handle.release();
  if (fuse_reply_open(req, &info) != 0) raw->file->drop(raw);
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
    std::lock_guard lock(h->tree.mutex);
    Node* n = h->tree.node(ino);
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir) return void(fuse_reply_err(req, EISDIR));
    if (writable && !(n->item->capabilities() & fp::allowsWriting)) return void(fuse_reply_err(req, EACCES));
    version = n->item->itemVersion();
    // Made here and not on the server yet, or written here and still
    // open: every open shares the bytes here.
    copy = copy || (n->file && (n->file->isNew() || n->file->sharedCopy(*n->item)));
  }
  if (copy) {
    return h->files.openCopy(ino, writable, truncate,
                             [req, info](int err, std::unique_ptr<Handle> handle, bool directIo) mutable {
                               if (err) return void(fuse_reply_err(req, err));
                               if (handle->dirty) handle->file->noteUnsent(handle.get());
                               info.keep_cache = 0;
                               if (directIo) info.direct_io = 1;
                               replyOpen(req, info, std::move(handle));
                             });
  }
  // Reads are served as the content arrives: the open needs no server.
  auto owner = h->files.ownerOf(ino);
  if (!owner) return void(fuse_reply_err(req, ENOENT));
  auto source = h->content.contentSource(ino);
  if (source.err) return void(fuse_reply_err(req, source.err));
  auto handle = std::make_unique<Handle>();
  handle->ino = ino;
  handle->file = owner;
  // Among the file's readers until dropped: a copy made meanwhile stays
  // for them.
  owner->readerOpened();
  if (source.stream) {
    handle->stream = source.stream;
  } else {
    handle->cacheKey = source.key;
    handle->fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle->fd < 0) {
      const int e = errno;
      owner->drop(handle.release());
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
    Handle* handle = nullptr;
    ~Waiting() {
      if (handle) handle->file->drop(handle);
    }
  };
  auto waiting = std::make_shared<Waiting>();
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
    if (Node* n = h->tree.node(ino); n && handle->file) {
      if (auto shared = handle->file->sharedCopy(*n->item)) {
        copy = shared->path;
        fill = shared->fill;
      }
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

void opWrite(fuse_req_t req, fuse_ino_t, const char* data, size_t size, off_t off, fuse_file_info* fi) {
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  if (const int err = self(req)->files.write(handle, data, size, off)) return void(fuse_reply_err(req, err));
  fuse_reply_write(req, size);
}

// Writes spliced from the kernel straight into the staging file, without a
// copy through our memory.
void opWriteBuf(fuse_req_t req, fuse_ino_t, fuse_bufvec* in, off_t off, fuse_file_info* fi) {
  auto* handle = reinterpret_cast<Handle*>(fi->fh);
  std::size_t written = 0;
  const int err = self(req)->files.writeWith(handle, off, [in, off, &written](int fd) -> std::pair<std::size_t, int> {
    const size_t size = fuse_buf_size(in);
    fuse_bufvec out = FUSE_BUFVEC_INIT(size);
    out.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    out.buf[0].fd = fd;
    out.buf[0].pos = off;
    const ssize_t n = fuse_buf_copy(&out, in, static_cast<fuse_buf_copy_flags>(0));
    if (n < 0) return {0, static_cast<int>(-n)};
    written = static_cast<std::size_t>(n);
    return {written, 0};
  });
  if (err) return void(fuse_reply_err(req, err));
  fuse_reply_write(req, written);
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
  const bool writesOn = !sync && holdsForWriting(fuse_req_ctx(req)->pid, h->mountId, ino);
  h->files.flush(handle, sync, writesOn, [req](int err) { fuse_reply_err(req, err); });
}

void opFlush(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) { flushCommon(req, ino, fi, false); }
void opFsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info* fi) { flushCommon(req, ino, fi, true); }

void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Impl* h = self(req);
  fuse_reply_err(req, 0);
  h->files.release(reinterpret_cast<Handle*>(fi->fh));
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t, fuse_file_info* fi) {
  Impl* h = self(req);
  const std::string name = cname;
  // Refused here rather than by the server at close, after the writing.
  if (tooLong(name)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  fuse_file_info info = *fi;
  h->files.create(parent, name, [h, req, info](int err, std::unique_ptr<Handle> handle,
                                               const fuse_entry_param& e) mutable {
    if (err) return void(fuse_reply_err(req, err));
    info.fh = reinterpret_cast<std::uint64_t>(handle.get());
    Handle* raw = handle.release();
    if (fuse_reply_create(req, &e, &info) != 0) h->files.abandonCreated(raw);
  });
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t) {
  Impl* h = self(req);
  const std::string name = cname;
  // Desktops that find no trash folder here delete into the server's trash.
  if (parent == FUSE_ROOT_ID && name.rfind(".Trash", 0) == 0) return void(fuse_reply_err(req, EPERM));
  if (tooLong(name)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  h->files.mkdir(parent, name, [req](int err, const fuse_entry_param& e) {
    if (err) return void(fuse_reply_err(req, err));
    fuse_reply_entry(req, &e);
  });
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  self(req)->files.remove(parent, name, false, [req](int err) { fuse_reply_err(req, err); });
}
void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
  self(req)->files.remove(parent, name, true, [req](int err) { fuse_reply_err(req, err); });
}

void opRename(fuse_req_t req, fuse_ino_t parent, const char* cname, fuse_ino_t newparent, const char* cnewname,
              unsigned int flags) {
  const std::string newname = cnewname;
  if (flags & RENAME_EXCHANGE) return void(fuse_reply_err(req, EINVAL));
  if (tooLong(newname)) return void(fuse_reply_err(req, ENAMETOOLONG));
  if (!acceptedName(newname)) return void(fuse_reply_err(req, EINVAL));
  self(req)->files.rename(parent, cname, newparent, newname, flags, [req](int err) { fuse_reply_err(req, err); });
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
