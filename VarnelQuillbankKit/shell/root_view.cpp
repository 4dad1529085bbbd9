#include "VarnelQuillbankKit/shell/root_view.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {
namespace {

// A plain login page: server, e-mail, password, one-time code, and the
// phone approval's number and code while one is pending.
QWidget* baueLoginSeite(SessionModel& s, QWidget* parent) {
  auto* seite = new QWidget(parent);
  seite->setObjectName(QStringLiteral("LoginView"));
  auto* titel = new QLabel(s.brandName(), seite);
  auto* server = new QLineEdit(s.serverText(), seite);
  server->setPlaceholderText(QStringLiteral("Server"));
  auto* email = new QLineEdit(seite);
  auto* passwort = new QLineEdit(seite);
  passwort->setEchoMode(QLineEdit::Password);
  auto* code = new QLineEdit(seite);
  auto* anmelden = new QPushButton(QStringLiteral("Anmelden"), seite);
  auto* freigabe = new QLabel(seite);
  auto* fehler = new QLabel(seite);
  fehler->setWordWrap(true);
  server->setObjectName(QStringLiteral("server"));
  email->setObjectName(QStringLiteral("email"));
  passwort->setObjectName(QStringLiteral("passwort"));
  code->setObjectName(QStringLiteral("code"));
  anmelden->setObjectName(QStringLiteral("anmelden"));
  fehler->setObjectName(QStringLiteral("fehler"));

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Server"), server);
  form->addRow(QStringLiteral("E-Mail"), email);
  form->addRow(QStringLiteral("Passwort"), passwort);
  form->addRow(QStringLiteral("Code"), code);
  auto* layout = new QVBoxLayout(seite);
  layout->addStretch();
  layout->addWidget(titel, 0, Qt::AlignHCenter);
  layout->addLayout(form);
  layout->addWidget(anmelden);
  layout->addWidget(freigabe);
  layout->addWidget(fehler);
  layout->addStretch();

  auto aktualisieren = [&s, titel, fehler, freigabe, code, anmelden] {
    titel->setText(s.brandName());
    fehler->setText(s.errorMessage().value_or(QString()));
    code->setEnabled(s.codeFeld() || !s.handyMoeglich());
    anmelden->setEnabled(!s.isBusy());
    if (const auto& f = s.freigabe())
      freigabe->setText(QString::fromStdString(s.anmeldeTexte().title) + QStringLiteral(": ") +
                        QString::fromStdString(f->number_text) + QStringLiteral(" · ") +
                        QString::fromStdString(f->code_grouped));
    else
      freigabe->clear();
  };
  for (auto signal : {&SessionModel::errorMessageChanged, &SessionModel::serverInfoChanged,
                      &SessionModel::freigabeChanged, &SessionModel::codeFeldChanged, &SessionModel::isBusyChanged})
    QObject::connect(&s, signal, seite, aktualisieren);
  aktualisieren();

  QObject::connect(anmelden, &QPushButton::clicked, seite, [&s, server, email, passwort, code] {
    [](SessionModel* s, QString server, QString email, QString passwort, QString code) -> QCoro::Task<> {
      QPointer<SessionModel> self(s);
      if (s->serverInfo() == std::nullopt || s->serverText() != server) {
        auto suche = s->discover(server);
        co_await suche;
        if (!self || !s->serverInfo()) co_return;
      }
      auto login = s->login(email, passwort, code);
      co_await login;
    }(&s, server->text(), email->text(), passwort->text(), code->text());
  });
  return seite;
}

QWidget* baueHauptSeite(SessionModel& s, QWidget* parent) {
  auto* seite = new QWidget(parent);
  seite->setObjectName(QStringLiteral("MainView"));
  auto* text = new QLabel(seite);
  auto* abmelden = new QPushButton(QStringLiteral("Abmelden"), seite);
  auto* layout = new QVBoxLayout(seite);
  layout->addWidget(text);
  layout->addWidget(abmelden);
  layout->addStretch();
  auto aktualisieren = [&s, text] {
    text->setText(s.brandName() + QStringLiteral(" · ") + s.serverText() + QStringLiteral(" · ") +
                  QString::number(s.folders().size()) + QStringLiteral(" Ordner, ") +
                  QString::number(s.files().size()) + QStringLiteral(" Dateien"));
  };
  for (auto signal : {&SessionModel::foldersChanged, &SessionModel::filesChanged, &SessionModel::serverInfoChanged})
    QObject::connect(&s, signal, seite, aktualisieren);
  aktualisieren();
  QObject::connect(abmelden, &QPushButton::clicked, seite, [&s] { s.signOut(); });
  return seite;
}

}  // namespace

RootView::RootView(SessionModel& session, QWidget* parent)
    : QStackedWidget(parent), session_(session) {
  setObjectName(QStringLiteral("RootView"));
  login_ = baueLoginSeite(session, this);
  haupt_ = baueHauptSeite(session, this);
  addWidget(login_);
  addWidget(haupt_);
  connect(&session, &SessionModel::isLoggedInChanged, this, &RootView::zeigen);
  connect(&session, &SessionModel::serverInfoChanged, this, &RootView::akzent);
  zeigen();
  akzent();
}

void RootView::zeigen() { setCurrentWidget(session_.isLoggedIn() ? haupt_ : login_); }

void RootView::akzent() {
  QPalette p = palette();
  const QColor standard = QPalette().color(QPalette::Highlight);
  p.setColor(QPalette::Highlight, session_.accentColor(FarbSchema::hell).value_or(standard));
  setPalette(p);
}

}  // namespace vqkit
