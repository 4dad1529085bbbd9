// The session's fields: initial values, change tests, the side effect of
// serverInfo.
#include "VarnelQuillbankKit/model/session/session_intern.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

#include "VarnelCore/error_texts.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/ws_bridge.h"

namespace vqkit {

// The thread_local flag lets only the first call on a thread change its priority; later ones
// return at once, so a job on a reused pool thread can call this each time at almost no cost.
void alsHintergrundFaden() noexcept {
  thread_local bool erledigt = false;
  if (erledigt) return;
  erledigt = true;
  // Linux keeps a nice value per thread; a failure leaves the default.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
}

// An error of the core goes before beschreibung, which serves when ffi is empty. Each call with a
// core error also calls protokolliereDiagnose(), so fetch the text once and reuse it, as
// reportError() does.
QString Fehler::nutzerText() const {
  if (ffi) {
    ffi->protokolliereDiagnose();
    return QString::fromStdString(ffi->userDescription());
  }
  return QString::fromStdString(beschreibung);
}

// The session is still under construction here and its d_ is not set yet: q may be bound, but
// nothing here may call through it.
SessionModel::Innen::Innen(SessionModel& aussen, SessionUmgebung umgebung)
    : q(aussen), umgebung_(std::move(umgebung)), anmeldeTexte_(varnelcore::loginTexts("de")) {}

SessionModel::SessionModel(SessionUmgebung umgebung, QObject* parent)
    : QObject(parent), d_(std::make_unique<Innen>(*this, std::move(umgebung))) {
  // Read from d_, because the parameter umgebung has been moved from by now.
  d_->pool_.setMaxThreadCount(d_->umgebung_.poolThreads);
  d_->pool_.setExpiryTimeout(60'000);
  // One thread, kept for the session's life: its arena stays its own.
  d_->seitenFaden_.setMaxThreadCount(1);
  d_->seitenFaden_.setExpiryTimeout(-1);
  // A single thread makes the token jobs run one after another, so a save and a delete for the
  // same account cannot overlap.
  d_->schluesselbund_.setMaxThreadCount(1);
  d_->schluesselbund_.setExpiryTimeout(-1);
  // rootName() is worked out from serverInfo_ and isLoggedIn_ and has no setter of its own, so its
  // signal is passed on from theirs.
  connect(this, &SessionModel::serverInfoChanged, this, &SessionModel::rootNameChanged);
  connect(this, &SessionModel::isLoggedInChanged, this, &SessionModel::rootNameChanged);
}

namespace {
std::atomic<bool> zurueckgelassen{false};
// How long an ending session gives calls in flight: a call that waits for a
// server that does not answer is not waited for (up to the core's time-outs).
constexpr int kAbschiedMs = 1000;
}  // namespace

bool SessionModel::arbeitZurueckgelassen() { return zurueckgelassen.load(); }

SessionModel::~SessionModel() {
  if (d_->netzMonitor_) d_->netzMonitor_->cancel();
  // Calls not yet started never start. A live start still running on the
  // pool would open a channel after the stop below; so running calls get a
  // short while to end. What still runs then is left behind with the pool:
  // each job holds its own client, no job refers to the session, and
  // results arrive for a session that is gone and are dropped.
  QElapsedTimer abschied;
  // One clock for both pools, so the second gets what the first left over: after 700 ms for pool_,
  // seitenFaden_ gets 300 ms, not another 1000.
  abschied.start();
  const auto beenden = [&](QThreadPool& p) {
    // The floor of 0 matters: past the limit the difference is negative, and waitForDone() takes
    // -1 as no limit at all. With 0 it just checks whether the pool is idle.
    if (p.waitForDone(static_cast<int>(std::max<qint64>(0, kAbschiedMs - abschied.elapsed())))) {
      // Deleted only once idle, because QThreadPool's destructor waits for running jobs without a
      // limit. The other branch leaves the pool undeleted for that reason.
      delete &p;
    } else {
      zurueckgelassen.store(true);
    }
  };
  // Both queues are emptied before the first wait; otherwise jobs queued on seitenFaden_ would go
  // on starting while pool_ is waited for.
  d_->pool_.clear();
  d_->seitenFaden_.clear();
  beenden(d_->pool_);
  beenden(d_->seitenFaden_);
  if (d_->client_) d_->client_->stopLive();
  // The client that live was started for need not be the one held now. The reference is weak, so a
  // client already gone gives null and is skipped.
  if (auto gestartet = d_->liveGestartetFuer_.lock()) gestartet->stopLive();
  // Waits without a limit and without clearing the queue: a token removal queued by a sign-out
  // must still run, or the token would stay in the keychain.
  d_->schluesselbund_.waitForDone();
}

template <class T, class Signal>
void SessionModel::Innen::setzeGleich(T& feld, T wert, Signal signal) {
  if (feld == wert) {
    // Stored even when equal, so the field also takes over whatever the type's == does not
    // compare; no signal follows.
    feld = std::move(wert);
    return;
  }
  // Field first, signal second: a directly connected slot may read the getter during the emit and
  // must find the new value. The emit stays last, as such a slot may set this field again.
  feld = std::move(wert);
  emit(q.*signal)();
}

// Announces an equal value too: setClient(nullptr) with no client held still emits clientChanged.
template <class T, class Signal>
void SessionModel::Innen::setzeImmer(T& feld, T wert, Signal signal) {
  feld = std::move(wert);
  emit(q.*signal)();
}

// VQ_FELD_GLEICH(IsBusy, isBusy, bool) becomes setIsBusy(bool wert), which writes isBusy_ and
// emits isBusyChanged, so these names must match the header. Typ cannot contain a comma outside
// parentheses, since the preprocessor would read it as a further argument.
#define VQ_FELD_GLEICH(Gross, name, Typ)                                 \
  void SessionModel::Innen::set##Gross(Typ wert) {                       \
    setzeGleich(name##_, std::move(wert), &SessionModel::name##Changed); \
  }
#define VQ_FELD_IMMER(Gross, name, Typ) \
  void SessionModel::Innen::set##Gross(Typ wert) { setzeImmer(name##_, std::move(wert), &SessionModel::name##Changed); }

VQ_FELD_GLEICH(BaseURL, baseURL, QString)
VQ_FELD_GLEICH(IsLoggedIn, isLoggedIn, bool)
VQ_FELD_GLEICH(SitzungBestaetigt, sitzungBestaetigt, bool)
VQ_FELD_GLEICH(ProbeLaeuft, probeLaeuft, bool)
VQ_FELD_GLEICH(ProbeNachholen, probeNachholen, bool)
VQ_FELD_GLEICH(IsBusy, isBusy, bool)
VQ_FELD_GLEICH(IsLive, isLive, bool)
VQ_FELD_GLEICH(LiveAngeboten, liveAngeboten, std::optional<bool>)
VQ_FELD_IMMER(LiveLauf, liveLauf, quint64)
VQ_FELD_GLEICH(ErrorMessage, errorMessage, std::optional<QString>)
VQ_FELD_GLEICH(LetzterFehler, letzterFehler, std::optional<varnelcore::FfiError>)
VQ_FELD_GLEICH(Hinweis, hinweis, std::optional<vqkit::Hinweis>)
VQ_FELD_GLEICH(LiveFehler, liveFehler, std::optional<QString>)
VQ_FELD_GLEICH(Stand, stand, std::optional<QDateTime>)
VQ_FELD_GLEICH(Folders, folders, vqkit::Liste<varnelcore::Folder>)
VQ_FELD_GLEICH(Files, files, vqkit::Liste<varnelcore::FileItem>)
VQ_FELD_GLEICH(Breadcrumb, breadcrumb, vqkit::Liste<varnelcore::Breadcrumb>)
VQ_FELD_GLEICH(CurrentFolderId, currentFolderId, qint64)
VQ_FELD_GLEICH(OrdnerGekuerzt, ordnerGekuerzt, bool)
VQ_FELD_GLEICH(NurErsteSeite, nurErsteSeite, bool)
VQ_FELD_GLEICH(ListeAktuell, listeAktuell, bool)
VQ_FELD_GLEICH(Capabilities, capabilities, std::optional<varnelcore::Capabilities>)
VQ_FELD_GLEICH(Favorites, favorites, vqkit::Liste<varnelcore::FavoriteEntry>)
VQ_FELD_GLEICH(Recent, recent, vqkit::Liste<varnelcore::FileItem>)
VQ_FELD_GLEICH(SearchResults, searchResults, vqkit::Liste<varnelcore::FileItem>)
VQ_FELD_GLEICH(SearchTotal, searchTotal, qint64)
VQ_FELD_GLEICH(SearchQuery, searchQuery, std::optional<QString>)
VQ_FELD_GLEICH(Sessions, sessions, vqkit::Liste<varnelcore::AuthToken>)
VQ_FELD_GLEICH(Shared, shared, vqkit::Liste<varnelcore::SharedEntry>)
VQ_FELD_GLEICH(SharedByMe, sharedByMe, vqkit::Liste<varnelcore::SharedEntry>)
VQ_FELD_GLEICH(Quota, quota, std::optional<varnelcore::UserQuota>)
VQ_FELD_GLEICH(Ich, ich, std::optional<varnelcore::User>)
VQ_FELD_GLEICH(TrashFiles, trashFiles, vqkit::Liste<varnelcore::FileItem>)
VQ_FELD_GLEICH(TrashFolders, trashFolders, vqkit::Liste<varnelcore::Folder>)
VQ_FELD_IMMER(Client, client, std::shared_ptr<varnelcore::FfiClient>)
VQ_FELD_IMMER(WsBridge, wsBridge, std::shared_ptr<vqkit::WsBridge>)
VQ_FELD_GLEICH(Freigabe, freigabe, std::optional<varnelcore::FfiApproval>)
VQ_FELD_GLEICH(FreigabeAbgelaufen, freigabeAbgelaufen, bool)
VQ_FELD_GLEICH(FreigabeBestaetigt, freigabeBestaetigt, bool)
VQ_FELD_GLEICH(HandyMoeglich, handyMoeglich, bool)
VQ_FELD_GLEICH(CodeFeld, codeFeld, bool)
VQ_FELD_GLEICH(AnmeldeVersuch, anmeldeVersuch, std::optional<QString>)
VQ_FELD_IMMER(Zugang, zugang, std::optional<vqkit::Zugang>)
VQ_FELD_GLEICH(FreigabeTask, freigabeTask, std::shared_ptr<vqkit::FreigabeLauf>)
VQ_FELD_GLEICH(Sortierung, sortierung, vqkit::SessionModel::Sortierung)
VQ_FELD_GLEICH(SortAufsteigend, sortAufsteigend, bool)

#undef VQ_FELD_GLEICH
#undef VQ_FELD_IMMER

void SessionModel::Innen::setServerInfo(std::optional<varnelcore::FfiDiscovery> wert) {
  if (serverInfo_ == wert) {
    serverInfo_ = std::move(wert);
  } else {
    serverInfo_ = std::move(wert);
    emit q.serverInfoChanged();
  }
  nachServerInfo();
}

// The company name is remembered for the storage root's display name; a
// session without server information leaves the remembered one alone.
void SessionModel::Innen::nachServerInfo() {
  if (!serverInfo_) return;
  // Server information with an empty name replaces the remembered name with nullopt; otherwise
  // rootName() could fall back to the name of a server used before.
  if (!serverInfo_->company_name.empty())
    schreibeEinstellung(QString::fromLatin1(kLetzteFirma), QString::fromStdString(serverInfo_->company_name));
  else
    schreibeEinstellung(QString::fromLatin1(kLetzteFirma), std::nullopt);
}

void SessionModel::Innen::schreibeEinstellung(const QString& schluessel, std::optional<QVariant> wert) {
  einstellungen_.schreibe(schluessel, std::move(wert));
}

QVariant SessionModel::Innen::leseEinstellung(const QString& schluessel) const {
  return einstellungen_.lies(schluessel);
}

// An invalid QVariant becomes an empty string here. The value is written by
// merkeServerVorschlag(), and signOut() does not reset it.
QString SessionModel::serverVorschlag() const {
  return d_->leseEinstellung(QString::fromLatin1(kServerVorschlag)).toString();
}

// ---- getters ----

const QString& SessionModel::baseURL() const { return d_->baseURL_; }
// Getters that return a reference hand out the field itself: after the next setter it shows the
// new value, so take a copy to keep a value across a co_await.
bool SessionModel::isLoggedIn() const { return d_->isLoggedIn_; }
bool SessionModel::sitzungBestaetigt() const { return d_->sitzungBestaetigt_; }
bool SessionModel::probeLaeuft() const { return d_->probeLaeuft_; }
bool SessionModel::probeNachholen() const { return d_->probeNachholen_; }
bool SessionModel::isBusy() const { return d_->isBusy_; }
bool SessionModel::isLive() const { return d_->isLive_; }
const std::optional<bool>& SessionModel::liveAngeboten() const { return d_->liveAngeboten_; }
quint64 SessionModel::liveLauf() const { return d_->liveLauf_; }
const std::optional<QString>& SessionModel::errorMessage() const { return d_->errorMessage_; }
const std::optional<varnelcore::FfiError>& SessionModel::letzterFehler() const { return d_->letzterFehler_; }
const std::optional<vqkit::Hinweis>& SessionModel::hinweis() const { return d_->hinweis_; }
const std::optional<QString>& SessionModel::liveFehler() const { return d_->liveFehler_; }
const std::optional<QDateTime>& SessionModel::stand() const { return d_->stand_; }
const std::optional<varnelcore::FfiDiscovery>& SessionModel::serverInfo() const { return d_->serverInfo_; }
const vqkit::Liste<varnelcore::Folder>& SessionModel::folders() const { return d_->folders_; }
const vqkit::Liste<varnelcore::FileItem>& SessionModel::files() const { return d_->files_; }
const vqkit::Liste<varnelcore::Breadcrumb>& SessionModel::breadcrumb() const { return d_->breadcrumb_; }
qint64 SessionModel::currentFolderId() const { return d_->currentFolderId_; }
bool SessionModel::ordnerGekuerzt() const { return d_->ordnerGekuerzt_; }
bool SessionModel::nurErsteSeite() const { return d_->nurErsteSeite_; }
bool SessionModel::listeAktuell() const { return d_->listeAktuell_; }
const std::optional<varnelcore::Capabilities>& SessionModel::capabilities() const { return d_->capabilities_; }
const vqkit::Liste<varnelcore::FavoriteEntry>& SessionModel::favorites() const { return d_->favorites_; }
const vqkit::Liste<varnelcore::FileItem>& SessionModel::recent() const { return d_->recent_; }
const vqkit::Liste<varnelcore::FileItem>& SessionModel::searchResults() const { return d_->searchResults_; }
qint64 SessionModel::searchTotal() const { return d_->searchTotal_; }
const std::optional<QString>& SessionModel::searchQuery() const { return d_->searchQuery_; }
const vqkit::Liste<varnelcore::AuthToken>& SessionModel::sessions() const { return d_->sessions_; }
const vqkit::Liste<varnelcore::SharedEntry>& SessionModel::shared() const { return d_->shared_; }
const vqkit::Liste<varnelcore::SharedEntry>& SessionModel::sharedByMe() const { return d_->sharedByMe_; }
const std::optional<varnelcore::UserQuota>& SessionModel::quota() const { return d_->quota_; }
const std::optional<varnelcore::User>& SessionModel::ich() const { return d_->ich_; }
const vqkit::Liste<varnelcore::FileItem>& SessionModel::trashFiles() const { return d_->trashFiles_; }
const vqkit::Liste<varnelcore::Folder>& SessionModel::trashFolders() const { return d_->trashFolders_; }
const std::shared_ptr<varnelcore::FfiClient>& SessionModel::client() const { return d_->client_; }
const std::shared_ptr<vqkit::WsBridge>& SessionModel::wsBridge() const { return d_->wsBridge_; }
const std::optional<varnelcore::FfiApproval>& SessionModel::freigabe() const { return d_->freigabe_; }
bool SessionModel::freigabeAbgelaufen() const { return d_->freigabeAbgelaufen_; }
bool SessionModel::freigabeBestaetigt() const { return d_->freigabeBestaetigt_; }
bool SessionModel::handyMoeglich() const { return d_->handyMoeglich_; }
bool SessionModel::codeFeld() const { return d_->codeFeld_; }
const std::optional<QString>& SessionModel::anmeldeVersuch() const { return d_->anmeldeVersuch_; }
const std::optional<vqkit::Zugang>& SessionModel::zugang() const { return d_->zugang_; }
const std::shared_ptr<vqkit::FreigabeLauf>& SessionModel::freigabeTask() const { return d_->freigabeTask_; }
qint64 SessionModel::ladeLauf() const { return d_->ladeLauf_; }
SessionModel::Sortierung SessionModel::sortierung() const { return d_->sortierung_; }
bool SessionModel::sortAufsteigend() const { return d_->sortAufsteigend_; }
NetzMonitor* SessionModel::netzMonitor() const { return d_->netzMonitor_.get(); }
const varnelcore::FfiLoginTexts& SessionModel::anmeldeTexte() const { return d_->anmeldeTexte_; }
// Compares identity, and null does not count as held, even when client_ is null too.
// completeLogin() asks this after its later waits, since a sign-out or a newer sign-in may have
// replaced the client meanwhile.
bool SessionModel::haeltClient(const std::shared_ptr<varnelcore::FfiClient>& c) const {
  return c && d_->client_.get() == c.get();
}

// ---- intents ----

void SessionModel::dismissError() { d_->setErrorMessage(std::nullopt); }

void SessionModel::showError(const QString& text) { d_->setErrorMessage(text); }

void SessionModel::showNotice(const Hinweis& hinweis) { d_->setHinweis(hinweis); }

// The id keeps a late dismissal from removing a newer notice: if A was replaced by B, dismissing A
// changes nothing.
void SessionModel::dismissNotice(const QUuid& id) {
  if (d_->hinweis_ && d_->hinweis_->id == id) d_->setHinweis(std::nullopt);
}

void SessionModel::merkeServerVorschlag(const QString& adresse) {
  d_->schreibeEinstellung(QString::fromLatin1(kServerVorschlag), adresse);
}

void SessionModel::Innen::erhoeheLiveLauf() {
  ++liveLauf_;  // wraps, never fails
  emit q.liveLaufChanged();
}

// Keeps ladeLauf_ and the copy behind ladeLaufGeteilt_ equal, both stored before the signal.
// Changing the field alone would leave readers of the copy with the old number.
void SessionModel::Innen::erhoeheLadeLauf() {
  ++ladeLauf_;
  ladeLaufGeteilt_->store(ladeLauf_);
  emit q.ladeLaufChanged();
}

// Emits even when wert is the current number, unlike the setters built on setzeGleich().
void SessionModel::Innen::setLadeLauf(qint64 wert) {
  ladeLauf_ = wert;
  ladeLaufGeteilt_->store(wert);
  emit q.ladeLaufChanged();
}

// ---- sort keys ----

const std::array<SessionModel::Sortierung, 5>& SessionModel::alleSortierungen() {
  // Built once, at the first call. sortierungAus() searches just this list, so a new sort key
  // missing here has a raw text that cannot be read back.
  static const std::array<Sortierung, 5> alle{Sortierung::name, Sortierung::size, Sortierung::updated_at,
                                              Sortierung::created_at, Sortierung::mime_type};
  return alle;
}

// sortierungAus() reads this text back, so after a change of spelling it no longer knows a text
// kept from before. The switch has no default, which lets a compiler warn about an enumerator
// without a case.
QString SessionModel::rohwert(Sortierung s) {
  switch (s) {
    case Sortierung::name: return QStringLiteral("name");
    case Sortierung::size: return QStringLiteral("size");
    case Sortierung::updated_at: return QStringLiteral("updated_at");
    case Sortierung::created_at: return QStringLiteral("created_at");
    case Sortierung::mime_type: return QStringLiteral("mime_type");
  }
  return QStringLiteral("name");
}

// Inverse of rohwert(), found by comparing with the text of each key. Case counts: "size" gives
// Sortierung::size, while "Size" or an empty text gives nullopt, which the caller must handle.
std::optional<SessionModel::Sortierung> SessionModel::sortierungAus(const QString& text) {
  for (Sortierung s : alleSortierungen())
    if (rohwert(s) == text) return s;
  return std::nullopt;
}

QString SessionModel::titel(Sortierung s) {
  switch (s) {
    case Sortierung::name: return QStringLiteral("Name");
    case Sortierung::size: return QStringLiteral("Größe");
    case Sortierung::updated_at: return QStringLiteral("Geändert");
    case Sortierung::created_at: return QStringLiteral("Erstellt");
    case Sortierung::mime_type: return QStringLiteral("Typ");
  }
  return {};
}

// ---- keychain through the serial worker ----

QCoro::Task<Ergebnis<std::monostate>> SessionModel::Innen::speichereToken(std::string token, std::string konto) {
  // The strings move into the job, which then owns them and refers to neither this coroutine nor
  // the session.
  auto speichern = imPool(schluesselbund_, Vorrang::normal,
                            [token = std::move(token), konto = std::move(konto)] {
                              varnelcore::KeychainStore::saveToken(token, konto);
                            });
  // Nothing of the session is touched after the wait, so no QPointer is needed, unlike in
  // loescheToken(). A failed save comes back in the result, and completeLogin() turns it into a
  // warning.
  co_return co_await speichern;
}

// signOut() starts this without awaiting it, so no caller sees the outcome and a failure has to be
// reported from here.
QCoro::Task<> SessionModel::Innen::loescheToken(std::string konto) {
  // Taken before the wait: the session can be gone when the coroutine resumes, and this Innen with
  // it, so self is checked before a member is used.
  QPointer<SessionModel> self(&q);
  auto loeschen = imPool(schluesselbund_, Vorrang::normal,
                         [konto = std::move(konto)] { varnelcore::KeychainStore::deleteToken(konto); });
  auto geloescht = co_await loeschen;
  if (!self || geloescht.ok()) co_return;
  // Written whatever the session did meanwhile: the token is still on this
  // computer, though nothing here uses it any more, and the keychain store
  // asks for its removal again.
  setErrorMessage(QStringLiteral("Abgemeldet. ") + geloescht.fehler().nutzerText() +
                  QStringLiteral(" Der Dateimanager verwendet sie nicht mehr; das Entfernen wird nachgeholt."));
}

}  // namespace vqkit
