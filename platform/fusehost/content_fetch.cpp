/*
 * Finds the bytes of a file's current version in the cache, or joins or starts one download per
 * cache key. contentSource chooses, startFetch hands the finished file to the cache and then ends
 * the stream, and withContent turns the wait into a single callback. Running streams sit in
 * fetches under their fetchKey; one is erased only while the entry still points at it, since a
 * stalled stream may have been replaced. fetchMutex guards that map, and streams are cancelled and
 * finished only after it is let go.
 */
#include "platform/fusehost/content_fetch.h"

#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_support.h"

namespace fusehost {

ContentFetch::Source ContentFetch::contentSource(fuse_ino_t ino) {
  fp::ItemIdentifier id;
  fp::Bytes version;
  fp::ItemPtr item;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(ino);
    if (!n || InodeTable::isNew(*n)) return {ENOENT, nullptr, {}, {}, {}};
    id = n->id;
    item = n->item;
    version = item->itemVersion().contentVersion;
  }
  const std::string key = ContentCache::key(id, version);
  if (auto file = cache->acquire(key)) return {0, nullptr, *file, key, item};
  std::shared_ptr<ContentStream> stream;
  bool start = false;
  {
    std::lock_guard lock(fetchMutex);
    if (stopped) return {EIO, nullptr, {}, {}, {}};
    auto& running = fetches[key];
    // A fetch that got nothing for long is left to itself; this one asks anew.
    if (!running || running->stalled(kStallBound)) {
      running = std::make_shared<ContentStream>();
      running->setFetchKey(key);
      running->setItem(item);
      start = true;
      // Dead entries are swept only once 64 have gathered; live ones stay, so the list may grow
      // past that.
      if (started.size() >= 64) std::erase_if(started, [](const auto& s) { return s.expired(); });
      started.push_back(running);
    }
    stream = running;
    // Counted under fetchMutex, which releaseStream also holds while it counts down, so the last
    // user cannot cancel the stream between its look-up and this.
    stream->addUser();
  }
  // Called without fetchMutex, because the completion handler locks it and would deadlock if it
  // ran within fetchContents.
  if (start) startFetch(stream, ino, id, version, false);
  return {0, stream, {}, {}, {}};
}

// Fetches the version into the stream. -2009 before any byte: the item is
// read again and the fetch retried once.
void ContentFetch::startFetch(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino,
                              const fp::ItemIdentifier& id, const fp::Bytes& version, bool retried) {
  fp::ItemVersion requested;
  requested.contentVersion = version;
  const std::string key = ContentCache::key(id, version);
  const auto started = std::chrono::steady_clock::now();
  std::weak_ptr<ContentStream> weak = stream;
  auto progress = ext.fetchContents(
      id, requested,
      [weak](const std::filesystem::path& file, std::int64_t ready) {
        if (auto s = weak.lock()) s->progressed(file, ready);
      },
      [this, stream, ino, key, retried, started, id](std::optional<std::filesystem::path> file, fp::ItemPtr item,
                                                     fp::OptionalError error) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        log("Inhalt " + id.rawValue() + (error ? " nicht geholt (" + error->describe() + ")" : " geholt") + " in " +
            std::to_string(took.count()) + " ms");
        // The stream can change versions only while no byte is ready: readers may already hold
        // earlier bytes, and two versions must not mix. retried limits this to one new attempt.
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
          // Read when the fetch began: the node may know a later version.
          std::lock_guard lock(tree.mutex);
          if (Node* n = tree.node(ino)) tree.takeContent(n, item);
        }
        // adopt left one pin. finish returns true when the stream does not keep it (no users,
        // already ended, or its copy could not be opened); otherwise releaseStream drops it with
        // the last user.
        if (stream->finish(0, cached, key)) cache->unpin(key);
      });
  stream->setProgress(progress);
}

// Reads the item anew and restarts the same stream under the new version's key, so users and
// waiters stay attached. Without a node or an item they get ESTALE.
void ContentFetch::refreshThenRetry(const std::shared_ptr<ContentStream>& stream, fuse_ino_t ino) {
  const auto fail = [this, stream](int err) {
    {
      std::lock_guard lock(fetchMutex);
      auto it = fetches.find(stream->fetchKey());
      if (it != fetches.end() && it->second == stream) fetches.erase(it);
    }
    stream->finish(err, {}, {});
  };
  fp::ItemIdentifier id;
  std::uint64_t asked = 0;
  {
    std::lock_guard lock(tree.mutex);
    Node* n = tree.node(ino);
    if (!n) return fail(ESTALE);
    id = n->id;
    asked = tree.ask();
  }
  ext.item(id, [this, ino, stream, fail, asked](fp::ItemPtr item, fp::OptionalError error) {
    if (error || !item) return fail(ESTALE);
    std::vector<Notice> notices;
    {
      std::lock_guard lock(tree.mutex);
      tree.applyItem(item, &notices, asked);
    }
    sync.queueNotices(std::move(notices));
    const auto version = item->itemVersion().contentVersion;
    {
      std::lock_guard lock(fetchMutex);
      auto it = fetches.find(stream->fetchKey());
      if (it != fetches.end() && it->second == stream) fetches.erase(it);
      // The stored key and the map's key have to change together, as later look-ups go by
      // fetchKey. If the new version already has a fetch, emplace leaves it there and this stream
      // runs unlisted.
      const auto key = ContentCache::key(item->itemIdentifier(), version);
      stream->setFetchKey(key);
      stream->setItem(item);
      fetches.emplace(key, stream);
    }
    startFetch(stream, ino, item->itemIdentifier(), version, true);
  });
}

void ContentFetch::stop() {
  std::vector<std::shared_ptr<ContentStream>> streams;
  {
    std::lock_guard lock(fetchMutex);
    // contentSource tests this under the same lock, so no fetch can be added after the list is
    // taken.
    stopped = true;
    for (const auto& s : started) {
      if (auto stream = s.lock()) streams.push_back(std::move(stream));
    }
    started.clear();
  }
  for (const auto& stream : streams) {
    // Cancel comes first, since it does nothing once finish has marked the stream done.
    stream->cancel();
    stream->finish(EIO, {}, {});
  }
}

void ContentFetch::releaseStream(const std::shared_ptr<ContentStream>& stream) {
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

void ContentFetch::watchStall(const std::shared_ptr<ContentStream>& stream, std::uint64_t waiter,
                              std::chrono::steady_clock::time_point when) {
  // The timer looks again at the time answerIfStalled returns. With a bound of 10 s and bytes last
  // reported at 4 s, the look at 10 s sets the next at 14 s. The weak pointer lets the stream go
  // before the timer fires.
  deadlines.at(when, [this, weak = std::weak_ptr<ContentStream>(stream), waiter] {
    auto s = weak.lock();
    if (!s) return;
    if (auto next = s->answerIfStalled(waiter, kStallBound, EIO)) watchStall(s, waiter, *next);
  });
}

void ContentFetch::withContent(fuse_req_t req, fuse_ino_t ino,
                               std::function<void(int, std::filesystem::path, std::string)> done) {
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
      // Takes the caller's own pin before releaseStream may drop the stream's, so the file cannot
      // be evicted in between.
      if (auto f = cache->acquire(key))
        file = *f;
      else
        err = EIO;
    }
    releaseStream(stream);
    done(err, file, key);
  };
  // libfuse calls the function at once if the request was already interrupted. The waiter is then
  // only reserved, so withdraw marks it and whenComplete answers EINTR.
  if (interrupt) fuse_req_interrupt_func(req, &ContentFetch::onContentInterrupt, interrupt);
  stream->whenComplete(waiter, std::move(answer));
  watchStall(stream, waiter, std::chrono::steady_clock::now() + kStallBound);
}

// Races with the normal answer: whoever takes the waiter out of the stream replies and frees the
// data. When withdraw succeeds, done is never called, so the user is released here.
void ContentFetch::onContentInterrupt(fuse_req_t req, void* data) {
  auto* d = static_cast<InterruptData*>(data);
  if (!d->stream->withdraw(d->id)) return;  // answered, or answered EINTR when added
  d->content->releaseStream(d->stream);
  fuse_reply_err(req, EINTR);
  delete d;
}

// The stream is not released here: it belongs to the open handle, which releases it when it is
// dropped.
void ContentFetch::onReadInterrupt(fuse_req_t req, void* data) {
  auto* d = static_cast<InterruptData*>(data);
  if (!d->stream->withdraw(d->id)) return;
  fuse_reply_err(req, EINTR);
  delete d;
}

}  // namespace fusehost
