/*
 * Stores the domains as a small ini text that parse() and format() translate. Readers take no lock
 * and rely on the rename that swaps in a finished file. put() and erase() hold a FileLock while
 * they read the list afresh, change it and pass it to writeAtomically(), so no change made by
 * another process in between is lost.
 */
#include "platform/fileprovider/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/fileprovider/paths.h"

namespace fp::registry {
namespace {

std::string escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    // The backslash is doubled so that unescape() can tell a typed "\n" (two characters) from a
    // line break.
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string unescape(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // An unknown escape yields its second character, and a lone backslash at the end stays as it
    // is.
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Holds an exclusive lock on <state>/domains.ini.lock for one change.
class FileLock {
 public:
  FileLock() {
    paths::ensurePrivateDirectory(paths::stateDirectory());
    // A file of its own, because each change replaces domains.ini by rename: a lock on that would
    // stay with the old file while the next process locks the new one.
    const auto file = paths::stateDirectory() / "domains.ini.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category(), "flock " + file.string());
      }
    }
  }
  // Closing the descriptor releases the lock.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The caller must hold the FileLock, as the temporary name is fixed and two writers would share
// it. The text is synced before the rename, so a crash should not leave the new name on unwritten
// data.
void writeAtomically(const std::vector<Domain>& list) {
  const auto file = paths::registryFile();
  const auto temp = file.string() + ".new";
  const std::string text = format(list);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + temp);
  std::size_t done = 0;
  // write() may take only part of the text, so the rest is sent until nothing is left.
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = errno;
      ::close(fd);
      throw std::system_error(e, std::generic_category(), "write " + temp);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "close " + temp);
  if (::rename(temp.c_str(), file.c_str()) != 0) throw std::system_error(errno, std::generic_category(), "rename " + temp);
}

}  // namespace

std::vector<Domain> parse(const std::string& text) {
  std::vector<Domain> list;
  std::istringstream in(text);
  std::string line;
  Domain* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Cleared first, so that keys below a broken or invalid header are dropped rather than
      // credited to the section before.
      current = nullptr;
      const auto end = line.find(']');
      if (end == std::string::npos) continue;
      const std::string id = line.substr(1, end - 1);
      if (!isValidDomainIdentifier(id)) continue;
      auto it = std::find_if(list.begin(), list.end(), [&](const Domain& d) { return d.identifier == id; });
      if (it == list.end()) {
        list.push_back(Domain{id, {}});
        // Points into the vector, which push_back() may move; it is set anew after each insertion.
        current = &list.back();
      } else {
        // A repeated section continues the first one, so the last displayName wins.
        current = &*it;
      }
      continue;
    }
    // Splits at the first "=", so "displayName=a=b" gives the name "a=b".
    const auto eq = line.find('=');
    if (current == nullptr || eq == std::string::npos) continue;
    if (line.substr(0, eq) == "displayName") current->displayName = unescape(line.substr(eq + 1));
  }
  return list;
}

std::string format(const std::vector<Domain>& list) {
  std::string out;
  for (const auto& d : list) {
    out += "[" + d.identifier + "]\n";
    out += "displayName=" + escape(d.displayName) + "\n";
  }
  return out;
}

std::vector<Domain> domains() { return parse(readAll(paths::registryFile())); }

std::optional<Domain> find(const std::string& identifier) {
  for (auto& d : domains()) {
    if (d.identifier == identifier) return d;
  }
  return std::nullopt;
}

void put(const Domain& domain) {
  // parse() would skip such a section, so it is refused instead of being written and then not
  // found.
  if (!isValidDomainIdentifier(domain.identifier)) throw std::system_error(EINVAL, std::generic_category(), "domain");
  FileLock lock;
  auto list = domains();
  auto it = std::find_if(list.begin(), list.end(), [&](const Domain& d) { return d.identifier == domain.identifier; });
  if (it != list.end()) {
    // An unchanged entry costs no write.
    if (*it == domain) return;
    *it = domain;
  } else {
    list.push_back(domain);
  }
  writeAtomically(list);
}

bool erase(const std::string& identifier) {
  FileLock lock;
  auto list = domains();
  const auto before = list.size();
  std::erase_if(list, [&](const Domain& d) { return d.identifier == identifier; });
  // Nothing matched, so the file stays untouched.
  if (list.size() == before) return false;
  writeAtomically(list);
  return true;
}

}  // namespace fp::registry
