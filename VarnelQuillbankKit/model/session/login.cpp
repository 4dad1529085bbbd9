// Discovery before sign-in, sign-in with password and one-time code, the
// buttons of the login and approval screens, and the brand of the login
// screen. Discovery and sign-in use client objects of their own; only a
// completed sign-in hands its client to the session.
#include <QPointer>
#include <QSysInfo>

#include "VarnelCore/sichtbarer_name.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

// Goes to the server as the device name, both at sign-in and with the push registration, so an
// empty host name is replaced and the server gets a text in either case.
QString SessionModel::geraeteName() {
  const QString name = QSysInfo::machineHostName();
  return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString SessionModel::serverText() const {
  QString t = d_->baseURL_;
  t.remove(QStringLiteral("https://"));
  t.remove(QStringLiteral("http://"));
  return t;
}

// Asks the entered address with a throwaway client, so the session's own client is untouched.
// Address and server info are stored only when the answer names the system VARNEL; a failure or
// another system leaves both as they were and only sets an error.
QCoro::Task<> SessionModel::discover(QString eingabe) {
  const QString normalisiert = QString::fromStdString(varnelcore::normalizeServerUrl(eingabe.toStdString()));
  d_->setIsBusy(true);
  d_->setErrorMessage(std::nullopt);
  QPointer<SessionModel> self(this);
  // The job owns a copy of the address and builds its client itself, so it needs nothing from the
  // session, which may end while the call waits.
  auto suche = imPool(d_->pool_, Vorrang::nutzer, [url = normalisiert.toStdString()] {
    FfiClient c(url);
    return c.discover();
  });
  auto r = co_await suche;
  // The session can be destroyed during the wait, so d_ must not be touched before this check.
  if (!self) co_return;
  if (r.ok()) {
    if (r.wert().system == "VARNEL") {
      d_->setBaseURL(normalisiert);
      d_->setServerInfo(r.wert());
    } else {
      d_->setErrorMessage(QStringLiteral("Kein VARNEL-Server unter ") + normalisiert + QStringLiteral(" gefunden."));
    }
  } else {
    d_->reportError(r.fehler());
  }
  d_->setIsBusy(false);
}

// Signs in with a new client that becomes the session's only through completeLogin. A failure goes
// to handleLoginError, which is also the path when the server wants a second step; the credentials
// and the attempt id stay stored for that step.
QCoro::Task<> SessionModel::login(QString email, QString password, std::optional<QString> code) {
  const QString normalisiert = QString::fromStdString(varnelcore::normalizeServerUrl(d_->baseURL_.toStdString()));
  // Returns before the busy flag is set, so there is nothing to reset on this path.
  if (normalisiert.isEmpty() || email.isEmpty()) {
    d_->setErrorMessage(QStringLiteral("Server-URL und E-Mail erforderlich."));
    co_return;
  }
  d_->setIsBusy(true);
  d_->setErrorMessage(std::nullopt);
  // The attempt id belongs to one combination of address, email and password. Sending the same
  // three again, now with a one-time code, keeps the id; a corrected password drops it and a new
  // one is made below. The comparison must come before setZugang, which overwrites the values
  // compared.
  const bool gleicherZugang = d_->zugang_ && d_->zugang_->email == email && d_->zugang_->password == password &&
                              d_->zugang_->url == normalisiert;
  if (!gleicherZugang) d_->setAnmeldeVersuch(std::nullopt);
  const QString versuch =
      d_->anmeldeVersuch_ ? *d_->anmeldeVersuch_ : QString::fromStdString(varnelcore::loginAttemptNew());
  d_->setAnmeldeVersuch(versuch);
  d_->setZugang(Zugang{normalisiert, email, password});

  auto c = std::make_shared<FfiClient>(normalisiert.toStdString());
  c->setDeviceName(geraeteName().toStdString());
  std::optional<std::string> totp;
  // An empty code field counts as no code, not as a wrong one.
  if (code && !code->isEmpty()) totp = code->toStdString();

  QPointer<SessionModel> self(this);
  auto anmeldung = imPool(d_->pool_, Vorrang::nutzer,
                          [c, e = email.toStdString(), p = password.toStdString(), totp, v = versuch.toStdString()] {
                            return c->login(e, p, totp, v);
                          });
  auto r = co_await anmeldung;
  if (!self) co_return;
  if (r.ok()) {
    // The session stays busy until the sign-in is completed, not just until the server has
    // answered.
    auto abschluss = d_->completeLogin(c, normalisiert, QString::fromStdString(r.wert().token));
    co_await abschluss;
    if (!self) co_return;
  } else {
    d_->handleLoginError(r.fehler());
  }
  d_->setIsBusy(false);
}

// Repeats the sign-in with the stored credentials and without a code. Since they are unchanged,
// login keeps the current attempt id. Without stored credentials nothing happens, and the running
// approval task is not cancelled either.
QCoro::Task<> SessionModel::renewApproval() {
  if (!d_->zugang_) co_return;
  if (d_->freigabeTask_) d_->freigabeTask_->cancel();
  const Zugang z = *d_->zugang_;
  auto erneut = login(z.email, z.password, std::nullopt);
  co_await erneut;
}

// Switches from approval to the code field. Credentials and attempt id are kept, so a login with
// the code and the same credentials continues the same attempt.
void SessionModel::useCode() {
  if (d_->freigabeTask_) d_->freigabeTask_->cancel();
  d_->setFreigabe(std::nullopt);
  d_->setFreigabeAbgelaufen(false);
  d_->setErrorMessage(std::nullopt);
  d_->setCodeFeld(true);
}

// Leaves the code field and asks for approval again; when no credentials are stored, only the
// field and the error text are cleared.
QCoro::Task<> SessionModel::usePhone() {
  d_->setCodeFeld(false);
  d_->setErrorMessage(std::nullopt);
  auto erneuern = renewApproval();
  co_await erneuern;
}

// Forgets everything about the sign-in under way, including the password held in zugang_. The task
// is cancelled before its pointer is dropped, because afterwards the session has no handle to it.
// The address, server info and error text stay.
void SessionModel::resetLogin() {
  if (d_->freigabeTask_) d_->freigabeTask_->cancel();
  d_->setFreigabeTask(nullptr);
  d_->setFreigabe(std::nullopt);
  d_->setFreigabeAbgelaufen(false);
  d_->setFreigabeBestaetigt(false);
  d_->setHandyMoeglich(false);
  d_->setCodeFeld(false);
  d_->setAnmeldeVersuch(std::nullopt);
  d_->setZugang(std::nullopt);
}

// The address itself stays in baseURL_; a later successful discovery replaces it.
void SessionModel::changeServer() {
  resetLogin();
  d_->setServerInfo(std::nullopt);
  d_->setErrorMessage(std::nullopt);
}

// Picks the logo for the colour scheme and falls back to the other variant when the wanted one is
// absent or empty. Nothing is returned without server info, without either logo, or when the
// result is not a web address.
std::optional<QUrl> SessionModel::logoURL(Helligkeit schema) const {
  if (!d_->serverInfo_) return std::nullopt;
  auto vorhanden = [](const std::optional<std::string>& s) -> std::optional<QString> {
    if (!s || s->empty()) return std::nullopt;
    return QString::fromStdString(*s);
  };
  const auto hell = vorhanden(d_->serverInfo_->logo_url);
  const auto dunkel = vorhanden(d_->serverInfo_->dark_logo_url);
  const auto gewaehlt = schema == Helligkeit::dunkel ? (dunkel ? dunkel : hell) : (hell ? hell : dunkel);
  if (!gewaehlt) return std::nullopt;
  QString basisText = d_->baseURL_;
  if (!basisText.endsWith(u'/')) basisText += u'/';
  const QUrl basis(basisText, QUrl::StrictMode);
  const QUrl relativ(*gewaehlt, QUrl::StrictMode);
  if (!relativ.isValid()) return std::nullopt;
  // With an unusable base the logo text is taken as it is, and passes the scheme check below only
  // if it is a full web address itself.
  const QUrl ergebnis = basis.isValid() && !basis.isRelative() ? basis.resolved(relativ) : relativ;
  // The logo is fetched by the login screen: only web addresses, never a
  // local file or inline data the server slipped in.
  const QString schema_ = ergebnis.scheme().toLower();
  if (!ergebnis.isValid() || (schema_ != QStringLiteral("http") && schema_ != QStringLiteral("https")))
    return std::nullopt;
  return ergebnis;
}

QString SessionModel::brandName() const {
  if (d_->serverInfo_ && !d_->serverInfo_->company_name.empty())
    return varnelcore::sichtbarerName(QString::fromStdString(d_->serverInfo_->company_name));
  return QStringLiteral("VARNEL Quillbank");
}

}  // namespace vqkit
