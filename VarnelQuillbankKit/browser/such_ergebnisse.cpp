/*
 * Ties the search button, the field, the hits and the page switch to one BrowserZustand, which
 * they reach through copies of SuchZustand. Typing goes from the field into the state, and the
 * state's signals come back to update the widgets; the hits themselves come from the SessionModel.
 * Signals report only later changes, so each widget also runs its own update once after
 * connecting.
 */
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/design/symbol.h"

namespace vqkit {

SuchKnopf::SuchKnopf(SuchZustand suche, QWidget* eltern) : QToolButton(eltern) {
  setObjectName(QStringLiteral("SuchKnopf"));
  setText(QStringLiteral("Suchen"));
  setToolTip(QStringLiteral("Suchen"));
  // The colour is read inside the callback, so each run builds the icon with the palette of that
  // moment.
  farbenFolgen(this, [this] {
    setIcon(Symbol::icon(QStringLiteral("magnifyingglass"), QGuiApplication::palette().color(QPalette::ButtonText)));
  });
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [suche] {
    if (suche.browser) suche.browser->einschalten();
  });
  if (suche.browser) {
    // The exact opposite of the field's visibility in SuchFeld::abgleichen, so button and field
    // take turns.
    auto abgleichen = [this, suche] { setVisible(!suche.aktiv()); };
    connect(suche.browser, &BrowserZustand::suchAktivChanged, this, abgleichen);
    abgleichen();
  }
}

SuchFeld::SuchFeld(SuchZustand suche, QWidget* eltern) : QLineEdit(eltern), suche_(std::move(suche)) {
  setObjectName(QStringLiteral("Suchfeld"));
  setPlaceholderText(QStringLiteral("Suchen"));
  setClearButtonEnabled(true);
  // textEdited fires for the user's edits but not for setText, so the text that abgleichen copies
  // in is not sent back to the state.
  connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (suche_.browser) suche_.browser->setSuche(t);
  });
  if (suche_.browser) {
    for (auto sig : {&BrowserZustand::sucheChanged, &BrowserZustand::suchAktivChanged, &BrowserZustand::suchOffenChanged})
      connect(suche_.browser, sig, this, &SuchFeld::abgleichen);
  }
  abgleichen();
}

void SuchFeld::abgleichen() {
  // setText moves the cursor to the end and clears the undo history. When someone types in the
  // middle of a word, the state returns the same text, and this comparison leaves the cursor where
  // it is.
  if (text() != suche_.text()) setText(suche_.text());
  setVisible(suche_.aktiv());
  // Comes after setVisible, because a hidden field cannot take the keyboard focus. The hasFocus
  // check keeps this from repeating on every keystroke.
  if (suche_.offen() && !hasFocus()) setFocus(Qt::OtherFocusReason);
}

// Losing the focus ends only the presented state; the text is not touched here. A popup such as
// the field's own menu, or a switch to another window, does not count, as the focus is expected
// back.
void SuchFeld::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (suche_.browser && e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
    suche_.browser->setSuchOffen(false);
}

// Escape ends the search and stops here. Without a browser state it is left to QLineEdit like
// other keys.
void SuchFeld::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && suche_.browser) {
    suche_.browser->sucheBeenden();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

// Members are initialised in the order of their declaration in the header, so liste_ must stay
// ahead of zeilen_, which takes it as its parent.
SuchErgebnisse::SuchErgebnisse(SessionModel* session, SuchZustand suche, QWidget* eltern)
    : QWidget(eltern),
      session_(session),
      suche_(std::move(suche)),
      modell_(new TrefferModel(session, this)),
      liste_(new QListView(this)),
      zeilen_(new OrdnerZeilenDelegate(liste_)),
      leer_(new QLabel(this)),
      fuss_(new QLabel(this)) {
  setObjectName(QStringLiteral("SuchErgebnisse"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  liste_->setObjectName(QStringLiteral("Trefferliste"));
  liste_->setModel(modell_);
  zeilen_->fokusRing = true;
  liste_->setItemDelegate(zeilen_);
  // The view measures one row and uses that size for all, which holds only while the delegate
  // gives every row the same height.
  liste_->setUniformItemSizes(true);
  liste_->setFrameShape(QFrame::NoFrame);
  liste_->setContextMenuPolicy(Qt::CustomContextMenu);
  spalte->addWidget(liste_, 1);
  leer_->setObjectName(QStringLiteral("TrefferLeer"));
  leer_->setAlignment(Qt::AlignCenter);
  leer_->setWordWrap(true);
  spalte->addWidget(leer_);
  fuss_->setObjectName(QStringLiteral("TrefferFuss"));
  fuss_->setForegroundRole(QPalette::PlaceholderText);
  QFont f = fuss_->font();
  f.setPointSizeF(f.pointSizeF() * 0.85);
  fuss_->setFont(f);
  spalte->addWidget(fuss_);
  connect(liste_, &QListView::clicked, this, [this](const QModelIndex& i) {
    if (const auto* d = modell_->dateiIn(i.row())) emit aktiviert(SammelEintrag(*d, std::nullopt));
  });
  connect(liste_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // Over empty space indexAt yields an invalid index with row -1, and a request is passed on
    // only if dateiIn returns a file. The point is in viewport coordinates, so the viewport has to
    // map it to the screen.
    if (const auto* d = modell_->dateiIn(liste_->indexAt(p).row()))
      emit kontextmenueAngefragt(SammelEintrag(*d, std::nullopt), liste_->viewport()->mapToGlobal(p));
  });
  if (session_) {
    for (auto sig : {&SessionModel::searchResultsChanged, &SessionModel::searchTotalChanged, &SessionModel::searchQueryChanged})
      connect(session_, sig, this, &SuchErgebnisse::abgleichen);
  }
  if (suche_.browser) {
    connect(suche_.browser, &BrowserZustand::sucheChanged, this, &SuchErgebnisse::abgleichen);
    connect(suche_.browser, &BrowserZustand::beantwortetChanged, this, &SuchErgebnisse::abgleichen);
  }
  abgleichen();
}

// Passing the same controller again returns early, as a second connection would repaint twice per
// change. An old controller is disconnected from the viewport before the new one is stored; null
// just detaches.
void SuchErgebnisse::setHandlungen(DateiHandlungen* handlungen) {
  if (zeilen_->handlungen == handlungen) return;
  if (zeilen_->handlungen) disconnect(zeilen_->handlungen, nullptr, liste_->viewport(), nullptr);
  zeilen_->handlungen = handlungen;
  if (handlungen)
    connect(handlungen, &DateiHandlungen::laufendGeaendert, liste_->viewport(), qOverload<>(&QWidget::update));
}

// Runs on every relevant signal of session or browser and derives label, list and footer afresh
// from the current values. It does not touch the rows, which belong to modell_.
void SuchErgebnisse::abgleichen() {
  if (!session_) return;
  const auto n = qsizetype(session_->searchResults().size());
  const QString begriff = suche_.text();
  switch (trefferLeer(n, session_->searchQuery(), suche_.browser ? suche_.browser->beantwortet() : std::nullopt, begriff)) {
    case TrefferLeer::nichts: leer_->hide(); break;
    case TrefferLeer::keineTreffer:
      // The label text contains markup, so the typed term is escaped; a less-than sign in it then
      // shows as a character instead of starting a tag.
      leer_->setText(QStringLiteral("<b>Keine Treffer</b><br>Keine Datei passt zu „") + begriff.toHtmlEscaped() +
                     QStringLiteral("“."));
      leer_->show();
      break;
    case TrefferLeer::laedt:
      leer_->setText(QStringLiteral("Wird gesucht …"));
      leer_->show();
      break;
  }
  liste_->setVisible(n > 0);
  const auto fuss = trefferFuss(n, session_->searchTotal());
  fuss_->setVisible(fuss.has_value());
  if (fuss) fuss_->setText(*fuss);
}

// inhalt is added first and so becomes page 0, the one shown without a browser state and whenever
// sucht() is false. ergebnisse_ connects to sucheChanged in its own constructor, ahead of the
// connection made here, so the hits page is updated before the stack brings it to the front.
MitSuche::MitSuche(SessionModel* session, SuchZustand suche, QWidget* inhalt, QWidget* eltern)
    : QWidget(eltern), stapel_(new QStackedLayout(this)), ergebnisse_(new SuchErgebnisse(session, suche, this)) {
  stapel_->addWidget(inhalt);
  stapel_->addWidget(ergebnisse_);
  if (suche.browser) {
    auto abgleichen = [this, suche] { stapel_->setCurrentWidget(suche.sucht() ? static_cast<QWidget*>(ergebnisse_) : stapel_->widget(0)); };
    connect(suche.browser, &BrowserZustand::sucheChanged, this, abgleichen);
    abgleichen();
  }
}

}  // namespace vqkit
