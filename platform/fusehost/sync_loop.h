#pragma once
// The sync loop: changes on the server reach the inode table and the kernel
// from its thread only, on a signal (several make one look) or every poll
// interval. The kernel's notices from other parts go out from it too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/fuse_api.h"
#include "platform/fusehost/inode_table.h"

namespace fusehost {

class SyncLoop {
 public:
  // The cache is made at the mount; the contents of items gone leave it.
  SyncLoop(InodeTable& tree, fp::ReplicatedExtension& ext, const std::unique_ptr<ContentCache>& cache,
           std::chrono::seconds pollInterval)
      : tree(tree), ext(ext), cache(cache), pollInterval(pollInterval) {}

  // The session the notices go to; nullptr: none (before the mount, at its
  // end). Waits for notices going out.
  void setSession(fuse_session* session);
  // Takes the anchor now, before anything is listed, so every change after
  // the listings is reported (some twice, which does no harm). Without a
  // server now, the loop takes it later.
  void takeAnchor() { anchor = fetchAnchor(); }
  void start();
  // Ends the loop (a server answer it waits for is left unread).
  void stop();
  // Looks for server changes soon.
  void signal();

  // Notices for the kernel, sent from the loop's thread.
  void queueNotices(std::vector<Notice> notices);
  // Sends them now (empties the vector).
  void sendNotices(std::vector<Notice>& notices);
  // The host stops: no notice goes out any more. A notice about a folder
  // waits in the kernel while a call in that folder waits for its answer,
  // and the stop answers those calls.
  void quiet() { quiet_ = true; }
  // After quiet(): waits (up to the bound) for a notice that went out
  // before it, which the kernel answers once the calls it waits behind are
  // answered. Whether none is out.
  bool waitUntilNoneSent(std::chrono::milliseconds bound);

 private:
  template <class F>
  bool ready(F& future, std::chrono::seconds bound);
  std::optional<fp::SyncAnchor> fetchAnchor();
  void syncOnce();
  void dropListings();
  void syncLoop();

  InodeTable& tree;
  fp::ReplicatedExtension& ext;
  const std::unique_ptr<ContentCache>& cache;
  const std::chrono::seconds pollInterval;

  std::mutex syncMutex;
  std::condition_variable syncWake;
  bool syncSignalled = false;
  bool syncStop = false;
  std::vector<Notice> pendingNotices;
  // Held while notices go out: an upload's answer may send its own, and the
  // session must not go away meanwhile.
  std::mutex noticeMutex;
  fuse_session* se = nullptr;
  std::atomic<bool> quiet_{false};
  std::atomic<int> sending_{0};  // notices in the kernel now
  std::thread syncThread;
  std::optional<fp::SyncAnchor> anchor;
};

}  // namespace fusehost
