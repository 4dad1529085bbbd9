/*
 * Keeps the texts in a map that one mutex guards; callers receive copies, so nothing they hold
 * points into it after the lock is released.
 */
#include "storage/secret_store.h"

namespace vq::storage {

std::optional<std::string> InMemorySecretStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void InMemorySecretStore::set(std::string_view key, std::string_view value) {
  // Both texts are copied before locking, so other threads wait only for the map's own insertion.
  std::string k(key);
  std::string v(value);
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::move(k), std::move(v));
}

void InMemorySecretStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
}

std::string token_key(std::string_view name) { return "token_" + std::string(name); }

std::string cursor_key(std::string_view name) { return "cursor_" + std::string(name); }

}  // namespace vq::storage
