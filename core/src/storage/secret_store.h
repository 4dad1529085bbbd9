#pragma once
// A small key-value store for secret texts (a bearer token, a change cursor),
// and its implementation that keeps the values in memory only.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vq::storage {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // A copy of the value under `key`, or nothing.
  virtual std::optional<std::string> get(std::string_view key) const = 0;
  // Stores a copy of `value` under `key`, replacing an earlier value.
  virtual void set(std::string_view key, std::string_view value) = 0;
  // Removes the key and its value when present ("delete" is reserved in C++).
  virtual void remove(std::string_view key) = 0;
};

// Values live until removed or until the store ends; nothing reaches the disk
// or the system's keychain. Safe to share between threads.
class InMemorySecretStore final : public SecretStore {
 public:
  std::optional<std::string> get(std::string_view key) const override;
  void set(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> values_;
};

// "token_" followed by `name`.
std::string token_key(std::string_view name);
// "cursor_" followed by `name`.
std::string cursor_key(std::string_view name);

}  // namespace vq::storage
