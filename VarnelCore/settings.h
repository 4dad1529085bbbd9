#pragma once
// The few fixed names that the app and the file-manager integration share.
// Each has a built-in default and can be replaced through an environment
// variable, so tests and side-by-side installations use names of their own.

#include <string>

namespace varnelcore::settings {

// Environment variables that replace the defaults.
inline constexpr const char* kBundleIdentifierEnv = "VQ_BUNDLE_IDENTIFIER";
inline constexpr const char* kAppGroupEnv = "VQ_APP_GROUP";
inline constexpr const char* kAppGroupDirEnv = "VQ_APP_GROUP_DIR";
inline constexpr const char* kBundleResourcesEnv = "VQ_BUNDLE_RESOURCES";

inline constexpr const char* kDefaultBundleIdentifier = "de.varnel.quillbank";
inline constexpr const char* kDefaultAppGroup = "VRN7Q2B4KX.de.varnel.quillbank.shared";

// The app's bundle identifier: keychain service name and logging subsystem,
// the same in the app and in the file-manager integration.
std::string bundleIdentifier();

// The service under which tokens are kept in the Secret Service.
std::string keychainService();

// The app-group identifier; names the settings file that app and
// integration share.
std::string appGroupIdentifier();

// Folder of the shared settings file: VQ_APP_GROUP_DIR, else the user's
// configuration folder ($XDG_CONFIG_HOME, else ~/.config).
std::string appGroupDirectory();

// Folder in which the running program's shipped resources lie (the
// provisioning profile among them): VQ_BUNDLE_RESOURCES, else the folder of
// the executable.
std::string bundleResourceDirectory();

}  // namespace varnelcore::settings
