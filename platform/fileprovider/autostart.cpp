#include "platform/fileprovider/autostart.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/registry.h"
#include "platform/fileprovider/with_number.h"

namespace fp::autostart {
namespace {

constexpr const char* kFileName = "quillbank-fileprovider.desktop";
constexpr const char* kProgramName = "quillbank-fileprovider";
constexpr const char* kIconName = "de.varnel.quillbank";
constexpr const char* kEntryText = "Der Eintrag, der den Ordner im Dateimanager nach der Anmeldung wieder einhängt,";
// Larger than any entry written here: a bigger file is the user's.
constexpr std::streamsize kMostBytes = 64 * 1024;

std::filesystem::path configDirectory() {
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr && *v == '/') return v;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/") / ".config";
}

// A path the entry can carry: no control characters (the entry is one line
// per key).
bool usable(const std::string& program) {
  if (program.empty()) return false;
  for (unsigned char c : program) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// A string value of a desktop entry: backslashes doubled, a leading space
// kept as \s.
std::string escapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\') {
      out += "\\\\";
    } else if (v[i] == ' ' && i == 0) {
      out += "\\s";
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string unescapeValue(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// One argument of an Exec line: in double quotes when it holds a character
// the line reserves, with ", `, $ and \ escaped inside; % always doubled.
std::string execArgument(const std::string& arg) {
  const bool quote = arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
  std::string out = quote ? "\"" : "";
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

// Holds an exclusive lock on <state>/autostart.lock while the entry is
// looked at and changed.
class EntryLock {
 public:
  EntryLock() {
    paths::ensurePrivateDirectory(paths::stateDirectory());
    const auto file = paths::stateDirectory() / "autostart.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), file.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int e = errno;
        ::close(fd_);
        throw std::system_error(e, std::generic_category(), file.string());
      }
    }
  }
  ~EntryLock() { ::close(fd_); }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

 private:
  int fd_ = -1;
};

// Whether anything has the entry's name; throws when that cannot be told.
bool nameTaken(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw std::system_error(errno, std::generic_category(), file.string());
}

// Writes the text to a fresh file beside the entry and links it in under the
// entry's name only when no entry has that name (an entry made meanwhile is
// kept).
void writeNew(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  const std::string temp = file.string() + withNumber(".", ::getpid()) + ".neu";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temp);
  std::size_t done = 0;
  int error = 0;
  while (done < text.size() && error == 0) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (::fsync(fd) != 0 && error == 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) error = errno;
  ::unlink(temp.c_str());
  if (error != 0) throw std::system_error(error, std::generic_category(), file.string());
}

}  // namespace

std::filesystem::path entryFile() { return configDirectory() / "autostart" / kFileName; }

std::string entryText(const std::string& program) {
  const std::string p = usable(program) ? program : kProgramName;
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=VARNEL Quillbank im Dateimanager\n"
      "Comment=Bindet bei der Anmeldung die Ablagen der angemeldeten Server wieder im Dateimanager ein\n";
  text += "Exec=" + escapeValue(execArgument(p)) + " serve-all\n";
  text += "TryExec=" + escapeValue(p) + "\n";
  text += "Icon=" + std::string(kIconName) + "\n";
  text += "Terminal=false\n";
  return text;
}

std::optional<std::string> registered(const std::string& program) {
  try {
    EntryLock lock;
    const auto file = entryFile();
    if (registry::domains().empty() || nameTaken(file)) return std::nullopt;
    writeNew(file, entryText(program));
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string(kEntryText) + " liess sich nicht anlegen: " + e.what();
  }
}

std::optional<std::string> unregistered() {
  try {
    EntryLock lock;
    if (!registry::domains().empty()) return std::nullopt;
    const auto file = entryFile();
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(static_cast<std::size_t>(kMostBytes), '\0');
    in.read(text.data(), kMostBytes);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() >= static_cast<std::size_t>(kMostBytes)) return std::nullopt;
    // Ours: exactly the text written for the program it names.
    std::string tryExec;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("TryExec=", 0) == 0) tryExec = unescapeValue(line.substr(8));
    }
    if (text != entryText(tryExec)) return std::nullopt;
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
      throw std::system_error(errno, std::generic_category(), file.string());
    }
    return std::nullopt;
  } catch (const std::system_error& e) {
    return std::string(kEntryText) + " liess sich nicht entfernen: " + e.what();
  }
}

}  // namespace fp::autostart
