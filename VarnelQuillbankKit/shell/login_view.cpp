/*
 * Builds the sign-in page and keeps it in step with the session. The constructor lays out both
 * steps once; after that, session signals and typing run aktualisieren(), which reads the session
 * afresh and decides what is visible, enabled or spinning. The actions go the other way: they
 * start coroutines on the session, whose signals bring the new state back to the page. After a
 * login the page itself reacts only to the demand for a second factor, by showing the code field
 * and moving the focus into it.
 */
#include "VarnelQuillbankKit/shell/login_view.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/marken_logo.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/stil.h"
#include "VarnelQuillbankKit/shell/drehkreis.h"
#include "VarnelQuillbankKit/shell/fehler_banner.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

namespace {

// The tab needs its own test because Unicode files it under control characters, not under space
// separators.
bool leer(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Shared by the header, both steps and the eliding of the title lines, so a text cut to this width
// fits its label.
constexpr int kSpalte = 320;

}  // namespace

QString ohneLeerraum(const QString& text) {
  // Two indices close in from both ends. For a tab, a space, "ab" and a space (size 5) they stop
  // at 2 and 4, and mid(2, 2) gives "ab". With blanks only, the first loop runs to the end, the
  // second has nothing to do and the result is empty.
  qsizetype a = 0, e = text.size();
  while (a < e && leer(text[a])) ++a;
  while (e > a && leer(text[e - 1])) --e;
  return text.mid(a, e - a);
}

bool istSechsstelligerCode(const QString& text) {
  // The size counts UTF-16 units, so a digit that needs a surrogate pair takes two places and
  // fails the test below.
  if (text.size() != 6) return false;
  for (QChar c : text)
    if (!c.isNumber()) return false;
  return true;
}

QString serverZeile(const QString& baseURL) {
  // Works on a copy for display; the session's address keeps its scheme. Port, path and a trailing
  // slash stay in the text.
  QString s = baseURL;
  s.remove(QStringLiteral("https://"));
  s.remove(QStringLiteral("http://"));
  return s;
}

FeldKarte::FeldKarte(QWidget* eltern) : QFrame(eltern), spalte_(new QVBoxLayout(this)) {
  spalte_->setContentsMargins(16, 2, 16, 2);
  spalte_->setSpacing(0);
}

// Set the field's object name before calling this: the divider takes its own name from it, and
// trennerVor() finds it again by that name.
void FeldKarte::hinzufuegen(QWidget* feld) {
  if (spalte_->count() > 0) {
    auto* trenner = new QFrame(this);
    trenner->setFrameShape(QFrame::HLine);
    trenner->setObjectName(QStringLiteral("trenner-") + feld->objectName());
    trenner->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));
    spalte_->addWidget(trenner);
  }
  feld->setMinimumHeight(44);
  // The card draws the border, so a line edit gives up its own frame.
  if (auto* zeile = qobject_cast<QLineEdit*>(feld)) zeile->setFrame(false);
  feld->setAutoFillBackground(false);
  spalte_->addWidget(feld);
}

void FeldKarte::trennerVor(QWidget* feld, bool sichtbar) {
  // The first field has no divider, so for it the search finds nothing and the call does nothing.
  if (auto* t = findChild<QWidget*>(QStringLiteral("trenner-") + feld->objectName())) t->setVisible(sichtbar);
}

void FeldKarte::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  // The half pixel inset puts the one pixel outline on pixel centres: at a width of 320 it runs
  // from 0.5 to 319.5 and is not cut off at the widget's edge.
  form.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  p.fillPath(form, kartenHintergrund());
  QColor rand = sekundaerFarbe();
  // Scales the colour's own alpha instead of replacing it; an alpha of 0.6 would become 0.09.
  rand.setAlphaF(rand.alphaF() * 0.15);
  p.setPen(QPen(rand, 1));
  p.drawPath(form);
}

// Swaps its title for a centred spinner and back. It does not block clicks while busy;
// aktualisieren() disables it separately.
class BeschaeftigtKnopf : public Hauptknopf {
 public:
  BeschaeftigtKnopf(const QString& titel, QWidget* eltern)
      : Hauptknopf(titel, true, eltern), titel_(titel), kreis_(new Drehkreis(16, this)) {
    // The title gives way to the spinner on screen only: a screen reader
    // keeps hearing it.
    setAccessibleName(titel);
    kreis_->hide();
    auto farbe = [this] { kreis_->setFarbe(Gestaltung::instanz().akzentText()); };
    connect(&Gestaltung::instanz(), &Gestaltung::akzentTextChanged, this, farbe);
    // The signal reports later changes only, so the first colour is set by hand.
    farbe();
  }
  void setBeschaeftigt(bool ja) {
    // The title comes back from the stored copy, since the button's own text is empty while it is
    // busy.
    setText(ja ? QString() : titel_);
    kreis_->setVisible(ja);
  }
  Drehkreis* kreis() const { return kreis_; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    Hauptknopf::resizeEvent(e);
    // The spinner is in no layout, so every resize has to centre it again: 16 wide in a button of
    // 320, it sits at x = 152.
    kreis_->move((width() - kreis_->width()) / 2, (height() - kreis_->height()) / 2);
  }

 private:
  QString titel_;
  Drehkreis* kreis_;
};

LoginView::LoginView(SessionModel* session, QWidget* eltern) : QScrollArea(eltern), session_(session) {
  setObjectName(QStringLiteral("LoginView"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // No stop of its own between the fields: a focused field scrolls itself
  // into view.
  setFocusPolicy(Qt::NoFocus);
  // Created without a parent; setWidget() at the end of the layout code hands it to the scroll
  // area, which then owns it.
  inhalt_ = new QWidget;
  // Below this size the scroll area scrolls instead of squeezing the column. The stretches before
  // and after the content keep it vertically centred when there is more room.
  inhalt_->setMinimumSize(480, 440);
  auto* spalte = new QVBoxLayout(inhalt_);
  spalte->setContentsMargins(40, 40, 40, 40);
  spalte->setSpacing(28);
  spalte->addStretch();

  // Header.
  auto* kopf = new QWidget(inhalt_);
  kopf->setFixedWidth(kSpalte);
  auto* kopfSpalte = new QVBoxLayout(kopf);
  kopfSpalte->setContentsMargins(0, 0, 0, 0);
  kopfSpalte->setSpacing(12);
  bildServer_ = new QWidget(kopf);
  // The fixed height keeps the title in place when the 80 high symbol gives way to the lower
  // server logo.
  bildServer_->setFixedHeight(80);
  auto* bildZeile = new QHBoxLayout(bildServer_);
  bildZeile->setContentsMargins(0, 0, 0, 0);
  bildZeile->addWidget(new AppSymbol(80, bildServer_), 0, Qt::AlignCenter);
  kopfSpalte->addWidget(bildServer_);
  titel_ = new QLabel(kopf);
  titel_->setFont(schrift(TextStil::largeTitle, QFont::Bold));
  titel_->setAlignment(Qt::AlignHCenter);
  titel_->setWordWrap(false);
  untertitel_ = new QLabel(kopf);
  untertitel_->setFont(schrift(TextStil::callout));
  untertitel_->setAlignment(Qt::AlignHCenter);
  for (auto* l : {titel_, untertitel_}) nurText(l);
  sekundaererText(untertitel_);
  kopfSpalte->addWidget(titel_);
  kopfSpalte->addWidget(untertitel_);
  spalte->addWidget(kopf, 0, Qt::AlignHCenter);

  // The banner brings 16 of side margin of its own; the column takes it back.
  banner_ = new FehlerBanner(session_, false, inhalt_);
  banner_->setFixedWidth(kSpalte + 32);
  spalte->addWidget(banner_, 0, Qt::AlignHCenter);

  // Server step.
  serverStufe_ = new QWidget(inhalt_);
  serverStufe_->setFixedWidth(kSpalte);
  auto* ss = new QVBoxLayout(serverStufe_);
  ss->setContentsMargins(0, 0, 0, 0);
  ss->setSpacing(16);
  auto* serverKarte = new FeldKarte(serverStufe_);
  server_ = new QLineEdit(serverKarte);
  server_->setObjectName(QStringLiteral("server-feld"));
  server_->setPlaceholderText(QStringLiteral("Server, z. B. cloud.example.com"));
  server_->setAccessibleName(QStringLiteral("Server"));
  server_->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  serverKarte->hinzufuegen(server_);
  ss->addWidget(serverKarte);
  weiter_ = new BeschaeftigtKnopf(QStringLiteral("Weiter"), serverStufe_);
  weiter_->setObjectName(QStringLiteral("weiter"));
  ss->addWidget(weiter_);
  spalte->addWidget(serverStufe_, 0, Qt::AlignHCenter);

  // Credentials step: the form, and the approval over it.
  anmeldeStufe_ = new QWidget(inhalt_);
  anmeldeStufe_->setFixedWidth(kSpalte);
  anmeldeStapel_ = new QGridLayout(anmeldeStufe_);
  anmeldeStapel_->setContentsMargins(0, 0, 0, 0);
  formular_ = new QWidget(anmeldeStufe_);
  // Under the approval the form is hidden but keeps its place, so the page
  // does not jump.
  QSizePolicy platzHalten = formular_->sizePolicy();
  platzHalten.setRetainSizeWhenHidden(true);
  formular_->setSizePolicy(platzHalten);
  auto* fs = new QVBoxLayout(formular_);
  fs->setContentsMargins(0, 0, 0, 0);
  fs->setSpacing(16);
  karte_ = new FeldKarte(formular_);
  email_ = new QLineEdit(karte_);
  email_->setObjectName(QStringLiteral("email-feld"));
  email_->setPlaceholderText(QStringLiteral("E-Mail"));
  email_->setAccessibleName(QStringLiteral("E-Mail"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  passwort_ = new QLineEdit(karte_);
  passwort_->setObjectName(QStringLiteral("passwort-feld"));
  passwort_->setPlaceholderText(QStringLiteral("Passwort"));
  passwort_->setAccessibleName(QStringLiteral("Passwort"));
  passwort_->setEchoMode(QLineEdit::Password);
  code_ = new QLineEdit(karte_);
  code_->setObjectName(QStringLiteral("code-feld"));
  code_->setPlaceholderText(QStringLiteral("Bestätigungscode"));
  code_->setAccessibleName(QStringLiteral("Bestätigungscode"));
  // The names are already set, as the dividers need them. E-mail comes first and gets no divider;
  // the one before the code field is hidden and shown along with it.
  for (auto* f : {email_, passwort_, code_}) karte_->hinzufuegen(f);
  fs->addWidget(karte_);
  // Read once while building; later refreshes change only the visibility of this hint, not its
  // text.
  codeHinweis_ = new QLabel(QString::fromStdString(session->anmeldeTexte().code_hint), formular_);
  nurText(codeHinweis_);
  codeHinweis_->setFont(schrift(TextStil::footnote));
  codeHinweis_->setWordWrap(true);
  codeHinweis_->setAlignment(Qt::AlignHCenter);
  sekundaererText(codeHinweis_);
  fs->addWidget(codeHinweis_);
  handy_ = new QPushButton(QString::fromStdString(session->anmeldeTexte().use_phone), formular_);
  handy_->setFlat(true);
  handy_->setObjectName(QStringLiteral("handy-nutzen"));
  fs->addWidget(handy_, 0, Qt::AlignHCenter);
  anmelden_ = new BeschaeftigtKnopf(QStringLiteral("Anmelden"), formular_);
  anmelden_->setObjectName(QStringLiteral("anmelden"));
  fs->addWidget(anmelden_);
  andererServer_ = new QPushButton(QStringLiteral("Anderen Server wählen"), formular_);
  andererServer_->setFlat(true);
  andererServer_->setObjectName(QStringLiteral("anderer-server"));
  fs->addWidget(andererServer_, 0, Qt::AlignHCenter);
  // The approval view goes into this same cell later, so it lies over the form and not below it.
  anmeldeStapel_->addWidget(formular_, 0, 0);
  spalte->addWidget(anmeldeStufe_, 0, Qt::AlignHCenter);
  spalte->addStretch();
  setWidget(inhalt_);

  // Enter does not pass through the button, so its disabled state cannot stop this path; weiter()
  // and anmelden() therefore check their conditions themselves.
  connect(server_, &QLineEdit::returnPressed, this, &LoginView::weiter);
  connect(weiter_, &QPushButton::clicked, this, &LoginView::weiter);
  connect(email_, &QLineEdit::returnPressed, this, [this] { fokus(Feld::passwort); });
  connect(passwort_, &QLineEdit::returnPressed, this, &LoginView::anmelden);
  connect(anmelden_, &QPushButton::clicked, this, &LoginView::anmelden);
  connect(code_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // The sixth digit submits the form without a click. If a request is running or a field is
    // empty, anmelden() returns at once.
    if (istSechsstelligerCode(t)) anmelden();
  });
  connect(handy_, &QPushButton::clicked, this, &LoginView::handyNutzen);
  connect(andererServer_, &QPushButton::clicked, this, &LoginView::anderenServerWaehlen);
  // The code field is left out because no button's state depends on it.
  for (auto* f : {server_, email_, passwort_}) connect(f, &QLineEdit::textChanged, this, &LoginView::aktualisieren);
  // The braced list deduces a single pointer type, so a signal added here must have the same
  // signature as the others.
  for (auto signal : {&SessionModel::serverInfoChanged, &SessionModel::baseURLChanged, &SessionModel::isBusyChanged,
                      &SessionModel::errorMessageChanged, &SessionModel::freigabeChanged,
                      &SessionModel::codeFeldChanged, &SessionModel::handyMoeglichChanged})
    connect(session_, signal, this, &LoginView::aktualisieren);
  connect(&Farbschema::instanz(), &Farbschema::geaendert, this, [this] {
    // The logo address depends on light or dark, but aktualisieren() builds a logo only when there
    // is none. Dropping the old one makes it fetch the address for the new scheme.
    delete logo_;
    logo_ = nullptr;
    aktualisieren();
  });
  aktualisieren();
}

void LoginView::fokus(Feld f) {
  // Feld::code is the last branch of the chain, so a new Feld value would end up there until it
  // gets a test of its own.
  QLineEdit* ziel = f == Feld::server ? server_ : f == Feld::email ? email_ : f == Feld::passwort ? passwort_ : code_;
  ziel->setFocus(Qt::OtherFocusReason);
}

// Brings every widget in line with the session and the typed text. It runs on each signal and
// keystroke, so repeating it with unchanged state must not rebuild views or move the focus.
void LoginView::aktualisieren() {
  // Known server info is what separates the two steps: without it the server field shows, with it
  // the credentials.
  const bool credentials = session_->serverInfo().has_value();
  const bool busy = session_->isBusy();
  const Helligkeit schema = Farbschema::instanz().dunkel() ? Helligkeit::dunkel : Helligkeit::hell;

  // Header.
  const auto logoAdresse = credentials ? session_->logoURL(schema) : std::nullopt;
  if (logoAdresse && !logo_) {
    logo_ = new MarkenLogo(logoAdresse, session_->brandName(), 32, false, bildServer_);
    bildServer_->layout()->addWidget(logo_);
    logo_->show();
  } else if (!logoAdresse && logo_) {
    delete logo_;
    logo_ = nullptr;
  }
  // The app symbol stays in the layout and only steps aside while a server logo is there.
  if (auto* symbol = bildServer_->findChild<AppSymbol*>()) symbol->setVisible(!logo_);
  // Server texts may be long: one elided line, the full text as tooltip.
  auto einzeilig = [](QLabel* l, const QString& text) {
    l->setText(QFontMetrics(l->font()).elidedText(text, Qt::ElideRight, kSpalte));
    l->setToolTip(text.size() > 60 ? tipText(text) : QString());
  };
  einzeilig(titel_, credentials ? session_->brandName() : appDisplayName());
  einzeilig(untertitel_, credentials ? serverZeile(session_->baseURL())
                                     : QStringLiteral("Melde dich mit dem Server deiner Firma an."));

  // Steps.
  serverStufe_->setVisible(!credentials);
  anmeldeStufe_->setVisible(credentials);
  weiter_->setBeschaeftigt(busy);
  // The same condition that weiter() checks, so the button is enabled exactly when a click would
  // do something.
  weiter_->setEnabled(!busy && !ohneLeerraum(server_->text()).isEmpty());
  // Either side can ask for the code: the page after a login that demanded it, or the session
  // itself.
  const bool codeGewollt = brauchtCode_ || session_->codeFeld();
  code_->setVisible(codeGewollt);
  // Without this the divider would remain as a stray line below the password.
  karte_->trennerVor(code_, codeGewollt);
  codeHinweis_->setVisible(codeGewollt);
  handy_->setVisible(codeGewollt && session_->handyMoeglich());
  handy_->setEnabled(!busy);
  anmelden_->setBeschaeftigt(busy);
  anmelden_->setEnabled(!busy && !email_->text().isEmpty() && !passwort_->text().isEmpty());

  // The approval over the form.
  const auto& f = session_->freigabe();
  if (f) {
    if (!freigabe_) {
      freigabe_ = new FreigabeAnsicht(session_, *f, false, anmeldeStufe_);
      anmeldeStapel_->addWidget(freigabe_, 0, 0);
      freigabe_->show();
    } else {
      // The existing view takes the new data, so a refresh during the same approval does not
      // recreate it.
      freigabe_->setApproval(*f);
    }
    // Takes the focus out of the covered form once per approval id. Later refreshes with the same
    // id leave the focus alone.
    if (QString::fromStdString(f->id) != letzteFreigabe_) {
      letzteFreigabe_ = QString::fromStdString(f->id);
      if (auto* w = QApplication::focusWidget(); w && isAncestorOf(w)) w->clearFocus();
    }
  } else if (freigabe_) {
    // The pointer is a QPointer and turns null by itself here, so the next approval creates a new
    // view.
    delete freigabe_;
  }
  if (!f) letzteFreigabe_.clear();
  // Hidden (out of the focus chain and the accessible tree), keeping its place.
  formular_->setVisible(!f);

  // The property marks the first run. With no server known, both flags are false then and would
  // look unchanged, and the server field would never get its first focus.
  if (credentials != credentialsGezeigt_ || !property("gezeigt").toBool()) {
    credentialsGezeigt_ = credentials;
    setProperty("gezeigt", true);
    // Waits for the next turn of the event loop, when the visibility changes above are done; the
    // timer is dropped if the page is destroyed before that.
    QTimer::singleShot(0, this, &LoginView::stufeGezeigt);
  }
}

// Puts the focus where typing goes on. The suggestion fills only an empty field, so typed text
// survives, and while an approval covers the form nothing takes the focus.
void LoginView::stufeGezeigt() {
  if (!session_->serverInfo()) {
    if (server_->text().isEmpty()) server_->setText(session_->serverVorschlag());
    fokus(Feld::server);
  } else if (!session_->freigabe()) {
    fokus(email_->text().isEmpty() ? Feld::email : Feld::passwort);
  }
}

void LoginView::weiter() {
  if (session_->isBusy() || ohneLeerraum(server_->text()).isEmpty()) return;
  // The lambda captures nothing and takes its values as parameters: a coroutine keeps copies of
  // those across a suspension, but not of a lambda's captures.
  starte([](QPointer<LoginView> self, SessionModel* s, QString text) -> QCoro::Task<> {
    QPointer<SessionModel> session(s);
    auto suche = s->discover(text);
    co_await suche;
    // Only a search that left server info behind is remembered. The suggestion is stored trimmed,
    // while discover() gets the text as it was typed.
    if (session && session->serverInfo()) session->merkeServerVorschlag(ohneLeerraum(text));
    (void)self;
  }, this, session_, server_->text());
}

void LoginView::anmelden() {
  if (session_->isBusy() || email_->text().isEmpty() || passwort_->text().isEmpty()) return;
  starte([](QPointer<LoginView> self, SessionModel* s, QString email, QString passwort, QString code) -> QCoro::Task<> {
    // An empty code field is passed as no code at all, not as an empty one.
    auto login = s->login(email, passwort, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
    co_await login;
    // The page may be gone after the wait; nothing below may run then.
    if (!self) co_return;
    const auto& f = s->letzterFehler();
    if (s->errorMessage() && f && f->kind == varnelcore::FfiError::Kind::Requires2Fa) {
      // The demand for a code is a next step, not an error to show. The reference to the last
      // error points into the session, so it is not read again after this call.
      s->dismissError();
      // Flag, refresh, focus, in this order: the refresh makes the code field visible before the
      // focus goes there.
      self->brauchtCode_ = true;
      self->aktualisieren();
      self->fokus(Feld::code);
    }
  }, this, session_, email_->text(), passwort_->text(), code_->text());
}

void LoginView::handyNutzen() {
  // Clears the code so that the next login does not send it. The field itself may stay visible for
  // as long as the session asks for it.
  code_->clear();
  brauchtCode_ = false;
  aktualisieren();
  starte([](SessionModel* s) -> QCoro::Task<> {
    auto erneuern = s->usePhone();
    co_await erneuern;
  }, session_);
}

void LoginView::anderenServerWaehlen() {
  code_->clear();
  brauchtCode_ = false;
  // The page's own code state is reset first, so the refreshes that follow do not carry it over to
  // the next server.
  session_->changeServer();
  aktualisieren();
}

}  // namespace vqkit
