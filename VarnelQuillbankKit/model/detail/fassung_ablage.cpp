/*
 * Stores the bytes of one file version on disk and reports either the path or a German reason for
 * the user. It works downwards through directory descriptors: private folder, version folder,
 * file, each of the lower two opened relative to the descriptor above it. Once a folder is open,
 * renaming or replacing its path therefore no longer redirects the steps below. Descriptors are
 * held in Fd objects, so every early return closes what was opened.
 */
#include "VarnelQuillbankKit/model/detail/fassung_ablage.h"

#include "VarnelCore/lokaler_name.h"
#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"
#include "VarnelQuillbankKit/model/session/system_fehler.h"

#include <QDir>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vqkit {
namespace {

QString beschreibung(int fehlerNr) { return systemFehlerText(fehlerNr); }

// Closes a descriptor at the end of its scope.
struct Fd {
  // Negative means nothing to close. An Fd must not be copied, as both copies would close the same
  // number.
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Makes the folder (fine when it exists), then opens it without following a
// link; checks that it belongs to this user.
int ordnerOeffnen(int bei, const QByteArray& name, QString& fehler) {
  // EEXIST is also reported when a file or link has the name; the open below then fails through
  // O_DIRECTORY and O_NOFOLLOW.
  if (::mkdirat(bei, name.constData(), 0700) != 0 && errno != EEXIST) {
    fehler = beschreibung(errno);
    return -1;
  }
  const int fd = ::openat(bei, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    fehler = beschreibung(errno);
    return -1;
  }
  struct stat st {};
  // Asks the open descriptor rather than the path, so the folder checked is the folder used. On
  // success the caller owns the descriptor.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
    ::close(fd);
    fehler = QStringLiteral("Der Ablageordner gehört einem anderen Benutzer.");
    return -1;
  }
  return fd;
}

}  // namespace

QString fassungsDateiname(const QString& name, qint64 fileId) {
  return QString::fromStdString(varnelcore::lokalerName(name.toStdString(), fileId));
}

FassungAbgelegt fassungAblegen(qint64 fileId, qint64 versionNr, const QString& name, const QByteArray& bytes) {
  // The reason is built before the return destroys any Fd, so a close cannot change the errno it
  // describes.
  const auto scheitern = [](const QString& grund) {
    return FassungAbgelegt{std::nullopt, QStringLiteral("Fassung lässt sich nicht ablegen: ") + grund};
  };
  QString fehler;
  const auto privat = privatesTempVerzeichnis();
  if (!privat) return scheitern(QStringLiteral("kein privater temporärer Ordner"));
  const QString basis = *privat;
  Fd basisFd{ordnerOeffnen(AT_FDCWD, QFile::encodeName(basis), fehler)};
  if (basisFd.fd < 0) return scheitern(fehler);
  // Nobody else may look into the private folder, even if it was made loosely.
  if (::fchmod(basisFd.fd, 0700) != 0) return scheitern(beschreibung(errno));
  const QString ordnerName = QString::number(fileId) + QStringLiteral("-v") + QString::number(versionNr);
  Fd ordnerFd{ordnerOeffnen(basisFd.fd, QFile::encodeName(ordnerName), fehler)};
  if (ordnerFd.fd < 0) return scheitern(fehler);

  const QString datei = fassungsDateiname(name, fileId);
  const QByteArray dateiRoh = QFile::encodeName(datei);
  struct stat st {};
  // Looks at the entry itself: a link is removed as a link and its target stays. If nothing is
  // found, the open below creates the file.
  if (::fstatat(ordnerFd.fd, dateiRoh.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) return scheitern(QStringLiteral("„%1“ ist ein Ordner.").arg(datei));
    if (::unlinkat(ordnerFd.fd, dateiRoh.constData(), 0) != 0) return scheitern(beschreibung(errno));
  }
  // O_EXCL makes the open fail if an entry has appeared since the removal, instead of writing into
  // it.
  Fd ziel{::openat(ordnerFd.fd, dateiRoh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (ziel.fd < 0) return scheitern(beschreibung(errno));
  const char* p = bytes.constData();
  qsizetype rest = bytes.size();
  // One write may take only part of the bytes, so pointer and remainder advance by what was
  // accepted. Empty input skips the loop and leaves an empty file, which counts as success.
  while (rest > 0) {
    const ssize_t n = ::write(ziel.fd, p, static_cast<size_t>(rest));
    if (n < 0) {
      if (errno == EINTR) continue;
      return scheitern(beschreibung(errno));
    }
    p += n;
    rest -= n;
  }
  return FassungAbgelegt{basis + QLatin1Char('/') + ordnerName + QLatin1Char('/') + datei, {}};
}

}  // namespace vqkit
