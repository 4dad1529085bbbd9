#pragma once
// The tree the mount shows: an inode for every item looked at, each folder's
// children by the names the kernel sees. Filled when a folder is first
// listed, changed by the operations and the sync loop. Everything here runs
// with `mutex` held.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/fileprovider/types.h"
#include "platform/fusehost/fuse_api.h"

namespace fusehost {

class FileOwner;

// What the kernel is told to forget: an entry (parent, name), an inode's
// attributes (parent 1: its cached pages too), or a removed entry.
struct Notice {
  enum Kind { entry, inode, remove } kind;
  fuse_ino_t parent;
  fuse_ino_t ino;
  std::string name;
};

// A folder's first listing as its pages come: the entries so far, in the
// order they came (never reordered, so a reader's offsets hold), and the
// readers waiting for more. Under the tree's mutex.
struct DirStream {
  struct Entry {
    std::string name;
    fuse_ino_t ino;
    struct stat attr;
  };
  std::vector<Entry> entries;
  bool done = false;
  int err = 0;
  std::vector<std::function<void()>> waiting;  // run without the lock when entries came or the end
};

struct Node {
  fuse_ino_t ino = 0;
  fp::ItemIdentifier id;
  fuse_ino_t parent = 0;  // 0: not in the tree (deleted or moved away)
  std::string name;
  fp::ItemPtr item;
  bool dir = false;
  // Entries of it handed to the kernel (look-ups, creations, readdirplus)
  // and not yet forgotten by it.
  std::uint64_t lookups = 0;
  // Folders.
  bool listed = false;
  bool listing = false;
  std::uint64_t listRun = 0;  // the run whose answer counts
  std::chrono::steady_clock::time_point listProgress;
  std::vector<std::function<void(int)>> listWaiters;
  // The current run's entries as they come, when it is the folder's first.
  std::shared_ptr<DirStream> stream;
  // Server changes met while a listing runs: put in again over it, as its
  // pages may be older than they are.
  // With the number of the round that brought them.
  std::vector<std::pair<fp::ItemPtr, std::uint64_t>> changedWhileListing;
  std::vector<std::pair<fp::ItemIdentifier, std::uint64_t>> goneWhileListing;
  std::uint64_t listAsked = 0;  // the current run's number as a report
  std::map<std::string, fuse_ino_t> children;
  std::uint64_t generation = 1;
  std::uint64_t openedGeneration = 0;
  // Files: the pages the kernel may keep are of this version; the file's
  // owner (its copy, opens and sends), from its creation here or its first
  // open.
  fp::Bytes openedVersion;
  std::shared_ptr<FileOwner> file;
  // Steps here on its name or folder (a rename, a move, its creation):
  // how many run, and the last report asked when the last one was
  // answered. A report asked before that says nothing of where it is.
  int placing = 0;
  std::uint64_t placedAt = 0;
};

struct InodeTable {
  InodeTable();  // holds the root

  std::mutex mutex;  // the tree
  std::unordered_map<fuse_ino_t, std::unique_ptr<Node>> nodes;
  std::unordered_map<std::string, fuse_ino_t> byId;
  fuse_ino_t nextIno = FUSE_ROOT_ID + 1;
  // Nodes out of the tree or forgotten by the kernel: freed by sweep() once
  // both, and nothing of the host uses them any more.
  std::unordered_set<fuse_ino_t> unused;

  // Items removed through the mount, by identifier: a change round, a
  // listing or a fetch read before the removal may still speak of them,
  // and must not bring them back. Kept (UINT64_MAX while the removal runs)
  // until a change round asked after the removal: the change feed then
  // says it.
  std::unordered_map<std::string, std::uint64_t> gone;
  std::uint64_t rounds = 0;  // reports asked for: change rounds, listings, look-ups
  Node* node(fuse_ino_t ino);
  Node* nodeById(const fp::ItemIdentifier& id);
  Node* makeNode(const fp::ItemPtr& item);
  // Made here and not on the server yet.
  static bool isNew(const Node& n);
  // The node takes the item unless it speaks of an older content version
  // than the node has: a file's state here only moves forward. Whether it
  // took it.
  bool takeItem(Node* n, const fp::ItemPtr& item);
  // Whether a report of an item is behind what the host knows: of an item
  // removed here, or of an older version than its node n (if any) holds.
  bool behind(const fp::Item& item, const Node* n) const;
  void markGone(const fp::ItemIdentifier& id);
  // The removal ended: removed, or not (the item is back to what reports say).
  void goneDone(const fp::ItemIdentifier& id, bool removed);
  // A change round begins: its number. Its changes are applied after
  // forgetGone(number).
  std::uint64_t startRound() { return ++rounds; }
  // A listing or a look-up is asked: its number among the reports.
  std::uint64_t ask() { return ++rounds; }
  // A step here on the node's name or folder begins; placed(n, true) ends
  // it.
  static void placing(Node* n) { ++n->placing; }
  // A step here on its name or folder was answered (begun: with placing()).
  void placed(Node* n, bool begun = false) {
    if (begun && n->placing > 0) --n->placing;
    n->placedAt = rounds;
  }
  // Whether a report asked as number `asked` is older than a step here on
  // the node's name or folder: it then changes neither.
  static bool placeBehind(const Node* n, std::uint64_t asked) {
    return n && (n->placing > 0 || asked <= n->placedAt);
  }
  // The node takes what the item says of its contents (unless older),
  // keeping its own name and folder. Whether it took it.
  bool takeContent(Node* n, const fp::ItemPtr& item);
  void forgetGone(std::uint64_t round);
  // Takes the node out of its folder (it stays known by inode and id until
  // it is swept).
  void detach(Node* n, std::vector<Notice>* notices);
  // The kernel forgot nlookup of the node's entries.
  void forget(fuse_ino_t ino, std::uint64_t nlookup);
  // Frees the nodes that are out of the tree, forgotten by the kernel, and
  // neither listed nor in use by their file's owner (a folder's children
  // leave the tree with it); the identifiers of the items freed.
  std::vector<fp::ItemIdentifier> sweep();
  void attach(Node* folder, Node* n, const std::string& preferred);
  // A report's number (startRound, ask); kAskedNow: asked after every
  // step here.
  static constexpr std::uint64_t kAskedNow = UINT64_MAX;
  void applyItem(const fp::ItemPtr& item, std::vector<Notice>* notices, std::uint64_t asked = kAskedNow);
  // A node of the item that holds a clash name takes the item's own name
  // when that is free now (a file made here whose creation was given up
  // held it while the server made the file).
  void takeOwnName(const fp::ItemPtr& item, std::vector<Notice>* notices);
  // The folder's whole listing, as read from the server.
  void applyListing(Node* folder, const std::vector<fp::ItemPtr>& items, std::uint64_t asked = kAskedNow);
  // Server changes, applied, and kept for the folders being listed: an entry
  // before what a listing has read so far is in none of its pages, and the
  // change feed does not tell it again.
  void applyChanges(const std::vector<fp::ItemPtr>& updated, const std::vector<fp::ItemIdentifier>& deleted,
                    std::vector<Notice>* notices, std::uint64_t asked = kAskedNow);
  // Puts the changes met during the folder's listing in again, after it.
  void replayChanges(Node* folder, std::vector<Notice>* notices);
  // A page of a folder's first listing: its items put into the folder as
  // the whole listing will put them, and added to the stream.
  void applyPage(Node* folder, const std::vector<fp::ItemPtr>& items, DirStream& stream,
                 std::uint64_t asked = kAskedNow);
  struct stat attrOf(const Node& n) const;
  fuse_entry_param entryOf(const Node& n) const;
  std::string relativePath(const Node& n);
};

}  // namespace fusehost
