// The completion of a sign-in and the name of the storage root.
#include <QPointer>

#include "VarnelQuillbankKit/session/app_einstellungen.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

using varnelcore::FfiClient;

QCoro::Task<> SessionModel::completeLogin(std::shared_ptr<FfiClient> c, QString url, QString token) {
  QPointer<SessionModel> self(this);
  resetLogin();
  c->setToken(token.toStdString());
  auto speichern = speichereToken(token.toStdString(), url.toStdString());
  auto gespeichert = co_await speichern;
  if (!self) co_return;
  std::optional<QString> warnung;
  if (!gespeichert.ok()) {
    warnung = QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ") +
              gespeichert.fehler().nutzerText();
    setErrorMessage(warnung);
  }
  schreibeEinstellung(QString::fromLatin1(kLetzterServer), url);
  setClient(c);
  auto faehigkeiten = imPool(pool_, Vorrang::normal, [c] { return c->getCapabilities(); });
  auto caps = co_await faehigkeiten;
  if (!self) co_return;
  if (haeltClient(c)) setCapabilities(caps.ok() ? std::optional(caps.wert()) : std::nullopt);
  setSitzungBestaetigt(true);
  stopNetzMonitor();
  setIsLoggedIn(true);
  auto liste = reloadFolder(0);
  co_await liste;
  if (!self) co_return;
  // The listing starts by clearing the error text; the user must still
  // learn that the sign-in will not survive a restart.
  if (warnung && !errorMessage_ && haeltClient(c)) setErrorMessage(warnung);
  startLive();
}

}  // namespace vqkit
