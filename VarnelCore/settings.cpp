/*
 * Looks up identifiers and directories in the environment on each call, with a fallback for each;
 * an empty variable counts as unset.
 */
#include "VarnelCore/settings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace varnelcore::settings {
namespace {

std::string fromEnv(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  if (value != nullptr && *value != '\0') return value;
  return fallback;
}

}  // namespace

std::string bundleIdentifier() { return fromEnv(kBundleIdentifierEnv, kDefaultBundleIdentifier); }

// Another bundle identifier means another keychain service, so tokens saved under the former one
// are not found.
std::string keychainService() { return bundleIdentifier(); }

std::string appGroupIdentifier() { return fromEnv(kAppGroupEnv, kDefaultAppGroup); }

// The first non-empty variable wins; with only HOME=/home/a set, the result is /home/a/.config.
std::string appGroupDirectory() {
  if (const char* dir = std::getenv(kAppGroupDirEnv); dir != nullptr && *dir != '\0') return dir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') return xdg;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config";
  }
  return ".";
}

std::string bundleResourceDirectory() {
  if (const char* dir = std::getenv(kBundleResourcesEnv); dir != nullptr && *dir != '\0') return dir;
  std::error_code ec;
  // The link names the running executable, so the result does not depend on the working directory
  // unless this read fails.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ".";
  return exe.parent_path().string();
}

}  // namespace varnelcore::settings
