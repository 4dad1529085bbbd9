#include "platform/fusehost/inode_table.h"

#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/fusehost/file_owner.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/names.h"

namespace fusehost {

InodeTable::InodeTable() {
  auto root = std::make_unique<Node>();
  root->ino = FUSE_ROOT_ID;
  root->id = fp::ItemIdentifier::rootContainer();
  root->dir = true;
  root->parent = FUSE_ROOT_ID;
  auto rootItem = std::make_shared<fp::PlainItem>();
  rootItem->identifier = root->id;
  rootItem->name.assign(1, '/');
  rootItem->type = fp::ContentType::folder();
  rootItem->caps = fp::allowsReading | fp::allowsWriting;
  rootItem->modified = std::chrono::system_clock::now();  // the server gives the root no dates
  root->item = rootItem;
  byId[root->id.rawValue()] = FUSE_ROOT_ID;
  nodes[FUSE_ROOT_ID] = std::move(root);
}

Node* InodeTable::node(fuse_ino_t ino) {
  auto it = nodes.find(ino);
  return it == nodes.end() ? nullptr : it->second.get();
}
Node* InodeTable::nodeById(const fp::ItemIdentifier& id) {
  auto it = byId.find(id.rawValue());
  return it == byId.end() ? nullptr : node(it->second);
}

Node* InodeTable::makeNode(const fp::ItemPtr& item) {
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

bool InodeTable::isNew(const Node& n) { return n.file && n.file->isNew(); }

bool InodeTable::takeItem(Node* n, const fp::ItemPtr& item) {
  if (n->item && fp::olderVersion(*item, *n->item)) return false;
  n->item = item;
  n->dir = item->isFolder();
  return true;
}

bool InodeTable::takeContent(Node* n, const fp::ItemPtr& item) {
  if (n->item && fp::olderVersion(*item, *n->item)) return false;
  if (!n->item || (n->item->filename() == item->filename() &&
                   n->item->parentItemIdentifier() == item->parentItemIdentifier())) {
    n->item = item;
    return true;
  }
  auto kept = std::make_shared<fp::PlainItem>(fp::PlainItem::copyOf(*item));
  kept->name = n->item->filename();
  kept->parent = n->item->parentItemIdentifier();
  n->item = std::move(kept);
  return true;
}

bool InodeTable::behind(const fp::Item& item, const Node* n) const {
  return gone.count(item.itemIdentifier().rawValue()) > 0 || (n && n->item && fp::olderVersion(item, *n->item));
}

void InodeTable::markGone(const fp::ItemIdentifier& id) { gone[id.rawValue()] = UINT64_MAX; }

void InodeTable::goneDone(const fp::ItemIdentifier& id, bool removed) {
  if (removed)
    gone[id.rawValue()] = rounds;
  else
    gone.erase(id.rawValue());
}

void InodeTable::forgetGone(std::uint64_t round) {
  std::erase_if(gone, [round](const auto& entry) { return entry.second < round; });
}

void InodeTable::detach(Node* n, std::vector<Notice>* notices) {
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
  unused.insert(n->ino);
}

void InodeTable::forget(fuse_ino_t ino, std::uint64_t nlookup) {
  Node* n = node(ino);
  if (!n || ino == FUSE_ROOT_ID) return;
  n->lookups -= std::min(n->lookups, nlookup);
  if (n->lookups == 0) unused.insert(ino);
}

std::vector<fp::ItemIdentifier> InodeTable::sweep() {
  std::vector<fp::ItemIdentifier> freed;
  for (;;) {
    std::vector<fuse_ino_t> orphans;  // children of the folders freed
    for (auto it = unused.begin(); it != unused.end();) {
      Node* n = node(*it);
      if (!n || n->lookups > 0 || n->parent != 0) {
        // Gone, or back with the kernel or in the tree: a later detach or
        // forget names it again.
        it = unused.erase(it);
        continue;
      }
      if (n->listing || (n->file && n->file->inUse())) {
        ++it;  // still in use: looked at again by the next sweep
        continue;
      }
      for (const auto& [name, child] : n->children) {
        if (Node* c = node(child); c && c->parent == n->ino) {
          c->parent = 0;
          orphans.push_back(child);
        }
      }
      // A node whose item another node took over (a save by rename) frees
      // nothing of that item.
      if (auto id = byId.find(n->id.rawValue()); id == byId.end() || id->second == n->ino) {
        if (id != byId.end()) byId.erase(id);
        freed.push_back(n->id);
      }
      nodes.erase(n->ino);
      it = unused.erase(it);
    }
    if (orphans.empty()) return freed;
    unused.insert(orphans.begin(), orphans.end());
  }
}

// Puts the node into the folder under a name of its own: the sanitised
// filename, or with the identifier added when another item holds it.
void InodeTable::attach(Node* folder, Node* n, const std::string& preferred) {
  std::string name = preferred;
  auto it = folder->children.find(name);
  if (it != folder->children.end() && it->second != n->ino) name = clashName(name, n->id.rawValue());
  n->parent = folder->ino;
  n->name = name;
  folder->children[name] = n->ino;
  ++folder->generation;
}

// Applies a server item: new, changed, moved or renamed. A report older
// than what the node holds, or of an item removed here, changes nothing.
void InodeTable::applyItem(const fp::ItemPtr& item, std::vector<Notice>* notices, std::uint64_t asked) {
  Node* n = nodeById(item->itemIdentifier());
  if (behind(*item, n)) return;
  if (placeBehind(n, asked)) {
    // Where it is was decided here after the report was asked.
    const auto before = n->item ? n->item->itemVersion().contentVersion : fp::Bytes{};
    if (takeContent(n, item) && notices && n->parent != 0 && !n->dir) {
      notices->push_back({Notice::inode, before != item->itemVersion().contentVersion ? 1u : 0u, n->ino, {}});
    }
    return;
  }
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

void InodeTable::takeOwnName(const fp::ItemPtr& item, std::vector<Notice>* notices) {
  Node* n = nodeById(item->itemIdentifier());
  Node* folder = n ? node(n->parent) : nullptr;
  if (!folder || n->parent == 0) return;
  const std::string wanted = entryName(item->filename(), item->itemIdentifier().rawValue());
  if (n->name == wanted || folder->children.count(wanted)) return;
  detach(n, notices);
  attach(folder, n, wanted);
  if (notices) notices->push_back({Notice::inode, 0, folder->ino, {}});
}

void InodeTable::applyListing(Node* folder, const std::vector<fp::ItemPtr>& items, std::uint64_t asked) {
  std::set<fuse_ino_t> present;
  // Known children first, so that existing names stay where they are and
  // only newcomers get a clash suffix.
  std::vector<const fp::ItemPtr*> newcomers;
  for (const auto& item : items) {
    Node* n = nodeById(item->itemIdentifier());
    // Read before a change here answered: the node stays as it is.
    if (behind(*item, n)) {
      if (n && n->parent == folder->ino) present.insert(n->ino);
      continue;
    }
    if (placeBehind(n, asked)) {
      // Read before it was renamed or moved here: only its contents.
      takeContent(n, item);
      if (n->parent == folder->ino) present.insert(n->ino);
      continue;
    }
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
    if (c && !present.count(c->ino) && !isNew(*c) && !placeBehind(c, asked)) {
      c->parent = 0;
      unused.insert(c->ino);
      it = folder->children.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto* item : newcomers) {
    Node* n = nodeById((*item)->itemIdentifier());
    if (n)
      detach(n, nullptr);
    else
      n = makeNode(*item);
    n->item = *item;
    n->dir = (*item)->isFolder();
    attach(folder, n, entryName((*item)->filename(), (*item)->itemIdentifier().rawValue()));
  }
  folder->listed = true;
  ++folder->generation;
}

void InodeTable::applyChanges(const std::vector<fp::ItemPtr>& updated, const std::vector<fp::ItemIdentifier>& deleted,
                              std::vector<Notice>* notices, std::uint64_t asked) {
  if (!updated.empty() || !deleted.empty()) {
    // Every folder being listed keeps them: a page may still bring an item
    // that moved away or went since.
    for (auto& [ino, n] : nodes) {
      if (!n->dir || !n->listing) continue;
      for (const auto& item : updated) n->changedWhileListing.emplace_back(item, asked);
      for (const auto& id : deleted) n->goneWhileListing.emplace_back(id, asked);
    }
  }
  for (const auto& item : updated) applyItem(item, notices, asked);
  // An item a step here changed after the round was asked was there then.
  for (const auto& id : deleted) {
    if (Node* n = nodeById(id); n && !placeBehind(n, asked)) detach(n, notices);
  }
}

void InodeTable::replayChanges(Node* folder, std::vector<Notice>* notices) {
  const auto updated = std::move(folder->changedWhileListing);
  const auto deleted = std::move(folder->goneWhileListing);
  folder->changedWhileListing.clear();
  folder->goneWhileListing.clear();
  for (const auto& [item, asked] : updated) applyItem(item, notices, asked);
  for (const auto& [id, asked] : deleted) {
    if (Node* n = nodeById(id); n && !placeBehind(n, asked)) detach(n, notices);
  }
}

void InodeTable::applyPage(Node* folder, const std::vector<fp::ItemPtr>& items, DirStream& stream,
                           std::uint64_t asked) {
  for (const auto& item : items) {
    Node* n = nodeById(item->itemIdentifier());
    if (behind(*item, n)) continue;
    if (placeBehind(n, asked)) {
      takeContent(n, item);
      if (n->parent == folder->ino) stream.entries.push_back({n->name, n->ino, attrOf(*n)});
      continue;
    }
    if (!n || n->parent != folder->ino || n->item->filename() != item->filename()) {
      if (n)
        detach(n, nullptr);
      else
        n = makeNode(item);
      attach(folder, n, entryName(item->filename(), item->itemIdentifier().rawValue()));
    }
    n->item = item;
    n->dir = item->isFolder();
    stream.entries.push_back({n->name, n->ino, attrOf(*n)});
  }
}

struct stat InodeTable::attrOf(const Node& n) const {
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
    const auto local = n.file ? n.file->localSize() : std::nullopt;
    st.st_size = local ? *local : n.item->documentSize().value_or(0);
  }
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  // Tools size their buffers by it. A file being made here takes large
  // writes (each is a request of its own); reads come from the page cache,
  // where buffers of the usual size are faster.
  st.st_blksize = isNew(n) ? (1 << 20) : (128 << 10);
  st.st_blocks = (st.st_size + 511) / 512;
  const auto when = n.item->contentModificationDate() ? n.item->contentModificationDate() : n.item->creationDate();
  const auto t = when ? std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count() : 0;
  st.st_mtim.tv_sec = t / 1000000000;
  st.st_mtim.tv_nsec = t % 1000000000;
  st.st_ctim = st.st_mtim;
  st.st_atim = st.st_mtim;
  return st;
}

fuse_entry_param InodeTable::entryOf(const Node& n) const {
  fuse_entry_param e{};
  e.ino = n.ino;
  e.generation = 1;
  e.attr = attrOf(n);
  e.attr_timeout = kTimeout;
  e.entry_timeout = kTimeout;
  return e;
}

// The node's path below the mount ("Dokumente/Bericht.txt"); its name
// alone when it is no longer in the tree. Tree lock held.
std::string InodeTable::relativePath(const Node& n) {
  std::string path = n.name;
  const Node* at = &n;
  while (at->parent != 0 && at->parent != FUSE_ROOT_ID) {
    at = node(at->parent);
    if (!at) break;
    path = at->name + "/" + path;
  }
  return path;
}

}  // namespace fusehost
