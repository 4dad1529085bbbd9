// Server information and quota after a confirmation, and the token refresh.
#include <QPointer>

#include "VarnelQuillbankKit/session/app_einstellungen.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::loadServerInfoAndQuota(std::shared_ptr<FfiClient> c) {
  QPointer<SessionModel> self(this);
  auto schritt27 = loadServerInfo(c);
  co_await schritt27;
  if (!self) co_return;
  auto schritt28 = withClient<varnelcore::UserQuota>([](FfiClient& k) { return k.getQuota(); });
  auto quota = co_await schritt28;
  if (!self) co_return;
  if (quota && haeltClient(c)) setQuota(*quota);
}

QCoro::Task<> SessionModel::refreshToken() {
  auto c = client_;
  if (!c) co_return;
  QPointer<SessionModel> self(this);
  auto schritt29 = imPool(pool_, Vorrang::hintergrund, [c] { return c->refreshTokenIfNeeded(); });
  auto r = co_await schritt29;
  if (!self || !r.ok() || !r.wert()) co_return;
  // Stored only while this session still holds the refreshed client and is
  // signed in: after a sign-out the token must not come back, and after a
  // new sign-in it must not land under another server.
  if (!haeltClient(c) || !isLoggedIn_) co_return;
  const QVariant letzter = leseEinstellung(QString::fromLatin1(kLetzterServer));
  const QString konto = letzter.isValid() && !letzter.isNull() ? letzter.toString() : baseURL_;
  if (konto.isEmpty()) co_return;
  auto schritt30 = speichereToken(r.wert()->token, konto.toStdString());
  auto gespeichert = co_await schritt30;
  if (!self || gespeichert.ok()) co_return;
  setErrorMessage(QStringLiteral("Die Anmeldung wurde erneuert, liess sich aber nicht speichern: ") +
                  gespeichert.fehler().nutzerText() +
                  QStringLiteral(" Der Dateimanager arbeitet bis zum nächsten Start mit dem alten Stand."));
}

}  // namespace vqkit
