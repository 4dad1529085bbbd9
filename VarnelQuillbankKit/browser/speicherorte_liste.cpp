/*
 * Builds the root page: an account button above a content area in which the collapsible list of
 * places gives way to search hits. A click or Return on a place goes through ortOeffnen into the
 * shared BrowserZustand, while account requests and hits leave as signals for the owner. The open
 * state of the section is read from the settings during construction and written back by setOffen
 * when it changes. Each show starts a quota refresh and reports to the BrowserZustand.
 */
#include "VarnelQuillbankKit/browser/speicherorte_liste.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/design/monogramm.h"
#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {
namespace {

// The widget is never shown or laid out, so it has to be given its hint size before grab renders
// it into a pixmap.
QIcon ortIcon() {
  OrtSymbol symbol;
  symbol.resize(symbol.sizeHint());
  return QIcon(symbol.grab());
}

// Gives no name without a session or before a user is known, so the monogram can be built early
// and filled in later by ichChanged.
std::optional<QString> ichName(const SessionModel* session) {
  if (!session || !session->ich()) return std::nullopt;
  return QString::fromStdString(session->ich()->name);
}

}  // namespace

// The constructor reads and setOffen writes under this one key. With another string a stored
// closed state would not be found and the section would come up open.
QString SpeicherorteListe::offenSchluessel() { return QStringLiteral("speicherorteOffen"); }

SpeicherorteListe::SpeicherorteListe(SessionModel* session, BrowserZustand* zustand, DateiHandlungen* handlungen,
                                     QWidget* eltern)
    : QWidget(eltern), session_(session), zustand_(zustand), kopf_(new QToolButton(this)), liste_(new QListWidget(this)) {
  setObjectName(QStringLiteral("SpeicherorteListe"));
  auto* spalte = new QVBoxLayout(this);
  auto* kopfzeile = new QHBoxLayout;
  // The browser's bar carries the title "Durchsuchen"; this row the
  // account button: the initials of the signed-in user.
  kopfzeile->addStretch();
  kontoKnopf_ = new QPushButton(this);
  kontoKnopf_->setObjectName(QStringLiteral("KontoKnopf"));
  kontoKnopf_->setFlat(true);
  kontoKnopf_->setAccessibleName(QStringLiteral("Konto"));
  kontoKnopf_->setToolTip(QStringLiteral("Konto"));
  kontoKnopf_->setFixedSize(36, 36);
  auto* knopfInhalt = new QHBoxLayout(kontoKnopf_);
  // The button's 36 pixels less a margin of 3 on either side leave the 30 passed to the monogram.
  knopfInhalt->setContentsMargins(3, 3, 3, 3);
  monogramm_ = new Monogramm(ichName(session), 30, kontoKnopf_);
  // The monogram fills the inside of the button, so mouse events have to pass through it to the
  // button beneath.
  monogramm_->setAttribute(Qt::WA_TransparentForMouseEvents);
  knopfInhalt->addWidget(monogramm_);
  connect(kontoKnopf_, &QPushButton::clicked, this, &SpeicherorteListe::kontoAngefragt);
  kopfzeile->addWidget(kontoKnopf_);
  spalte->addLayout(kopfzeile);

  // The list, or the search results while the browser searches.
  auto* inhalt = new QWidget(this);
  // Header and list share one widget because MitSuche swaps its content as a whole.
  auto* inhaltSpalte = new QVBoxLayout(inhalt);
  inhaltSpalte->setContentsMargins(0, 0, 0, 0);
  kopf_->setObjectName(QStringLiteral("SpeicherorteKopf"));
  kopf_->setText(QStringLiteral("Speicherorte"));
  kopf_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  kopf_->setAutoRaise(true);
  alsAufklapper(kopf_);
  QFont k = kopf_->font();
  k.setBold(true);
  kopf_->setFont(k);
  inhaltSpalte->addWidget(kopf_);
  liste_->setObjectName(QStringLiteral("Speicherorte"));
  liste_->setFrameShape(QFrame::NoFrame);
  // The order of these three items is fixed by ortOeffnen, which maps rows 0, 1 and 2 to places,
  // and by the rootNameChanged handler, which renames item 0.
  liste_->addItem(new QListWidgetItem(ortIcon(), wurzelName(session)));
  liste_->addItem(new QListWidgetItem(Symbol::icon(QStringLiteral("star"), palette().color(QPalette::Text)),
                                      QStringLiteral("Favoriten")));
  liste_->addItem(new QListWidgetItem(Symbol::icon(QStringLiteral("trash"), palette().color(QPalette::Text)),
                                      QStringLiteral("Zuletzt gelöscht")));
  inhaltSpalte->addWidget(liste_, 1);
  auto* mitSuche = new MitSuche(session, SuchZustand{zustand}, inhalt, this);
  mitSuche->ergebnisse()->setHandlungen(handlungen);
  connect(mitSuche->ergebnisse(), &SuchErgebnisse::aktiviert, this, &SpeicherorteListe::aktiviert);
  connect(mitSuche->ergebnisse(), &SuchErgebnisse::kontextmenueAngefragt, this, &SpeicherorteListe::kontextmenueAngefragt);
  spalte->addWidget(mitSuche, 1);
  if (session) {
    connect(session, &SessionModel::rootNameChanged, this, [this] { liste_->item(0)->setText(wurzelName(session_)); });
    connect(session, &SessionModel::ichChanged, this, [this] { monogramm_->setName(ichName(session_)); });
  }
  connect(liste_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { ortOeffnen(liste_->row(item)); });
  liste_->installEventFilter(this);
  connect(kopf_, &QToolButton::toggled, this, &SpeicherorteListe::setOffen);
  const QVariant gespeichert = EinstellungsSpeicher::ansichten().lies(offenSchluessel());
  // No stored value counts as open. offen_ is set before setChecked, so that a toggled signal
  // fired by it finds setOffen with nothing to save.
  offen_ = !gespeichert.isValid() || gespeichert.toBool();
  kopf_->setChecked(offen_);
  // setChecked signals only a change, so a stored false can leave setOffen uncalled; arrow and
  // visibility are therefore set here too.
  kopf_->setArrowType(offen_ ? Qt::DownArrow : Qt::RightArrow);
  liste_->setVisible(offen_);
}

// Shared by the mouse and the keyboard path. Rows outside 0 to 2, such as -1 for no row, do
// nothing.
void SpeicherorteListe::ortOeffnen(int zeile) {
  if (!zustand_) return;
  switch (zeile) {
    case 0: zustand_->oeffnen(Ort::ordner({0, QString()})); break;
    case 1: zustand_->oeffnen(Ort::favoriten()); break;
    case 2: zustand_->oeffnen(Ort::papierkorb()); break;
    default: break;
  }
}

bool SpeicherorteListe::eventFilter(QObject* o, QEvent* e) {
  // Return and Enter open the current place, as a click does.
  if (o == liste_ && e->type() == QEvent::KeyPress) {
    const int taste = static_cast<QKeyEvent*>(e)->key();
    if ((taste == Qt::Key_Return || taste == Qt::Key_Enter) && liste_->currentItem()) {
      ortOeffnen(liste_->currentRow());
      // Consumed here, so the list does not handle the key as well; other keys, such as the
      // arrows, go on to it.
      return true;
    }
  }
  return QWidget::eventFilter(o, e);
}

// Serves both callers and the header's toggled signal, so it can re-enter itself. With the section
// open, setOffen(false) unchecks the header, whose signal runs a nested setOffen(false); that one
// stores the new state, and the outer call then finds offen equal to offen_ and returns. The
// setting is written once.
void SpeicherorteListe::setOffen(bool offen) {
  kopf_->setChecked(offen);
  kopf_->setArrowType(offen ? Qt::DownArrow : Qt::RightArrow);
  liste_->setVisible(offen);
  if (offen == offen_) return;
  offen_ = offen;
  EinstellungsSpeicher::ansichten().schreibe(offenSchluessel(), offen);
}

void SpeicherorteListe::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The storage use is fresh whenever the list is shown; a failure leaves
  // the last quota (the runner reports it).
  if (session_) starte([s = session_] { return s->refreshQuota(); });
  if (zustand_) zustand_->seiteSichtbar(std::nullopt);
}

}  // namespace vqkit
