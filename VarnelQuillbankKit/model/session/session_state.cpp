// The session's fields: initial values, change tests, the side effect of
// serverInfo.
#include "VarnelQuillbankKit/model/session/session_intern.h"

#include <QThread>

#include <sys/resource.h>
#include <unistd.h>

#include "VarnelCore/error_texts.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/ws_bridge.h"

namespace vqkit {

void alsHintergrundFaden() noexcept {
  thread_local bool erledigt = false;
  if (erledigt) return;
  erledigt = true;
  // Linux keeps a nice value per thread; a failure leaves the default.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
}

QString Fehler::nutzerText() const {
  if (ffi) {
    ffi->protokolliereDiagnose();
    return QString::fromStdString(ffi->userDescription());
  }
  return QString::fromStdString(beschreibung);
}

SessionModel::SessionModel(SessionUmgebung umgebung, QObject* parent)
    : QObject(parent), umgebung_(std::move(umgebung)), anmeldeTexte_(varnelcore::loginTexts("de")) {
  pool_.setMaxThreadCount(umgebung_.poolThreads);
  pool_.setExpiryTimeout(60'000);
  schluesselbund_.setMaxThreadCount(1);
  schluesselbund_.setExpiryTimeout(-1);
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
  if (netzMonitor_) netzMonitor_->cancel();
  // Calls not yet started never start. A live start still running on the
  // pool would open a channel after the stop below; so running calls get a
  // short while to end. What still runs then is left behind with the pool:
  // each job holds its own client, no job refers to the session, and
  // results arrive for a session that is gone and are dropped.
  pool_.clear();
  if (pool_.waitForDone(kAbschiedMs)) {
    delete &pool_;
  } else {
    zurueckgelassen.store(true);
  }
  if (client_) client_->stopLive();
  if (auto gestartet = liveGestartetFuer_.lock()) gestartet->stopLive();
  schluesselbund_.waitForDone();
}

template <class T, class Signal>
void SessionModel::setzeGleich(T& feld, T wert, Signal signal) {
  if (feld == wert) {
    feld = std::move(wert);
    return;
  }
  feld = std::move(wert);
  emit(this->*signal)();
}

template <class T, class Signal>
void SessionModel::setzeImmer(T& feld, T wert, Signal signal) {
  feld = std::move(wert);
  emit(this->*signal)();
}

#define VQ_FELD_GLEICH(Gross, name, Typ) \
  void SessionModel::set##Gross(Typ wert) { setzeGleich(name##_, std::move(wert), &SessionModel::name##Changed); }
#define VQ_FELD_IMMER(Gross, name, Typ) \
  void SessionModel::set##Gross(Typ wert) { setzeImmer(name##_, std::move(wert), &SessionModel::name##Changed); }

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

void SessionModel::setServerInfo(std::optional<varnelcore::FfiDiscovery> wert) {
  if (serverInfo_ == wert) {
    serverInfo_ = std::move(wert);
  } else {
    serverInfo_ = std::move(wert);
    emit serverInfoChanged();
  }
  nachServerInfo();
}

// The company name is remembered for the storage root's display name; a
// session without server information leaves the remembered one alone.
void SessionModel::nachServerInfo() {
  if (!serverInfo_) return;
  if (!serverInfo_->company_name.empty())
    schreibeEinstellung(QString::fromLatin1(kLetzteFirma), QString::fromStdString(serverInfo_->company_name));
  else
    schreibeEinstellung(QString::fromLatin1(kLetzteFirma), std::nullopt);
}

void SessionModel::schreibeEinstellung(const QString& schluessel, std::optional<QVariant> wert) {
  einstellungen_.schreibe(schluessel, std::move(wert));
}

QVariant SessionModel::leseEinstellung(const QString& schluessel) const { return einstellungen_.lies(schluessel); }

QString SessionModel::serverVorschlag() const {
  return leseEinstellung(QString::fromLatin1(kServerVorschlag)).toString();
}

// ---- intents ----

void SessionModel::dismissError() { setErrorMessage(std::nullopt); }

void SessionModel::showError(const QString& text) { setErrorMessage(text); }

void SessionModel::showNotice(const Hinweis& hinweis) { setHinweis(hinweis); }

void SessionModel::dismissNotice(const QUuid& id) {
  if (hinweis_ && hinweis_->id == id) setHinweis(std::nullopt);
}

void SessionModel::merkeServerVorschlag(const QString& adresse) {
  schreibeEinstellung(QString::fromLatin1(kServerVorschlag), adresse);
}

void SessionModel::erhoeheLiveLauf() {
  ++liveLauf_;  // wraps, never fails
  emit liveLaufChanged();
}

void SessionModel::erhoeheLadeLauf() {
  ++ladeLauf_;
  ladeLaufGeteilt_->store(ladeLauf_);
  emit ladeLaufChanged();
}

void SessionModel::setLadeLauf(qint64 wert) {
  ladeLauf_ = wert;
  ladeLaufGeteilt_->store(wert);
  emit ladeLaufChanged();
}

// ---- sort keys ----

const std::array<SessionModel::Sortierung, 5>& SessionModel::alleSortierungen() {
  static const std::array<Sortierung, 5> alle{Sortierung::name, Sortierung::size, Sortierung::updated_at,
                                              Sortierung::created_at, Sortierung::mime_type};
  return alle;
}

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

QCoro::Task<Ergebnis<std::monostate>> SessionModel::speichereToken(std::string token, std::string konto) {
  auto speichern = imPool(schluesselbund_, Vorrang::normal,
                            [token = std::move(token), konto = std::move(konto)] {
                              varnelcore::KeychainStore::saveToken(token, konto);
                            });
  co_return co_await speichern;
}

void SessionModel::loescheToken(std::string konto) {
  starteJob(schluesselbund_, Vorrang::normal,
            [konto = std::move(konto)] { varnelcore::KeychainStore::deleteToken(konto); });
}

}  // namespace vqkit
