#pragma once
// Mounts one domain with the FUSE low-level interface and serves it through
// the domain's file-provider extension.
//
// Handlers never wait for the server: they start the extension's operation
// and reply from its completion; local file work is done inline. A file
// opened for reading is served while its fetch goes on (content_stream.h);
// a call that waits on a server that gives nothing for 10 s gets EIO. The tree
// (inode <-> identifier) is filled when a folder is first looked into, all
// pages of it, one run per folder at a time. Changes on the server reach the
// tree and the kernel from the sync thread only, on a signal (coalesced) or
// every poll interval.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fileprovider/extension.h"

namespace fusehost {

struct HostOptions {
  fp::Domain domain;
  std::filesystem::path mountPoint;
  // <cache>/<domain>: content cache, staging copies, "Nicht gesendet".
  std::filesystem::path cacheDirectory;
  std::chrono::seconds pollInterval{60};
  std::uint64_t cacheLimitBytes = 4ull << 30;
  // How long the request that waits longest for the server's answer has
  // waited (none while none waits): a call that meets the bound makes the
  // server silent only when one request has waited about that long.
  // Without it, every such call does.
  std::function<std::optional<std::chrono::milliseconds>()> unansweredFor;
};

class FuseHost {
 public:
  FuseHost(HostOptions options, std::unique_ptr<fp::ReplicatedExtension> extension);
  ~FuseHost();
  FuseHost(const FuseHost&) = delete;
  FuseHost& operator=(const FuseHost&) = delete;

  // Mounts at the mount point; throws std::runtime_error with a German text
  // for people.
  void mount();
  // Serves until unmounted (stop(), fusermount3 -u, a signal); blocks.
  void run();
  // Ends run() from any thread: unmounts.
  void stop();
  // Looks for server changes soon (several signals make one look).
  void signal();
  // Tells the extension that the domain is going away (its clean-up runs on
  // the utility queue).
  void invalidate();
  // The domain is gone: empties the content cache and the staging folder
  // (copies that were not sent move to "Nicht gesendet", which stays). After
  // run() has ended.
  void dropContents();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Prepares the mount point: makes it (0700) when missing, lazily unmounts a
// stale mount, refuses a folder that is not empty. Throws std::runtime_error
// with a German text.
void prepareMountPoint(const std::filesystem::path& mountPoint);
// Detaches a mount (at once, also when busy).
void lazyUnmount(const std::filesystem::path& mountPoint);

}  // namespace fusehost
