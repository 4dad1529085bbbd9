/*
 * Settles where per-user state lives: the native settings store, the key for an address within it,
 * and the cache folder that downloads are written below.
 */
#include "VarnelQuillbankKit/session/app_einstellungen.h"

#include <QStandardPaths>

#include "VarnelCore/settings_key.h"
#include "platform/fileprovider/domain_identifier.h"

namespace vqkit {

// The caller owns the object; separate instances with these names still work on the same stored
// settings.
std::unique_ptr<QSettings> appEinstellungen() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganisation),
                                     QString::fromLatin1(kAnwendung));
}

QString liveMarkeSchluessel(const QString& getrimmteAdresse) {
  return varnelcore::qAddressKey(QString::fromLatin1(kLiveMarkePrefix), getrimmteAdresse);
}

QString adresseGetrimmt(const QString& adresse) {
  return QString::fromStdString(fp::trimmedBaseUrl(adresse.toStdString()));
}

// Only builds the path; whoever writes there creates the folder.
QString cacheOrdner() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/VarnelQuillbank");
}

}  // namespace vqkit
