/*
 * Creates or opens the file, then checks it and sets its mode through that one descriptor, so a
 * path replaced meanwhile cannot redirect either step.
 */
#include "VarnelCore/private_datei.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnelcore {

bool einstellungsDateiPrivat(const std::string& pfad) {
  std::error_code ignoriert;
  std::filesystem::create_directories(std::filesystem::path(pfad).parent_path(), ignoriert);
  int fd = ::open(pfad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // O_NONBLOCK keeps the open from hanging on a FIFO; fchmod needs no write access.
  if (fd < 0 && errno == EEXIST) fd = ::open(pfad.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  const bool eigen = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  const bool privat = eigen && ((st.st_mode & 0777) == 0600 || ::fchmod(fd, 0600) == 0);
  ::close(fd);
  return privat;
}

}  // namespace varnelcore
