/*
 * Works out where the layer keeps its state, sockets and cache, and makes such folders private.
 * The path functions read the environment on each call and touch no disk; a caller that wants to
 * write must first call ensurePrivateDirectory() or ensureRuntimeDirectory(). File names are built
 * from the domain as given, so it has to be a valid identifier by then.
 */
#include "platform/fileprovider/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>


namespace fp::paths {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

std::filesystem::path home() {
  if (auto h = env("HOME"); !h.empty()) return h;
  return "/";
}

// A relative value is ignored like an unset one, as the XDG rules ask; otherwise the folder would
// depend on the current directory.
std::filesystem::path xdg(const char* name, const char* fallbackUnderHome) {
  if (auto v = env(name); !v.empty() && v.front() == '/') return v;
  return home() / fallbackUnderHome;
}

}  // namespace

std::filesystem::path stateDirectory() {
  // The override is the state folder itself; no subfolder is added.
  if (auto v = env(kStateDirEnv); !v.empty()) return v;
  return xdg("XDG_STATE_HOME", ".local/state") / "VarnelQuillbank-fileprovider";
}

std::filesystem::path runtimeDirectory() {
  if (auto v = env("XDG_RUNTIME_DIR"); !v.empty() && v.front() == '/') return std::filesystem::path(v) / "VarnelQuillbank";
  // Without a runtime folder the sockets go to a folder in the private
  // state folder: no other user can take its name first.
  return stateDirectory() / "laufzeit";
}

void ensureRuntimeDirectory() {
  const auto runtime = runtimeDirectory();
  // In the fallback case the state folder is the parent, and ensurePrivateDirectory() creates
  // parents with the default mode only. It is therefore made private first.
  if (runtime.parent_path() == stateDirectory()) ensurePrivateDirectory(stateDirectory());
  ensurePrivateDirectory(runtime);
}

std::filesystem::path cacheDirectory() { return xdg("XDG_CACHE_HOME", ".cache") / "VarnelQuillbank-fileprovider"; }

std::filesystem::path registryFile() { return stateDirectory() / "domains.ini"; }
std::filesystem::path logFile(const std::string& domain) { return stateDirectory() / (domain + ".log"); }
std::filesystem::path socketFile(const std::string& domain) { return runtimeDirectory() / (domain + ".sock"); }
std::filesystem::path lockFile(const std::string& domain) { return runtimeDirectory() / (domain + ".lock"); }

void ensurePrivateDirectory(const std::filesystem::path& dir) {
  std::error_code ec;
  // The error is dropped because a parent that is still missing makes mkdir() below fail with
  // ENOENT.
  std::filesystem::create_directories(dir.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::system_error(errno, std::generic_category(), "mkdir " + dir.string());
  }
  struct stat st {};
  // lstat() looks at the entry itself, where stat() would follow a link. The checks stand before
  // chmod(), which does follow links.
  if (::lstat(dir.c_str(), &st) != 0) throw std::system_error(errno, std::generic_category(), "lstat " + dir.string());
  if (S_ISLNK(st.st_mode)) throw std::system_error(ELOOP, std::generic_category(), dir.string() + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw std::system_error(ENOTDIR, std::generic_category(), dir.string());
  if (st.st_uid != ::geteuid()) {
    throw std::system_error(EACCES, std::generic_category(), dir.string() + " belongs to another user");
  }
  // Also mends a folder that existed with a wider mode, such as 0755, or one whose owner bits the
  // umask removed.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    throw std::system_error(errno, std::generic_category(), "chmod " + dir.string());
  }
}

}  // namespace fp::paths
