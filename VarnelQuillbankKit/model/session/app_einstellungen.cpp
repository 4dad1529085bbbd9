/*
 * Opens the settings store and prepares private places on disk for the session. The folder and
 * file helpers build on each other: privaterCacheOrdner makes the folder, then privatAnlegen
 * creates a file in it. Both report failure through their return value, so the caller has to check
 * it before going on.
 */
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"

#include <QStandardPaths>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "VarnelCore/private_datei.h"
#include "VarnelCore/settings_key.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/paths.h"

namespace vqkit {

std::unique_ptr<QSettings> appEinstellungen() {
  auto einstellungen = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                   QString::fromLatin1(kOrganisation), QString::fromLatin1(kAnwendung));
  // Server addresses and the company's name: for this user only.
  varnelcore::einstellungsDateiPrivat(QFile::encodeName(einstellungen->fileName()).toStdString());
  return einstellungen;
}

QString liveMarkeSchluessel(const QString& getrimmteAdresse) {
  return varnelcore::qAddressKey(QString::fromLatin1(kLiveMarkePrefix), getrimmteAdresse);
}

QString adresseGetrimmt(const QString& adresse) {
  return QString::fromStdString(fp::trimmedBaseUrl(adresse.toStdString()));
}

QString cacheOrdner() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/VarnelQuillbank");
}

bool privaterCacheOrdner(const QString& name) {
  try {
    const std::filesystem::path basis(QFile::encodeName(cacheOrdner()).toStdString());
    // The base comes first because the named folder is created inside it; a failure here throws
    // and skips the second step.
    fp::paths::ensurePrivateDirectory(basis);
    fp::paths::ensurePrivateDirectory(basis / QFile::encodeName(name).toStdString());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

std::optional<QString> privatAnlegen(QFile& datei) {
  // O_EXCL makes the call fail when the name is already taken, so a caller that wants to replace a
  // leftover file must remove it beforehand.
  const int fd = ::open(QFile::encodeName(datei.fileName()).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return QString::fromStdString(std::system_category().message(errno));
  // From here the QFile owns the descriptor: AutoCloseHandle closes it together with the file.
  if (datei.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) return std::nullopt;
  return datei.errorString();
}

}  // namespace vqkit
