#pragma once
// The server base URL of every file-provider domain, kept in the settings
// file that the app and the file-manager integration share. The app writes
// an entry before it registers a domain and clears it when it removes the
// domain; the integration only reads.

#include <optional>
#include <string>

namespace varnelcore {

class AppGroupStore {
 public:
  AppGroupStore() = delete;

  // Path of the shared settings file: <appGroupDirectory>/<appGroupIdentifier>.ini.
  static std::string filePath();

  // Stores url for the domain and reads it back; true only when the stored
  // text equals url. False (nothing written) when the file cannot be used.
  static bool setBaseURL(const std::string& url, const std::string& domain);
  static std::optional<std::string> baseURL(const std::string& domain);
  static void clearDomain(const std::string& domain);

  // "baseURL." followed by the domain identifier, escaped like every key.
  static std::string keyFor(const std::string& domain);
};

}  // namespace varnelcore
