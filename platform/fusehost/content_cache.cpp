/*
 * Keeps copies of file contents on disk under a byte limit, one file per key of item and version.
 * acquire() and adopt() return a path and pin its entry, which the user must give back with
 * unpin(); store() adds an entry without a pin. Entries, the order of use and the total change
 * together under mutex_, and evict() removes unpinned files from the least recently used end when
 * the total is over the limit.
 */
#include "platform/fusehost/content_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/with_number.h"


namespace fusehost {

ContentCache::ContentCache(std::filesystem::path dir, std::uint64_t limitBytes)
    : dir_(std::move(dir)), limit_(limitBytes) {
  std::error_code ec;
  // The directory must belong to this cache alone: whatever it holds is deleted, as no entries are
  // kept from an earlier run.
  std::filesystem::remove_all(dir_, ec);
  fp::paths::ensurePrivateDirectory(dir_);
}

// The id "a" with version bytes 0f a0 gives "a-0fa0". dropItems() relies on the id and the dash
// coming first.
std::string ContentCache::key(const fp::ItemIdentifier& id, const fp::Bytes& v) {
  static const char* hex = "0123456789abcdef";
  std::string k = id.rawValue() + "-";
  for (auto b : v) {
    k += hex[b >> 4];
    k += hex[b & 15];
  }
  return k;
}

std::optional<std::filesystem::path> ContentCache::acquire(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  ++it->second.pins;
  lru_.splice(lru_.begin(), lru_, it->second.lru);
  return it->second.file;
}

std::filesystem::path ContentCache::adopt(const std::string& key, const std::filesystem::path& delivered) {
  std::lock_guard lock(mutex_);
  // The key is present already, so its file stays and the delivered one is deleted.
  if (auto it = entries_.find(key); it != entries_.end()) {
    ++it->second.pins;
    std::error_code ec;
    std::filesystem::remove(delivered, ec);
    return it->second.file;
  }
  const auto file = dir_ / (fp::withNumber("c", ++counter_));
  std::error_code ec;
  std::filesystem::rename(delivered, file, ec);
  // A rename fails across file systems, for one. This copy throws on failure, before an entry is
  // made.
  if (ec) {
    std::filesystem::copy_file(delivered, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(delivered, ec);
  }
  // Pinned from the start, so the eviction inside insert() cannot take the file about to be
  // returned.
  insert(key, file, 1);
  return file;
}

void ContentCache::store(const std::string& key, const std::filesystem::path& source) {
  std::lock_guard lock(mutex_);
  if (entries_.count(key)) return;
  const auto file = dir_ / (fp::withNumber("c", ++counter_));
  std::error_code ec;
  std::filesystem::copy_file(source, file, ec);
  if (ec) return;
  // Without a pin, a file larger than the whole limit is removed again at once.
  insert(key, file, 0);
}

// Needs mutex_ held and a key not yet present. A size that cannot be read counts as 0 in both the
// entry and the total, so removal subtracts what was added.
void ContentCache::insert(const std::string& key, const std::filesystem::path& file, int pins) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  lru_.push_front(key);
  entries_[key] = Entry{file, ec ? 0 : size, pins, lru_.begin()};
  total_ += ec ? 0 : size;
  evict();
}

void ContentCache::unpin(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it != entries_.end() && it->second.pins > 0) --it->second.pins;
  // Pinned files may have kept the total over the limit; this is the first chance to remove them.
  evict();
}

void ContentCache::dropItems(const std::vector<fp::ItemIdentifier>& ids) {
  std::lock_guard lock(mutex_);
  for (const auto& id : ids) {
    const std::string prefix = id.rawValue() + "-";
    // Keys are sorted, so those with this prefix lie next to each other.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
      if (it->second.pins > 0) {
        ++it;
        continue;
      }
      std::error_code ec;
      std::filesystem::remove(it->second.file, ec);
      total_ -= it->second.size;
      lru_.erase(it->second.lru);
      it = entries_.erase(it);
    }
  }
}

// With a limit of 100 and sizes 60, 30 and 40 from newest to oldest, the 40 goes and 90 remain. If
// the 40 is pinned, the 30 goes instead, leaving 100.
void ContentCache::evict() {
  auto it = lru_.end();
  while (total_ > limit_ && it != lru_.begin()) {
    --it;
    auto e = entries_.find(*it);
    if (e == entries_.end() || e->second.pins > 0) continue;
    std::error_code ec;
    std::filesystem::remove(e->second.file, ec);
    total_ -= e->second.size;
    entries_.erase(e);
    // Gives the element after the erased one, so the step back at the top reaches the next newer
    // entry.
    it = lru_.erase(it);
  }
}

std::uint64_t ContentCache::totalBytes() const {
  std::lock_guard lock(mutex_);
  return total_;
}

}  // namespace fusehost
