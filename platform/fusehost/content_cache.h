#pragma once
// The host's content cache: one file per (identifier, content version),
// limited by total size (least recently used first), files in use kept.

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/types.h"

namespace fusehost {

class ContentCache {
 public:
  // Empties and (re)makes the folder, private to the user.
  ContentCache(std::filesystem::path dir, std::uint64_t limitBytes);

  static std::string key(const fp::ItemIdentifier& id, const fp::Bytes& contentVersion);

  // The file of the key, pinned (in use) until unpin; none when absent.
  std::optional<std::filesystem::path> acquire(const std::string& key);
  // Moves (or copies) the delivered file into the cache under the key and
  // pins it. Throws std::system_error.
  std::filesystem::path adopt(const std::string& key, const std::filesystem::path& delivered);
  // Links (or copies) a local file into the cache under the key without
  // pinning; failures are ignored (the cache is only a cache).
  void store(const std::string& key, const std::filesystem::path& source);
  void unpin(const std::string& key);
  // The items are gone: every version of them not in use leaves the cache.
  void dropItems(const std::vector<fp::ItemIdentifier>& ids);

  std::uint64_t totalBytes() const;

 private:
  struct Entry {
    std::filesystem::path file;
    std::uint64_t size = 0;
    int pins = 0;
    std::list<std::string>::iterator lru;
  };
  void insert(const std::string& key, const std::filesystem::path& file, int pins);
  void evict();

  std::filesystem::path dir_;
  std::uint64_t limit_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::list<std::string> lru_;  // most recent first
  std::uint64_t total_ = 0;
  std::uint64_t counter_ = 0;
};

}  // namespace fusehost
