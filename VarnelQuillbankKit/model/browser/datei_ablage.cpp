/*
 * Copies a local file to a chosen place through a temporary file in the target's directory, which
 * is synced, closed and then renamed over the target. A failure comes back as a German sentence
 * naming the target; no value means success. The blocking function does the whole job, and the
 * coroutine runs it in the global thread pool and words a failure of that run the same way.
 */
#include "VarnelQuillbankKit/model/browser/datei_ablage.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"
#include "VarnelQuillbankKit/model/session/system_fehler.h"

namespace vqkit {
namespace {

// Closes its descriptor on every return path; -1 marks one that is not open or no longer owned.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<QString> dateiAblegen(const QString& quelle, const QString& ziel) {
  const QFileInfo zielInfo(ziel);
  const QString anzeige = zitat(zielInfo.fileName()) + QStringLiteral(" ließ sich nicht sichern: ");
  const QByteArray quelleRoh = QFile::encodeName(quelle);
  const QByteArray zielRoh = QFile::encodeName(ziel);

  Fd ein{::open(quelleRoh.constData(), O_RDONLY | O_CLOEXEC)};
  if (ein.fd < 0) return anzeige + systemFehlerText(errno);
  struct stat quelleSt {};
  if (::fstat(ein.fd, &quelleSt) != 0) return anzeige + systemFehlerText(errno);
  struct stat zielSt {};
  const bool zielDa = ::stat(zielRoh.constData(), &zielSt) == 0;
  // Saving a file onto itself changes nothing.
  if (zielDa && zielSt.st_dev == quelleSt.st_dev && zielSt.st_ino == quelleSt.st_ino) return std::nullopt;
  // Refused here, before any copying; the rename would fail only after the whole file was written.
  if (zielDa && S_ISDIR(zielSt.st_mode)) return anzeige + systemFehlerText(EISDIR);

  // It must share the target's directory, since rename cannot cross file systems. mkostemp
  // replaces the X's in place, so temp then holds the real name.
  QByteArray temp = QFile::encodeName(zielInfo.absolutePath()) + "/.vq-ablage-XXXXXX";
  Fd aus{::mkostemp(temp.data(), O_CLOEXEC)};
  if (aus.fd < 0) return anzeige + systemFehlerText(errno);
  // The error number comes in as an argument, so unlink cannot overwrite it through errno.
  const auto scheitern = [&](int fehlerNr) {
    ::unlink(temp.constData());
    return anzeige + systemFehlerText(fehlerNr);
  };
  char puffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(ein.fd, puffer, sizeof puffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return scheitern(errno);
    }
    // write may take less than offered: if 40000 of 65536 bytes are taken, the next call offers
    // the remaining 25536 from that point.
    for (ssize_t geschrieben = 0; geschrieben < n;) {
      const ssize_t w = ::write(aus.fd, puffer + geschrieben, static_cast<size_t>(n - geschrieben));
      if (w < 0) {
        if (errno == EINTR) continue;
        return scheitern(errno);
      }
      geschrieben += w;
    }
  }
  // A file that is replaced keeps its permissions; a new one is the user's alone.
  if (zielDa && S_ISREG(zielSt.st_mode)) ::fchmod(aus.fd, zielSt.st_mode & 07777);
  // Synced before the rename, so the target's name does not pass to data that has not reached the
  // disk.
  if (::fsync(aus.fd) != 0) return scheitern(errno);
  if (::close(aus.fd) != 0) {
    // The descriptor is given up even when close fails; a second close by the destructor could hit
    // a number already reused by another thread.
    aus.fd = -1;
    return scheitern(errno);
  }
  aus.fd = -1;
  if (::rename(temp.constData(), zielRoh.constData()) != 0) return scheitern(errno);
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> dateiAblegenImHintergrund(QString quelle, QString ziel) {
  auto arbeit = imPool(*QThreadPool::globalInstance(), Vorrang::normal,
                       [quelle, ziel] { return dateiAblegen(quelle, ziel); });
  auto r = co_await arbeit;
  if (!r.ok()) co_return zitat(QFileInfo(ziel).fileName()) + QStringLiteral(" ließ sich nicht sichern: ") +
                         r.fehler().nutzerText();
  co_return r.wert();
}

}  // namespace vqkit
