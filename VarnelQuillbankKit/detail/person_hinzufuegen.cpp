/*
 * Lets the user search for a person and share the item with them at a chosen permission. Typing
 * restarts a timer; when it runs out the model searches, and its userResultsChanged signal
 * rebuilds the rows. Picking a permission from a row's menu starts the share call, and the dialog
 * accepts itself when that call has finished. The results live in the model, not in the dialog, so
 * they can outlast it.
 */
#include "VarnelQuillbankKit/detail/person_hinzufuegen.h"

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
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using namespace seite;

namespace {

// Works on copies of its parameters, since it goes on after teilen() has returned. The share call
// keeps running if the dialog is closed meanwhile; the QPointer is then null once the dialog is
// destroyed, and accept() is skipped.
QCoro::Task<> teilenUndSchliessen(std::shared_ptr<DetailModel> m, qint64 userId, varnelcore::SharePermission recht,
                                  QPointer<QDialog> dialog) {
  auto teilen = m->shareWithUser(userId, recht);
  co_await teilen;
  if (dialog) dialog->accept();
}

}  // namespace

PersonHinzufuegen::PersonHinzufuegen(std::shared_ptr<DetailModel> model, QWidget* eltern)
    : QDialog(eltern), model_(std::move(model)) {
  setObjectName(QStringLiteral("PersonHinzufuegen"));
  setWindowTitle(QStringLiteral("Person hinzufügen"));
  resize(420, 440);
  auto* v = new QVBoxLayout(this);
  auto* leiste = new QHBoxLayout;
  auto* abbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
  abbrechen->setObjectName(QStringLiteral("abbrechenKnopf"));
  connect(abbrechen, &QPushButton::clicked, this, &QDialog::reject);
  leiste->addWidget(abbrechen);
  leiste->addStretch(1);
  v->addLayout(leiste);
  suche_ = new QLineEdit(this);
  suche_->setObjectName(QStringLiteral("suche"));
  suche_->setPlaceholderText(QStringLiteral("Name oder E-Mail"));
  suche_->setAccessibleName(QStringLiteral("Person suchen"));
  v->addWidget(suche_);
  auto* flaeche = new QScrollArea(this);
  // No stop of its own: a focused row's button scrolls itself into view.
  flaeche->setFocusPolicy(Qt::NoFocus);
  flaeche->setWidgetResizable(true);
  flaeche->setFrameShape(QFrame::NoFrame);
  auto* inhalt = new QWidget(flaeche);
  auto* spalte = new QVBoxLayout(inhalt);
  zeilen_ = new QVBoxLayout;
  spalte->addLayout(zeilen_);
  spalte->addStretch(1);
  flaeche->setWidget(inhalt);
  v->addWidget(flaeche, 1);
  // Single-shot with a restart on every change of the text, so a search waits for a pause in
  // typing. Keys at 0, 100 and 200 ms lead to one search at 500 ms.
  verzoegerung_.setSingleShot(true);
  verzoegerung_.setInterval(300);
  connect(suche_, &QLineEdit::textChanged, &verzoegerung_, qOverload<>(&QTimer::start));
  // Reads the field when the timer fires, so the search uses the latest text and not the one that
  // started the timer.
  connect(&verzoegerung_, &QTimer::timeout, this, [this] { starte([m = model_, text = suche_->text()] { return m->searchUsers(text); }); });
  connect(model_.get(), &DetailModel::userResultsChanged, this, &PersonHinzufuegen::aufbauen);
  // Shows the rows or the hint right away; until the first search has answered, these can still be
  // results from the model's previous use.
  aufbauen();
  // The first run (an empty text) clears the results of an earlier search.
  verzoegerung_.start();
}

void PersonHinzufuegen::aufbauen() {
  // Hidden now and deleted later, as the widgets would otherwise stay visible until the event loop
  // gets to the deletion.
  while (auto* item = zeilen_->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const auto& leute = model_->userResults();
  // An empty list has two meanings, told apart by the search field: with no text it invites a
  // search, with text it says that nobody matches and quotes the input.
  if (leute.empty()) {
    const QString s = suche_->text();
    auto* titel = textLabel(s.isEmpty() ? QStringLiteral("Person suchen") : QStringLiteral("Niemand gefunden"),
                            TextStil::title3, sekundaerFarbe());
    titel->setObjectName(QStringLiteral("leerTitel"));
    titel->setAlignment(Qt::AlignCenter);
    auto* text = textLabel(s.isEmpty() ? QStringLiteral("Name oder E-Mail-Adresse eingeben.")
                                       : QStringLiteral("Keine Person passt zu ") + zitat(s) + QStringLiteral("."),
                           TextStil::body, sekundaerFarbe());
    text->setObjectName(QStringLiteral("leerText"));
    text->setAlignment(Qt::AlignCenter);
    zeilen_->addWidget(titel);
    zeilen_->addWidget(text);
    return;
  }
  for (const auto& u : leute) {
    auto* zeile = new QWidget;
    zeile->setObjectName(QStringLiteral("person-%1").arg(u.id));
    auto* h = new QHBoxLayout(zeile);
    h->setSpacing(12);
    h->addWidget(symbolLabel(QStringLiteral("person.crop.circle"), sekundaerFarbe(), 28));
    auto* spalte = new QVBoxLayout;
    spalte->setSpacing(1);
    spalte->addWidget(textLabel(q(u.name), TextStil::body, primaerFarbe()));
    spalte->addWidget(textLabel(q(u.email), TextStil::footnote, sekundaerFarbe()));
    h->addLayout(spalte, 1);
    auto* teilen = new QToolButton;
    teilen->setObjectName(QStringLiteral("teilen"));
    teilen->setText(QStringLiteral("Teilen"));
    teilen->setFont(schrift(TextStil::subheadline, QFont::DemiBold));
    alsMenueKnopf(teilen);
    // Owned by the button, so the menu disappears together with its row at the next rebuild.
    auto* menue = new QMenu(teilen);
    for (auto r : alleRechte()) {
      // Copied out because u refers into the model's result list, which a later search may replace
      // before an entry is picked.
      const qint64 id = u.id;
      // The explicit this-> is needed: the local button is also called teilen and hides the method
      // of that name.
      menue->addAction(rechtText(r), this, [this, id, r] { this->teilen(id, r); });
    }
    teilen->setMenu(menue);
    h->addWidget(teilen);
    zeilen_->addWidget(zeile);
  }
}

// Starts the coroutine and returns without waiting for it, so the dialog stays open and usable
// while the share call runs. The model is passed as a shared_ptr, which keeps it alive until the
// call is done.
void PersonHinzufuegen::teilen(qint64 userId, varnelcore::SharePermission recht) {
  teilenUndSchliessen(model_, userId, recht, QPointer<QDialog>(this));
}

}  // namespace vqkit
