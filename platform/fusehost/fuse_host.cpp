#define FUSE_USE_VERSION 312
#include "platform/fusehost/fuse_host.h"

#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/fileprovider/paths.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/names.h"
#include "platform/fileprovider/with_number.h"


namespace fusehost {
namespace {

using namespace std::chrono_literals;

// The kernel keeps names and attributes this long; changes reach it through
// notifications instead.
constexpr double kTimeout = 24 * 3600.0;
constexpr const char* kUnsentFolder = "Nicht gesendet";
constexpr const char* kNoteSuffix = ".pfad";
constexpr std::uintmax_t kCacheOnUploadBytes = 16 << 20;
// A server that gives nothing for this long: the call waiting for it gets
// EIO (the core's own time-outs are longer); a later call asks again.
constexpr auto kStallBound = 10s;

void log(const std::string& text) { std::cerr << "quillbank-fileprovider: " << text << std::endl; }

fp::ItemFields fieldBits(std::initializer_list<fp::Field> f) {
  fp::ItemFields bits = 0;
  for (auto x : f) bits |= x;
  return bits;
}

std::string mimeFor(const std::string& name) {
  static const QMimeDatabase db;
  const auto type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
  return type.isDefault() ? std::string("application/octet-stream") : type.name().toStdString();
}

int copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

}  // namespace

struct FuseHost::Impl {
  struct Node {
    fuse_ino_t ino = 0;
    fp::ItemIdentifier id;
    fuse_ino_t parent = 0;  // 0: not in the tree (deleted or moved away)
    std::string name;
    fp::ItemPtr item;
    bool dir = false;
    bool local = false;  // made here, not on the server yet
    // Folders.
    bool listed = false;
    bool listing = false;
    std::uint64_t listRun = 0;  // the run whose answer counts
    std::chrono::steady_clock::time_point listProgress;
    std::vector<std::function<void(int)>> listWaiters;
    std::map<std::string, fuse_ino_t> children;
    std::uint64_t generation = 1;
    std::uint64_t openedGeneration = 0;
    // Files.
    std::optional<off_t> localSize;
    fp::Bytes openedVersion;
    // A file made here: its bytes, shared by every open of it, kept until
    // it is on the server and closed everywhere (a temporary: until it is
    // removed or the host ends).
    std::filesystem::path staging;
    int opens = 0;
    // Its creation on the server is under way; uploads meanwhile wait.
    bool creating = false;
    std::vector<std::function<void(int)>> afterCreate;
  };

  struct Handle {
    int fd = -1;
    fuse_ino_t ino = 0;
    bool writable = false;
    bool dirty = false;
    std::string cacheKey;                 // pinned cache file (read opens)
    std::shared_ptr<ContentStream> stream;  // read opens of content on its way
    std::filesystem::path staging;        // write opens
    bool shared = false;                  // staging is the node's (a file made here)
    bool noted = false;                   // the note of unsent bytes is written
    fp::ItemVersion baseVersion;
    std::mutex mutex;
  };

  struct DirHandle {
    struct Entry {
      std::string name;
      fuse_ino_t ino;
      struct stat attr;
    };
    std::vector<Entry> entries;
  };

  // A request waiting on a stream, for its interruption.
  struct InterruptData {
    Impl* impl;
    std::shared_ptr<ContentStream> stream;
    std::uint64_t id;
  };

  HostOptions options;
  std::unique_ptr<fp::ReplicatedExtension> ext;
  fuse_session* se = nullptr;
  std::unique_ptr<ContentCache> cache;
  std::filesystem::path stagingDir;
  std::atomic<std::uint64_t> stagingCounter{0};
  std::atomic<std::uint64_t> localCounter{0};

  std::mutex mutex;  // the tree
  std::unordered_map<fuse_ino_t, std::unique_ptr<Node>> nodes;
  std::unordered_map<std::string, fuse_ino_t> byId;
  fuse_ino_t nextIno = FUSE_ROOT_ID + 1;

  std::mutex fetchMutex;
  std::map<std::string, std::shared_ptr<ContentStream>> fetches;  // running, by cache key

  // The sync thread and what it is asked to do.
  std::mutex syncMutex;
  std::condition_variable syncWake;
  bool syncSignalled = false;
  bool syncStop = false;
  struct Notice {
    enum Kind { entry, inode, remove } kind;
    fuse_ino_t parent;
    fuse_ino_t ino;
    std::string name;
  };
  std::vector<Notice> pendingNotices;
  // Held while notices go out: an upload's answer may send its own, and the
  // session must not go away meanwhile.
  std::mutex noticeMutex;
  std::thread syncThread;
  std::optional<fp::SyncAnchor> anchor;
  std::atomic<bool> stopped{false};
  // Last: gone before anything its functions use.
  Deadlines deadlines;

  explicit Impl(HostOptions o, std::unique_ptr<fp::ReplicatedExtension> e) : options(std::move(o)), ext(std::move(e)) {
    auto root = std::make_unique<Node>();
    root->ino = FUSE_ROOT_ID;
    root->id = fp::ItemIdentifier::rootContainer();
    root->dir = true;
    root->parent = FUSE_ROOT_ID;
    auto rootItem = std::make_shared<fp::PlainItem>();
    rootItem->identifier = root->id;
    rootItem->name = "/";
    rootItem->type = fp::ContentType::folder();
    rootItem->caps = fp::allowsReading | fp::allowsWriting;
    rootItem->modified = std::chrono::system_clock::now();  // the server gives the root no dates
    root->item = rootItem;
    byId[root->id.rawValue()] = FUSE_ROOT_ID;
    nodes[FUSE_ROOT_ID] = std::move(root);
  }

  // ---- tree ------------------------------------------------------------------

  Node* node(fuse_ino_t ino) {
    auto it = nodes.find(ino);
    return it == nodes.end() ? nullptr : it->second.get();
  }
  Node* nodeById(const fp::ItemIdentifier& id) {
    auto it = byId.find(id.rawValue());
    return it == byId.end() ? nullptr : node(it->second);
  }

  Node* makeNode(const fp::ItemPtr& item) {
    auto n = std::make_unique<Node>();
    n->ino = nextIno++;
    n->id = item->itemIdentifier();
    n->item = item;
    n->dir = item->isFolder();
    Node* raw = n.get();
    byId[n->id.rawValue()] = n->ino;
    nodes[n->ino] = std::move(n);
    return raw;
  }

  void detach(Node* n, std::vector<Notice>* notices) {
    if (n->parent == 0 || n->ino == FUSE_ROOT_ID) return;
    if (Node* p = node(n->parent)) {
      auto it = p->children.find(n->name);
      if (it != p->children.end() && it->second == n->ino) {
        p->children.erase(it);
        ++p->generation;
        if (notices) notices->push_back({Notice::remove, p->ino, n->ino, n->name});
      }
    }
    n->parent = 0;
  }

  // Puts the node into the folder under a name of its own: the sanitised
  // filename, or with the identifier added when another item holds it.
  void attach(Node* folder, Node* n, const std::string& preferred) {
    std::string name = preferred;
    auto it = folder->children.find(name);
    if (it != folder->children.end() && it->second != n->ino) name = clashName(name, n->id.rawValue());
    n->parent = folder->ino;
    n->name = name;
    folder->children[name] = n->ino;
    ++folder->generation;
  }

  // Applies a server item: new, changed, moved or renamed.
  void applyItem(const fp::ItemPtr& item, std::vector<Notice>* notices) {
    Node* n = nodeById(item->itemIdentifier());
    Node* folder = nodeById(item->parentItemIdentifier());
    const bool folderKnown = folder && folder->dir && folder->listed;
    const std::string wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
    if (!n) {
      if (!folderKnown) return;
      n = makeNode(item);
      attach(folder, n, wanted);
      if (notices) notices->push_back({Notice::inode, 0, folder->ino, {}});
      return;
    }
    const fp::ItemPtr old = n->item;
    n->item = item;
    n->dir = item->isFolder();
    const bool moved = !folder || n->parent != folder->ino;
    const bool renamed = old->filename() != item->filename();
    if (moved || renamed) {
      detach(n, notices);
      if (folderKnown) {
        attach(folder, n, wanted);
        if (notices) notices->push_back({Notice::inode, 0, folder->ino, {}});
      }
    }
    if (notices && n->parent != 0) {
      const bool contentChanged = old->itemVersion().contentVersion != item->itemVersion().contentVersion;
      if (!n->dir) notices->push_back({Notice::inode, contentChanged ? 1u : 0u, n->ino, {}});
    }
  }

  void applyListing(Node* folder, const std::vector<fp::ItemPtr>& items) {
    std::set<fuse_ino_t> present;
    // Known children first, so that existing names stay where they are and
    // only newcomers get a clash suffix.
    std::vector<const fp::ItemPtr*> newcomers;
    for (const auto& item : items) {
      Node* n = nodeById(item->itemIdentifier());
      if (n && n->parent == folder->ino && n->item->filename() == item->filename()) {
        n->item = item;
        n->dir = item->isFolder();
        present.insert(n->ino);
      } else {
        newcomers.push_back(&item);
      }
    }
    for (auto it = folder->children.begin(); it != folder->children.end();) {
      Node* c = node(it->second);
      if (c && !present.count(c->ino) && !c->local) {
        c->parent = 0;
        it = folder->children.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto* item : newcomers) {
      Node* n = nodeById((*item)->itemIdentifier());
      if (n) detach(n, nullptr);
      else n = makeNode(*item);
      n->item = *item;
      n->dir = (*item)->isFolder();
      attach(folder, n, entryName((*item)->filename(), (*item)->itemIdentifier().rawValue()));
    }
    folder->listed = true;
    ++folder->generation;
  }

  struct stat attrOf(const Node& n) const {
    struct stat st {};
    st.st_ino = n.ino;
    const bool writable = n.item->capabilities() & fp::allowsWriting;
    if (n.dir) {
      st.st_mode = S_IFDIR | (writable ? 0700 : 0500);
      st.st_nlink = 2;
      st.st_size = 4096;
    } else {
      st.st_mode = S_IFREG | (writable ? 0600 : 0400);
      st.st_nlink = 1;
      st.st_size = n.localSize ? *n.localSize : n.item->documentSize().value_or(0);
    }
    st.st_uid = ::getuid();
    st.st_gid = ::getgid();
    // Tools size their buffers by it. A file being made here takes large
    // writes (each is a request of its own); reads come from the page cache,
    // where buffers of the usual size are faster.
    st.st_blksize = n.local ? (1 << 20) : (128 << 10);
    st.st_blocks = (st.st_size + 511) / 512;
    const auto when = n.item->contentModificationDate() ? n.item->contentModificationDate()
                                                        : n.item->creationDate();
    const auto t = when ? std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count() : 0;
    st.st_mtim.tv_sec = t / 1000000000;
    st.st_mtim.tv_nsec = t % 1000000000;
    st.st_ctim = st.st_mtim;
    st.st_atim = st.st_mtim;
    return st;
  }

  fuse_entry_param entryOf(const Node& n) const {
    fuse_entry_param e{};
    e.ino = n.ino;
    e.generation = 1;
    e.attr = attrOf(n);
    e.attr_timeout = kTimeout;
    e.entry_timeout = kTimeout;
    return e;
  }

  // ---- listing -----------------------------------------------------------------

  struct ListObserver : fp::EnumerationObserver {
    std::function<void(std::vector<fp::ItemPtr>, std::optional<fp::Page>, fp::OptionalError)> done;
    std::vector<fp::ItemPtr> items;
    void didEnumerate(std::vector<fp::ItemPtr> i) override { items.insert(items.end(), i.begin(), i.end()); }
    void finishEnumerating(std::optional<fp::Page> next) override { done(std::move(items), next, std::nullopt); }
    void finishEnumeratingWithError(fp::Error e) override { done({}, std::nullopt, e); }
  };

  // Answers once, whoever comes first: the listing or the stall watch.
  struct ListWait {
    std::function<void(int)> then;
    std::atomic<bool> answered{false};
    void answer(int err) {
      if (!answered.exchange(true)) then(err);
    }
  };

  // Calls then(0) once the folder is listed, or then(errno): EIO when the
  // server gives nothing for a while. Must be called with the tree lock
  // held; then runs without it.
  void whenListed(Node* folder, std::function<void(int)> then, std::vector<std::function<void()>>& later) {
    if (folder->listed) {
      later.push_back([then] { then(0); });
      return;
    }
    auto wait = std::make_shared<ListWait>();
    wait->then = std::move(then);
    folder->listWaiters.push_back([wait](int err) { wait->answer(err); });
    watchListing(folder->ino, wait, std::chrono::steady_clock::now() + kStallBound);
    const auto now = std::chrono::steady_clock::now();
    // A run that got nothing for long is left to itself; this one asks anew.
    if (folder->listing && now - folder->listProgress < kStallBound) return;
    folder->listing = true;
    folder->listProgress = now;
    const auto run = ++folder->listRun;
    auto enumerator = std::shared_ptr<fp::Enumerator>(ext->enumerator(folder->id));
    auto all = std::make_shared<std::vector<fp::ItemPtr>>();
    auto seen = std::make_shared<std::set<std::string>>();
    later.push_back([this, ino = folder->ino, run, enumerator, all, seen] {
      listPage(ino, run, enumerator, fp::Page::initialPageSortedByName(), all, seen);
    });
  }

  void watchListing(fuse_ino_t ino, const std::shared_ptr<ListWait>& wait, std::chrono::steady_clock::time_point when) {
    deadlines.at(when, [this, ino, wait] {
      if (wait->answered) return;
      std::optional<std::chrono::steady_clock::time_point> next;
      {
        std::lock_guard lock(mutex);
        Node* folder = node(ino);
        if (folder && folder->listing) {
          const auto due = folder->listProgress + kStallBound;
          if (std::chrono::steady_clock::now() < due) next = due;
        }
      }
      if (next) return watchListing(ino, wait, *next);
      wait->answer(EIO);
    });
  }

  void listPage(fuse_ino_t ino, std::uint64_t run, std::shared_ptr<fp::Enumerator> enumerator, fp::Page page,
                std::shared_ptr<std::vector<fp::ItemPtr>> all, std::shared_ptr<std::set<std::string>> seen) {
    auto observer = std::make_shared<ListObserver>();
    observer->done = [this, ino, run, enumerator, all, seen](std::vector<fp::ItemPtr> items, std::optional<fp::Page> next,
                                                             fp::OptionalError error) {
      if (error) return finishListing(ino, run, nullptr, errnoFor(*error));
      bool fresh = false;
      for (auto& item : items) {
        if (seen->insert(item->itemIdentifier().rawValue()).second) {
          fresh = true;
          all->push_back(std::move(item));
        }
      }
      // A page without anything new ends the run, so a server that keeps
      // announcing pages cannot keep us here.
      if (next && fresh) {
        {
          std::lock_guard lock(mutex);
          Node* folder = node(ino);
          if (folder && folder->listRun == run) folder->listProgress = std::chrono::steady_clock::now();
        }
        return listPage(ino, run, enumerator, *next, all, seen);
      }
      finishListing(ino, run, all.get(), 0);
    };
    enumerator->enumerateItems(observer, std::move(page));
  }

  void finishListing(fuse_ino_t ino, std::uint64_t run, const std::vector<fp::ItemPtr>* items, int err) {
    std::vector<std::function<void(int)>> waiters;
    {
      std::lock_guard lock(mutex);
      Node* folder = node(ino);
      if (!folder || folder->listRun != run) return;  // a later run answers
      folder->listing = false;
      if (items) applyListing(folder, *items);
      waiters.swap(folder->listWaiters);
    }
    for (auto& w : waiters) w(err);
  }

  static void runAll(std::vector<std::function<void()>>& later) {
    for (auto& f : later) f();
  }

  // ---- kernel notices (sync thread only) ----------------------------------------

  void queueNotices(std::vector<Notice> notices) {
    if (notices.empty()) return;
    {
      std::lock_guard lock(syncMutex);
      pendingNotices.insert(pendingNotices.end(), notices.begin(), notices.end());
    }
    syncWake.notify_all();
  }

  void sendNotices(std::vector<Notice>& notices) {
    std::lock_guard lock(noticeMutex);
    if (!se) return notices.clear();
    for (const auto& n : notices) {
      switch (n.kind) {
        case Notice::entry:
          fuse_lowlevel_notify_inval_entry(se, n.parent, n.name.c_str(), n.name.size());
          break;
        case Notice::inode:
          // parent 1 marks a content change: drop cached pages too.
          fuse_lowlevel_notify_inval_inode(se, n.ino, n.parent == 1 ? 0 : -1, 0);
          break;
        case Notice::remove:
          if (fuse_lowlevel_notify_delete(se, n.parent, n.ino, n.name.c_str(), n.name.size()) != 0) {
            fuse_lowlevel_notify_inval_entry(se, n.parent, n.name.c_str(), n.name.size());
          }
          fuse_lowlevel_notify_inval_inode(se, n.parent, -1, 0);
          break;
      }
    }
    notices.clear();
  }

  // ---- sync ---------------------------------------------------------------------------

  struct ChangeCollector : fp::ChangeObserver {
    std::vector<fp::ItemPtr> updated;
    std::vector<fp::ItemIdentifier> deleted;
    std::promise<std::pair<std::optional<fp::SyncAnchor>, std::pair<bool, fp::OptionalError>>> done;
    void didUpdate(std::vector<fp::ItemPtr> i) override { updated.insert(updated.end(), i.begin(), i.end()); }
    void didDelete(std::vector<fp::ItemIdentifier> i) override { deleted.insert(deleted.end(), i.begin(), i.end()); }
    void finishEnumeratingChanges(fp::SyncAnchor a, bool more) override { done.set_value({a, {more, std::nullopt}}); }
    void finishEnumeratingWithError(fp::Error e) override { done.set_value({std::nullopt, {false, e}}); }
  };

  // Waits for a server answer, but no longer than the bound and not past a
  // stop of the host (which then ends at once, the answer unread).
  template <class F>
  bool ready(F& future, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (future.wait_for(100ms) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::lock_guard lock(syncMutex);
      if (syncStop) return false;
    }
    return true;
  }

  std::optional<fp::SyncAnchor> fetchAnchor() {
    auto promise = std::make_shared<std::promise<std::optional<fp::SyncAnchor>>>();
    auto future = promise->get_future();
    auto enumerator = std::shared_ptr<fp::Enumerator>(ext->enumerator(fp::ItemIdentifier::workingSet()));
    enumerator->currentSyncAnchor([promise, enumerator](std::optional<fp::SyncAnchor> a) { promise->set_value(a); });
    if (!ready(future, 120s)) return std::nullopt;
    return future.get();
  }

  void syncOnce() {
    if (!anchor) {
      // Taken late (no server at the start): folders listed before it may
      // have missed changes it no longer reports, so they are read again,
      // as after an expired anchor.
      anchor = fetchAnchor();
      if (!anchor) return;
      dropListings();
      return;
    }
    for (int round = 0; round < 20; ++round) {
      auto collector = std::make_shared<ChangeCollector>();
      auto future = collector->done.get_future();
      auto enumerator = std::shared_ptr<fp::Enumerator>(ext->enumerator(fp::ItemIdentifier::workingSet()));
      enumerator->enumerateChanges(collector, *anchor);
      if (!ready(future, 300s)) return;
      auto [newAnchor, rest] = future.get();
      auto [more, error] = rest;
      if (error) {
        if (error->is(fp::ErrorCode::syncAnchorExpired)) {
          dropListings();
          anchor = fetchAnchor();
        } else {
          log("Änderungen nicht abrufbar: " + error->describe());
        }
        return;
      }
      std::vector<Notice> notices;
      {
        std::lock_guard lock(mutex);
        for (const auto& item : collector->updated) applyItem(item, &notices);
        for (const auto& id : collector->deleted) {
          if (Node* n = nodeById(id)) detach(n, &notices);
        }
      }
      sendNotices(notices);
      anchor = newAnchor;
      if (!more) return;
    }
  }

  // Every listing is read again when next looked into (the change feed
  // cannot say what they missed).
  void dropListings() {
    std::vector<Notice> notices;
    {
      std::lock_guard lock(mutex);
      for (auto& [ino, n] : nodes) {
        if (!n->dir || !n->listed) continue;
        n->listed = false;
        ++n->generation;
        for (const auto& [name, child] : n->children) notices.push_back({Notice::entry, ino, child, name});
        notices.push_back({Notice::inode, 0, ino, {}});
      }
    }
    sendNotices(notices);
  }

  void syncLoop() {
    std::unique_lock lock(syncMutex);
    for (;;) {
      syncWake.wait_for(lock, options.pollInterval,
                        [this] { return syncStop || syncSignalled || !pendingNotices.empty(); });
      if (syncStop) return;
      std::vector<Notice> notices;
      notices.swap(pendingNotices);
      const bool look = syncSignalled || notices.empty();
      syncSignalled = false;
      lock.unlock();
      sendNotices(notices);
      if (look) syncOnce();
      lock.lock();
    }
  }

  // ---- content ------------------------------------------------------------------------

  // Where the content of the node's current version comes from: the cache
  // (file pinned, key) or a fetch, running or started here.
  struct Source {
    int err = 0;
    std::shared_ptr<ContentStream> stream;  // user added
    std::filesystem::path file;
    std::string key;
  };
  Source contentSource(fuse_ino_t ino) {
    fp::ItemIdentifier id;
    fp::Bytes version;
    {
      std::lock_guard lock(mutex);
      Node* n = node(ino);
      if (!n || n->local) return {ENOENT, nullptr, {}, {}};
      id = n->id;
      version = n->item->itemVersion().contentVersion;
    }
    const std::string key = ContentCache::key(id, version);
    if (auto file = cache->acquire(key)) return {0, nullptr, *file, key};
    std::shared_ptr<ContentStream> stream;
    bool start = false;
    {
      std::lock_guard lock(fetchMutex);
      auto& running = fetches[key];
      // A fetch that got nothing for long is left to itself; this one asks anew.
      if (!running || running->stalled(kStallBound)) {
        running = std::make_shared<ContentStream>();
        running->setFetchKey(key);
        start = true;
      }
      stream = running;
      stream->addUser();
    }
    if (start) startFetch(stream, ino, id, version, false);
    return {0, stream, {}, {}};
  }

  // Fetches the version into the stream. -2009 before any byte: the item is
  // read again and the fetch retried once.
  void startFetch(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino, const fp::ItemIdentifier& id,
                  const fp::Bytes& version, bool retried) {
    fp::ItemVersion requested;
    requested.contentVersion = version;
    const std::string key = ContentCache::key(id, version);
    const auto started = std::chrono::steady_clock::now();
    std::weak_ptr<ContentStream> weak = stream;
    auto progress = ext->fetchContents(
        id, requested,
        [weak](const std::filesystem::path& file, std::int64_t ready) {
          if (auto s = weak.lock()) s->progressed(file, ready);
        },
        [this, stream, ino, key, retried, started, id](std::optional<std::filesystem::path> file, fp::ItemPtr item,
                                                       fp::OptionalError error) {
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
          log("Inhalt " + id.rawValue() + (error ? " nicht geholt (" + error->describe() + ")" : " geholt") + " in " +
              std::to_string(took.count()) + " ms");
          if (error && error->is(fp::ErrorCode::versionNoLongerAvailable) && !retried && stream->readyBytes() == 0) {
            return refreshThenRetry(stream, ino);
          }
          // Into the cache before it leaves the running fetches: an open
          // meanwhile finds one or the other.
          std::filesystem::path cached;
          int err = error ? errnoFor(*error) : (file ? 0 : EIO);
          if (!err) {
            try {
              cached = cache->adopt(key, *file);
            } catch (const std::system_error& e) {
              err = e.code().value() ? e.code().value() : EIO;
            }
          }
          {
            std::lock_guard lock(fetchMutex);
            auto it = fetches.find(key);
            if (it != fetches.end() && it->second == stream) fetches.erase(it);
          }
          if (err) {
            stream->finish(err, {}, {});
            return;
          }
          if (item) {
            std::lock_guard lock(mutex);
            if (Node* n = node(ino)) n->item = item;
          }
          if (stream->finish(0, cached, key)) cache->unpin(key);
        });
    stream->setProgress(progress);
  }

  void refreshThenRetry(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino) {
    const auto fail = [this, stream](int err) {
      {
        std::lock_guard lock(fetchMutex);
        auto it = fetches.find(stream->fetchKey());
        if (it != fetches.end() && it->second == stream) fetches.erase(it);
      }
      stream->finish(err, {}, {});
    };
    fp::ItemIdentifier id;
    {
      std::lock_guard lock(mutex);
      Node* n = node(ino);
      if (!n) return fail(ESTALE);
      id = n->id;
    }
    ext->item(id, [this, ino, stream, fail](fp::ItemPtr item, fp::OptionalError error) {
      if (error || !item) return fail(ESTALE);
      std::vector<Notice> notices;
      {
        std::lock_guard lock(mutex);
        applyItem(item, &notices);
      }
      queueNotices(std::move(notices));
      const auto version = item->itemVersion().contentVersion;
      {
        std::lock_guard lock(fetchMutex);
        auto it = fetches.find(stream->fetchKey());
        if (it != fetches.end() && it->second == stream) fetches.erase(it);
        const auto key = ContentCache::key(item->itemIdentifier(), version);
        stream->setFetchKey(key);
        fetches.emplace(key, stream);
      }
      startFetch(stream, ino, item->itemIdentifier(), version, true);
    });
  }

  // A user of a stream is done with it: the last one cancels a running
  // fetch, or drops the stream's pin of the finished content.
  void releaseStream(const std::shared_ptr<ContentStream>& stream) {
    ContentStream::Released released;
    {
      std::lock_guard lock(fetchMutex);
      released = stream->releaseUser();
      if (released == ContentStream::Released::lastWhileRunning) {
        auto it = fetches.find(stream->fetchKey());
        if (it != fetches.end() && it->second == stream) fetches.erase(it);
      }
    }
    if (released == ContentStream::Released::lastWhileRunning) stream->cancel();
    if (released == ContentStream::Released::lastAfterEnd) cache->unpin(stream->cacheKey());
  }

  // Answers the waiter with EIO when its fetch stalls.
  void watchStall(const std::shared_ptr<ContentStream>& stream, std::uint64_t waiter,
                  std::chrono::steady_clock::time_point when) {
    deadlines.at(when, [this, weak = std::weak_ptr<ContentStream>(stream), waiter] {
      auto s = weak.lock();
      if (!s) return;
      if (auto next = s->answerIfStalled(waiter, kStallBound, EIO)) watchStall(s, waiter, *next);
    });
  }

  // Gets the whole content of the node's current version into the cache
  // (pinned), fetching it once for all who ask meanwhile. An interrupted
  // request is answered EINTR; the fetch ends when no one wants it any more.
  void withContent(fuse_req_t req, fuse_ino_t ino, std::function<void(int, std::filesystem::path, std::string)> done) {
    auto source = contentSource(ino);
    if (source.err) return done(source.err, {}, {});
    if (!source.stream) return done(0, source.file, source.key);
    const auto stream = source.stream;
    const auto waiter = stream->reserve();
    // Registered before anyone can answer the waiter; unregistered (and
    // freed) right before its answer, after which no interrupt can come.
    auto* interrupt = req ? new InterruptData{this, stream, waiter} : nullptr;
    auto answer = [this, req, interrupt, stream, done = std::move(done)](int err) {
      if (interrupt) {
        fuse_req_interrupt_func(req, nullptr, nullptr);
        delete interrupt;
      }
      std::filesystem::path file;
      std::string key;
      if (!err) {
        key = stream->cacheKey();
        if (auto f = cache->acquire(key)) file = *f;
        else err = EIO;
      }
      releaseStream(stream);
      done(err, file, key);
    };
    if (interrupt) fuse_req_interrupt_func(req, &Impl::onContentInterrupt, interrupt);
    stream->whenComplete(waiter, std::move(answer));
    watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
  }

  static void onContentInterrupt(fuse_req_t req, void* data) {
    auto* d = static_cast<InterruptData*>(data);
    if (!d->stream->withdraw(d->id)) return;  // answered, or answered EINTR when added
    d->impl->releaseStream(d->stream);
    fuse_reply_err(req, EINTR);
    delete d;
  }

  static void onReadInterrupt(fuse_req_t req, void* data) {
    auto* d = static_cast<InterruptData*>(data);
    if (!d->stream->withdraw(d->id)) return;
    fuse_reply_err(req, EINTR);
    delete d;
  }

  std::filesystem::path newStagingFile() { return stagingDir / (fp::withNumber("s", ++stagingCounter)); }

  // Closes a handle. The shared copy of a file made here goes with its last
  // open once the file is on the server or removed.
  void dropHandle(Handle* handle) {
    if (handle->fd >= 0) ::close(handle->fd);
    if (handle->stream) releaseStream(handle->stream);
    if (!handle->cacheKey.empty()) cache->unpin(handle->cacheKey);
    bool remove = !handle->staging.empty();
    if (handle->shared) {
      std::lock_guard lock(mutex);
      if (Node* n = node(handle->ino)) {
        --n->opens;
        remove = n->opens <= 0 && (!n->local || n->parent == 0) && n->staging == handle->staging;
        if (remove) n->staging.clear();
      }
    }
    if (remove) removeStaging(handle->staging);
    delete handle;
  }

  // Small files just sent are kept for reading back at once.
  void keepForReading(const fp::ItemPtr& item, const std::filesystem::path& sent) {
    std::error_code ec;
    if (std::filesystem::file_size(sent, ec) <= kCacheOnUploadBytes && !ec) {
      cache->store(ContentCache::key(item->itemIdentifier(), item->itemVersion().contentVersion), sent);
    }
  }

  // After a save by rename the kernel shows the target's name with the
  // source's inode: that node becomes the target (its id, its new version),
  // and the target's old inode leaves the tree.
  void takeOver(fuse_ino_t src, fuse_ino_t dst, fuse_ino_t folder, const std::string& name, const fp::ItemPtr& item) {
    std::filesystem::path dropped;
    {
      std::lock_guard lock(mutex);
      Node* s = node(src);
      Node* d = node(dst);
      Node* to = node(folder);
      if (d) {
        d->item = item;
        detach(d, nullptr);
      }
      if (!s) return;
      if (auto it = byId.find(s->id.rawValue()); it != byId.end() && it->second == src) byId.erase(it);
      s->id = item->itemIdentifier();
      byId[s->id.rawValue()] = src;
      s->item = item;
      s->local = false;
      s->localSize.reset();
      s->openedVersion.clear();
      if (s->opens == 0) dropped.swap(s->staging);
      detach(s, nullptr);
      if (to) attach(to, s, name);
    }
    if (!dropped.empty()) removeStaging(dropped);
  }

  // The end of sending a temporary that got an ordinary name: on the server
  // now (item), or back under its old name. Returns the uploads that waited.
  std::vector<std::function<void(int)>> sentAfterRename(fuse_ino_t ino, const fp::ItemPtr& item, fuse_ino_t parent,
                                                        const std::string& oldName) {
    std::vector<std::function<void(int)>> waiting;
    std::filesystem::path dropped;
    {
      std::lock_guard lock(mutex);
      Node* n = node(ino);
      if (!n) return waiting;
      n->creating = false;
      waiting.swap(n->afterCreate);
      if (item) {
        byId.erase(n->id.rawValue());
        n->id = item->itemIdentifier();
        byId[n->id.rawValue()] = ino;
        n->item = item;
        n->local = false;
        n->localSize.reset();
        if (n->opens == 0) dropped.swap(n->staging);
      } else if (Node* from = node(parent); from && n->parent != 0) {
        detach(n, nullptr);
        attach(from, n, oldName);
      }
    }
    if (!dropped.empty()) removeStaging(dropped);
    return waiting;
  }

  // ---- uploads -------------------------------------------------------------------------

  // Sends a dirty handle's bytes: a new file is created, an existing one
  // gets new contents (based on the version it was opened at). done(errno).
  // A file made here and removed meanwhile is dropped, as a local file
  // system frees an unlinked file; a temporary stays here.
  void upload(Handle* h, std::function<void(int)> done) {
    fp::PlainItem tmpl;
    bool isNew = false;
    bool missing = false, keepHere = false;
    std::string path;
    std::optional<fp::ItemVersion> sharedBase;
    {
      std::lock_guard lock(mutex);
      Node* n = node(h->ino);
      if (!n) {
        missing = true;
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
        path = relativePath(*n);
        if (isNew) {
          n->creating = true;
          tmpl.name = n->name;
          Node* parent = node(n->parent);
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
    const std::filesystem::path staging = h->staging;
    const fuse_ino_t ino = h->ino;
    const auto started = std::chrono::steady_clock::now();
    auto finish = [this, ino, staging, done, h, started, isNew, path](fp::ItemPtr item, fp::OptionalError error) {
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
      log(std::string("Inhalt gesendet") + (error ? " nicht (" + error->describe() + ")" : "") + " in " +
          std::to_string(took.count()) + " ms");
      std::vector<std::function<void(int)>> waiting;
      if (error || !item) {
        const int err = error ? errnoFor(*error) : EIO;
        keepUnsent(staging, path);
        {
          std::lock_guard hl(h->mutex);
          h->noted = false;  // kept now; a later change is noted again
        }
        std::vector<Notice> notices;
        {
          std::lock_guard lock(mutex);
          if (Node* n = node(ino)) {
            if (isNew) {
              // The file was not made: no name of it stays behind.
              n->creating = false;
              waiting.swap(n->afterCreate);
              detach(n, &notices);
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
        sendNotices(notices);
        return;
      }
      std::vector<Notice> notices;
      {
        std::lock_guard lock(mutex);
        Node* n = node(ino);
        if (n) {
          if (n->local) {
            byId.erase(n->id.rawValue());
            n->id = item->itemIdentifier();
            byId[n->id.rawValue()] = ino;
            n->local = false;
          }
          if (isNew) {
            n->creating = false;
            waiting.swap(n->afterCreate);
          }
          n->localSize.reset();
          const bool renamedByServer =
              entryName(item->filename(), item->itemIdentifier().rawValue()) != n->name && n->item &&
              n->item->filename() != item->filename();
          n->item = item;
          if (renamedByServer && n->parent != 0) {
            Node* folder = node(n->parent);
            const std::string oldName = n->name;
            detach(n, &notices);
            attach(folder, n, entryName(item->filename(), item->itemIdentifier().rawValue()));
            notices.push_back({Notice::entry, folder->ino, 0, oldName});
            notices.push_back({Notice::inode, 0, folder->ino, {}});
          }
          n->openedVersion.clear();
        }
      }
      queueNotices(std::move(notices));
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
      if (sent) forgetUnsent(staging);
      done(0);
      for (auto& w : waiting) w(0);
    };
    if (isNew) {
      ext->createItem(tmpl, fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}),
                      staging, 0, [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); });
    } else {
      fp::ItemVersion base;
      {
        std::lock_guard lock(h->mutex);
        base = sharedBase ? *sharedBase : h->baseVersion;
      }
      ext->modifyItem(tmpl, base, fp::Field::contents, staging, 0,
                      [finish](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError e) { finish(item, e); });
    }
  }

  // The node's path below the mount ("Dokumente/Bericht.txt"); its name
  // alone when it is no longer in the tree. Tree lock held.
  std::string relativePath(const Node& n) {
    std::string path = n.name;
    const Node* at = &n;
    while (at->parent != 0 && at->parent != FUSE_ROOT_ID) {
      at = node(at->parent);
      if (!at) break;
      path = at->name + "/" + path;
    }
    return path;
  }

  // A staging copy with bytes the server has not got carries a note beside
  // it that names its file, so that a start after a crash keeps the bytes
  // under that name. Written before the handle's first change.
  static std::filesystem::path noteOf(const std::filesystem::path& staging) { return staging.string() + kNoteSuffix; }

  void noteUnsent(Handle* h) {
    {
      std::lock_guard hl(h->mutex);
      if (h->noted) return;
      h->noted = true;
    }
    std::string path;
    {
      std::lock_guard lock(mutex);
      Node* n = node(h->ino);
      if (!n || (n->local && isTemporaryName(n->name))) return;
      path = relativePath(*n);
    }
    const int fd = ::open(noteOf(h->staging).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, path.data(), path.size());
    (void)written;
    ::close(fd);
  }

  static void forgetUnsent(const std::filesystem::path& staging) {
    std::error_code ec;
    std::filesystem::remove(noteOf(staging), ec);
  }

  static void removeStaging(const std::filesystem::path& staging) {
    std::error_code ec;
    std::filesystem::remove(staging, ec);
    forgetUnsent(staging);
  }

  // "Nicht gesendet/<path with ∕ for />", numbered when taken.
  std::filesystem::path unsentTarget(const std::string& path) {
    const auto dir = options.cacheDirectory / kUnsentFolder;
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
  void keepUnsent(const std::filesystem::path& staging, const std::string& path) {
    const auto target = unsentTarget(path);
    const bool kept = copyFile(staging, target) == 0;
    log(kept ? "nicht gesendet, aufbewahrt in " + target.string() : "nicht gesendet, und nicht aufzubewahren: " + path);
    forgetUnsent(staging);
  }

  // Staging copies a host that ended without sending them left behind: the
  // noted ones go to "Nicht gesendet" (at the start; at the end they stay
  // for it), the rest (unchanged copies, temporaries) are dropped.
  void rescueStaging(bool keepUnsentNow) {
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
};

// ---- the operations -------------------------------------------------------------------------

namespace {

FuseHost::Impl* self(fuse_req_t req) { return static_cast<FuseHost::Impl*>(fuse_req_userdata(req)); }
using Impl = FuseHost::Impl;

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

void opLookup(fuse_req_t req, fuse_ino_t parent, const char* cname) {
  Impl* h = self(req);
  const std::string name = cname;
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* folder = h->node(parent);
    if (!folder || !folder->dir) {
      fuse_reply_err(req, ENOTDIR);
      return;
    }
    h->whenListed(folder, [h, req, parent, name](int err) {
      if (err) return void(fuse_reply_err(req, err));
      std::unique_lock lock(h->mutex);
      Impl::Node* f = h->node(parent);
      Impl::Node* child = nullptr;
      if (f) {
        if (auto it = f->children.find(name); it != f->children.end()) child = h->node(it->second);
      }
      if (!child) {
        lock.unlock();
        fuse_reply_err(req, ENOENT);
        return;
      }
      const auto e = h->entryOf(*child);
      lock.unlock();
      fuse_reply_entry(req, &e);
    }, later);
  }
  Impl::runAll(later);
}

void opGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Impl* h = self(req);
  std::unique_lock lock(h->mutex);
  Impl::Node* n = h->node(ino);
  if (!n) {
    lock.unlock();
    fuse_reply_err(req, ENOENT);
    return;
  }
  const auto st = h->attrOf(*n);
  lock.unlock();
  fuse_reply_attr(req, &st, kTimeout);
}

// truncate(path): as an open, ftruncate and close would do it: the content
// (when some of it stays) into a staging copy, cut, sent.
void truncateByPath(fuse_req_t req, fuse_ino_t ino, off_t size) {
  Impl* h = self(req);
  fp::ItemVersion version;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* n = h->node(ino);
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir) return void(fuse_reply_err(req, EISDIR));
    if (!(n->item->capabilities() & fp::allowsWriting)) return void(fuse_reply_err(req, EACCES));
    // Being made here: its open handle holds the bytes.
    if (n->local) return void(fuse_reply_err(req, EBUSY));
    version = n->item->itemVersion();
  }
  auto send = [h, req, ino, size, version](int err, std::filesystem::path file, std::string key) {
    if (err) return void(fuse_reply_err(req, err));
    auto handle = std::make_shared<Impl::Handle>();
    handle->ino = ino;
    handle->writable = true;
    handle->baseVersion = version;
    handle->staging = h->newStagingFile();
    const int copied = file.empty() ? 0 : copyFile(file, handle->staging);
    if (!key.empty()) h->cache->unpin(key);
    if (copied) return void(fuse_reply_err(req, copied));
    handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle->fd < 0 || ::ftruncate(handle->fd, size) != 0) {
      const int e = errno;
      if (handle->fd >= 0) ::close(handle->fd);
      std::error_code ec;
      std::filesystem::remove(handle->staging, ec);
      return void(fuse_reply_err(req, e));
    }
    {
      std::lock_guard lock(h->mutex);
      if (Impl::Node* n = h->node(ino)) n->localSize = size;
    }
    h->upload(handle.get(), [h, req, ino, handle](int uploadErr) {
      ::close(handle->fd);
      std::error_code ec;
      std::filesystem::remove(handle->staging, ec);
      std::unique_lock lock(h->mutex);
      Impl::Node* n = h->node(ino);
      if (uploadErr) {
        if (n) n->localSize.reset();
        lock.unlock();
        return void(fuse_reply_err(req, uploadErr));
      }
      if (!n) {
        lock.unlock();
        return void(fuse_reply_err(req, ENOENT));
      }
      const auto st = h->attrOf(*n);
      lock.unlock();
      fuse_reply_attr(req, &st, kTimeout);
    });
  };
  if (size == 0) return send(0, {}, {});
  h->withContent(req, ino, send);
}

void opSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int to_set, fuse_file_info* fi) {
  Impl* h = self(req);
  if (to_set & FUSE_SET_ATTR_SIZE) {
    if (!fi) return truncateByPath(req, ino, attr->st_size);
    auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
    if (!handle->writable) {
      fuse_reply_err(req, EBADF);
      return;
    }
    h->noteUnsent(handle);
    if (::ftruncate(handle->fd, attr->st_size) != 0) {
      fuse_reply_err(req, errno);
      return;
    }
    std::lock_guard hl(handle->mutex);
    handle->dirty = true;
    std::lock_guard lock(h->mutex);
    if (Impl::Node* n = h->node(ino)) n->localSize = attr->st_size;
  }
  // Modes, owners and times are the server's: accepted and left alone.
  opGetattr(req, ino, fi);
}

void opOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Impl* h = self(req);
  fuse_file_info info = *fi;
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* folder = h->node(ino);
    if (!folder || !folder->dir) {
      fuse_reply_err(req, ENOTDIR);
      return;
    }
    h->whenListed(folder, [h, req, ino, info](int err) mutable {
      if (err) return void(fuse_reply_err(req, err));
      auto dir = std::make_unique<Impl::DirHandle>();
      std::unique_lock lock(h->mutex);
      Impl::Node* f = h->node(ino);
      if (!f) {
        lock.unlock();
        fuse_reply_err(req, ENOENT);
        return;
      }
      dir->entries.reserve(f->children.size() + 2);
      dir->entries.push_back({".", f->ino, h->attrOf(*f)});
      Impl::Node* p = h->node(f->parent);
      dir->entries.push_back({"..", p ? p->ino : f->ino, p ? h->attrOf(*p) : h->attrOf(*f)});
      for (const auto& [name, child] : f->children) {
        if (Impl::Node* c = h->node(child)) dir->entries.push_back({name, child, h->attrOf(*c)});
      }
      info.cache_readdir = 1;
      info.keep_cache = f->openedGeneration == f->generation ? 1 : 0;
      f->openedGeneration = f->generation;
      lock.unlock();
      info.fh = reinterpret_cast<std::uint64_t>(dir.release());
      if (fuse_reply_open(req, &info) != 0) delete reinterpret_cast<Impl::DirHandle*>(info.fh);
    }, later);
  }
  Impl::runAll(later);
}

void readdirCommon(fuse_req_t req, size_t size, off_t off, fuse_file_info* fi, bool plus) {
  auto* dir = reinterpret_cast<Impl::DirHandle*>(fi->fh);
  std::vector<char> buf(size);
  size_t used = 0;
  for (size_t i = static_cast<size_t>(off); i < dir->entries.size(); ++i) {
    const auto& e = dir->entries[i];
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
      n = fuse_add_direntry_plus(req, buf.data() + used, size - used, e.name.c_str(), &p, static_cast<off_t>(i + 1));
    } else {
      n = fuse_add_direntry(req, buf.data() + used, size - used, e.name.c_str(), &e.attr, static_cast<off_t>(i + 1));
    }
    if (n > size - used) break;
    used += n;
  }
  fuse_reply_buf(req, buf.data(), used);
}

void opReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  readdirCommon(req, size, off, fi, false);
}
void opReaddirplus(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  readdirCommon(req, size, off, fi, true);
}
void opReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<Impl::DirHandle*>(fi->fh);
  fuse_reply_err(req, 0);
}

void replyOpen(fuse_req_t req, fuse_file_info info, std::unique_ptr<Impl::Handle> handle) {
  info.fh = reinterpret_cast<std::uint64_t>(handle.get());
  Impl::Handle* raw = handle.release();
  if (fuse_reply_open(req, &info) != 0) self(req)->dropHandle(raw);
}

// Whether the kernel may keep the pages it has of the file: only for the
// version it read before.
bool keepCache(Impl* h, fuse_ino_t ino) {
  std::lock_guard lock(h->mutex);
  Impl::Node* n = h->node(ino);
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
  std::unique_ptr<Impl::Handle> shared;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* n = h->node(ino);
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir) return void(fuse_reply_err(req, EISDIR));
    if (writable && !(n->item->capabilities() & fp::allowsWriting)) return void(fuse_reply_err(req, EACCES));
    version = n->item->itemVersion();
    if (n->local || !n->staging.empty()) {
      // Made here and not on the server yet, or still open since it was
      // sent (a shell's redirection flushes right at the start): every open
      // shares its bytes.
      shared = std::make_unique<Impl::Handle>();
      shared->ino = ino;
      shared->writable = writable;
      shared->shared = true;
      shared->staging = n->staging;
      shared->fd = ::open(n->staging.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (shared->fd < 0) return void(fuse_reply_err(req, errno));
      if (truncate) {
        if (::ftruncate(shared->fd, 0) != 0) {
          const int e = errno;
          ::close(shared->fd);
          return void(fuse_reply_err(req, e));
        }
        n->localSize = 0;
        shared->dirty = true;
      }
      ++n->opens;
    }
  }
  if (shared) {
    if (truncate) h->noteUnsent(shared.get());
    info.keep_cache = 0;
    return replyOpen(req, info, std::move(shared));
  }
  if (truncate) {
    auto handle = std::make_unique<Impl::Handle>();
    handle->ino = ino;
    handle->writable = true;
    handle->dirty = true;
    handle->baseVersion = version;
    handle->staging = h->newStagingFile();
    handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle->fd < 0) return void(fuse_reply_err(req, errno));
    h->noteUnsent(handle.get());
    {
      std::lock_guard lock(h->mutex);
      if (Impl::Node* n = h->node(ino)) n->localSize = 0;
    }
    info.keep_cache = 0;
    return replyOpen(req, info, std::move(handle));
  }
  if (!writable) {
    // Reads are served as the content arrives: the open needs no server.
    auto source = h->contentSource(ino);
    if (source.err) return void(fuse_reply_err(req, source.err));
    auto handle = std::make_unique<Impl::Handle>();
    handle->ino = ino;
    handle->baseVersion = version;
    if (source.stream) {
      handle->stream = source.stream;
    } else {
      handle->cacheKey = source.key;
      handle->fd = ::open(source.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (handle->fd < 0) {
        const int e = errno;
        h->cache->unpin(source.key);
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
      Impl::Handle* handle = nullptr;
      ~Waiting() {
        if (handle) h->dropHandle(handle);
      }
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->h = h;
    waiting->handle = handle.release();
    stream->whenReadable(waiter, 1, [h, req, ino, info, waiting, version](int err, int) mutable {
      if (err) return void(fuse_reply_err(req, err));
      {
        std::lock_guard lock(h->mutex);
        Impl::Node* n = h->node(ino);
        if (n && n->item->itemVersion().contentVersion != version.contentVersion) info.direct_io = 1;
      }
      replyOpen(req, info, std::unique_ptr<Impl::Handle>(std::exchange(waiting->handle, nullptr)));
    });
    h->watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
    return;
  }
  h->withContent(req, ino, [h, req, ino, info, writable, version](int err, std::filesystem::path file,
                                                                  std::string key) mutable {
    if (err) return void(fuse_reply_err(req, err));
    auto handle = std::make_unique<Impl::Handle>();
    handle->ino = ino;
    handle->writable = writable;
    handle->baseVersion = version;
    if (writable) {
      handle->staging = h->newStagingFile();
      const int copied = copyFile(file, handle->staging);
      h->cache->unpin(key);
      if (copied != 0) return void(fuse_reply_err(req, copied));
      handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CLOEXEC);
      info.keep_cache = 0;
    } else {
      handle->cacheKey = key;
      handle->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      std::lock_guard lock(h->mutex);
      if (Impl::Node* n = h->node(ino)) {
        const auto& v = n->item->itemVersion().contentVersion;
        info.keep_cache = n->openedVersion == v ? 1 : 0;
        n->openedVersion = v;
      }
    }
    if (handle->fd < 0) {
      const int e = errno;
      if (!handle->cacheKey.empty()) h->cache->unpin(handle->cacheKey);
      return void(fuse_reply_err(req, e));
    }
    replyOpen(req, info, std::move(handle));
  });
}

void replyData(fuse_req_t req, int fd, size_t size, off_t off) {
  fuse_bufvec buf = FUSE_BUFVEC_INIT(size);
  buf.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  buf.buf[0].fd = fd;
  buf.buf[0].pos = off;
  fuse_reply_data(req, &buf, FUSE_BUF_SPLICE_MOVE);
}

void opRead(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info* fi) {
  auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
  if (!handle->stream) return replyData(req, handle->fd, size, off);
  // Content on its way: this read waits for its own bytes only.
  const auto& stream = handle->stream;
  const std::int64_t end = off + static_cast<std::int64_t>(size);
  if (auto fd = stream->readableNow(end)) return replyData(req, *fd, size, off);
  // Nothing has come for long: no new wait (a new open asks anew).
  if (stream->stalled(kStallBound)) return void(fuse_reply_err(req, EIO));
  Impl* h = self(req);
  const auto waiter = stream->reserve();
  auto* interrupt = new Impl::InterruptData{h, stream, waiter};
  fuse_req_interrupt_func(req, &Impl::onReadInterrupt, interrupt);
  stream->whenReadable(waiter, end, [req, size, off, interrupt](int err, int fd) {
    fuse_req_interrupt_func(req, nullptr, nullptr);
    delete interrupt;
    if (err) return void(fuse_reply_err(req, err));
    replyData(req, fd, size, off);
  });
  h->watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

void opWrite(fuse_req_t req, fuse_ino_t ino, const char* data, size_t size, off_t off, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
  if (!handle->writable) return void(fuse_reply_err(req, EBADF));
  h->noteUnsent(handle);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(handle->fd, data + done, size - done, off + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return void(fuse_reply_err(req, errno ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  {
    std::lock_guard hl(handle->mutex);
    handle->dirty = true;
  }
  struct stat st {};
  if (::fstat(handle->fd, &st) == 0) {
    std::lock_guard lock(h->mutex);
    if (Impl::Node* n = h->node(ino)) n->localSize = st.st_size;
  }
  fuse_reply_write(req, size);
}

// Writes spliced from the kernel straight into the staging file, without a
// copy through our memory.
void opWriteBuf(fuse_req_t req, fuse_ino_t ino, fuse_bufvec* in, off_t off, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
  if (!handle->writable) return void(fuse_reply_err(req, EBADF));
  h->noteUnsent(handle);
  const size_t size = fuse_buf_size(in);
  fuse_bufvec out = FUSE_BUFVEC_INIT(size);
  out.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  out.buf[0].fd = handle->fd;
  out.buf[0].pos = off;
  const ssize_t written = fuse_buf_copy(&out, in, static_cast<fuse_buf_copy_flags>(0));
  if (written < 0) return void(fuse_reply_err(req, static_cast<int>(-written)));
  {
    std::lock_guard hl(handle->mutex);
    handle->dirty = true;
  }
  struct stat st {};
  if (::fstat(handle->fd, &st) == 0) {
    std::lock_guard lock(h->mutex);
    if (Impl::Node* n = h->node(ino)) n->localSize = st.st_size;
  }
  fuse_reply_write(req, static_cast<size_t>(written));
}

void flushCommon(fuse_req_t req, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
  {
    std::lock_guard hl(handle->mutex);
    if (!handle->dirty) return void(fuse_reply_err(req, 0));
    handle->dirty = false;
  }
  h->upload(handle, [req](int err) { fuse_reply_err(req, err); });
}

void opFlush(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) { flushCommon(req, fi); }
void opFsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info* fi) { flushCommon(req, fi); }

void opRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Impl* h = self(req);
  auto* handle = reinterpret_cast<Impl::Handle*>(fi->fh);
  bool dirty;
  {
    std::lock_guard hl(handle->mutex);
    dirty = handle->dirty;
    handle->dirty = false;
  }
  auto cleanup = [h, handle] { h->dropHandle(handle); };
  fuse_reply_err(req, 0);
  if (dirty) {
    h->upload(handle, [cleanup](int) { cleanup(); });
  } else {
    cleanup();
  }
}

void opCreate(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t, fuse_file_info* fi) {
  Impl* h = self(req);
  const std::string name = cname;
  // Refused here rather than by the server at close, after the writing.
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  fuse_file_info info = *fi;
  std::vector<std::function<void()>> later;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* folder = h->node(parent);
    if (!folder || !folder->dir) return void(fuse_reply_err(req, ENOTDIR));
    h->whenListed(folder, [h, req, parent, name, info](int err) mutable {
      if (err) return void(fuse_reply_err(req, err));
      auto handle = std::make_unique<Impl::Handle>();
      handle->staging = h->newStagingFile();
      handle->fd = ::open(handle->staging.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (handle->fd < 0) return void(fuse_reply_err(req, errno));
      handle->writable = true;
      handle->dirty = true;  // an empty new file is sent as well
      handle->shared = true;
      fuse_entry_param e;
      {
        std::lock_guard lock(h->mutex);
        Impl::Node* f = h->node(parent);
        const int refused = !f ? ENOENT : f->children.count(name) ? EEXIST : 0;
        if (refused) {
          ::close(handle->fd);
          Impl::removeStaging(handle->staging);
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
        Impl::Node* n = h->makeNode(item);
        n->local = true;
        n->localSize = 0;
        n->staging = handle->staging;
        n->opens = 1;
        n->parent = f->ino;
        n->name = name;
        f->children[name] = n->ino;
        ++f->generation;
        handle->ino = n->ino;
        e = h->entryOf(*n);
      }
      h->noteUnsent(handle.get());
      info.fh = reinterpret_cast<std::uint64_t>(handle.get());
      Impl::Handle* raw = handle.release();
      if (fuse_reply_create(req, &e, &info) != 0) {
        {
          std::lock_guard lock(h->mutex);
          if (Impl::Node* n = h->node(raw->ino)) h->detach(n, nullptr);
        }
        h->dropHandle(raw);
      }
    }, later);
  }
  Impl::runAll(later);
}

void opMkdir(fuse_req_t req, fuse_ino_t parent, const char* cname, mode_t) {
  Impl* h = self(req);
  const std::string name = cname;
  // Desktops that find no trash folder here delete into the server's trash.
  if (parent == FUSE_ROOT_ID && name.rfind(".Trash", 0) == 0) return void(fuse_reply_err(req, EPERM));
  if (!acceptedName(name)) return void(fuse_reply_err(req, EINVAL));
  fp::PlainItem tmpl;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* folder = h->node(parent);
    if (!folder || !folder->dir) return void(fuse_reply_err(req, ENOTDIR));
    if (folder->children.count(name)) return void(fuse_reply_err(req, EEXIST));
    tmpl.name = name;
    tmpl.parent = folder->id;
    tmpl.type = fp::ContentType::folder();
  }
  h->ext->createItem(tmpl, fieldBits({fp::Field::filename, fp::Field::parentItemIdentifier}), std::nullopt, 0,
                     [h, req, parent, name](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
                       if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
                       std::unique_lock lock(h->mutex);
                       Impl::Node* folder = h->node(parent);
                       Impl::Node* n = h->nodeById(item->itemIdentifier());
                       if (!n) n = h->makeNode(item);
                       n->item = item;
                       n->dir = true;
                       n->listed = true;  // new and empty
                       if (folder) {
                         h->detach(n, nullptr);
                         h->attach(folder, n, item->filename() == name ? name
                                                   : entryName(item->filename(), item->itemIdentifier().rawValue()));
                       }
                       const auto e = h->entryOf(*n);
                       lock.unlock();
                       fuse_reply_entry(req, &e);
                     });
}

void removeCommon(fuse_req_t req, fuse_ino_t parent, const std::string& name, bool wantDir) {
  Impl* h = self(req);
  fp::ItemIdentifier id;
  fp::ItemVersion version;
  fuse_ino_t ino;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* folder = h->node(parent);
    Impl::Node* n = nullptr;
    if (folder) {
      if (auto it = folder->children.find(name); it != folder->children.end()) n = h->node(it->second);
    }
    if (!n) return void(fuse_reply_err(req, ENOENT));
    if (n->dir != wantDir) return void(fuse_reply_err(req, wantDir ? ENOTDIR : EISDIR));
    if (n->local) {
      // Never on the server: gone here, its bytes with its last open.
      h->detach(n, nullptr);
      if (n->opens == 0 && !n->staging.empty()) {
        Impl::removeStaging(n->staging);
        n->staging.clear();
      }
      return void(fuse_reply_err(req, 0));
    }
    id = n->id;
    version = n->item->itemVersion();
    ino = n->ino;
  }
  h->ext->deleteItem(id, version, 0, [h, req, ino](fp::OptionalError error) {
    if (error) return void(fuse_reply_err(req, errnoFor(*error)));
    {
      std::lock_guard lock(h->mutex);
      if (Impl::Node* n = h->node(ino)) h->detach(n, nullptr);
    }
    fuse_reply_err(req, 0);
  });
}

void opUnlink(fuse_req_t req, fuse_ino_t parent, const char* name) { removeCommon(req, parent, name, false); }
void opRmdir(fuse_req_t req, fuse_ino_t parent, const char* name) { removeCommon(req, parent, name, true); }

void opRename(fuse_req_t req, fuse_ino_t parent, const char* cname, fuse_ino_t newparent, const char* cnewname,
              unsigned int flags) {
  Impl* h = self(req);
  const std::string name = cname, newname = cnewname;
  if (flags & RENAME_EXCHANGE) return void(fuse_reply_err(req, EINVAL));
  if (!acceptedName(newname)) return void(fuse_reply_err(req, EINVAL));
  fuse_ino_t src = 0, dst = 0;
  fp::PlainItem moved;
  fp::ItemVersion srcVersion, dstVersion;
  fp::ItemIdentifier srcId;
  bool srcLocal = false, sendNow = false;
  std::filesystem::path srcStaging, dropped;
  fp::ItemFields changed = 0;
  {
    std::lock_guard lock(h->mutex);
    Impl::Node* from = h->node(parent);
    Impl::Node* to = h->node(newparent);
    if (!from || !to || !to->dir) return void(fuse_reply_err(req, ENOENT));
    auto it = from->children.find(name);
    if (it == from->children.end()) return void(fuse_reply_err(req, ENOENT));
    Impl::Node* s = h->node(it->second);
    src = s->ino;
    srcId = s->id;
    srcLocal = s->local;
    srcStaging = s->staging;
    srcVersion = s->item->itemVersion();
    if (srcLocal && s->creating) return void(fuse_reply_err(req, EBUSY));  // on its way to the server
    if (auto d = to->children.find(newname); d != to->children.end() && d->second != src) {
      if (flags & RENAME_NOREPLACE) return void(fuse_reply_err(req, EEXIST));
      Impl::Node* dn = h->node(d->second);
      if (dn->dir && s->dir) return void(fuse_reply_err(req, ENOTEMPTY));  // the server replaces no folder
      if (dn->dir) return void(fuse_reply_err(req, EISDIR));
      if (s->dir) return void(fuse_reply_err(req, ENOTDIR));
      if (dn->local) {
        // Never on the server: replaced here alone.
        if (dn->creating) return void(fuse_reply_err(req, EBUSY));
        h->detach(dn, nullptr);
        if (dn->opens == 0) dropped.swap(dn->staging);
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
      h->detach(s, nullptr);
      h->attach(to, s, newname);
      sendNow = isTemporaryName(name) && !isTemporaryName(newname);
      if (sendNow) {
        s->creating = true;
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
  if (!dropped.empty()) Impl::removeStaging(dropped);
  // Both names are read again by the kernel, from the tree as it is now.
  auto renamed = [h, parent, name, newparent, newname] {
    h->queueNotices({{Impl::Notice::entry, parent, 0, name}, {Impl::Notice::entry, newparent, 0, newname}});
  };
  if (dst != 0) {
    // Saving by rename: the target keeps its id and versions, it gets the
    // source's content; then the source goes.
    auto send = [h, req, src, dst, srcId, srcVersion, srcLocal, moved, dstVersion, newparent, newname,
                 renamed](std::filesystem::path staging) {
      h->ext->modifyItem(moved, dstVersion, fp::Field::contents, staging, 0,
                         [h, req, src, dst, srcId, srcVersion, srcLocal, staging, newparent, newname, renamed](
                             fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
                           if (!error && item) h->keepForReading(item, staging);
                           Impl::removeStaging(staging);
                           if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
                           if (srcLocal) {
                             h->takeOver(src, dst, newparent, newname, item);
                             renamed();
                             return void(fuse_reply_err(req, 0));
                           }
                           {
                             std::lock_guard lock(h->mutex);
                             if (Impl::Node* d = h->node(dst)) {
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
                                 if (!e) h->takeOver(src, dst, newparent, newname, item);
                                 renamed();
                                 fuse_reply_err(req, e ? errnoFor(*e) : 0);
                               });
                         });
    };
    if (srcLocal) {
      const auto staging = h->newStagingFile();
      if (const int copied = copyFile(srcStaging, staging)) {
        Impl::removeStaging(staging);
        return void(fuse_reply_err(req, copied));
      }
      return send(staging);
    }
    h->withContent(nullptr, src, [h, req, send](int err, std::filesystem::path file, std::string key) {
      if (err) return void(fuse_reply_err(req, err));
      const auto staging = h->newStagingFile();
      const int copied = copyFile(file, staging);
      h->cache->unpin(key);
      if (copied) {
        Impl::removeStaging(staging);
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
    const auto staging = h->newStagingFile();
    if (const int copied = copyFile(srcStaging, staging)) {
      Impl::removeStaging(staging);
      auto waiting = h->sentAfterRename(src, nullptr, parent, name);
      fuse_reply_err(req, copied);
      for (auto& w : waiting) w(0);
      return;
    }
    h->ext->createItem(
        moved, fieldBits({fp::Field::contents, fp::Field::filename, fp::Field::parentItemIdentifier}), staging, 0,
        [h, req, src, staging, parent, name, renamed](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
          if (!error && item) h->keepForReading(item, staging);
          Impl::removeStaging(staging);
          const int err = error || !item ? (error ? errnoFor(*error) : EIO) : 0;
          auto waiting = h->sentAfterRename(src, err ? nullptr : item, parent, name);
          renamed();
          fuse_reply_err(req, err);
          for (auto& w : waiting) w(0);
        });
    return;
  }
  if (changed == 0) return void(fuse_reply_err(req, 0));
  h->ext->modifyItem(
      moved, srcVersion, changed, std::nullopt, 0,
      [h, req, src, newparent, newname, renamed](fp::ItemPtr item, fp::ItemFields, bool, fp::OptionalError error) {
        if (error || !item) return void(fuse_reply_err(req, error ? errnoFor(*error) : EIO));
        std::vector<Impl::Notice> notices;
        {
          std::lock_guard lock(h->mutex);
          Impl::Node* n = h->node(src);
          Impl::Node* to = h->node(newparent);
          if (n && to) {
            n->item = item;
            h->detach(n, nullptr);
            // The kernel moves the entry to the new name; a
            // taken name on the server shows up later.
            if (auto d = to->children.find(newname); d != to->children.end()) {
              if (Impl::Node* old = h->node(d->second)) old->parent = 0;
              to->children.erase(d);
            }
            n->parent = to->ino;
            n->name = newname;
            to->children[newname] = n->ino;
            ++to->generation;
            const auto wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
            if (wanted != newname) {
              h->detach(n, nullptr);
              h->attach(to, n, wanted);
              notices.push_back({Impl::Notice::entry, to->ino, 0, newname});
              notices.push_back({Impl::Notice::inode, 0, to->ino, {}});
            }
          }
        }
        h->queueNotices(std::move(notices));
        renamed();
        fuse_reply_err(req, 0);
      });
}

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

const fuse_lowlevel_ops kOps = [] {
  fuse_lowlevel_ops ops{};
  ops.init = opInit;
  ops.lookup = opLookup;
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

}  // namespace

FuseHost::FuseHost(HostOptions options, std::unique_ptr<fp::ReplicatedExtension> extension)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(extension))) {}

FuseHost::~FuseHost() {
  stop();
  {
    std::lock_guard lock(impl_->syncMutex);
    impl_->syncStop = true;
  }
  impl_->syncWake.notify_all();
  if (impl_->syncThread.joinable()) impl_->syncThread.join();
  if (impl_->se) {
    std::lock_guard lock(impl_->noticeMutex);
    fuse_session_destroy(impl_->se);
    impl_->se = nullptr;
  }
  // Temporaries end with the mount.
  if (!impl_->stagingDir.empty()) impl_->rescueStaging(false);
}

void FuseHost::mount() {
  auto& o = impl_->options;
  prepareMountPoint(o.mountPoint);
  fp::paths::ensurePrivateDirectory(o.cacheDirectory);
  impl_->cache = std::make_unique<ContentCache>(o.cacheDirectory / "inhalt", o.cacheLimitBytes);
  impl_->stagingDir = o.cacheDirectory / "staging";
  fp::paths::ensurePrivateDirectory(impl_->stagingDir);
  impl_->rescueStaging(true);

  // The anchor is taken before anything is listed, so every change after
  // the listings is reported (some twice, which does no harm). Without a
  // server now, the sync thread takes it later.
  impl_->anchor = impl_->fetchAnchor();

  const std::string fsname = "fsname=quillbank-" + o.domain.identifier;
  const char* argv[] = {"quillbank-fileprovider", "-o", "subtype=quillbank,auto_unmount,default_permissions", "-o",
                        fsname.c_str()};
  fuse_args args = FUSE_ARGS_INIT(5, const_cast<char**>(argv));
  impl_->se = fuse_session_new(&args, &kOps, sizeof kOps, impl_.get());
  if (!impl_->se) throw std::runtime_error("Der Dateimanager-Ordner liess sich nicht einrichten (FUSE).");
  if (fuse_session_mount(impl_->se, o.mountPoint.c_str()) != 0) {
    fuse_session_destroy(impl_->se);
    impl_->se = nullptr;
    throw std::runtime_error("Der Ordner „" + o.mountPoint.string() +
                             "“ liess sich nicht einhängen (FUSE nicht verfügbar?).");
  }
  impl_->syncThread = std::thread([impl = impl_.get()] { impl->syncLoop(); });
  // The MIME database takes a moment to load: not in the first upload's way.
  std::thread([] { mimeFor("vorab.txt"); }).detach();
}

void FuseHost::run() {
  if (!impl_->se) return;
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_clone_fd(config, 1);
  fuse_loop_cfg_set_max_threads(config, 64);
  fuse_session_loop_mt(impl_->se, config);
  fuse_loop_cfg_destroy(config);
  fuse_session_unmount(impl_->se);
}

void FuseHost::stop() {
  if (!impl_->se || impl_->stopped.exchange(true)) return;
  fuse_session_exit(impl_->se);
  // Detaching the mount ends the connection, and with it the loop's reads
  // (at once, or when the last open file is closed).
  lazyUnmount(impl_->options.mountPoint);
}

void FuseHost::invalidate() { impl_->ext->invalidate(); }

void FuseHost::dropContents() {
  const auto& o = impl_->options;
  std::error_code ec;
  if (!impl_->stagingDir.empty()) {
    // Changes not yet sent go to "Nicht gesendet" under their path; the rest
    // of the staging copies go with the contents.
    impl_->rescueStaging(true);
    std::filesystem::remove_all(impl_->stagingDir, ec);
  }
  std::filesystem::remove_all(o.cacheDirectory / "inhalt", ec);
}

void FuseHost::signal() {
  {
    std::lock_guard lock(impl_->syncMutex);
    impl_->syncSignalled = true;
  }
  impl_->syncWake.notify_all();
}

void lazyUnmount(const std::filesystem::path& mountPoint) {
  if (::geteuid() == 0 && ::umount2(mountPoint.c_str(), MNT_DETACH) == 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) ::dup2(devnull, 2);
    ::execlp("fusermount3", "fusermount3", "-u", "-z", mountPoint.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void prepareMountPoint(const std::filesystem::path& mountPoint) {
  struct stat st {};
  if (::lstat(mountPoint.c_str(), &st) != 0) {
    if (errno == ENOTCONN || errno == EIO) {
      // A mount whose host is gone: detach it.
      lazyUnmount(mountPoint);
      if (::lstat(mountPoint.c_str(), &st) != 0 && errno != ENOENT) {
        throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ ist noch von früher belegt.");
      }
    }
  }
  std::error_code ec;
  struct stat parent {};
  if (::lstat(mountPoint.c_str(), &st) == 0 && ::stat(mountPoint.parent_path().c_str(), &parent) == 0 &&
      st.st_dev != parent.st_dev) {
    // Still mounted from an earlier run (we hold the domain's lock, so no
    // live host of ours serves it).
    lazyUnmount(mountPoint);
  }
  if (::lstat(mountPoint.c_str(), &st) != 0) {
    std::filesystem::create_directories(mountPoint.parent_path(), ec);
    if (::mkdir(mountPoint.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ liess sich nicht anlegen: " +
                               std::strerror(errno));
    }
    ::lstat(mountPoint.c_str(), &st);
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("„" + mountPoint.string() + "“ ist kein Ordner.");
  if (st.st_uid != ::geteuid()) throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ gehört jemand anderem.");
  if (!std::filesystem::is_empty(mountPoint, ec) || ec) {
    throw std::runtime_error("Der Ordner „" + mountPoint.string() + "“ ist nicht leer; dort wird nichts eingehängt.");
  }
  ::chmod(mountPoint.c_str(), 0700);
}

}  // namespace fusehost
