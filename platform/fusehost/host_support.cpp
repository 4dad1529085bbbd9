/*
 * Gives the rest of the host its stateless helpers: a log line, field masks, MIME types by name,
 * file copies, and two lookups that read /proc. The mount lookup turns a path into the kernel's
 * mount id. The writer lookup takes that id with an inode number and searches a process's open
 * descriptors, then those of its ancestors. Both answer failure with a plain value (-1 or false)
 * and don't throw for a process that has ended.
 */
#include "platform/fusehost/host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QString>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fusehost {

void log(const std::string& text) { std::cerr << "quillbank-fileprovider: " << text << std::endl; }

fp::ItemFields fieldBits(std::initializer_list<fp::Field> f) {
  fp::ItemFields bits = 0;
  for (auto x : f) bits |= x;
  return bits;
}

std::string mimeFor(const std::string& name) {
  // Built on the first call and then shared; C++ makes a second thread wait while the first
  // constructs it. Matching uses the name alone, so the file need not exist.
  static const QMimeDatabase db;
  const auto type = db.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
  return type.isDefault() ? std::string("application/octet-stream") : type.name().toStdString();
}

int copyFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return ec ? (ec.value() != 0 ? ec.value() : EIO) : 0;
}

int mountIdOf(const std::filesystem::path& mountPoint) {
  // As the kernel names it: links resolved (in the folder above it only;
  // the mount itself may not answer yet).
  std::error_code ec;
  auto above = std::filesystem::canonical(mountPoint.parent_path(), ec);
  const std::string wanted = ec ? mountPoint.string() : (above / mountPoint.filename()).string();
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  int found = -1;
  while (std::getline(in, line)) {
    // "<id> <parent> <major:minor> <root> <mount point> ...", blanks and
    // backslashes in the point as octal escapes.
    std::istringstream fields(line);
    int id = -1;
    std::string parent, device, root, point;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    std::string unescaped;
    for (std::size_t i = 0; i < point.size(); ++i) {
      const auto octal = [&](std::size_t at) { return point[at] >= '0' && point[at] <= '7'; };
      if (point[i] == '\\' && i + 3 < point.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
        // Three octal digits make one byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        unescaped += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0'));
        i += 3;
      } else {
        unescaped += point[i];
      }
    }
    // No break here: where mounts are stacked on one point, the last line that matches wins.
    if (unescaped == wanted) found = id;
  }
  return found;
}

namespace {

// The parent of a process (or thread), or 0.
pid_t parentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // "<pid> (<name>) <state> <ppid> ...", the name may hold anything.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  // Cutting at the last ')' keeps a name with brackets or blanks from shifting the fields: "42 (a)
  // b) S 7" leaves " S 7", so the parent is 7.
  std::istringstream rest(text.substr(close + 1));
  std::string state;
  long long parent = 0;
  if (!(rest >> state >> parent)) return 0;
  return static_cast<pid_t>(parent);
}

bool ownHoldsForWriting(pid_t pid, int mountId, std::uint64_t ino) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (!found) {
    const dirent* e = ::readdir(dir);
    if (!e) break;
    if (e->d_name[0] == '.') continue;
    const int fd = ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) continue;
    // "pos:", "flags:" (octal), "mnt_id:", "ino:", one a line.
    std::istringstream text(std::string(buf, static_cast<std::size_t>(n)));
    std::string key;
    long long flags = -1, mount = -1;
    unsigned long long inode = 0;
    while (text >> key) {
      // Back to decimal at once, since the mount id and inode that follow are read from the same
      // stream.
      if (key == "flags:") text >> std::oct >> flags >> std::dec;
      else if (key == "mnt_id:") text >> mount;
      else if (key == "ino:") text >> inode;
      else text.ignore(1 << 12, '\n');
    }
    // The inode alone is not enough, as other mounts use the same numbers. Flags of 0100001 leave
    // 1 (O_WRONLY) under O_ACCMODE and count; flags never read stay -1 and don't.
    found = mount == mountId && inode == ino && flags >= 0 && (flags & O_ACCMODE) != O_RDONLY;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

bool holdsForWriting(pid_t pid, int mountId, std::uint64_t ino) {
  // An unknown mount is -1, which would equal the default of a descriptor whose "mnt_id:" was not
  // read.
  if (mountId < 0) return false;
  // Up to a few generations; never the first process, nor this one.
  for (int depth = 0; depth < 8 && pid > 1 && pid != ::getpid(); ++depth) {
    if (ownHoldsForWriting(pid, mountId, ino)) return true;
    // A parent that can't be read comes back as 0, which ends the loop.
    pid = parentOf(pid);
  }
  return false;
}

}  // namespace fusehost
