/*
 * Keeps a browser's path, search text and folder requests in step with one session. A path change
 * asks for the folder's listing first and announces the path second; a jump goes the other way,
 * loading the folder and then rebuilding the path from the session's breadcrumb. While a jump
 * waits, ordinary requests for other folders are dropped. Typed text restarts a single-shot timer,
 * and the search runs when it fires. Session calls run as coroutines that test their QPointer to
 * this object after the wait before touching its state.
 */
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"

#include "VarnelQuillbankKit/model/session/session_model.h"
#include "VarnelQuillbankKit/model/session/trimmen.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

namespace {
QList<qint64> idsVon(const Liste<varnelcore::Breadcrumb>& b) {
  QList<qint64> ids;
  ids.reserve(qsizetype(b.size()));
  for (const auto& e : b) ids << e.id;
  return ids;
}

}  // namespace

BrowserZustand::BrowserZustand(SessionModel* session, bool mitSpeicherorten, Pfad anfang, QObject* eltern)
    : QObject(eltern), session_(session), mitSpeicherorten_(mitSpeicherorten), pfad_(std::move(anfang)) {
  suchTakt_.setSingleShot(true);
  suchTakt_.setInterval(300);
  connect(&suchTakt_, &QTimer::timeout, this, &BrowserZustand::suchen);
  // Without a session the path and the search text still work, but nothing is loaded or searched.
  if (!session_) return;
  breadcrumbIds_ = idsVon(session_->breadcrumb());
  connect(session_, &SessionModel::breadcrumbChanged, this, [this] {
    auto ids = idsVon(session_->breadcrumb());
    // Only the ids count: a breadcrumb whose folders were merely renamed does not run the jump
    // handling again.
    if (ids == breadcrumbIds_) return;
    breadcrumbIds_ = std::move(ids);
    breadcrumbGeaendert();
  });
}

void BrowserZustand::setPfad(Pfad neu) {
  if (neu == pfad_) return;
  pfad_ = std::move(neu);
  // The folder's listing is asked for before the views build its page, so
  // the request travels while they do.
  pfadGeaendert(pfad_);
  emit pfadChanged();
}

void BrowserZustand::oeffnen(const Ort& ort) {
  // Changed as a copy, because setPfad compares with the present path and would find no difference
  // if pfad_ itself were altered.
  Pfad neu = pfad_;
  neu << ort;
  setPfad(std::move(neu));
}

bool BrowserZustand::zurueck() {
  if (pfad_.isEmpty()) return false;
  Pfad neu = pfad_;
  neu.removeLast();
  setPfad(std::move(neu));
  return true;
}

void BrowserZustand::setSuche(QString wert) {
  if (wert == suche_) return;
  suche_ = std::move(wert);
  emit sucheChanged();
  sucheAusfuehren();
  // Emptying the text while the field is not presented switches the search off.
  if (suche_.isEmpty() && !suchOffen_) setSuchAktiv(false);
}

bool BrowserZustand::sucht() const { return !trimme(suche_, Trimmen::leerzeichenTabs).isEmpty(); }

void BrowserZustand::einschalten() {
  setSuchAktiv(true);
  // The field appears first, then takes the focus, unless switched off meanwhile.
  QTimer::singleShot(50, this, [this] {
    if (suchAktiv_) setSuchOffen(true);
  });
}

void BrowserZustand::tastenSuche() {
  if (!suchAktiv_) {
    einschalten();
    return;
  }
  setSuchOffen(true);
}

void BrowserZustand::setSuchAktiv(bool wert) {
  if (wert == suchAktiv_) return;
  suchAktiv_ = wert;
  emit suchAktivChanged();
}

void BrowserZustand::setSuchOffen(bool wert) {
  if (wert == suchOffen_) return;
  suchOffen_ = wert;
  emit suchOffenChanged();
  // Closing the field with an empty text switches the search off.
  if (!suchOffen_ && suche_.isEmpty()) setSuchAktiv(false);
}

void BrowserZustand::setWartetAufSprung(std::optional<qint64> wert) {
  if (wert == wartetAufSprung_) return;
  wartetAufSprung_ = wert;
  emit wartetAufSprungChanged();
}

// The first two calls usually switch the search off by themselves. The last one covers a search
// that was switched on but whose field has not appeared yet: field closed and text empty, so both
// earlier setters return early.
void BrowserZustand::sucheSchliessen() {
  setSuchOffen(false);
  setSuche(QString());
  setSuchAktiv(false);
}

void BrowserZustand::pfadGeaendert(const Pfad& neu) {
  if (suchAktiv_) sucheSchliessen();
  // Id 0 is the root folder. With storage locations the root has a path entry of its own, so an
  // empty path then has no folder to load.
  qint64 id = 0;
  if (neu.isEmpty()) {
    if (mitSpeicherorten_) return;
  } else {
    if (!neu.last().istOrdner()) return;
    id = neu.last().ziel.id;
  }
  ordnerLaden(id);
}

void BrowserZustand::ordnerLaden(qint64 id) {
  if (!session_ || session_->currentFolderId() == id) return;
  if (angefordert_ == id) return;
  if (wartetAufSprung_ && *wartetAufSprung_ != id) return;  // only the jump's own folder while it waits
  angefordert_ = id;
  starte([](QPointer<BrowserZustand> self, QPointer<SessionModel> s, qint64 id) -> QCoro::Task<> {
    auto laden = s->reloadFolder(id);
    co_await laden;
    // With folder 5 requested, a request for 7 replaces the mark; when 5 ends late, the mark is 7
    // and must stay, or 7 could be requested twice.
    if (self && self->angefordert_ == id) self->angefordert_.reset();
  }, this, session_, id);
}

void BrowserZustand::sprungGeaendert(std::optional<qint64> neu) {
  if (neu) springen(*neu);
}

void BrowserZustand::springen(qint64 id) {
  if (!session_) return;
  sucheBeenden();
  // Set before the load starts, so that a breadcrumb change during the load can already complete
  // the jump.
  setWartetAufSprung(id);
  angefordert_ = id;
  starte([](QPointer<BrowserZustand> self, QPointer<SessionModel> s, qint64 id) -> QCoro::Task<> {
    auto laden = s->reloadFolder(id);
    co_await laden;
    if (!self || !s) co_return;
    if (self->angefordert_ == id) self->angefordert_.reset();
    // The breadcrumb handler or a newer jump may have settled this one: if a jump to 9 began while
    // 4 was loading, the end of 4 changes nothing.
    if (self->wartetAufSprung_ != id) co_return;
    if (s->currentFolderId() == id)
      self->pfadAusBreadcrumb();
    else
      self->setWartetAufSprung(std::nullopt);  // a failed jump must not block later loads
  }, this, session_, id);
}

void BrowserZustand::breadcrumbGeaendert() {
  if (session_ && wartetAufSprung_ && *wartetAufSprung_ == session_->currentFolderId()) pfadAusBreadcrumb();
}

void BrowserZustand::pfadAusBreadcrumb() {
  setWartetAufSprung(std::nullopt);
  Pfad neu;
  // Breadcrumb ids 3 and 8 give the path 0, 3, 8 with storage locations, and 3, 8 without.
  if (mitSpeicherorten_) neu << Ort::ordner({0, QString()});
  if (session_)
    for (const auto& e : session_->breadcrumb()) neu << Ort::ordner({e.id, QString::fromStdString(e.name)});
  setPfad(std::move(neu));
}

// A page counts only while it is on top of the path: its target must equal the last entry, or both
// must be empty. A page further down therefore cannot load its folder over the one shown.
void BrowserZustand::seiteSichtbar(const std::optional<OrdnerZiel>& ziel) {
  if (ziel) {
    if (pfad_.isEmpty() || !pfad_.last().istOrdner() || pfad_.last().ziel != *ziel) return;
  } else if (!pfad_.isEmpty()) {
    return;
  }
  if (suchAktiv_) sucheSchliessen();
  if (!ziel) {
    if (!mitSpeicherorten_) ordnerLaden(0);
    return;
  }
  ordnerLaden(ziel->id);
}

void BrowserZustand::sucheBeenden() {
  // Text can remain after the search was switched off, so both are checked.
  if (!suchAktiv_ && suche_.isEmpty()) return;
  sucheSchliessen();
}

void BrowserZustand::sucheAusfuehren() {
  suchTakt_.stop();
  if (!session_) return;
  if (trimme(suche_, Trimmen::leerzeichenTabs).isEmpty()) {
    // Through the session's search: a search still on its way is then
    // overtaken and publishes nothing under the empty field.
    starte([](QPointer<SessionModel> s) -> QCoro::Task<> {
      auto leeren = s->search(QString());
      co_await leeren;
    }, session_);
    return;
  }
  // Starting a running timer begins its interval again: at 300 ms, two keys 100 ms apart lead to
  // one search, 300 ms after the second.
  suchTakt_.start();
}

void BrowserZustand::suchen() {
  const QString text = trimme(suche_, Trimmen::leerzeichenTabs);
  if (!session_ || text.isEmpty()) return;
  emit sucheGestartet(text);
  starte([](QPointer<BrowserZustand> self, QPointer<SessionModel> s, QString text) -> QCoro::Task<> {
    auto suche = s->search(text);
    const bool ok = co_await suche;
    // A failed search leaves the earlier answer standing, and the same text answered again emits
    // nothing.
    if (ok && self && self->beantwortet_ != text) {
      self->beantwortet_ = text;
      emit self->beantwortetChanged();
    }
  }, this, session_, text);
}

}  // namespace vqkit
