/*
 * Builds the account sheet as a stack of pages, with the account page at the bottom and the device
 * list pushed on top when asked for. The account page reads from the session in aktualisieren,
 * which runs once while the sheet is built and again when the user, the server address or the root
 * name changes. geraeteZeigen and zurueck push and pop pages, and the bottom page is never popped.
 * Signing out goes through a confirmation whose answer may arrive after the sheet or the session
 * is gone.
 */
#include "VarnelQuillbankKit/shell/konto_blatt.h"

#include <QFormLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/shell/stil.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"

namespace vqkit {

namespace {

// Turns an empty text into a missing value, so that appVersionText can put its placeholder there
// instead of leaving a gap.
std::optional<QString> optional(const char* text) {
  const QString t = QString::fromUtf8(text);
  if (t.isEmpty()) return std::nullopt;
  return t;
}

}  // namespace

// Each part falls back on its own: version 1.4 without a build gives "1.4 (?)".
QString appVersionText(const std::optional<QString>& version, const std::optional<QString>& build) {
  return version.value_or(QStringLiteral("?")) + QStringLiteral(" (") + build.value_or(QStringLiteral("?")) +
         QStringLiteral(")");
}

QString appVersionText() {
#ifndef VQ_APP_VERSION
// Defined here only if the build passes no value, so the call below compiles either way.
#define VQ_APP_VERSION ""
#endif
#ifndef VQ_BUILD_NUMBER
#define VQ_BUILD_NUMBER ""
#endif
  return appVersionText(optional(VQ_APP_VERSION), optional(VQ_BUILD_NUMBER));
}

// The page's widgets are created first, then the signals are connected, then aktualisieren fills
// the labels. kontoLaden comes last, so changes to the session that follow from it already reach
// the sheet.
KontoBlatt::KontoBlatt(SessionModel* session, QWidget* eltern) : QDialog(eltern), session_(session) {
  setObjectName(QStringLiteral("konto"));
  setWindowTitle(QStringLiteral("Konto"));
  resize(440, 560);
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  stapel_ = new QStackedWidget(this);
  aussen->addWidget(stapel_);

  auto* seite = new QWidget(stapel_);
  auto* l = new QVBoxLayout(seite);
  l->setContentsMargins(24, 16, 24, 16);
  l->setSpacing(14);
  auto* oben = new QHBoxLayout;
  oben->addStretch();
  auto* fertig = new QPushButton(QStringLiteral("Fertig"), seite);
  fertig->setObjectName(QStringLiteral("fertig"));
  fertig->setDefault(true);
  connect(fertig, &QPushButton::clicked, this, &QDialog::accept);
  oben->addWidget(fertig);
  l->addLayout(oben);

  monogramm_ = new Monogramm(std::nullopt, 80, seite);
  l->addWidget(monogramm_, 0, Qt::AlignHCenter);
  name_ = new FremdText(seite);
  name_->setFont(schrift(TextStil::title2, QFont::Bold));
  name_->setAlignment(Qt::AlignHCenter);
  email_ = new FremdText(seite);
  email_->setAlignment(Qt::AlignHCenter);
  sekundaererText(email_);
  for (auto* lbl : {name_, email_}) {
    // An explicit minimum above 0 takes the place of the label's own minimum in the layout, so a
    // long name or address cannot force the sheet wider.
    lbl->setMinimumWidth(1);
    l->addWidget(lbl);
  }

  auto ueberschrift = [seite](const QString& t) {
    auto* h = new QLabel(t, seite);
    h->setFont(schrift(TextStil::footnote, QFont::DemiBold));
    alsUeberschrift(h);
    return h;
  };
  l->addWidget(ueberschrift(QStringLiteral("Speicher")));
  l->addWidget(new SpeicherAnzeige(session, seite));
  auto* geraete = new QPushButton(Symbol::icon(QStringLiteral("laptopcomputer.and.iphone"), primaerFarbe()),
                                  QStringLiteral("Angemeldete Geräte"), seite);
  geraete->setObjectName(QStringLiteral("konto-geraete"));
  geraete->setFlat(true);
  connect(geraete, &QPushButton::clicked, this, &KontoBlatt::geraeteZeigen);
  l->addWidget(geraete, 0, Qt::AlignLeft);

  l->addWidget(ueberschrift(QStringLiteral("Über")));
  auto* version = new QFormLayout;
  version->addRow(QStringLiteral("Version"), new QLabel(appVersionText(), seite));
  l->addLayout(version);
  fuss_ = new QLabel(seite);
  nurText(fuss_);
  fuss_->setFont(schrift(TextStil::footnote));
  fuss_->setWordWrap(true);
  l->addWidget(fuss_);
  l->addStretch();
  auto* abmelden = new LoeschKnopf(QStringLiteral("Abmelden"), QStringLiteral("rectangle.portrait.and.arrow.right"), seite);
  abmelden->setObjectName(QStringLiteral("konto-abmelden"));
  connect(abmelden, &QPushButton::clicked, this, &KontoBlatt::abmeldenAnfragen);
  l->addWidget(abmelden);
  stapel_->addWidget(seite);

  connect(session, &SessionModel::ichChanged, this, &KontoBlatt::aktualisieren);
  connect(session, &SessionModel::baseURLChanged, this, &KontoBlatt::aktualisieren);
  connect(session, &SessionModel::rootNameChanged, this, &KontoBlatt::aktualisieren);
  aktualisieren();
  kontoLaden(session);
}

// Without a user the monogram gets no name, the label reads "Angemeldet" and the address is
// hidden. The address label then keeps its old text, which is replaced before it shows anything
// for a new user.
void KontoBlatt::aktualisieren() {
  const auto& ich = session_->ich();
  const std::optional<QString> name = ich ? std::optional(QString::fromStdString(ich->name)) : std::nullopt;
  monogramm_->setName(name);
  name_->setText(name.value_or(QStringLiteral("Angemeldet")));
  email_->setVisible(ich.has_value());
  if (ich) email_->setText(QString::fromStdString(ich->email));
  fuss_->setText(QStringLiteral("Angemeldet bei ") + isoliert(anzeigeName(wurzelName(*session_))) +
                 QStringLiteral(" · ") + isoliert(anzeigeName(serverZeile(session_->baseURL()))));
}

// Builds a new page on every call, so the device list starts afresh each time it is opened. Two
// calls in a row stack two pages, and each needs its own way back.
void KontoBlatt::geraeteZeigen() {
  auto* seite = new QWidget(stapel_);
  auto* l = new QVBoxLayout(seite);
  l->setContentsMargins(0, 8, 0, 0);
  auto* zurueck = new QPushButton(QStringLiteral("‹ Konto"), seite);
  zurueck->setObjectName(QStringLiteral("konto-zurueck"));
  zurueck->setAccessibleName(QStringLiteral("Zurück zum Konto"));
  zurueck->setFlat(true);
  connect(zurueck, &QPushButton::clicked, this, &KontoBlatt::zurueck);
  l->addWidget(zurueck, 0, Qt::AlignLeft);
  l->addWidget(new SessionsView(session_, seite), 1);
  stapel_->addWidget(seite);
  stapel_->setCurrentWidget(seite);
}

void KontoBlatt::zurueck() {
  // The account page alone makes a count of 1; it has to stay, as the constructor is the only
  // place that builds it.
  if (stapel_->count() <= 1) return;
  QWidget* oben = stapel_->widget(stapel_->count() - 1);
  // Moves to the page below before the top one is taken out: with two pages, index 0 becomes
  // current and index 1 is removed.
  stapel_->setCurrentIndex(stapel_->count() - 2);
  stapel_->removeWidget(oben);
  // removeWidget does not delete the page. Deletion waits for the event loop because this slot
  // runs from a click on a button inside that page, and deleting it at once would destroy the
  // sender during its own signal.
  oben->deleteLater();
}

void KontoBlatt::abmeldenAnfragen() {
  // Guarded pointers, as the answer comes through a callback. The session is held apart from the
  // sheet, so the sign-out still runs if closing destroys the sheet.
  QPointer<SessionModel> s(session_);
  QPointer<KontoBlatt> self(this);
  abmeldenFragen(this, [s, self] {
    if (self) self->accept();  // the sheet closes first, then the sign-out
    if (s) s->signOut();
  });
}

}  // namespace vqkit
