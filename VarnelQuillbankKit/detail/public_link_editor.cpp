/*
 * Runs the dialog that changes expiry, password and download limit of one public link. The
 * constructor copies the link, derives the starting state stand_ from it, fills the widgets and
 * connects them afterwards, so that filling them does not count as an edit. The switches update
 * stand_ and call zeigen(), which shows the matching fields and decides whether saving is allowed.
 * speichern() turns link_ and stand_ into the three values for onSave_ and then closes the dialog.
 * done(), which accept() and reject() both reach, empties the password.
 */
#include "VarnelQuillbankKit/detail/public_link_editor.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextBlock>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/flusslayout.h"
#include "VarnelQuillbankKit/model/detail/detail_texte.h"
#include "VarnelQuillbankKit/detail/seiten_bausteine.h"

namespace vqkit {

using namespace seite;

// stand_ is computed from the member link_, because the parameter has been moved from by then.
// This relies on link_ being declared before stand_ in the class.
PublicLinkEditor::PublicLinkEditor(varnelcore::PublicLink link, Speichern onSave, std::function<void()> onCancel,
                                   QWidget* eltern)
    : QDialog(eltern),
      link_(std::move(link)),
      onSave_(std::move(onSave)),
      onCancel_(std::move(onCancel)),
      stand_(linkEditorAnfang(link_)) {
  setObjectName(QStringLiteral("PublicLinkEditor"));
  setWindowTitle(QStringLiteral("Link bearbeiten"));
  setFixedSize(440, 440);
  auto* v = new QVBoxLayout(this);
  auto* adresse = textLabel(umbruchText(q(link_.url)), TextStil::callout, sekundaerFarbe());
  adresse->setTextInteractionFlags(Qt::TextSelectableByMouse);
  adresse->setAccessibleName(q(link_.url));
  adresse->setMaximumHeight(QFontMetrics(adresse->font()).lineSpacing() * 2 + 4);
  v->addWidget(adresse);

  mitAblauf_ = new QCheckBox(QStringLiteral("Läuft ab"), this);
  mitAblauf_->setObjectName(QStringLiteral("mitAblauf"));
  ablaufFeld_ = new QDateTimeEdit(this);
  ablaufFeld_->setObjectName(QStringLiteral("ablauf"));
  ablaufFeld_->setCalendarPopup(true);
  ablaufFeld_->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
  ablaufFeld_->setTimeSpec(Qt::LocalTime);
  const QDateTime jetzt = QDateTime::currentDateTime();
  // The field clamps its value to the minimum. If the starting expiry has already passed, say
  // yesterday, the minimum becomes that date, so that setDateTime() below can still show it; with
  // a future expiry the minimum is now.
  ablaufFeld_->setMinimumDateTime(std::min(jetzt, stand_.anfangAblauf.toLocalTime()));
  ablaufFeld_->setDateTime(stand_.ablauf.toLocalTime());
  ablaufHinweis_ = textLabel(QStringLiteral("In deiner Ortszeit. Danach lässt sich der Link nicht mehr öffnen."),
                             TextStil::footnote, sekundaerFarbe());
  v->addWidget(mitAblauf_);
  v->addWidget(ablaufFeld_);
  v->addWidget(ablaufHinweis_);

  mitPasswort_ = new QCheckBox(QStringLiteral("Passwort verlangen"), this);
  mitPasswort_->setObjectName(QStringLiteral("mitPasswort"));
  passwort_ = new QLineEdit(this);
  passwort_->setObjectName(QStringLiteral("passwort"));
  passwort_->setEchoMode(QLineEdit::Password);
  passwort_->setPlaceholderText(link_.password_set ? QStringLiteral("Neues Passwort") : QStringLiteral("Passwort"));
  passwortHinweis_ = textLabel(QStringLiteral("Leer lassen, um das bisherige Passwort zu behalten."),
                               TextStil::footnote, sekundaerFarbe());
  v->addWidget(mitPasswort_);
  v->addWidget(passwort_);
  v->addWidget(passwortHinweis_);

  mitLimit_ = new QCheckBox(QStringLiteral("Downloads begrenzen"), this);
  mitLimit_->setObjectName(QStringLiteral("mitLimit"));
  limitZeile_ = new QWidget(this);
  auto* limitZeile = new QHBoxLayout(limitZeile_);
  limitZeile->setContentsMargins(0, 0, 0, 0);
  limitZeile->addWidget(new QLabel(QStringLiteral("Höchstens"), limitZeile_));
  limitFeld_ = new QSpinBox(limitZeile_);
  limitFeld_->setObjectName(QStringLiteral("limit"));
  limitFeld_->setRange(1, 100000);
  // A stored limit beyond the range shows clamped but stays as it is until
  // the user changes the field.
  limitFeld_->setValue(static_cast<int>(std::clamp<qint64>(stand_.limit, 1, 100000)));
  limitZeile->addWidget(limitFeld_, 1);
  v->addWidget(mitLimit_);
  v->addWidget(limitZeile_);
  v->addStretch(1);

  auto* knoepfe = new QDialogButtonBox(this);
  auto* abbrechen = knoepfe->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  abbrechen->setObjectName(QStringLiteral("abbrechenKnopf"));
  speichern_ = knoepfe->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
  speichern_->setObjectName(QStringLiteral("speichern"));
  v->addWidget(knoepfe);

  // The widgets were filled without connections on purpose of order: with the handlers connected
  // first, setDateTime() would set ablaufBearbeitet, and a stored limit of 250000, shown as
  // 100000, would be overwritten with 100000 in stand_.
  mitAblauf_->setChecked(stand_.mitAblauf);
  mitPasswort_->setChecked(stand_.mitPasswort);
  mitLimit_->setChecked(stand_.mitLimit);
  connect(mitAblauf_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitAblauf = an;
    zeigen();
  });
  connect(ablaufFeld_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& d) {
    stand_.ablauf = d;
    stand_.ablaufBearbeitet = true;
  });
  connect(mitPasswort_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitPasswort = an;
    zeigen();
  });
  connect(passwort_, &QLineEdit::textChanged, this, [this](const QString& t) {
    stand_.passwort = t;
    zeigen();
  });
  connect(mitLimit_, &QCheckBox::toggled, this, [this](bool an) {
    stand_.mitLimit = an;
    zeigen();
  });
  connect(limitFeld_, &QSpinBox::valueChanged, this, [this](int w) { stand_.limit = w; });
  // onCancel_ may be empty. It runs before reject(), so a handler still finds the typed values in
  // stand_.
  connect(abbrechen, &QPushButton::clicked, this, [this] {
    if (onCancel_) onCancel_();
    reject();
  });
  connect(speichern_, &QPushButton::clicked, this, &PublicLinkEditor::speichern);
  zeigen();
}

PublicLinkEditor::~PublicLinkEditor() { stand_.passwort.fill(QChar(u'\0')); }

// Derives visibility and the save button from stand_ and link_ alone, so it can run again after
// any change. The hint about keeping the old password needs both the switch and a link that
// already has one.
void PublicLinkEditor::zeigen() {
  ablaufFeld_->setVisible(stand_.mitAblauf);
  ablaufHinweis_->setVisible(stand_.mitAblauf);
  passwort_->setVisible(stand_.mitPasswort);
  passwortHinweis_->setVisible(stand_.mitPasswort && link_.password_set);
  limitZeile_->setVisible(stand_.mitLimit);
  speichern_->setEnabled(linkSpeichernErlaubt(link_, stand_));
}

// Callers can reach this without the button, so the check is repeated here. onSave_ gets its
// values before accept(), because accept() leads to done(), which empties the password in stand_.
void PublicLinkEditor::speichern() {
  if (!linkSpeichernErlaubt(link_, stand_)) return;
  auto a = linkSpeichern(link_, stand_);
  if (onSave_) onSave_(std::move(a.passwort), a.ablauf, a.limit);
  accept();
}

// Clearing the field emits textChanged, whose handler writes the empty text to stand_ and calls
// zeigen() once more, so the widgets must still exist at this point.
void PublicLinkEditor::done(int r) {
  // The typed password does not outlive the editor's window.
  passwort_->clear();
  stand_.passwort.clear();
  QDialog::done(r);
}

}  // namespace vqkit
