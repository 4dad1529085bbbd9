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

namespace vqkit {
namespace {

// The usual reasons in the user's words.
QString grund(int fehlerNr) {
  switch (fehlerNr) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("Auf dem Datenträger ist kein Platz mehr.");
    case EACCES:
    case EPERM:
    case EROFS: return QStringLiteral("Dort darf nicht geschrieben werden.");
    case ENOENT: return QStringLiteral("Die Datei oder der Ordner ist nicht mehr vorhanden.");
    case ENAMETOOLONG: return QStringLiteral("Der Name ist zu lang.");
    case EISDIR: return QStringLiteral("Dort liegt ein Ordner.");
    default: return QStringLiteral("Fehler beim Schreiben (%1).").arg(fehlerNr);
  }
}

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
  if (ein.fd < 0) return anzeige + grund(errno);
  struct stat quelleSt {};
  if (::fstat(ein.fd, &quelleSt) != 0) return anzeige + grund(errno);
  struct stat zielSt {};
  const bool zielDa = ::stat(zielRoh.constData(), &zielSt) == 0;
  // Saving a file onto itself changes nothing.
  if (zielDa && zielSt.st_dev == quelleSt.st_dev && zielSt.st_ino == quelleSt.st_ino) return std::nullopt;
  if (zielDa && S_ISDIR(zielSt.st_mode)) return anzeige + grund(EISDIR);

  QByteArray temp = QFile::encodeName(zielInfo.absolutePath()) + "/.vq-ablage-XXXXXX";
  Fd aus{::mkostemp(temp.data(), O_CLOEXEC)};
  if (aus.fd < 0) return anzeige + grund(errno);
  const auto scheitern = [&](int fehlerNr) {
    ::unlink(temp.constData());
    return anzeige + grund(fehlerNr);
  };
  char puffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(ein.fd, puffer, sizeof puffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return scheitern(errno);
    }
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
  if (::fsync(aus.fd) != 0) return scheitern(errno);
  if (::close(aus.fd) != 0) {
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
