#pragma once
// Folder listings: a folder's children are read from the server (all pages)
// when it is first looked into, once for everyone who asks meanwhile, and
// kept in the inode table until the sync loop drops them. A folder's first
// listing also streams: readers of the folder get each page's entries as it
// comes (DirStream).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/content_stream.h"
#include "platform/fusehost/inode_table.h"

namespace fusehost {

class ListingCache {
 public:
  ListingCache(InodeTable& tree, fp::ReplicatedExtension& ext, Timers& deadlines)
      : tree(tree), ext(ext), deadlines(deadlines) {}

  // Calls then(0) once the folder is listed, or then(errno): EIO when the
  // server gives nothing for a while. Must be called with the tree lock
  // held; then runs without it, from runAll(later) or later.
  void whenListed(Node* folder, std::function<void(int)> then, std::vector<std::function<void()>>& later);
  static void runAll(std::vector<std::function<void()>>& later);
  // Ends a stream: the listing came whole (0) or failed (errno). Takes the
  // tree lock.
  void endStream(const std::shared_ptr<DirStream>& stream, int err);
  // The host stops: everyone waiting for a listing gets EIO now, as does
  // every later ask. Takes the tree lock.
  void stop();

 private:
  struct ListObserver;
  struct ListWait;

  void watchListing(fuse_ino_t ino, const std::shared_ptr<ListWait>& wait, std::chrono::steady_clock::time_point when);
  void listPage(fuse_ino_t ino, std::uint64_t run, std::shared_ptr<fp::Enumerator> enumerator, fp::Page page,
                std::shared_ptr<std::vector<fp::ItemPtr>> all, std::shared_ptr<std::set<std::string>> seen);
  // Puts a page's new items into a folder whose first listing streams.
  void streamPage(fuse_ino_t ino, std::uint64_t run, const std::vector<fp::ItemPtr>& items);
  void finishListing(fuse_ino_t ino, std::uint64_t run, const std::vector<fp::ItemPtr>* items, int err);

  InodeTable& tree;
  fp::ReplicatedExtension& ext;
  Timers& deadlines;
  bool stopped = false;  // tree lock
};

}  // namespace fusehost
