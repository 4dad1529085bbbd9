/*
 * Reads a folder's children page by page and puts them into the inode tree, answering everyone who
 * waits through callbacks. whenListed registers the wait and starts a run unless one is making
 * progress; listPage then calls itself for each page, hands new items to streamPage and ends in
 * finishListing, which applies the whole and answers. Folders are looked up again by inode at each
 * step, and an answer whose run number is no longer the folder's listRun is dropped. Callbacks are
 * collected under the tree mutex and run after it is released, as the steps they lead to take it
 * themselves.
 */
#include "platform/fusehost/listing_cache.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>

#include "platform/fusehost/errno_map.h"
#include "platform/fusehost/host_support.h"

namespace fusehost {

// Gathers the batches of one page and hands them over when the page ends. The items are moved out
// then, so each page gets its own observer. On an error the batches gathered so far are dropped.
struct ListingCache::ListObserver : fp::EnumerationObserver {
  std::function<void(std::vector<fp::ItemPtr>, std::optional<fp::Page>, fp::OptionalError)> done;
  std::vector<fp::ItemPtr> items;
  void didEnumerate(std::vector<fp::ItemPtr> i) override { items.insert(items.end(), i.begin(), i.end()); }
  void finishEnumerating(std::optional<fp::Page> next) override { done(std::move(items), next, std::nullopt); }
  void finishEnumeratingWithError(fp::Error e) override { done({}, std::nullopt, e); }
};

// Answers once, whoever comes first: the listing or the stall watch.
struct ListingCache::ListWait {
  std::function<void(int)> then;
  std::atomic<bool> answered{false};
  void answer(int err) {
    // exchange gives back the old value, so just the first caller sees false and runs then; a
    // later answer does nothing.
    if (!answered.exchange(true)) then(err);
  }
};

void ListingCache::whenListed(Node* folder, std::function<void(int)> then, std::vector<std::function<void()>>& later) {
  if (folder->listed || stopped) {
    later.push_back([then, err = folder->listed ? 0 : EIO] { then(err); });
    return;
  }
  auto wait = std::make_shared<ListWait>();
  wait->then = std::move(then);
  // Registered before the check for a running listing, so a caller who joins a run and one who
  // starts it are answered the same way. Waits left from a stalled run stay in this list and are
  // answered by the next run.
  folder->listWaiters.push_back([wait](int err) { wait->answer(err); });
  watchListing(folder->ino, wait, std::chrono::steady_clock::now() + kStallBound);
  const auto now = std::chrono::steady_clock::now();
  // A run that got nothing for long is left to itself; this one asks anew.
  if (folder->listing && now - folder->listProgress < kStallBound) return;
  folder->listing = true;
  folder->listProgress = now;
  // Changes before this run are in its pages.
  folder->changedWhileListing.clear();
  folder->goneWhileListing.clear();
  const auto run = ++folder->listRun;
  // Taken as the run starts, so that a rename or move answered here while pages are still coming
  // counts as newer than they are.
  folder->listAsked = tree.ask();
  // Only a folder with nothing in it yet streams: each page's items then
  // get the very names the whole listing gives them.
  folder->stream = folder->children.empty() ? std::make_shared<DirStream>() : nullptr;
  auto enumerator = std::shared_ptr<fp::Enumerator>(ext.enumerator(folder->id));
  auto all = std::make_shared<std::vector<fp::ItemPtr>>();
  auto seen = std::make_shared<std::set<std::string>>();
  // Put off until the lock is released: an enumerator that answered at once would lock the tree
  // mutex a second time on this thread. The inode is captured, not the node, which may be gone by
  // then.
  later.push_back([this, ino = folder->ino, run, enumerator, all, seen] {
    listPage(ino, run, enumerator, fp::Page::initialPageSortedByName(), all, seen);
  });
}

void ListingCache::watchListing(fuse_ino_t ino, const std::shared_ptr<ListWait>& wait,
                                std::chrono::steady_clock::time_point when) {
  // The bound counts from the last page, not from the question. If it were 10 s, a wait begun at 0
  // whose latest page came at 7 s would be checked at 10 s and again at 17 s, and get EIO then if
  // nothing more came.
  deadlines.at(when, [this, ino, wait] {
    if (wait->answered) return;
    std::optional<std::chrono::steady_clock::time_point> next;
    {
      std::lock_guard lock(tree.mutex);
      Node* folder = tree.node(ino);
      if (folder && folder->listing) {
        const auto due = folder->listProgress + kStallBound;
        if (std::chrono::steady_clock::now() < due) next = due;
      }
    }
    if (next) return watchListing(ino, wait, *next);
    wait->answer(EIO);
  });
}

void ListingCache::listPage(fuse_ino_t ino, std::uint64_t run, std::shared_ptr<fp::Enumerator> enumerator,
                            fp::Page page, std::shared_ptr<std::vector<fp::ItemPtr>> all,
                            std::shared_ptr<std::set<std::string>> seen) {
  auto observer = std::make_shared<ListObserver>();
  observer->done = [this, ino, run, enumerator, all, seen](std::vector<fp::ItemPtr> items, std::optional<fp::Page> next,
                                                           fp::OptionalError error) {
    if (error) return finishListing(ino, run, nullptr, errnoFor(*error));
    const std::size_t before = all->size();
    for (auto& item : items) {
      // Pages may overlap: after a, b a page with b, c adds c alone, so before is 2 and the slice
      // streamed below is just c.
      if (seen->insert(item->itemIdentifier().rawValue()).second) all->push_back(std::move(item));
    }
    const bool fresh = all->size() > before;
    if (fresh) streamPage(ino, run, {all->begin() + static_cast<std::ptrdiff_t>(before), all->end()});
    // A page without anything new ends the run, so a server that keeps
    // announcing pages cannot keep us here.
    if (next && fresh) {
      {
        std::lock_guard lock(tree.mutex);
        Node* folder = tree.node(ino);
        if (folder && folder->listRun == run) folder->listProgress = std::chrono::steady_clock::now();
      }
      return listPage(ino, run, enumerator, *next, all, seen);
    }
    finishListing(ino, run, all.get(), 0);
  };
  enumerator->enumerateItems(observer, std::move(page));
}

void ListingCache::streamPage(fuse_ino_t ino, std::uint64_t run, const std::vector<fp::ItemPtr>& items) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(tree.mutex);
    Node* folder = tree.node(ino);
    // No stream means the folder already had children when the run began; its items then wait for
    // finishListing.
    if (!folder || folder->listRun != run || !folder->stream || folder->listed) return;
    tree.applyPage(folder, items, *folder->stream, folder->listAsked);
    waiting.swap(folder->stream->waiting);
  }
  for (auto& w : waiting) w();
}

namespace {

// Ends a stream once (tree lock held); its waiting readers, to be run after.
std::vector<std::function<void()>> ended(DirStream& stream, int err) {
  std::vector<std::function<void()>> waiting;
  // A stream already ended keeps its first error and gives no readers, so none is run twice.
  if (stream.done) return waiting;
  stream.done = true;
  stream.err = err;
  waiting.swap(stream.waiting);
  return waiting;
}

}  // namespace

void ListingCache::endStream(const std::shared_ptr<DirStream>& stream, int err) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(tree.mutex);
    waiting = ended(*stream, err);
  }
  for (auto& w : waiting) w();
}

void ListingCache::finishListing(fuse_ino_t ino, std::uint64_t run, const std::vector<fp::ItemPtr>* items, int err) {
  std::vector<std::function<void(int)>> waiters;
  std::vector<std::function<void()>> readers;
  {
    std::lock_guard lock(tree.mutex);
    Node* folder = tree.node(ino);
    if (!folder || folder->listRun != run) return;  // a later run answers
    folder->listing = false;
    if (items) tree.applyListing(folder, *items, folder->listAsked);
    // Also done after a failed run, where items is null and the listing itself is not applied.
    tree.replayChanges(folder, nullptr);
    // The run's own stream ends with it; a reader of another run's stream
    // learns from its wait that its listing did not come whole.
    if (auto stream = std::move(folder->stream)) readers = ended(*stream, err);
    waiters.swap(folder->listWaiters);
  }
  for (auto& r : readers) r();
  for (auto& w : waiters) w(err);
}

void ListingCache::stop() {
  std::vector<std::function<void(int)>> waiters;
  std::vector<std::function<void()>> readers;
  {
    std::lock_guard lock(tree.mutex);
    stopped = true;
    for (auto& [ino, n] : tree.nodes) {
      if (!n->dir || !n->listing) continue;
      n->listing = false;
      // Without this, a late last page would pass the run check in finishListing and still be
      // applied after the stop.
      ++n->listRun;  // its answer, if it comes, counts no more
      if (auto stream = std::move(n->stream)) {
        auto ending = ended(*stream, EIO);
        readers.insert(readers.end(), ending.begin(), ending.end());
      }
      waiters.insert(waiters.end(), n->listWaiters.begin(), n->listWaiters.end());
      n->listWaiters.clear();
    }
  }
  for (auto& r : readers) r();
  for (auto& w : waiters) w(EIO);
}

void ListingCache::runAll(std::vector<std::function<void()>>& later) {
  // The list is not emptied, so a second call with it would run everything again.
  for (auto& f : later) f();
}

}  // namespace fusehost
