#pragma once
// Plain file calls on a mounted test folder, shared by the mounted tests:
// waiting for a condition, whether a folder is a mount point, a folder's
// names, and whole-file reads and writes that give the errno of the first
// failing step.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vq::mounttest {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

inline bool mounted(const fs::path& p) {
  std::ifstream in("/proc/mounts");
  std::string line;
  std::string escaped;
  for (char c : p.string()) escaped += c == ' ' ? std::string("\\040") : std::string(1, c);
  while (std::getline(in, line)) {
    if (line.find(" " + escaped + " ") != std::string::npos) return true;
  }
  return false;
}

inline std::set<std::string> names(const fs::path& dir, int* error = nullptr) {
  std::set<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (error) *error = errno;
    return out;
  }
  int failed = 0;
  for (;;) {
    errno = 0;
    auto* e = ::readdir(d);
    if (!e) {
      failed = errno;
      break;
    }
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.insert(n);
  }
  ::closedir(d);
  if (error) *error = failed;
  return out;
}

// The content of a file, or the errno of the first failing step.
inline std::pair<std::string, int> readAll(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY);
  if (fd < 0) return {{}, errno};
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      const int e = errno;
      ::close(fd);
      return {{}, e};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {out, 0};
}

// Writes and closes; the errno of the first failing step (close included).
inline int writeAll(const fs::path& p, const std::string& content, int flags = O_WRONLY | O_CREAT | O_TRUNC) {
  const int fd = ::open(p.c_str(), flags, 0600);
  if (fd < 0) return errno;
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace vq::mounttest
