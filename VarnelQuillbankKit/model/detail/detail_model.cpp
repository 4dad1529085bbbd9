/*
 * Loads and changes what hangs off one file or folder, through blocking client calls that run as
 * pool jobs while the coroutines wait. A change is sent first and the affected list is then read
 * again as a follow-up step, so what is shown comes from the server and not from a local guess.
 * List loads draw a number before they start and store their answer only if no later load has been
 * shown already. Busy, error and the call count are shared by all operations of the model, so
 * overlapping ones affect each other there.
 */
#include "VarnelQuillbankKit/model/detail/detail_model.h"

#include "VarnelQuillbankKit/model/basis/ladefehler.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"
#include "VarnelQuillbankKit/model/detail/fassung_ablage.h"
#include "VarnelQuillbankKit/model/session/antwort_groesse.h"

namespace vqkit {
namespace {

std::string s(const QString& t) { return t.toStdString(); }
// An absent text stays absent, so updateLink can pass on which settings were not given.
std::optional<std::string> s(const std::optional<QString>& t) {
  if (!t) return std::nullopt;
  return t->toStdString();
}
// Empties the caller's vector by moving it out, so use it once per answer and do not read the
// answer afterwards.
template <class T>
Liste<T> liste(std::vector<T>& werte) {
  return Liste<T>(std::move(werte));
}

}  // namespace

// Private, so that the two factories put every model into a shared_ptr at once; without that
// owner, shared_from_this in the operations would throw.
DetailModel::DetailModel(QString art, qint64 id, QString name, std::optional<varnelcore::FileItem> datei,
                         std::optional<varnelcore::Folder> ordner, Client client, QThreadPool* pool)
    : art_(std::move(art)),
      itemId_(id),
      itemName_(std::move(name)),
      file_(std::move(datei)),
      folder_(std::move(ordner)),
      client_(std::move(client)),
      pool_(pool ? pool : QThreadPool::globalInstance()) {}

DetailModel::~DetailModel() = default;

std::shared_ptr<DetailModel> DetailModel::fuerDatei(varnelcore::FileItem datei, Client client, QThreadPool* pool) {
  // Id and name are read before datei is moved. Inside the argument list the order of evaluation
  // is not fixed, and they could come from an emptied item.
  const qint64 id = datei.id;
  QString name = QString::fromStdString(datei.name);
  return std::shared_ptr<DetailModel>(new DetailModel(QStringLiteral("file"), id, std::move(name), std::move(datei),
                                                      std::nullopt, std::move(client), pool));
}

std::shared_ptr<DetailModel> DetailModel::fuerOrdner(varnelcore::Folder ordner, Client client, QThreadPool* pool) {
  const qint64 id = ordner.id;
  QString name = QString::fromStdString(ordner.name);
  // The file slot stays empty, so fileId() gives 0 for this model.
  return std::shared_ptr<DetailModel>(new DetailModel(QStringLiteral("folder"), id, std::move(name), std::nullopt,
                                                      std::move(ordner), std::move(client), pool));
}

// ---- setters ----

template <class T, class Signal>
void DetailModel::setze(T& feld, T wert, Signal signal) {
  // An equal value ends here without a signal. Otherwise the field is written before the signal
  // goes out, so a slot that calls the getter sees the new value.
  if (feld == wert) return;
  feld = std::move(wert);
  emit(this->*signal)();
}

void DetailModel::setVersions(Liste<varnelcore::FileVersion> w) { setze(versions_, std::move(w), &DetailModel::versionsChanged); }
void DetailModel::setComments(Liste<varnelcore::Comment> w) { setze(comments_, std::move(w), &DetailModel::commentsChanged); }
void DetailModel::setShares(Liste<varnelcore::Share> w) { setze(shares_, std::move(w), &DetailModel::sharesChanged); }
void DetailModel::setLinks(Liste<varnelcore::PublicLink> w) { setze(links_, std::move(w), &DetailModel::linksChanged); }
void DetailModel::setUserResults(Liste<varnelcore::User> w) { setze(userResults_, std::move(w), &DetailModel::userResultsChanged); }
void DetailModel::setFileTags(Liste<varnelcore::Tag> w) { setze(fileTags_, std::move(w), &DetailModel::fileTagsChanged); }
void DetailModel::setAllTags(Liste<varnelcore::Tag> w) { setze(allTags_, std::move(w), &DetailModel::allTagsChanged); }
void DetailModel::setActivity(Liste<varnelcore::ActivityEntry> w) { setze(activity_, std::move(w), &DetailModel::activityChanged); }
void DetailModel::setLock(std::optional<varnelcore::LockStatus> w) { setze(lock_, std::move(w), &DetailModel::lockChanged); }
void DetailModel::setBusy(bool w) { setze(busy_, w, &DetailModel::busyChanged); }
void DetailModel::setError(std::optional<QString> w) { setze(error_, std::move(w), &DetailModel::errorChanged); }
void DetailModel::setLaufendeAufrufe(qint64 w) { setze(laufendeAufrufe_, w, &DetailModel::laufendeAufrufeChanged); }

// ---- the runner's bookkeeping ----

void DetailModel::beginCall(Schritt schritt) {
  // Counts calls, not operations: with two calls overlapping it stands at 2, and the second one
  // does not clear an error the first has left.
  ++laufendeAufrufe_;
  emit laufendeAufrufeChanged();
  // A user operation starting from idle clears the last failure; a later
  // step of the same operation keeps what an earlier step reported.
  if (laufendeAufrufe_ == 1 && schritt == Schritt::erster) setError(std::nullopt);
  setBusy(true);
}

void DetailModel::finishCall() {
  --laufendeAufrufe_;
  emit laufendeAufrufeChanged();
  // With calls overlapping, busy falls only when the last one ends. The count also touches 0
  // between two steps of a single operation, which is why beginCall needs the Schritt to tell a
  // follow-up from a fresh start.
  if (laufendeAufrufe_ == 0) setBusy(false);
}

void DetailModel::failCall(const Fehler& fehler) {
  // Set before finishCall, so a slot on busyChanged already finds the reason in error.
  setError(fehler.nutzerText());
  finishCall();
}

// ---- operations ----
// Every operation holds the model (runCall does too) and awaits named
// tasks only.

QCoro::Task<> DetailModel::loadSharesAndLinks(Schritt schritt) {
  auto selbst = shared_from_this();
  // The job runs on a pool thread, so it captures copies of the values it needs and never touches
  // the model.
  const std::string typ = s(art_);
  const qint64 id = itemId_;
  // The number is drawn before the call, so the order of starting decides. If loads 1 and 2
  // overlap and 2 answers first, gezeigt becomes 2 and the late answer 1 is dropped; if 1 answers
  // first it is shown, and 2 then replaces it.
  const qint64 teilenLauf = teilenFolge_.beginnen();
  auto erst = runCall([typ, id](varnelcore::FfiClient& c) { return c.getItemShares(typ, id); }, schritt);
  auto shares = co_await erst;
  // A failure keeps the old shares, and the links are still asked for.
  if (shares && teilenFolge_.zeigen(teilenLauf)) setShares(liste(*shares));
  const qint64 linkLauf = linkFolge_.beginnen();
  // As a follow-up step this call keeps the error of a failed share load, even when the links
  // arrive.
  auto dann = runCall([typ, id](varnelcore::FfiClient& c) { return c.getPublicLinks(typ, id); }, Schritt::folge);
  auto links = co_await dann;
  if (links && linkFolge_.zeigen(linkLauf)) setLinks(liste(*links));
}

QCoro::Task<> DetailModel::loadLockStatus(Schritt schritt) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  const qint64 lauf = sperrFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getLockStatus(f); }, schritt);
  auto r = co_await abfrage;
  // Asked before looking at r, unlike in the list loads: a failed query takes its place in the
  // order too and clears the lock, where a list would keep its old value.
  if (!sperrFolge_.zeigen(lauf)) co_return;
  setLock(r ? std::optional<varnelcore::LockStatus>(std::move(*r)) : std::nullopt);
}

QCoro::Task<> DetailModel::unlockFile() {
  auto selbst = shared_from_this();
  // Without a stored lock and its token nothing is sent and error stays as it was, so the lock
  // status must have been loaded first.
  if (!lock_ || !lock_->lock_token) co_return;
  const qint64 f = fileId();
  // Copied out because lock_ can be replaced while the call is running.
  const std::string token = *lock_->lock_token;
  auto entsperren = runCall([f, token](varnelcore::FfiClient& c) { c.unlockFile(f, token); });
  auto ok = co_await entsperren;
  // A call without a value gives std::monostate on success, so ok tells only whether it went
  // through.
  if (!ok) co_return;
  auto laden = loadLockStatus(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::lockFile() {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  auto sperren = runCall([f](varnelcore::FfiClient& c) { c.lockFile(f, 60); });
  auto ok = co_await sperren;
  if (!ok) co_return;
  // The new lock reaches lock_ through this load; nothing is taken from the call that made it.
  auto laden = loadLockStatus(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::loadVersions() {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  const qint64 lauf = fassungFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getVersions(f); });
  auto r = co_await abfrage;
  // After a failure the previous list stays and the reason is in error.
  if (r && fassungFolge_.zeigen(lauf)) setVersions(liste(*r));
}

QCoro::Task<std::optional<QString>> DetailModel::saveVersionToTemporaryFile(varnelcore::FileVersion version,
                                                                            QString dateiname) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  const qint64 v = version.id;
  const qint64 groesse = version.size;
  // Bounded by the version's size (one byte more asked for, a longer answer
  // refused); the bytes stay in the core's buffer until they are written.
  std::optional<Fehler> fehler;
  auto laden = runCall(
      [f, v, groesse](varnelcore::FfiClient& c) {
        pruefeGroesse(groesse);
        // Held by shared_ptr so that the file job below can take over the same buffer without
        // copying the bytes.
        auto bytes =
            std::make_shared<varnelcore::ByteView>(c.downloadVersionRange(f, v, 0, mitEinemByteMehr(groesse)));
        pruefeNichtLaenger(static_cast<std::int64_t>(bytes->size()), groesse);
        return bytes;
      },
      Schritt::erster, &fehler);
  auto bytes = co_await laden;
  const qint64 nr = version.version_nr;
  // When the pool was already gone no call started and fehler is empty; error is then left alone.
  // Otherwise failCall has stored its general text, which is replaced here by one that names the
  // version and the file.
  if (!bytes) {
    // Which version could not be saved, and why, as the file actions say it.
    if (fehler && error_)
      setError(ladeFehlersatz(Ladezweck::sichern, QStringLiteral("Fassung %1 von ").arg(nr) + zitat(dateiname),
                              serverAdresse_, fehler->ffi, *error_));
    co_return std::nullopt;
  }
  // File work off the GUI thread, outside the runner: it leaves busy alone.
  if (!pool_) co_return std::nullopt;
  // The closure owns b for as long as the job lives. It has to, because fromRawData copies nothing
  // and the QByteArray only points into that buffer.
  auto ablegen = imPool(*pool_, Vorrang::normal, [f, nr, dateiname, b = std::move(*bytes)] {
    return fassungAblegen(
        f, nr, dateiname,
        QByteArray::fromRawData(reinterpret_cast<const char*>(b->data()), static_cast<qsizetype>(b->size())));
  });
  auto r = co_await ablegen;
  // Two failures are told apart: here the job itself failed, below it ran but gave no path and
  // brings its own reason.
  if (!r.ok()) {
    setError(QStringLiteral("Fassung lässt sich nicht ablegen: ") + r.fehler().nutzerText());
    co_return std::nullopt;
  }
  if (!r.wert().pfad) {
    setError(r.wert().fehler);
    co_return std::nullopt;
  }
  co_return r.wert().pfad;
}

QCoro::Task<DetailModel::Wiederherstellung> DetailModel::restoreVersion(qint64 versionId) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  auto wiederherstellen = runCall([f, versionId](varnelcore::FfiClient& c) { c.restoreVersion(f, versionId); });
  auto ok = co_await wiederherstellen;
  if (!ok) co_return Wiederherstellung::fehlgeschlagen;
  // Drawn only after the restore went through, so every load started before it, which may still
  // carry the old state, ranks lower than this one.
  const qint64 lauf = fassungFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getVersions(f); }, Schritt::folge);
  auto r = co_await abfrage;
  // error_ already holds the reason of the failed reload and becomes the end of the longer
  // sentence. The substitute text serves when no call could start and error_ is empty.
  if (!r) {
    // The list shown is the one from before: it cannot tell the new current version.
    setError(QStringLiteral("Die Fassung ist wiederhergestellt, aber die Liste der Fassungen ließ sich nicht neu "
                            "laden: ") +
             error_.value_or(QStringLiteral("keine Antwort")));
    co_return Wiederherstellung::ohneListe;
  }
  // If a later load has been shown meanwhile, this answer is dropped, but the result is still
  // fertig: the list on show is then newer than this one.
  if (fassungFolge_.zeigen(lauf)) setVersions(liste(*r));
  co_return Wiederherstellung::fertig;
}

QCoro::Task<> DetailModel::loadComments() {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  const qint64 lauf = kommentarFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getComments(f); });
  auto r = co_await abfrage;
  if (r && kommentarFolge_.zeigen(lauf)) setComments(liste(*r));
}

QCoro::Task<> DetailModel::addComment(QString text) {
  auto selbst = shared_from_this();
  // Surrounding white space is not sent: "  Hallo " goes out as "Hallo". A text of blanks alone
  // ends the operation without a call and without an error.
  const QString getrimmt = text.trimmed();
  if (getrimmt.isEmpty()) co_return;
  const qint64 f = fileId();
  const std::string body = s(getrimmt);
  auto senden = runCall([f, body](varnelcore::FfiClient& c) { c.addComment(f, body); });
  auto ok = co_await senden;
  if (!ok) co_return;
  // As after a restore, the number comes after the change, so a comment load from before it cannot
  // replace this one.
  const qint64 lauf = kommentarFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getComments(f); }, Schritt::folge);
  auto r = co_await abfrage;
  if (r && kommentarFolge_.zeigen(lauf)) setComments(liste(*r));
}

QCoro::Task<> DetailModel::deleteComment(qint64 commentId) {
  auto selbst = shared_from_this();
  // Needed for the reload only; the deletion itself goes by the comment's id.
  const qint64 f = fileId();
  auto loeschen = runCall([commentId](varnelcore::FfiClient& c) { c.deleteComment(commentId); });
  auto ok = co_await loeschen;
  if (!ok) co_return;
  const qint64 lauf = kommentarFolge_.beginnen();
  auto abfrage = runCall([f](varnelcore::FfiClient& c) { return c.getComments(f); }, Schritt::folge);
  auto r = co_await abfrage;
  if (r && kommentarFolge_.zeigen(lauf)) setComments(liste(*r));
}

QCoro::Task<bool> DetailModel::removeShare(qint64 shareId) {
  auto selbst = shared_from_this();
  auto entfernen = runCall([shareId](varnelcore::FfiClient& c) { c.unshare(shareId); });
  auto ok = co_await entfernen;
  if (!ok) co_return false;
  auto laden = loadSharesAndLinks(Schritt::folge);
  co_await laden;
  // Speaks of the removal alone: if the reload after it failed, the result is still true and the
  // reason stands in error.
  co_return true;
}

QCoro::Task<> DetailModel::createLink() {
  auto selbst = shared_from_this();
  const std::string typ = s(art_);
  const qint64 id = itemId_;
  // The link is made with its three optional arguments absent; updateLink is the operation that
  // takes a password, an expiry and a limit.
  auto anlegen = runCall([typ, id](varnelcore::FfiClient& c) {
    c.createPublicLink(typ, id, std::nullopt, std::nullopt, std::nullopt);
  });
  auto ok = co_await anlegen;
  if (!ok) co_return;
  auto laden = loadSharesAndLinks(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::revokeLink(qint64 linkId) {
  auto selbst = shared_from_this();
  auto widerrufen = runCall([linkId](varnelcore::FfiClient& c) { c.revokePublicLink(linkId); });
  auto ok = co_await widerrufen;
  if (!ok) co_return;
  auto laden = loadSharesAndLinks(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::updateLink(qint64 linkId, std::optional<QString> passwort, std::optional<QString> ablauf,
                                      std::optional<qint64> limit) {
  auto selbst = shared_from_this();
  auto pw = s(passwort);
  auto bis = s(ablauf);
  // An absent limit stays absent and does not turn into 0.
  std::optional<std::int64_t> hoechstens;
  if (limit) hoechstens = *limit;
  auto aendern = runCall([linkId, pw = std::move(pw), bis = std::move(bis), hoechstens](varnelcore::FfiClient& c) {
    c.updatePublicLink(linkId, pw, bis, hoechstens);
  });
  // The password lives on only inside the job.
  passwort.reset();
  auto ok = co_await aendern;
  if (!ok) co_return;
  auto laden = loadSharesAndLinks(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::searchUsers(QString query) {
  auto selbst = shared_from_this();
  // Raised before the check for a blank query, so clearing the input also outdates a search still
  // running. This is stricter than the list loads: with searches 1 and 2 running, answer 1 is
  // dropped even if it comes first.
  const qint64 lauf = ++suchLauf_;
  const QString getrimmt = query.trimmed();
  if (getrimmt.isEmpty()) {
    setUserResults({});
    co_return;
  }
  const std::string q = s(getrimmt);
  auto suche = runCall([q](varnelcore::FfiClient& c) { return c.searchUsers(q, 20); });
  auto r = co_await suche;
  // An answer to an older query that arrives late is dropped.
  if (r && lauf == suchLauf_) setUserResults(liste(*r));
}

QCoro::Task<> DetailModel::shareWithUser(qint64 userId, varnelcore::SharePermission permission) {
  auto selbst = shared_from_this();
  const std::string typ = s(art_);
  const qint64 id = itemId_;
  auto teilen = runCall([typ, id, userId, permission](varnelcore::FfiClient& c) {
    c.shareItem(typ, id, userId, permission);
  });
  // The outcome is not looked at: the person results are cleared and the shares read again after a
  // failure too. As the reload is a follow-up step, it leaves the failure's text in error.
  co_await teilen;
  ++suchLauf_;  // a search still running would bring back the old results
  setUserResults({});
  auto laden = loadSharesAndLinks(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::loadTags(Schritt schritt) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  const qint64 eigeneLauf = eigeneTagFolge_.beginnen();
  auto erst = runCall([f](varnelcore::FfiClient& c) { return c.getFileTags(f); }, schritt);
  auto eigene = co_await erst;
  if (eigene && eigeneTagFolge_.zeigen(eigeneLauf)) setFileTags(liste(*eigene));
  // The file's own tags and the full list are numbered apart, since each can be overtaken by
  // itself. A failed first call does not keep this one from running.
  const qint64 alleLauf = alleTagFolge_.beginnen();
  auto dann = runCall([](varnelcore::FfiClient& c) { return c.getTags(); }, Schritt::folge);
  auto alle = co_await dann;
  if (alle && alleTagFolge_.zeigen(alleLauf)) setAllTags(liste(*alle));
}

QCoro::Task<> DetailModel::tagFile(qint64 tagId) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  auto setzen = runCall([f, tagId](varnelcore::FfiClient& c) { c.tagFile(f, tagId); });
  auto ok = co_await setzen;
  if (!ok) co_return;
  // Reads both tag lists again, not only the file's own.
  auto laden = loadTags(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::untagFile(qint64 tagId) {
  auto selbst = shared_from_this();
  const qint64 f = fileId();
  auto entfernen = runCall([f, tagId](varnelcore::FfiClient& c) { c.untagFile(f, tagId); });
  auto ok = co_await entfernen;
  if (!ok) co_return;
  auto laden = loadTags(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::createAndAssignTag(QString name, QString farbe) {
  auto selbst = shared_from_this();
  // Only the name is trimmed; the colour is sent as given. A blank name creates nothing.
  const QString getrimmt = name.trimmed();
  if (getrimmt.isEmpty()) co_return;
  const std::string n = s(getrimmt), col = s(farbe);
  auto anlegen = runCall([n, col](varnelcore::FfiClient& c) { return c.createTag(n, col); });
  auto tag = co_await anlegen;
  if (!tag) co_return;
  // The id is known only from the answer to createTag, so the two calls cannot run side by side.
  const qint64 f = fileId(), tagId = tag->id;
  auto setzen = runCall([f, tagId](varnelcore::FfiClient& c) { c.tagFile(f, tagId); }, Schritt::folge);
  // By now the tag exists, so the lists are read again even if assigning it failed; the failure's
  // text outlasts the reload because that is a follow-up step.
  co_await setzen;
  auto laden = loadTags(Schritt::folge);
  co_await laden;
}

QCoro::Task<> DetailModel::loadActivity() {
  auto selbst = shared_from_this();
  // Asks by item type and item id rather than by fileId(), so it works for a folder as well as for
  // a file.
  const std::string typ = s(art_);
  const qint64 id = itemId_;
  const qint64 lauf = aktivitaetFolge_.beginnen();
  auto abfrage = runCall([typ, id](varnelcore::FfiClient& c) {
    return c.getActivity(50, 0, std::optional<std::string>(typ), std::optional<std::int64_t>(id));
  });
  auto r = co_await abfrage;
  if (r && aktivitaetFolge_.zeigen(lauf)) setActivity(liste(*r));
}

}  // namespace vqkit
