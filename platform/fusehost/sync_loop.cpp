#include "platform/fusehost/sync_loop.h"

#include <future>
#include <memory>
#include <utility>

#include "platform/fusehost/host_support.h"

namespace fusehost {

using namespace std::chrono_literals;

void SyncLoop::queueNotices(std::vector<Notice> notices) {
  if (notices.empty()) return;
  {
    std::lock_guard lock(syncMutex);
    pendingNotices.insert(pendingNotices.end(), notices.begin(), notices.end());
  }
  syncWake.notify_all();
}

void SyncLoop::sendNotices(std::vector<Notice>& notices) {
  if (quiet_) return notices.clear();
  std::lock_guard lock(noticeMutex);
  if (!se) return notices.clear();
  for (const auto& n : notices) {
    // Each one may wait in the kernel for a folder's lock: none goes out
    // once the stop has begun.
    ++sending_;
    if (quiet_) {
      --sending_;
      break;
    }
    switch (n.kind) {
      case Notice::entry: fuse_lowlevel_notify_inval_entry(se, n.parent, n.name.c_str(), n.name.size()); break;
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
    --sending_;
  }
  notices.clear();
}

bool SyncLoop::waitUntilNoneSent(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (sending_ > 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

namespace {

struct ChangeCollector : fp::ChangeObserver {
  std::vector<fp::ItemPtr> updated;
  std::vector<fp::ItemIdentifier> deleted;
  std::promise<std::pair<std::optional<fp::SyncAnchor>, std::pair<bool, fp::OptionalError>>> done;
  void didUpdate(std::vector<fp::ItemPtr> i) override { updated.insert(updated.end(), i.begin(), i.end()); }
  void didDelete(std::vector<fp::ItemIdentifier> i) override { deleted.insert(deleted.end(), i.begin(), i.end()); }
  void finishEnumeratingChanges(fp::SyncAnchor a, bool more) override { done.set_value({a, {more, std::nullopt}}); }
  void finishEnumeratingWithError(fp::Error e) override { done.set_value({std::nullopt, {false, e}}); }
};

}  // namespace

// Waits for a server answer, but no longer than the bound and not past a
// stop of the host (which then ends at once, the answer unread).
template <class F>
bool SyncLoop::ready(F& future, std::chrono::seconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (future.wait_for(100ms) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::lock_guard lock(syncMutex);
    if (syncStop) return false;
  }
  return true;
}

std::optional<fp::SyncAnchor> SyncLoop::fetchAnchor() {
  auto promise = std::make_shared<std::promise<std::optional<fp::SyncAnchor>>>();
  auto future = promise->get_future();
  auto enumerator = std::shared_ptr<fp::Enumerator>(ext.enumerator(fp::ItemIdentifier::workingSet()));
  enumerator->currentSyncAnchor([promise, enumerator](std::optional<fp::SyncAnchor> a) { promise->set_value(a); });
  if (!ready(future, 120s)) return std::nullopt;
  return future.get();
}

void SyncLoop::syncOnce() {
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
    std::uint64_t number;
    {
      std::lock_guard lock(tree.mutex);
      number = tree.startRound();
    }
    auto collector = std::make_shared<ChangeCollector>();
    auto future = collector->done.get_future();
    auto enumerator = std::shared_ptr<fp::Enumerator>(ext.enumerator(fp::ItemIdentifier::workingSet()));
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
    std::vector<fp::ItemIdentifier> freed;
    {
      std::lock_guard lock(tree.mutex);
      // Removals here that ended before this round was asked for are in it.
      tree.forgetGone(number);
      tree.applyChanges(collector->updated, collector->deleted, &notices, number);
      // Items gone on the server that the kernel has forgotten already.
      freed = tree.sweep();
    }
    if (cache) cache->dropItems(freed);
    sendNotices(notices);
    anchor = newAnchor;
    if (!more) return;
  }
}

// Every listing is read again when next looked into (the change feed
// cannot say what they missed).
void SyncLoop::dropListings() {
  std::vector<Notice> notices;
  {
    std::lock_guard lock(tree.mutex);
    for (auto& [ino, n] : tree.nodes) {
      if (!n->dir || !n->listed) continue;
      n->listed = false;
      ++n->generation;
      for (const auto& [name, child] : n->children) notices.push_back({Notice::entry, ino, child, name});
      notices.push_back({Notice::inode, 0, ino, {}});
    }
  }
  sendNotices(notices);
}

void SyncLoop::syncLoop() {
  std::unique_lock lock(syncMutex);
  for (;;) {
    syncWake.wait_for(lock, pollInterval, [this] { return syncStop || syncSignalled || !pendingNotices.empty(); });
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

void SyncLoop::setSession(fuse_session* session) {
  std::lock_guard lock(noticeMutex);
  se = session;
}

void SyncLoop::start() {
  syncThread = std::thread([this] { syncLoop(); });
}

void SyncLoop::stop() {
  {
    std::lock_guard lock(syncMutex);
    syncStop = true;
  }
  syncWake.notify_all();
  if (syncThread.joinable()) syncThread.join();
}

void SyncLoop::signal() {
  {
    std::lock_guard lock(syncMutex);
    syncSignalled = true;
  }
  syncWake.notify_all();
}

}  // namespace fusehost
