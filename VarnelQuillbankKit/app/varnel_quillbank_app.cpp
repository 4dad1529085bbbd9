/*
 * Ties any number of windows to one session and turns changes of its sign-in state into push
 * registration and file-provider domain work. The session is created on first use, normally by the
 * first window. Signing in requests push permission, registers the token and starts setting up the
 * domain; signing out starts its removal. The domain work runs as coroutines that may outlast the
 * app object, so they check for it after waiting.
 */
#include "VarnelQuillbankKit/app/varnel_quillbank_app.h"

#include "VarnelQuillbankKit/model/session/file_provider_signal.h"
#include "VarnelQuillbankKit/model/session/push_anmeldung.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "VarnelQuillbankKit/model/basis/starte.h"
#include "platform/push/fern_meldungen.h"

namespace vqkit {

// Queued, so the handlers run from this object's event loop and not inside the emitter's call.
PushDelegierter::PushDelegierter(QObject* parent) : QObject(parent) {
  auto& fern = vqpush::FernMeldungen::instanz();
  connect(&fern, &vqpush::FernMeldungen::didRegister, this,
          [](const QByteArray& token) { PushAnmeldung::didRegister(token); }, Qt::QueuedConnection);
  connect(&fern, &vqpush::FernMeldungen::didFail, this,
          [](const QString& beschreibung) { PushAnmeldung::didFail(beschreibung); }, Qt::QueuedConnection);
}

VarnelQuillbankApp::VarnelQuillbankApp(SessionUmgebung umgebung, QObject* parent)
    : QObject(parent), umgebung_(std::move(umgebung)) {}

VarnelQuillbankApp::~VarnelQuillbankApp() {
  // Windows go first: their root views use the session, which as a member is destroyed only after
  // this body.
  for (const auto& f : fenster_) delete f.data();
  PushAnmeldung::callback() = {};
}

SessionModel& VarnelQuillbankApp::session() {
  if (!session_) sessionErzeugen();
  return *session_;
}

void VarnelQuillbankApp::sessionErzeugen() {
  session_ = std::make_unique<SessionModel>(umgebung_);
  // Restoring comes before the connections, so a stored sign-in does not count as a change and
  // requests no push permission.
  session_->restore();
  wiederhergestellt_ = session_->isLoggedIn();
  connect(session_.get(), &SessionModel::isLoggedInChanged, this, [this] {
    wiederhergestellt_ = false;
    anmeldestandGeaendert(session_->isLoggedIn());
  });
  // A stored sign-in confirmed in this run registers its domain again: a
  // run that ended without sign-out may have left the framework without it.
  connect(session_.get(), &SessionModel::sitzungBestaetigtChanged, this, [this] {
    // The flag is cleared on any sign-in change, so a fresh sign-in is not registered a second
    // time here.
    if (!wiederhergestellt_ || !session_->sitzungBestaetigt() || !session_->isLoggedIn()) return;
    wiederhergestellt_ = false;
    starte(&VarnelQuillbankApp::domainEinrichtenFuer, this, session_->baseURL());
  });
}

QMainWindow* VarnelQuillbankApp::fensterOeffnen() {
  auto* fenster = new QMainWindow;
  fenster->setAttribute(Qt::WA_DeleteOnClose, false);
  // Also the window's name to assistive technology.
  fenster->setWindowTitle(appDisplayName());
  fenster->setCentralWidget(fensterInhalt(fenster));
  fenster->resize(kBreite, kHoehe);
  fenster_.append(fenster);
  return fenster;
}

QWidget* VarnelQuillbankApp::fensterInhalt(QWidget* parent) {
  auto* inhalt = new RootView(session(), parent);
  // The token may arrive after the sign-in: register it then.
  QPointer<VarnelQuillbankApp> app(this);
  // There is one callback for all windows; each new window replaces it with an equal one, so a
  // token triggers one registration.
  PushAnmeldung::callback() = [app](const QString&) {
    if (app) app->session().registerPush();
  };
  return inhalt;
}

void VarnelQuillbankApp::anmeldestandGeaendert(bool angemeldet) {
  const QString baseURL = session().baseURL();
  if (angemeldet) {
    PushAnmeldung::requestAuthorization();
    session().registerPush();
    starte(&VarnelQuillbankApp::domainEinrichtenFuer, this, baseURL);
  } else {
    starte(&VarnelQuillbankApp::domainEntfernenFuer, this, baseURL);
  }
}

// The address is taken by value because the coroutine outlives its caller's frame. The signal is
// emitted on failure too.
QCoro::Task<> VarnelQuillbankApp::domainEinrichtenFuer(QString baseURL) {
  QPointer<VarnelQuillbankApp> self(this);
  auto einrichten = domainEinrichten(baseURL, QString::fromLatin1(kDomainAnzeigeName));
  const std::optional<QString> text = co_await einrichten;
  if (!self) co_return;
  if (text && session_) session_->showError(*text);
  emit domainArbeitFertig();
}

QCoro::Task<> VarnelQuillbankApp::domainEntfernenFuer(QString baseURL) {
  QPointer<VarnelQuillbankApp> self(this);
  auto entfernen = domainEntfernen(baseURL);
  co_await entfernen;
  if (self) emit domainArbeitFertig();
}

}  // namespace vqkit
