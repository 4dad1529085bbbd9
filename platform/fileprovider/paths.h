#pragma once
// The folders of the layer, each private to the user.
//
//   state     VQ_FP_STATE_DIR, else $XDG_STATE_HOME (or ~/.local/state)
//             /VarnelQuillbank-fileprovider: registry domains.ini, host logs
//   runtime   $XDG_RUNTIME_DIR/VarnelQuillbank (without it <state>/laufzeit):
//             one socket and one lock file per domain
//   cache     $XDG_CACHE_HOME (or ~/.cache)/VarnelQuillbank-fileprovider

#include <filesystem>
#include <string>

namespace fp::paths {

inline constexpr const char* kStateDirEnv = "VQ_FP_STATE_DIR";

std::filesystem::path stateDirectory();
std::filesystem::path runtimeDirectory();
std::filesystem::path cacheDirectory();

std::filesystem::path registryFile();                            // <state>/domains.ini
std::filesystem::path logFile(const std::string& domain);        // <state>/<domain>.log
std::filesystem::path socketFile(const std::string& domain);     // <runtime>/<domain>.sock
std::filesystem::path lockFile(const std::string& domain);       // <runtime>/<domain>.lock

// Makes the folder (and missing parents) and makes sure it is a real folder
// of this user with mode 0700. Throws std::system_error otherwise: ELOOP for
// a symbolic link, EACCES for a folder of another user.
void ensurePrivateDirectory(const std::filesystem::path& dir);
// The runtime folder, made private (and the state folder when it lies there).
void ensureRuntimeDirectory();

}  // namespace fp::paths
