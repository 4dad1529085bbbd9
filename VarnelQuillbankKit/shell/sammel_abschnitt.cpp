/*
 * Feeds one grouped collection from a list the session holds, which one being fixed by art_ at
 * construction. laden only starts the session's load; the session's change signal then leads to
 * uebernehmen, which reads the list afresh. Opening and context menus go to the folder callback or
 * to the file-action controller. An empty-state overlay covers the collection, its visibility
 * decided from the list and the session's busy state.
 */
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"

#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/browser/kontextmenues.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

SammelAbschnitt::SammelAbschnitt(Art art, SessionModel* session, DateiHandlungen* handlungen,
                                 std::function<void(qint64)> oeffneOrdner, QWidget* eltern)
    : QWidget(eltern), art_(art), session_(session), handlungen_(handlungen), oeffneOrdnerFn_(std::move(oeffneOrdner)) {
  setObjectName(rohwert(art == Art::favoriten ? AppSection::favoriten
                        : art == Art::zuletzt ? AppSection::zuletzt
                                              : AppSection::geteilt));
  std::optional<QString> fuss;
  if (art == Art::zuletzt) fuss = zuletztFuss(session->recent().size());
  sammlung_ = new DateiSammlung({}, fuss, nullptr, [this] { laden(); }, this);
  abruf_ = std::make_unique<SessionThumbnailAbruf>(session);
  // The loader is given a raw pointer to abruf_, so the source is made first.
  lader_ = std::make_unique<ThumbnailLader>(abruf_.get());
  sammlung_->setBildQuelle(lader_.get());
  sammlung_->setHandlungen(handlungen);
  connect(sammlung_, &DateiSammlung::aktiviert, this, &SammelAbschnitt::oeffnen);
  connect(sammlung_, &DateiSammlung::kontextmenueAngefragt, this, [this](const SammelEintrag& e, const QPoint& wo) {
    if (QMenu* m = kontextmenue(e)) {
      // Each request builds a new menu; popup returns at once, so the menu frees itself on
      // closing.
      m->setAttribute(Qt::WA_DeleteOnClose);
      m->popup(wo);
    }
  });
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(sammlung_);
  switch (art) {
    case Art::favoriten:
      leer_ = new LeerZustand(QStringLiteral("Keine Favoriten"), QStringLiteral("star"),
                              QStringLiteral("Markiere Dateien und Ordner mit dem Stern — sie erscheinen dann hier."), this);
      connect(session, &SessionModel::favoritesChanged, this, &SammelAbschnitt::uebernehmen);
      break;
    case Art::zuletzt:
      leer_ = new LeerZustand(QStringLiteral("Keine zuletzt geänderten Dateien"), QStringLiteral("clock"),
                              QStringLiteral("Was du oder andere ändern, erscheint hier — die neuesten zuerst."), this);
      connect(session, &SessionModel::recentChanged, this, &SammelAbschnitt::uebernehmen);
      break;
    case Art::geteilt:
      leer_ = new LeerZustand(QStringLiteral("Nichts mit dir geteilt"), QStringLiteral("person.2"),
                              QStringLiteral("Teilt jemand eine Datei oder einen Ordner mit dir, erscheint sie hier."),
                              this);
      connect(session, &SessionModel::sharedChanged, this, &SammelAbschnitt::uebernehmen);
      break;
  }
  // The busy state counts for the empty state too, even when the list stays the same.
  connect(session, &SessionModel::isBusyChanged, this, &SammelAbschnitt::uebernehmen);
  // Every operation (from this section's menus too) and every live change
  // ends with a listing of the folder: the section then loads its list again.
  auto* nachAenderung = new QTimer(this);
  // Each new signal restarts the 300 ms, so a burst gives one load: signals at 0, 100 and 200 ms
  // lead to one at 500 ms.
  nachAenderung->setSingleShot(true);
  nachAenderung->setInterval(300);
  connect(nachAenderung, &QTimer::timeout, this, [this] {
    // A hidden section skips the load; showEvent makes up for it.
    if (isVisible()) laden();
  });
  connect(session, &SessionModel::ladeLaufChanged, nachAenderung, qOverload<>(&QTimer::start));
  uebernehmen();
}

SammelAbschnitt::~SammelAbschnitt() {
  // The collection is a child widget and outlives this body, until the QWidget base deletes its
  // children; it has to let go of the loader before that is freed.
  sammlung_->setBildQuelle(nullptr);
  lader_.reset();
}

void SammelAbschnitt::laden() {
  QPointer<SessionModel> s(session_);
  switch (art_) {
    case Art::favoriten: starte([s] { return s->loadFavorites(); }); break;
    case Art::zuletzt: starte([s] { return s->loadRecent(); }); break;
    case Art::geteilt: starte([s] { return s->loadShared(); }); break;
  }
}

void SammelAbschnitt::showEvent(QShowEvent*) { laden(); }

void SammelAbschnitt::oeffnen(const SammelEintrag& eintrag) {
  if (const auto* o = eintrag.ordner()) {
    if (oeffneOrdnerFn_) oeffneOrdnerFn_(o->id);
    return;
  }
  // handlungen_ is a QPointer: with the controller gone, opening a file does nothing. An entry
  // that is no folder is taken to be a file.
  if (handlungen_) handlungen_->oeffnen(*eintrag.datei(), handlungen_->vorschauZeigen());
}

QMenu* SammelAbschnitt::kontextmenue(const SammelEintrag& eintrag) {
  // Null tells the caller to pop up nothing.
  if (!handlungen_) return nullptr;
  return eintragsKontextmenue(handlungen_, eintrag, oeffneOrdnerFn_, sammlung_);
}

// The overlay is not in the layout, so it gets its size here.
void SammelAbschnitt::resizeEvent(QResizeEvent*) { leer_->setGeometry(rect()); }

void SammelAbschnitt::uebernehmen() {
  bool listeLeer = false;
  switch (art_) {
    case Art::favoriten:
      sammlung_->setGruppen({{QStringLiteral("alle"), std::nullopt, favoritenEintraege(session_->favorites())}});
      listeLeer = session_->favorites().empty();
      break;
    case Art::zuletzt:
      // The groups depend on the current time, so they are formed again on each call.
      sammlung_->setGruppen(gruppiereNachDatum(session_->recent(), QDateTime::currentDateTime()));
      listeLeer = session_->recent().empty();
      break;
    case Art::geteilt:
      sammlung_->setGruppen({{QStringLiteral("alle"), std::nullopt, geteiltEintraege(session_->shared())}});
      listeLeer = session_->shared().empty();
      break;
  }
  leer_->setVisible(leerZustandZeigen(listeLeer, session_->isBusy()));
  // Both fill the same area; the empty state has to lie on top.
  leer_->raise();
}

}  // namespace vqkit
