// Server information and quota after a confirmation, and the token refresh.
#include <QPointer>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::Innen::loadServerInfoAndQuota(std::shared_ptr<FfiClient> c) {
  QPointer<SessionModel> self(&q);
  auto info = loadServerInfo(c);
  co_await info;
  if (!self) co_return;
  auto abfrage = withClient<varnelcore::UserQuota>([](FfiClient& k) { return k.getQuota(); });
  auto quota = co_await abfrage;
  if (!self) co_return;
  if (quota && q.haeltClient(c)) setQuota(*quota);
}

QCoro::Task<> SessionModel::Innen::refreshToken() {
  auto c = client_;
  if (!c) co_return;
  QPointer<SessionModel> self(&q);
  auto erneuern = imPool(pool_, Vorrang::hintergrund, [c] { return c->refreshTokenIfNeeded(); });
  auto r = co_await erneuern;
  if (!self || !r.ok() || !r.wert()) co_return;
  // Stored only while this session still holds the refreshed client and is
  // signed in: after a sign-out the token must not come back, and after a
  // new sign-in it must not land under another server.
  if (!q.haeltClient(c) || !isLoggedIn_) co_return;
  const QVariant letzter = leseEinstellung(QString::fromLatin1(kLetzterServer));
  const QString konto = letzter.isValid() && !letzter.isNull() ? letzter.toString() : baseURL_;
  if (konto.isEmpty()) co_return;
  auto speichern = speichereToken(r.wert()->token, konto.toStdString());
  auto gespeichert = co_await speichern;
  if (!self || gespeichert.ok()) co_return;
  setErrorMessage(QStringLiteral("Die Anmeldung wurde erneuert, liess sich aber nicht speichern: ") +
                  gespeichert.fehler().nutzerText() +
                  QStringLiteral(" Der Dateimanager arbeitet bis zum nächsten Start mit dem alten Stand."));
}

}  // namespace vqkit
