#pragma once
// The app's own settings (QSettings of organisation "VARNEL", application
// "Quillbank") and the keys the session keeps there. Keys that end in a
// server address are built with varnelcore::qAddressKey.

#include <QSettings>
#include <QFile>
#include <QString>
#include <memory>
#include <optional>


namespace vqkit {

inline constexpr const char* kOrganisation = "VARNEL";
inline constexpr const char* kAnwendung = "Quillbank";

// Base URL of the server of the last completed sign-in.
inline constexpr const char* kLetzterServer = "varnel.quillbank.letzterServer";
// Company name of the current server's brand.
inline constexpr const char* kLetzteFirma = "varnel.quillbank.letzteFirma";
// The last server text that led to a discovery: the sign-in page's suggestion.
inline constexpr const char* kServerVorschlag = "varnel.quillbank.serverVorschlag";
// Prefix of the live mark (last sequence number of the live channel) per server.
inline constexpr const char* kLiveMarkePrefix = "varnel.quillbank.liveMarke.";

// The app's settings, opened anew (cheap; QSettings shares its cache).
std::unique_ptr<QSettings> appEinstellungen();

// The key of the live mark of a trimmed server address.
QString liveMarkeSchluessel(const QString& getrimmteAdresse);

// A server address with leading and trailing space separators and tabs
// removed (line breaks stay); every key and identifier derived from an
// address uses this form.
QString adresseGetrimmt(const QString& adresse);

// Folder of the download cache: <GenericCacheLocation>/VarnelQuillbank.
QString cacheOrdner();
// Makes the cache folder and the folder of that name in it private (mode
// 0700, this user's own, no link on the way); false when that fails.
bool privaterCacheOrdner(const QString& name);
// Opens the file for writing as a new file only this user may read (0600,
// never through a link, never an existing one); the reason when that fails.
std::optional<QString> privatAnlegen(QFile& datei);

}  // namespace vqkit
