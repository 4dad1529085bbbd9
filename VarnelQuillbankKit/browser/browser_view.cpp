/*
 * Runs one folder browser as a stack of pages that mirrors the navigation path held in zustand_. A
 * page reports a click, oeffnen turns a folder into a change of the path and a file into a request
 * to the controller of bedienung_, and pfadChanged leads back to stapelAbgleichen, which makes the
 * stack match. The pages are never pushed directly, so path and stack change in one direction
 * only. The root page sits outside seiten_ and shows when the path is empty. Jumps asked for
 * before the first showEvent wait there.
 */
#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/browser/browser_view.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/kontextmenues.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/speicherorte_liste.h"
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// Members initialise in the order the class declares them, and stapel_ takes bedienung_ as its
// parent, so bedienung_ must stay declared before stapel_.
BrowserView::BrowserView(SessionModel* session, bool mitSpeicherorten, Pfad anfang, QWidget* eltern)
    : QWidget(eltern),
      session_(session),
      zustand_(new BrowserZustand(session, mitSpeicherorten, std::move(anfang), this)),
      bedienung_(new DateiBedienung(session, this)),
      stapel_(new QStackedWidget(bedienung_)) {
  setObjectName(QStringLiteral("BrowserView"));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(0);
  auto* leiste = new QWidget(this);
  leiste->setObjectName(QStringLiteral("BrowserLeiste"));
  auto* zeile = new QHBoxLayout(leiste);
  zeile->setContentsMargins(8, 6, 8, 6);
  zurueckKnopf_ = new QToolButton(leiste);
  zurueckKnopf_->setObjectName(QStringLiteral("ZurueckKnopf"));
  zurueckKnopf_->setArrowType(Qt::LeftArrow);
  zurueckKnopf_->setAutoRaise(true);
  zurueckKnopf_->setToolTip(QStringLiteral("Zurück"));
  zurueckKnopf_->setAccessibleName(QStringLiteral("Zurück"));
  connect(zurueckKnopf_, &QToolButton::clicked, this, &BrowserView::zurueck);
  zeile->addWidget(zurueckKnopf_);
  titel_ = new FremdText(leiste, Qt::ElideRight);
  titel_->setObjectName(QStringLiteral("SeitenTitel"));
  QFont f = titel_->font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.3);
  titel_->setFont(f);
  zeile->addWidget(titel_, 1);
  // Field and button are built from the same handle on zustand_, so both work on one search state
  // and need no link to each other.
  const SuchZustand suche{zustand_};
  suchFeld_ = new SuchFeld(suche, leiste);
  suchFeld_->setMaximumWidth(320);
  zeile->addWidget(suchFeld_);
  zeile->addWidget(new SuchKnopf(suche, leiste));
  spalte->addWidget(leiste);
  spalte->addWidget(bedienung_, 1);
  bedienung_->setInhalt(stapel_);
  stapel_->setObjectName(QStringLiteral("BrowserStapel"));
  if (mitSpeicherorten)
  {
    auto* orte = new SpeicherorteListe(session, zustand_, bedienung_->handlungen(), stapel_);
    connect(orte, &SpeicherorteListe::kontoAngefragt, this, &BrowserView::kontoAngefragt);
    wurzel_ = orte;
  } else
    wurzel_ = new OrdnerSeite(session, std::nullopt, zustand_, bedienung_->handlungen(), stapel_);
  // The root is connected like the later pages but never enters seiten_, so stapelAbgleichen can't
  // remove it.
  seiteAnschliessen(wurzel_);
  stapel_->addWidget(wurzel_);
  if (auto* seite = qobject_cast<OrdnerSeite*>(wurzel_))
    connect(seite, &OrdnerSeite::titelGeaendert, this, &BrowserView::kopfAbgleichen);
  // Builds the pages of the initial path by hand, because pfadChanged is connected only on the
  // next statement.
  stapelAbgleichen();
  connect(zustand_, &BrowserZustand::pfadChanged, this, &BrowserView::stapelAbgleichen);

  auto* zurueckAktion = new QAction(QStringLiteral("Zurück"), this);
  zurueckAktion->setObjectName(QStringLiteral("ZurueckAktion"));
  zurueckAktion->setShortcuts(QKeySequence::Back);
  // The shortcut works only while the focus is inside this browser, so a second browser in the
  // same window doesn't make it ambiguous.
  zurueckAktion->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(zurueckAktion, &QAction::triggered, this, &BrowserView::zurueck);
  addAction(zurueckAktion);

  auto* suchAktion = new QAction(QStringLiteral("Suchen"), this);
  suchAktion->setObjectName(QStringLiteral("SuchAktion"));
  suchAktion->setShortcut(QKeySequence::Find);
  suchAktion->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(suchAktion, &QAction::triggered, this, [this] {
    // Selection mode owns the keyboard: no search from there.
    if (auto* seite = qobject_cast<OrdnerSeite*>(oben()); seite && seite->auswahlModus()) return;
    zustand_->tastenSuche();
  });
  addAction(suchAktion);
}

// The title follows the type of the top page. Pages from the factory have no common type here, so
// they are told apart by the object name that seiteFuer sets; a page that matches no case gets the
// trash title.
void BrowserView::kopfAbgleichen() {
  zurueckKnopf_->setVisible(!zustand_->pfad().isEmpty());
  QWidget* o = oben();
  if (auto* seite = qobject_cast<OrdnerSeite*>(o))
    titel_->setText(seite->titel());
  else if (qobject_cast<SpeicherorteListe*>(o))
    titel_->setText(QStringLiteral("Durchsuchen"));
  else if (o && o->objectName() == QLatin1String("FavoritesView"))
    titel_->setText(QStringLiteral("Favoriten"));
  else
    titel_->setText(QStringLiteral("Zuletzt gelöscht"));
}

// Keeps the breadcrumb's order, so the first entry becomes the page directly above the root.
Pfad BrowserView::pfadAus(const SessionModel& session) {
  Pfad p;
  for (const auto& e : session.breadcrumb()) p << Ort::ordner({e.id, QString::fromStdString(e.name)});
  return p;
}

QWidget* BrowserView::oben() const { return stapel_->currentWidget(); }

QWidget* BrowserView::seiteFuer(const Ort& ort) {
  if (ort.istOrdner()) {
    auto* seite = new OrdnerSeite(session_, ort.ziel, zustand_, bedienung_->handlungen(), stapel_);
    seiteAnschliessen(seite);
    return seite;
  }
  // The factory is read when a page is built. Pages that the constructor builds from the initial
  // path come before any call of setAbschnittFabrik and are therefore empty ones for favourites or
  // trash.
  QWidget* w = fabrik_ ? fabrik_(ort, zustand_, bedienung_->handlungen()) : nullptr;
  if (!w) w = new QWidget;
  // Replaces whatever object name the factory gave, since kopfAbgleichen picks the title by this
  // name.
  w->setObjectName(ort.art == Ort::Art::favoriten ? QStringLiteral("FavoritesView") : QStringLiteral("TrashView"));
  return w;
}

// Other widgets, such as those from the factory, get no connections here; they act through the
// zustand and controller passed to the factory.
void BrowserView::seiteAnschliessen(QWidget* seite) {
  if (auto* o = qobject_cast<OrdnerSeite*>(seite)) {
    connect(o, &OrdnerSeite::aktiviert, this, &BrowserView::oeffnen);
    connect(o, &OrdnerSeite::kontextmenueAngefragt, this, &BrowserView::kontextmenueZeigen);
  } else if (auto* orte = qobject_cast<SpeicherorteListe*>(seite)) {
    connect(orte, &SpeicherorteListe::aktiviert, this, &BrowserView::oeffnen);
    connect(orte, &SpeicherorteListe::kontextmenueAngefragt, this, &BrowserView::kontextmenueZeigen);
  }
}

// An entry that is not a folder is taken to be a file and datei() is dereferenced without a check.
void BrowserView::oeffnen(const SammelEintrag& eintrag) {
  if (const auto* o = eintrag.ordner()) {
    zustand_->oeffnen(Ort::ordner({o->id, QString::fromStdString(o->name)}));
    return;
  }
  DateiHandlungen* h = bedienung_->handlungen();
  h->oeffnen(*eintrag.datei(), h->vorschauZeigen());
}

QMenu* BrowserView::kontextmenue(const SammelEintrag& eintrag) {
  return eintragsKontextmenue(bedienung_->handlungen(), eintrag, {}, this);
}

void BrowserView::kontextmenueZeigen(const SammelEintrag& eintrag, const QPoint& global) {
  QMenu* m = kontextmenue(eintrag);
  // popup returns at once, so the menu has to live on the heap and delete itself on closing;
  // otherwise it would stay a child of the browser after each right click.
  m->setAttribute(Qt::WA_DeleteOnClose);
  m->popup(global);
}

// Keeps the pages of the unchanged front of the path and rebuilds the rest.
void BrowserView::stapelAbgleichen() {
  const Pfad& pfad = zustand_->pfad();
  // Counts the leading entries that pages and path share. With pages A, B, C and the new path A, D
  // it stops at 1: C and B are removed, A keeps its widget and state, and D is built.
  qsizetype gleich = 0;
  while (gleich < seiten_.size() && gleich < pfad.size() && seiten_[gleich].first == pfad[gleich]) ++gleich;
  while (seiten_.size() > gleich) {
    QWidget* w = seiten_.takeLast().second;
    stapel_->removeWidget(w);
    // The page may be the sender of the signal that led here, so it must outlive the current call
    // and is deleted from the event loop.
    w->deleteLater();
  }
  for (qsizetype i = gleich; i < pfad.size(); ++i) {
    QWidget* w = seiteFuer(pfad[i]);
    stapel_->addWidget(w);
    seiten_.append({pfad[i], w});
    // Leaving the trash or favourites ends a search left behind.
    if (!pfad[i].istOrdner() && i == pfad.size() - 1) zustand_->sucheBeenden();
  }
  // Has to come before kopfAbgleichen, which reads the title from the current widget.
  stapel_->setCurrentWidget(seiten_.isEmpty() ? wurzel_ : seiten_.last().second);
  if (auto* seite = qobject_cast<OrdnerSeite*>(oben()))
    connect(seite, &OrdnerSeite::titelGeaendert, this, &BrowserView::kopfAbgleichen, Qt::UniqueConnection);
  kopfAbgleichen();
}

// Only one jump can wait: a second call before the first show replaces the first.
void BrowserView::sprung(qint64 ordnerId) {
  if (!gezeigt_) {
    sprungWartet_ = ordnerId;
    return;
  }
  zustand_->sprungGeaendert(ordnerId);
}

void BrowserView::zurueck() { zustand_->zurueck(); }

void BrowserView::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (gezeigt_) return;
  // Set before the calls below, so a jump asked for while they run goes straight to zustand_
  // instead of waiting for a show that has already happened.
  gezeigt_ = true;
  zustand_->sucheAusfuehren();
  // The exchange empties the waiting jump before it is carried out, and the search runs ahead of
  // it.
  if (auto s = std::exchange(sprungWartet_, std::nullopt)) zustand_->sprungGeaendert(*s);
}

}  // namespace vqkit
