// The completion of a sign-in, the name of the storage root and the app's
// display name.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelCore/sichtbarer_name.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::Innen::completeLogin(std::shared_ptr<FfiClient> c, QString url, QString token) {
  QPointer<SessionModel> self(&q);
  q.resetLogin();
  // A forced end keeps the old account's lists for its last view; none of
  // them may show in the new sign-in.
  leereKontoDaten();
  c->setToken(token.toStdString());
  const quint64 lauf = ++anmeldeLauf_;
  auto speichern = speichereToken(token.toStdString(), url.toStdString());
  auto gespeichert = co_await speichern;
  if (!self) co_return;
  // A later sign-in completed meanwhile: this one is over. A client held
  // before (a restored session) is replaced.
  if (lauf != anmeldeLauf_) co_return;
  const bool warnung = !gespeichert.ok();
  if (warnung) {
    setErrorMessage(QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ") +
                    gespeichert.fehler().nutzerText());
    // The loads that follow would clear it at their start before the user
    // could read it.
    warnungHalten_ = true;
  }
  schreibeEinstellung(QString::fromLatin1(kLetzterServer), url);
  setClient(c);
  auto faehigkeiten = imPool(pool_, Vorrang::normal, [c] { return c->getCapabilities(); });
  auto caps = co_await faehigkeiten;
  if (!self) co_return;
  if (!q.haeltClient(c)) {
    if (warnung) warnungHalten_ = false;
    co_return;
  }
  setCapabilities(caps.ok() ? std::optional(caps.wert()) : std::nullopt);
  setSitzungBestaetigt(true);
  stopNetzMonitor();
  setIsLoggedIn(true);
  auto liste = q.reloadFolder(0);
  co_await liste;
  if (!self) co_return;
  if (warnung) warnungHalten_ = false;
  if (!q.haeltClient(c)) co_return;
  startLive();
}

void SessionModel::Innen::leereKontoDaten() {
  setFolders({});
  setFiles({});
  setBreadcrumb({});
  setCurrentFolderId(0);
  angefragterOrdner_ = 0;
  setOrdnerGekuerzt(false);
  setNurErsteSeite(false);
  setListeAktuell(true);
  setQuota(std::nullopt);
  setIch(std::nullopt);
  setTrashFiles({});
  setTrashFolders({});
  setFavorites({});
  setRecent({});
  setSearchResults({});
  setSearchTotal(0);
  setSearchQuery(std::nullopt);
  setSessions({});
  setShared({});
  setSharedByMe({});
  setCapabilities(std::nullopt);
  setStand(std::nullopt);
  setHinweis(std::nullopt);
}

void SessionModel::Innen::fehlerZuruecksetzen() {
  if (!warnungHalten_) setErrorMessage(std::nullopt);
}

QString SessionModel::rootName() const {
  if (d_->serverInfo_ && !d_->serverInfo_->company_name.empty())
    return varnelcore::sichtbarerName(QString::fromStdString(d_->serverInfo_->company_name));
  if (d_->isLoggedIn_) {
    const QString firma = d_->leseEinstellung(QString::fromLatin1(kLetzteFirma)).toString();
    if (!firma.isEmpty()) return varnelcore::sichtbarerName(firma);
  }
  return appDisplayName();
}

QString appDisplayName() {
  const QString standard = QStringLiteral("Quillbank");
  if (!QCoreApplication::instance()) return standard;
  // Without a display name Qt answers the application name, and without
  // that the executable's name: neither is a name for the user.
  const QString name = QGuiApplication::applicationDisplayName();
  const QString programm = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  if (name.isEmpty() || name == programm) return standard;
  return name;
}

}  // namespace vqkit
