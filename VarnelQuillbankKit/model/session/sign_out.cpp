// The central error report and the sign-out.
#include <QDir>
#include <QPointer>

#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/push_anmeldung.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;
using Kind = varnelcore::FfiError::Kind;

void SessionModel::Innen::reportError(const Fehler& fehler) {
  const QString satz = fehler.nutzerText();
  setLetzterFehler(fehler.ffi);
  if ((fehler.istKern(Kind::Unauthorized) || fehler.istKern(Kind::Requires2Fa)) && isLoggedIn_) {
    if (!sitzungBestaetigt_) {
      discardStoredLogin();
      return;
    }
    // A forced end: the stored token stays, so the next start tries it again.
    stopLive();
    setClient(nullptr);
    setIsLoggedIn(false);
    setErrorMessage(QStringLiteral("Die Anmeldung gilt nicht mehr. Bitte neu anmelden."));
    return;
  }
  setErrorMessage(satz);
}

namespace {

QCoro::Task<> amServerAbmelden(QPointer<SessionModel> session, QThreadPool& pool, std::shared_ptr<FfiClient> c,
                               std::optional<QString> pushToken) {
  auto abmelden = imPool(pool, Vorrang::normal, [c, t = pushToken ? std::optional(pushToken->toStdString()) : std::nullopt] {
    if (t) {
      try {
        c->pushUnregister(*t);
      } catch (...) {
        // The server forgets a stale push token by itself.
      }
    }
    c->logout();
  });
  auto r = co_await abmelden;
  if (!session || r.ok()) co_return;
  // Written whatever the session did meanwhile: the user must learn that the
  // old token is still valid, also after a new sign-in.
  intern(*session).setErrorMessage(QStringLiteral("Am Server abgemeldet? Nein: ") + r.fehler().nutzerText() +
                                   QStringLiteral(" Das Token bleibt gültig, bis es in den Sitzungen widerrufen wird."));
}

}  // namespace

void SessionModel::signOut() {
  if (d_->client_) amServerAbmelden(QPointer<SessionModel>(this), d_->pool_, d_->client_, PushAnmeldung::token());
  d_->stopLive();
  const QString getrimmt = adresseGetrimmt(d_->baseURL_);
  if (!getrimmt.isEmpty()) d_->loescheToken(getrimmt.toStdString());
  d_->schreibeEinstellung(QString::fromLatin1(kLetzterServer), std::nullopt);
  if (!getrimmt.isEmpty()) d_->schreibeEinstellung(liveMarkeSchluessel(getrimmt), std::nullopt);
  ThumbnailCache::shared().clear();
  QDir(cacheOrdner()).removeRecursively();  // a failure leaves files behind, nothing more
  d_->stopNetzMonitor();

  d_->setClient(nullptr);
  d_->setIsLoggedIn(false);
  d_->setSitzungBestaetigt(false);
  // The account's data, as a new sign-in also empties it, then what only a
  // sign-out resets.
  d_->leereKontoDaten();
  d_->setServerInfo(std::nullopt);
  d_->setIsLive(false);
  d_->setLiveAngeboten(std::nullopt);
  d_->setLiveFehler(std::nullopt);
  d_->setErrorMessage(std::nullopt);
}

}  // namespace vqkit
