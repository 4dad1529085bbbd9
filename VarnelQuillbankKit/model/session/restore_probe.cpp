// Restoring the last sign-in at start, confirming it with a probe, and the
// network monitor that repeats the probe while it is unconfirmed.
#include <QPointer>

#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;
using Kind = varnelcore::FfiError::Kind;

// Without a stored server the keychain is not asked for a token and the session stays signed out.
void SessionModel::restore() {
  const QVariant gespeichert = d_->leseEinstellung(QString::fromLatin1(kLetzterServer));
  const QString server = gespeichert.isValid() ? gespeichert.toString() : QString();
  // The one synchronous keychain read: the window should open signed in.
  const auto token = server.isEmpty() ? std::nullopt : varnelcore::KeychainStore::token(server.toStdString());
  // Then the removals that a sign-out in an earlier run left undone.
  starteJob(d_->schluesselbund_, Vorrang::hintergrund, [] { varnelcore::KeychainStore::entferneAbgemeldete(); });
  if (token) connectWithToken(server, QString::fromStdString(*token));
}

// Shows the session as signed in before the server has confirmed the token. The first probe is
// queued, so it starts after this call has returned; the monitor then triggers further probes
// until one succeeds or the token is rejected.
void SessionModel::connectWithToken(const QString& baseURL, const QString& token) {
  d_->setBaseURL(baseURL);
  auto neu = std::make_shared<FfiClient>(baseURL.toStdString());
  neu->setToken(token.toStdString());
  d_->setClient(neu);
  d_->setIsLoggedIn(true);
  d_->setSitzungBestaetigt(false);
  QMetaObject::invokeMethod(
      this, [this, neu] { d_->probe(neu); }, Qt::QueuedConnection);
  d_->startNetzMonitor();
}

// Uses the quota call as the test of the token. Only one probe runs at a time. The first success
// confirms the sign-in, stops the monitor, and then loads server info and the folder before
// opening the live channel; later successes just refresh the quota.
QCoro::Task<> SessionModel::Innen::probe(std::shared_ptr<FfiClient> c) {
  if (probeLaeuft_) co_return;
  setProbeLaeuft(true);
  QPointer<SessionModel> self(&q);
  auto abfrage = imPool(pool_, Vorrang::normal, [c] { return c->getQuota(); });
  auto r = co_await abfrage;
  if (!self) co_return;
  if (r.ok()) {
    if (q.haeltClient(c)) {
      setQuota(r.wert());
      if (!sitzungBestaetigt_) {
        setSitzungBestaetigt(true);
        stopNetzMonitor();
        auto info = loadServerInfo(c);
        co_await info;
        if (!self) co_return;
        // Checked again after the wait, because the user may have signed out or changed accounts
        // meanwhile.
        if (q.haeltClient(c)) {
          auto liste = q.reloadFolder(currentFolderId_);
          co_await liste;
          if (!self) co_return;
          startLive();
        }
      }
    }
  } else if (q.haeltClient(c) && !sitzungBestaetigt_) {
    const Fehler& f = r.fehler();
    // Only an answer that rejects the token ends the stored sign-in. Other errors, such as a
    // missing network, keep it and show their text, and the monitor goes on.
    if (f.istKern(Kind::Unauthorized) || f.istKern(Kind::Requires2Fa)) {
      discardStoredLogin();
    } else {
      setErrorMessage(f.nutzerText());
    }
  }
  // Has to run on each path where the session still exists: while probeLaeuft_ stays set, every
  // later probe returns at once.
  endProbe(c);
}

// Makes up for a network report that came in during the probe. Several such reports lead to one
// repeat, and there is none once the sign-in is confirmed or the client replaced.
void SessionModel::Innen::endProbe(const std::shared_ptr<FfiClient>& c) {
  setProbeLaeuft(false);
  if (!probeNachholen_) return;
  setProbeNachholen(false);
  if (q.haeltClient(c) && !sitzungBestaetigt_) {
    QMetaObject::invokeMethod(
        &q, [this, c] { probe(c); }, Qt::QueuedConnection);
  }
}

// Does nothing while a monitor is already there, or when the factory is absent or gives none; the
// sign-in then has only its first probe.
void SessionModel::Innen::startNetzMonitor() {
  if (netzMonitor_) return;
  if (!umgebung_.netzMonitor) return;
  auto monitor = umgebung_.netzMonitor();
  if (!monitor) return;
  QPointer<SessionModel> self(&q);
  monitor->start([self](bool erfuellt) {
    // Hand the report to the event loop: the monitor may report from inside
    // its own start, and the session may be gone by then.
    QMetaObject::invokeMethod(
        self.data(),
        [self, erfuellt] {
          if (self) self->d_->pathChanged(erfuellt);
        },
        Qt::QueuedConnection);
  });
  netzMonitor_ = std::move(monitor);
  emit q.netzMonitorChanged();
}

void SessionModel::Innen::stopNetzMonitor() {
  if (netzMonitor_) {
    netzMonitor_->cancel();
    ausgedient_.push_back(std::move(netzMonitor_));
    QMetaObject::invokeMethod(
        &q, [this] { ausgedient_.clear(); }, Qt::QueuedConnection);
  }
  emit q.netzMonitorChanged();
  // A repeat noted for the stopped monitor is dropped too, so endProbe does not start another
  // probe.
  setProbeNachholen(false);
}

// Only a usable network matters, and only while a sign-in is unconfirmed. During a running probe
// the report is just noted for endProbe, since a second probe would return without doing anything.
void SessionModel::Innen::pathChanged(bool erfuellt) {
  if (!erfuellt) return;
  if (!isLoggedIn_ || sitzungBestaetigt_ || !client_) return;
  if (probeLaeuft_) {
    setProbeNachholen(true);
    return;
  }
  auto c = client_;
  QMetaObject::invokeMethod(
      &q, [this, c] { probe(c); }, Qt::QueuedConnection);
}

// Removes the rejected sign-in from the keychain, the settings and memory. The address stays in
// baseURL_, so the user can sign in to the same server again.
void SessionModel::Innen::discardStoredLogin() {
  stopLive();
  stopNetzMonitor();
  const QString getrimmt = adresseGetrimmt(baseURL_);
  if (!getrimmt.isEmpty()) loescheToken(getrimmt.toStdString());
  schreibeEinstellung(QString::fromLatin1(kLetzterServer), std::nullopt);
  setClient(nullptr);
  setIsLoggedIn(false);
  setSitzungBestaetigt(false);
  setErrorMessage(QStringLiteral("Die gespeicherte Anmeldung gilt nicht mehr. Bitte neu anmelden."));
}

// Loads the discovery data, then the capabilities, and stops as soon as the session no longer
// holds the client.
QCoro::Task<> SessionModel::Innen::loadServerInfo(std::shared_ptr<FfiClient> c) {
  QPointer<SessionModel> self(&q);
  auto erkennung = imPool(pool_, Vorrang::normal, [c] { return c->discover(); });
  auto info = co_await erkennung;
  if (!self || !q.haeltClient(c)) co_return;
  // A failed discovery keeps the server info already shown, whereas failed capabilities are
  // cleared below, so old ones do not remain in force.
  if (info.ok() && info.wert().system == "VARNEL") setServerInfo(info.wert());
  auto faehigkeiten = imPool(pool_, Vorrang::normal, [c] { return c->getCapabilities(); });
  auto caps = co_await faehigkeiten;
  if (!self || !q.haeltClient(c)) co_return;
  if (caps.ok())
    setCapabilities(caps.wert());
  else
    setCapabilities(std::nullopt);
}

}  // namespace vqkit
