// Changes of files and folders at the user's request: batch actions with
// their failure sentence, the trash notice with its undo, restore, new
// folders and renaming. Each ends with a new listing and the quota.
#include <set>

#include "VarnelCore/sichtbarer_name.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/trimmen.h"
#include "VarnelQuillbankKit/model/basis/starte.h"

namespace vqkit {

using varnelcore::FfiBatchItem;
using varnelcore::FfiBatchResult;
using varnelcore::FfiClient;
using varnelcore::Folder;

namespace {

// Batch items and restoreItem calls take their type word from here, so the two name an item alike.
const char* artVon(const SessionModel::Auswahl& a) { return a.istOrdner ? "folder" : "file"; }

// Keeps the order and any duplicates of the selection. The callers move the result into their
// request lambda, which then owns its items and doesn't depend on the selection.
std::vector<FfiBatchItem> alsBatch(const std::vector<SessionModel::Auswahl>& auswahl) {
  std::vector<FfiBatchItem> items;
  items.reserve(auswahl.size());
  for (const auto& a : auswahl) items.push_back(FfiBatchItem{artVon(a), a.id});
  return items;
}

}  // namespace

// Builds the German sentence for a batch that failed in part or in whole; nothing without a result
// or without failures. With aktion "Löschen", 3 successes of 8 and five failures it gives "Löschen
// nur für 3 von 8 Elementen möglich. Offen: #4, #7, #9 und 2 weitere.", followed by the reason if
// the failures share one.
std::optional<QString> SessionModel::batchFehlerText(const std::optional<FfiBatchResult>& ergebnis,
                                                     const QString& aktion) {
  if (!ergebnis || ergebnis->failures.empty()) return std::nullopt;
  const auto& fehler = ergebnis->failures;
  const std::size_t n = fehler.size();
  // Plain digits, no grouping: the sentence must not follow the locale.
  auto zahl = [](auto v) { return QString::fromStdString(std::to_string(v)); };
  QString text = aktion;
  if (ergebnis->success_count != 0) {
    text += QStringLiteral(" nur für ") + zahl(ergebnis->success_count) + QStringLiteral(" von ") +
            zahl(ergebnis->total) + QStringLiteral(" Elementen möglich.");
  } else {
    text += QStringLiteral(" für ") + zahl(ergebnis->total) + QStringLiteral(" Elemente nicht möglich.");
  }
  text += QStringLiteral(" Offen: ");
  // At most three ids are named, so the sentence stays short however large the batch was.
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 3); ++i) {
    if (i > 0) text += QStringLiteral(", ");
    text += QStringLiteral("#") + zahl(fehler[i].id);
  }
  // Three failures are fully listed above and add nothing here; four give "und 1 weitere".
  if (n >= 4) text += QStringLiteral(" und ") + zahl(n - 3) + QStringLiteral(" weitere");
  text += QStringLiteral(".");
  // The set folds equal reasons into one. Two or more different reasons leave the sentence without
  // any, as a single one would not hold for every item.
  std::set<std::string> gruende;
  for (const auto& f : fehler) gruende.insert(f.error);
  if (gruende.size() == 1) text += QStringLiteral(" ") + QString::fromStdString(*gruende.begin());
  return text;
}

// Without failures the error message is left untouched, so one set by the listing before it stays
// readable.
void SessionModel::Innen::reportBatchFailures(const std::optional<FfiBatchResult>& ergebnis, const QString& aktion) {
  if (auto text = q.batchFehlerText(ergebnis, aktion)) setErrorMessage(std::move(text));
}

// For operations of a single request: the client is read once, at the call. Operations of several
// steps hold their own client and use batchMit, so that a later step can't slip into another
// sign-in.
QCoro::Task<std::optional<FfiBatchResult>> SessionModel::Innen::batchAblauf(
    std::function<FfiBatchResult(FfiClient&)> aufruf, QString aktion) {
  auto ablauf = batchMit(client_, std::move(aufruf), std::move(aktion));
  auto ergebnis = co_await ablauf;
  co_return ergebnis;
}

// Runs the request, lists again, then reports. An empty return also covers a session that is gone
// or has changed its client meanwhile, so it does not prove that the server did nothing.
QCoro::Task<std::optional<FfiBatchResult>> SessionModel::Innen::batchMit(
    std::shared_ptr<FfiClient> c, std::function<FfiBatchResult(FfiClient&)> aufruf, QString aktion) {
  QPointer<SessionModel> self(&q);
  auto batch = performMit(c, std::move(aufruf));
  auto ergebnis = co_await batch;
  // self must be tested first: q and the members are gone with the session, and every co_await may
  // outlast it.
  if (!self || !q.haeltClient(c)) co_return std::nullopt;
  // Also runs when the request gave no result; the listing then shows what the server holds.
  auto nachher = nachAenderung(c);
  co_await nachher;
  if (!self || !q.haeltClient(c)) co_return std::nullopt;
  // Reported after the listing, because reloadFolder clears the error when it starts and would
  // wipe the sentence.
  reportBatchFailures(ergebnis, aktion);
  co_return ergebnis;
}

// The common end of the operations. The client is checked before each of the two steps, so callers
// may come here straight after their own request.
QCoro::Task<> SessionModel::Innen::nachAenderung(std::shared_ptr<FfiClient> c) {
  QPointer<SessionModel> self(&q);
  if (!q.haeltClient(c)) co_return;
  // The folder shown, or the one being opened: listing the folder the
  // operation started in would undo a navigation made meanwhile.
  auto liste = q.reloadFolder(angefragterOrdner_);
  co_await liste;
  if (!self || !q.haeltClient(c)) co_return;
  // A failure of the listing stays readable over the quota.
  auto quota = ladeQuota(Laufart::nachListe);
  co_await quota;
}

QCoro::Task<> SessionModel::tagFiles(std::vector<Auswahl> auswahl, qint64 tagId) {
  std::vector<std::int64_t> ids;
  for (const auto& a : auswahl)
    if (!a.istOrdner) ids.push_back(a.id);
  // Folders in a mixed selection are dropped silently; the message appears when no file is left.
  // An empty selection gets it too, whereas the other batch operations return without a word.
  if (ids.empty()) {
    d_->setErrorMessage(QStringLiteral("Schlagworte lassen sich nur an Dateien setzen."));
    co_return;
  }
  auto ablauf =
      d_->batchAblauf([ids, tagId](FfiClient& c) { return c.batchTag(ids, tagId); }, QStringLiteral("Verschlagworten"));
  co_await ablauf;
}

QCoro::Task<> SessionModel::favoriteItems(std::vector<Auswahl> auswahl) {
  if (auswahl.empty()) co_return;
  QPointer<SessionModel> self(this);
  const auto c = d_->client_;
  // The server's action switches every item it is sent. So that the
  // selection ends all starred, only the items without a star are sent,
  // as the server has them now (a listing may be older); a selection that
  // is all starred is sent whole and loses the stars.
  auto abfrage = d_->performMit(c, [](FfiClient& k) { return k.getFavorites(); });
  auto favoriten = co_await abfrage;
  // Without the favourites there is no telling which items lack a star, so nothing is sent.
  if (!self || !favoriten || !haeltClient(c)) co_return;
  std::vector<Auswahl> ohneStern;
  for (const auto& a : auswahl)
    if (!inFavoriten(*favoriten, a.istOrdner, a.id)) ohneStern.push_back(a);
  // With A starred and B not, B alone is sent and both end starred. With both starred, ohneStern
  // is empty and the whole selection goes out.
  auto ablauf = d_->batchMit(
      c, [items = alsBatch(ohneStern.empty() ? auswahl : ohneStern)](FfiClient& k) { return k.batchFavorite(items); },
      QStringLiteral("Favorisieren"));
  co_await ablauf;
}

QCoro::Task<> SessionModel::moveToTrash(std::vector<Auswahl> auswahl, std::optional<QString> name) {
  if (auswahl.empty()) co_return;
  QPointer<SessionModel> self(this);
  // The items are a copy; the selection itself is still needed for the notice and its undo.
  auto ablauf = d_->batchAblauf([items = alsBatch(auswahl)](FfiClient& c) { return c.batchDelete(items); },
                                QStringLiteral("Löschen"));
  auto ergebnis = co_await ablauf;
  // The undo is offered only for a batch without failures, since it restores the whole selection
  // and not just the part that was deleted.
  if (!self || !ergebnis || !ergebnis->failures.empty() || ergebnis->success_count == 0) co_return;
  QString text;
  if (name) {
    text = zitat(*name) + QStringLiteral(" liegt im Papierkorb.");
  } else if (auswahl.size() == 1) {
    text = QStringLiteral("1 Objekt liegt im Papierkorb.");
  } else {
    text = QString::fromStdString(std::to_string(auswahl.size())) + QStringLiteral(" Objekte liegen im Papierkorb.");
  }
  // The notice may outlive the session, so its action holds a QPointer and its own copy of the
  // selection.
  d_->setHinweis(Hinweis(text, QStringLiteral("Widerrufen"), [s = QPointer<SessionModel>(this), auswahl] {
    if (s) s->undoTrash(auswahl);
  }));
}

// Session and selection are passed as parameters, not captured: a coroutine copies its parameters
// into its frame, while captures stay in the lambda object, which may be gone after the first
// suspension.
void SessionModel::undoTrash(std::vector<Auswahl> auswahl) {
  starte([](QPointer<SessionModel> s, std::vector<Auswahl> auswahl) -> QCoro::Task<> {
    if (!s) co_return;
    auto zurueck = s->restoreItems(std::move(auswahl));
    co_await zurueck;
  }, QPointer<SessionModel>(this), std::move(auswahl));
}

// Sends one request per item but lists only once, after the last.
QCoro::Task<> SessionModel::restoreItems(std::vector<Auswahl> auswahl) {
  QPointer<SessionModel> self(this);
  // Every step with the account the undo started in: after a sign-out or
  // another sign-in the rest is dropped.
  const auto c = d_->client_;
  for (const auto& a : auswahl) {
    // One after the other; a failure is reported and the next one follows.
    auto zurueck =
        d_->performMit(c, [art = std::string(artVon(a)), id = a.id](FfiClient& k) { k.restoreItem(art, id); });
    co_await zurueck;
    if (!self || !haeltClient(c)) co_return;
  }
  auto nachher = d_->nachAenderung(c);
  co_await nachher;
}

// The listing afterwards is that of the folder shown or being opened, not of zielOrdner.
QCoro::Task<> SessionModel::copyItems(std::vector<Auswahl> auswahl, qint64 zielOrdner) {
  if (auswahl.empty()) co_return;
  auto ablauf =
      d_->batchAblauf([items = alsBatch(auswahl), zielOrdner](FfiClient& c) { return c.batchCopy(items, zielOrdner); },
                      QStringLiteral("Kopieren"));
  co_await ablauf;
}

// As with copying, the view stays where it is and does not follow the items to zielOrdner.
QCoro::Task<> SessionModel::moveItems(std::vector<Auswahl> auswahl, qint64 zielOrdner) {
  if (auswahl.empty()) co_return;
  auto ablauf =
      d_->batchAblauf([items = alsBatch(auswahl), zielOrdner](FfiClient& c) { return c.batchMove(items, zielOrdner); },
                      QStringLiteral("Verschieben"));
  co_await ablauf;
}

// Creates the folder, then moves the selection into it; the listing after the move shows both
// changes. The folder is returned even when the move failed, as it exists by then; batchMit
// reports the items left behind.
QCoro::Task<std::optional<Folder>> SessionModel::newFolderWithItems(std::vector<Auswahl> auswahl, qint64 parentId) {
  if (auswahl.empty()) co_return std::nullopt;
  QPointer<SessionModel> self(this);
  const auto c = d_->client_;
  auto anlegen = d_->performMit(c, [parentId](FfiClient& k) { return k.createFolder("Neuer Ordner", parentId); });
  auto ordner = co_await anlegen;
  if (!self || !ordner || !haeltClient(c)) co_return std::nullopt;
  auto ablauf = d_->batchMit(
      c, [items = alsBatch(auswahl), ziel = ordner->id](FfiClient& k) { return k.batchMove(items, ziel); },
      QStringLiteral("Verschieben"));
  co_await ablauf;
  if (!self || !haeltClient(c)) co_return std::nullopt;
  co_return ordner;
}

QCoro::Task<> SessionModel::createFolder(QString name) {
  const QString getrimmt = trimme(name, Trimmen::mitZeilenumbruechen);
  // A name without a visible character ends here silently, before any request.
  if (varnelcore::ohneSichtbaresZeichen(getrimmt)) co_return;
  // Read before the first suspension, so navigating meanwhile does not change where the folder is
  // created.
  const qint64 eltern = d_->currentFolderId_;
  QPointer<SessionModel> self(this);
  const auto c = d_->client_;
  auto anlegen =
      d_->performMit(c, [n = getrimmt.toStdString(), eltern](FfiClient& k) { return k.createFolder(n, eltern); });
  auto ordner = co_await anlegen;
  if (!self || !ordner) co_return;
  auto nachher = d_->nachAenderung(c);
  co_await nachher;
}

QCoro::Task<> SessionModel::rename(QString itemType, qint64 id, QString name) {
  const QString getrimmt = trimme(name, Trimmen::mitZeilenumbruechen);
  if (varnelcore::ohneSichtbaresZeichen(getrimmt)) co_return;
  QPointer<SessionModel> self(this);
  const auto c = d_->client_;
  auto umbenennen = d_->performMit(
      c, [t = itemType.toStdString(), id, n = getrimmt.toStdString()](FfiClient& k) { k.renameItem(t, id, n); });
  auto r = co_await umbenennen;
  // After a failed rename there is no new listing, which would clear the error.
  if (!self || !r) co_return;
  auto nachher = d_->nachAenderung(c);
  co_await nachher;
}

}  // namespace vqkit
