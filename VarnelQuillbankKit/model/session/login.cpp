// Discovery before sign-in, sign-in with password and one-time code, the
// buttons of the login and approval screens, and the brand of the login
// screen. Discovery and sign-in use client objects of their own; only a
// completed sign-in hands its client to the session.
#include <QPointer>
#include <QSysInfo>

#include "VarnelQuillbankKit/model/session/session_intern.h"

namespace vqkit {

using varnelcore::FfiClient;

QString SessionModel::geraeteName() {
  const QString name = QSysInfo::machineHostName();
  return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString SessionModel::serverText() const {
  QString t = baseURL_;
  t.remove(QStringLiteral("https://"));
  t.remove(QStringLiteral("http://"));
  return t;
}

QCoro::Task<> SessionModel::discover(QString eingabe) {
  const QString normalisiert = QString::fromStdString(varnelcore::normalizeServerUrl(eingabe.toStdString()));
  setIsBusy(true);
  setErrorMessage(std::nullopt);
  QPointer<SessionModel> self(this);
  auto suche = imPool(pool_, Vorrang::nutzer, [url = normalisiert.toStdString()] {
    FfiClient c(url);
    return c.discover();
  });
  auto r = co_await suche;
  if (!self) co_return;
  if (r.ok()) {
    if (r.wert().system == "VARNEL") {
      setBaseURL(normalisiert);
      setServerInfo(r.wert());
    } else {
      setErrorMessage(QStringLiteral("Kein VARNEL-Server unter ") + normalisiert + QStringLiteral(" gefunden."));
    }
  } else {
    reportError(r.fehler());
  }
  setIsBusy(false);
}

QCoro::Task<> SessionModel::login(QString email, QString password, std::optional<QString> code) {
  const QString normalisiert = QString::fromStdString(varnelcore::normalizeServerUrl(baseURL_.toStdString()));
  if (normalisiert.isEmpty() || email.isEmpty()) {
    setErrorMessage(QStringLiteral("Server-URL und E-Mail erforderlich."));
    co_return;
  }
  setIsBusy(true);
  setErrorMessage(std::nullopt);
  const bool gleicherZugang =
      zugang_ && zugang_->email == email && zugang_->password == password && zugang_->url == normalisiert;
  if (!gleicherZugang) setAnmeldeVersuch(std::nullopt);
  const QString versuch = anmeldeVersuch_ ? *anmeldeVersuch_ : QString::fromStdString(varnelcore::loginAttemptNew());
  setAnmeldeVersuch(versuch);
  setZugang(Zugang{normalisiert, email, password});

  auto c = std::make_shared<FfiClient>(normalisiert.toStdString());
  c->setDeviceName(geraeteName().toStdString());
  std::optional<std::string> totp;
  if (code && !code->isEmpty()) totp = code->toStdString();

  QPointer<SessionModel> self(this);
  auto anmeldung = imPool(pool_, Vorrang::nutzer,
                           [c, e = email.toStdString(), p = password.toStdString(), totp, v = versuch.toStdString()] {
                             return c->login(e, p, totp, v);
                           });
  auto r = co_await anmeldung;
  if (!self) co_return;
  if (r.ok()) {
    auto abschluss = completeLogin(c, normalisiert, QString::fromStdString(r.wert().token));
    co_await abschluss;
    if (!self) co_return;
  } else {
    handleLoginError(r.fehler());
  }
  setIsBusy(false);
}

QCoro::Task<> SessionModel::renewApproval() {
  if (!zugang_) co_return;
  if (freigabeTask_) freigabeTask_->cancel();
  const Zugang z = *zugang_;
  auto erneut = login(z.email, z.password, std::nullopt);
  co_await erneut;
}

void SessionModel::useCode() {
  if (freigabeTask_) freigabeTask_->cancel();
  setFreigabe(std::nullopt);
  setFreigabeAbgelaufen(false);
  setErrorMessage(std::nullopt);
  setCodeFeld(true);
}

QCoro::Task<> SessionModel::usePhone() {
  setCodeFeld(false);
  setErrorMessage(std::nullopt);
  auto erneuern = renewApproval();
  co_await erneuern;
}

void SessionModel::resetLogin() {
  if (freigabeTask_) freigabeTask_->cancel();
  setFreigabeTask(nullptr);
  setFreigabe(std::nullopt);
  setFreigabeAbgelaufen(false);
  setFreigabeBestaetigt(false);
  setHandyMoeglich(false);
  setCodeFeld(false);
  setAnmeldeVersuch(std::nullopt);
  setZugang(std::nullopt);
}

void SessionModel::changeServer() {
  resetLogin();
  setServerInfo(std::nullopt);
  setErrorMessage(std::nullopt);
}

std::optional<QUrl> SessionModel::logoURL(Helligkeit schema) const {
  if (!serverInfo_) return std::nullopt;
  auto vorhanden = [](const std::optional<std::string>& s) -> std::optional<QString> {
    if (!s || s->empty()) return std::nullopt;
    return QString::fromStdString(*s);
  };
  const auto hell = vorhanden(serverInfo_->logo_url);
  const auto dunkel = vorhanden(serverInfo_->dark_logo_url);
  const auto gewaehlt = schema == Helligkeit::dunkel ? (dunkel ? dunkel : hell) : (hell ? hell : dunkel);
  if (!gewaehlt) return std::nullopt;
  QString basisText = baseURL_;
  if (!basisText.endsWith(u'/')) basisText += u'/';
  const QUrl basis(basisText, QUrl::StrictMode);
  const QUrl relativ(*gewaehlt, QUrl::StrictMode);
  if (!relativ.isValid()) return std::nullopt;
  const QUrl ergebnis = basis.isValid() && !basis.isRelative() ? basis.resolved(relativ) : relativ;
  // The logo is fetched by the login screen: only web addresses, never a
  // local file or inline data the server slipped in.
  const QString schema_ = ergebnis.scheme().toLower();
  if (!ergebnis.isValid() || (schema_ != QStringLiteral("http") && schema_ != QStringLiteral("https")))
    return std::nullopt;
  return ergebnis;
}

QString SessionModel::brandName() const {
  if (serverInfo_ && !serverInfo_->company_name.empty()) return QString::fromStdString(serverInfo_->company_name);
  return QStringLiteral("VARNEL Quillbank");
}

}  // namespace vqkit
