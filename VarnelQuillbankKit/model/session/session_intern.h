#pragma once
// The session's inside: only the session's own files and its tests include
// this header, never a view. It holds SessionModel::Innen (the session's
// fields, setters, runners and internal steps), the bodies of the runners
// (one core call as one job on the pool) and SessionIntern, through which a
// test puts a session into a state it needs (a fake client, a field, a
// stored setting) and calls an internal step directly.

#include <QFuture>
#include <QThreadPool>
#include <QTimer>
#include <map>
#include <utility>

#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// What a runner gives for fn(client): its value, std::monostate for void.
struct Abgeleitet {};
template <class Fn>
using AufrufWert = std::invoke_result_t<Fn&, varnelcore::FfiClient&>;
template <class T, class Fn>
using RunnerWert =
    std::conditional_t<std::is_same_v<T, Abgeleitet>,
                       std::conditional_t<std::is_void_v<AufrufWert<Fn>>, std::monostate, AufrufWert<Fn>>, T>;

// Whether the server's favourites list holds the file or the folder.
bool inFavoriten(const std::vector<varnelcore::FavoriteEntry>& favoriten, bool istOrdner, qint64 id);

// The session's inside, SessionModel's d-pointer: the fields, their setters,
// the runners and the internal steps. Like the session, it lives on the GUI
// thread and only the GUI thread touches it.
class SessionModel::Innen {
 public:
  Innen(SessionModel& aussen, SessionUmgebung umgebung);
  // The session this is the inside of: its signals, getters and operations.
  SessionModel& q;

  // Setters: each stores the value and signals only when it differs from the
  // stored one (client, wsBridge and zugang signal on every assignment,
  // liveLauf on every increment).
  void setBaseURL(QString wert);
  void setIsLoggedIn(bool wert);
  void setSitzungBestaetigt(bool wert);
  void setProbeLaeuft(bool wert);
  void setProbeNachholen(bool wert);
  void setIsBusy(bool wert);
  void setIsLive(bool wert);
  void setLiveAngeboten(std::optional<bool> wert);
  void setLiveLauf(quint64 wert);
  void setErrorMessage(std::optional<QString> wert);
  void setLetzterFehler(std::optional<varnelcore::FfiError> wert);
  void setHinweis(std::optional<vqkit::Hinweis> wert);
  void setLiveFehler(std::optional<QString> wert);
  void setStand(std::optional<QDateTime> wert);
  void setServerInfo(std::optional<varnelcore::FfiDiscovery> wert);
  void setFolders(vqkit::Liste<varnelcore::Folder> wert);
  void setFiles(vqkit::Liste<varnelcore::FileItem> wert);
  void setBreadcrumb(vqkit::Liste<varnelcore::Breadcrumb> wert);
  void setCurrentFolderId(qint64 wert);
  void setOrdnerGekuerzt(bool wert);
  void setListeAktuell(bool wert);
  void setCapabilities(std::optional<varnelcore::Capabilities> wert);
  void setFavorites(vqkit::Liste<varnelcore::FavoriteEntry> wert);
  void setRecent(vqkit::Liste<varnelcore::FileItem> wert);
  void setSearchResults(vqkit::Liste<varnelcore::FileItem> wert);
  void setSearchTotal(qint64 wert);
  void setSearchQuery(std::optional<QString> wert);
  void setSessions(vqkit::Liste<varnelcore::AuthToken> wert);
  void setShared(vqkit::Liste<varnelcore::SharedEntry> wert);
  void setSharedByMe(vqkit::Liste<varnelcore::SharedEntry> wert);
  void setQuota(std::optional<varnelcore::UserQuota> wert);
  void setIch(std::optional<varnelcore::User> wert);
  void setTrashFiles(vqkit::Liste<varnelcore::FileItem> wert);
  void setTrashFolders(vqkit::Liste<varnelcore::Folder> wert);
  void setClient(std::shared_ptr<varnelcore::FfiClient> wert);
  void setWsBridge(std::shared_ptr<vqkit::WsBridge> wert);
  void setFreigabe(std::optional<varnelcore::FfiApproval> wert);
  void setFreigabeAbgelaufen(bool wert);
  void setFreigabeBestaetigt(bool wert);
  void setHandyMoeglich(bool wert);
  void setCodeFeld(bool wert);
  void setAnmeldeVersuch(std::optional<QString> wert);
  void setZugang(std::optional<vqkit::Zugang> wert);
  void setFreigabeTask(std::shared_ptr<vqkit::FreigabeLauf> wert);
  void setLadeLauf(qint64 wert);
  void setSortierung(vqkit::SessionModel::Sortierung wert);
  void setSortAufsteigend(bool wert);

  // ---- restore, probe, network monitor, sign-in and live channel ----
  std::weak_ptr<varnelcore::FfiClient> liveGestartetFuer() const { return liveGestartetFuer_; }
  QCoro::Task<> probe(std::shared_ptr<varnelcore::FfiClient> client);
  void endProbe(const std::shared_ptr<varnelcore::FfiClient>& client);
  void startNetzMonitor();
  void stopNetzMonitor();
  void pathChanged(bool erfuellt);
  void discardStoredLogin();
  QCoro::Task<> loadServerInfo(std::shared_ptr<varnelcore::FfiClient> client);
  void handleLoginError(const Fehler& fehler);
  void startApprovalPolling(const varnelcore::FfiApproval& freigabe);
  void reportError(const Fehler& fehler);
  QCoro::Task<> completeLogin(std::shared_ptr<varnelcore::FfiClient> client, QString url, QString token);
  qint64 readLiveMark();
  void saveLiveMark();
  void startLive();
  void stopLive();
  // The reaction to one change event: the mark, the domain signal, and a
  // listing of the folder shown or on its way (a listing in flight is not
  // undone) followed by the quota. One listing and one quota run at a time
  // with one more queued behind them: a burst of changes lists the folder
  // twice, not once per change, and the last listing starts after the last
  // change.
  void handleLiveChange();
  // The listings and quotas of the changes, until none is queued any more
  // or the session no longer holds the client.
  static QCoro::Task<> liveReaktion(QPointer<SessionModel> session, std::weak_ptr<varnelcore::FfiClient> client);
  // The body of the start task: opens the channel on the pool and publishes
  // the outcome, unless the session has moved on meanwhile.
  static QCoro::Task<> runLiveStart(std::shared_ptr<varnelcore::FfiClient> client, std::shared_ptr<WsBridge> bridge,
                                    qint64 startSeq, QPointer<SessionModel> session, quint64 lauf);
  // A failed start of the live channel: the next start for the same client tries again.
  void liveStartFehlgeschlagen(const QString& text);

  // ---- runners: one core call as one job on the pool ----
  // Each gives the call's value (std::monostate for a void call), or nothing:
  // without a client (then no job starts and no field changes), after a
  // failure, or when the session no longer holds the client the call
  // started with (an earlier sign-in's result and error are dropped).
  // The result type is deduced from fn unless given: perform<T>(fn).
  // perform sets isBusy and clears errorMessage at the start, reports a
  // failure, then clears isBusy.
  template <class T = Abgeleitet, class Fn>
  QCoro::Task<std::optional<RunnerWert<T, Fn>>> perform(Fn fn);
  template <class T = Abgeleitet, class Fn>
  QCoro::Task<std::optional<RunnerWert<T, Fn>>> performQuietly(Fn fn);
  template <class T = Abgeleitet, class Fn>
  QCoro::Task<std::optional<RunnerWert<T, Fn>>> withClient(Fn fn);
  template <class T = Abgeleitet, class Fn>
  QCoro::Task<std::optional<RunnerWert<T, Fn>>> performMit(std::shared_ptr<varnelcore::FfiClient> c, Fn fn);
  QCoro::Task<> loadServerInfoAndQuota(std::shared_ptr<varnelcore::FfiClient> client);
  QCoro::Task<> refreshToken();
  // Sets errorMessage to that sentence, if there is one.
  void reportBatchFailures(const std::optional<varnelcore::FfiBatchResult>& ergebnis, const QString& aktion);
  // The notice for a stored file that was already there or got another name.
  void reportUploadResult(const varnelcore::FfiUploadResult& ergebnis, const QString& name);

  // The session's thread pool for blocking calls, and the one serial worker
  // of keychain calls (first in, first out: a sign-out's delete and the next
  // sign-in's save never swap).
  QThreadPool& pool() { return pool_; }
  QThreadPool& seitenFaden() { return seitenFaden_; }
  QThreadPool& schluesselbund() { return schluesselbund_; }
  // The app's settings the session keeps: read from memory (never waiting
  // for a write), written on their serial worker (EinstellungsSpeicher).
  QThreadPool& einstellungen() { return einstellungen_.schreiber(); }
  void schreibeEinstellung(const QString& schluessel, std::optional<QVariant> wert);
  QVariant leseEinstellung(const QString& schluessel) const;
  const SessionUmgebung& umgebung() const { return umgebung_; }

  // Empties what belongs to an account (as sign-out does), keeping the
  // server's brand and the error text.
  void leereKontoDaten();
  // Clears errorMessage at the start of a run, unless the sign-in's warning
  // must stay readable.
  void fehlerZuruecksetzen();
  bool warnungHalten_ = false;
  // Counts the sign-ins being completed: one still storing its token gives
  // way to a later one.
  quint64 anmeldeLauf_ = 0;
  QCoro::Task<std::optional<varnelcore::FfiBatchResult>> batchAblauf(
      std::function<varnelcore::FfiBatchResult(varnelcore::FfiClient&)> aufruf, QString aktion);
  // One caller of a download: its progress and its cancel.
  struct DownloadAufrufer {
    std::function<void(double)> progress;
    std::shared_ptr<std::atomic<bool>> abbrechen;
  };
  struct LaufenderDownload {
    QFuture<DownloadErgebnis> ergebnis;
    std::shared_ptr<std::vector<std::shared_ptr<DownloadAufrufer>>> aufrufer;
  };
  // The transfer; abgebrochen says whether every caller has cancelled.
  QCoro::Task<DownloadErgebnis> downloadLauf(std::shared_ptr<varnelcore::FfiClient> c, varnelcore::FileItem file,
                                             std::function<void(double)> progress, std::function<bool()> abgebrochen);
  // After a change made with client c: the listing of the folder the user
  // is on or going to (a navigation in flight is never undone), then the
  // quota; nothing once the session holds another client.
  QCoro::Task<> nachAenderung(std::shared_ptr<varnelcore::FfiClient> c);
  QCoro::Task<std::optional<varnelcore::FfiBatchResult>> batchMit(
      std::shared_ptr<varnelcore::FfiClient> c,
      std::function<varnelcore::FfiBatchResult(varnelcore::FfiClient&)> aufruf, QString aktion);
  // beschaeftigt: perform's run (busy, the error text cleared at the
  // start, a failure reported); leise: performQuietly's (only the failure
  // reported); still: withClient's (nothing); nachListe: a busy run right
  // after a listing, which leaves the error text as it is: the listing
  // cleared it at its start, so a text there now is the listing's failure.
  enum class Laufart { beschaeftigt, leise, still, nachListe };
  // The quota, stored when it came back; refreshQuota runs it beschaeftigt,
  // the steps that list a folder first run it nachListe.
  QCoro::Task<> ladeQuota(Laufart art);
  // fest: the client to use instead of the session's (nothing once the
  // session no longer holds it); gilt: asked when the call has returned,
  // false drops its value and its error.
  template <class W, class Fn>
  QCoro::Task<std::optional<W>> laufe(Fn fn, Laufart art, std::shared_ptr<varnelcore::FfiClient> fest = nullptr,
                                      std::function<bool()> gilt = {});
  template <class T, class Signal>
  void setzeGleich(T& feld, T wert, Signal signal);
  template <class T, class Signal>
  void setzeImmer(T& feld, T wert, Signal signal);
  void nachServerInfo();
  void erhoeheLiveLauf();
  void erhoeheLadeLauf();
  void setNurErsteSeite(bool wert);
  // Writes the token to the keychain through the serial worker.
  QCoro::Task<Ergebnis<std::monostate>> speichereToken(std::string token, std::string konto);
  // Removes it there; a removal that did not happen is told to the user.
  QCoro::Task<> loescheToken(std::string konto);
  QCoro::Task<> pollen(std::shared_ptr<FreigabeLauf> lauf, varnelcore::FfiApproval freigabe, Zugang zugang,
                       QString versuch, qint64 frist, std::uint64_t intervallMs);

  SessionUmgebung umgebung_;
  // On the heap: a session that ends while calls still wait for the server
  // leaves this pool (and its calls) behind instead of waiting for them.
  QThreadPool& pool_ = *new QThreadPool;
  // The one thread on which a listing reads its pages after the first and
  // builds its lists. malloc gives each thread an arena of its own and a
  // freed block goes back to the arena it came from: the records of every
  // large folder come from this thread's arena, where the listing before
  // left what it freed, so each listing reuses that memory. On the pool's
  // many threads, each listing took it afresh in another arena, and ten
  // listings of 100,000 files kept almost three times what one keeps. A
  // listing that a newer one replaces leaves the thread at its next page; a
  // folder of one page never waits for it. On the heap, like the pool.
  QThreadPool& seitenFaden_ = *new QThreadPool;
  QThreadPool schluesselbund_;
  EinstellungsSpeicher einstellungen_;
  QString baseURL_ = QStringLiteral("https://");
  bool isLoggedIn_ = false;
  bool sitzungBestaetigt_ = false;
  bool probeLaeuft_ = false;
  bool probeNachholen_ = false;
  bool isBusy_ = false;
  bool isLive_ = false;
  std::optional<bool> liveAngeboten_;
  quint64 liveLauf_ = 0;
  std::optional<QString> errorMessage_;
  std::optional<varnelcore::FfiError> letzterFehler_;
  std::optional<vqkit::Hinweis> hinweis_;
  std::optional<QString> liveFehler_;
  std::optional<QDateTime> stand_;
  std::optional<varnelcore::FfiDiscovery> serverInfo_;
  vqkit::Liste<varnelcore::Folder> folders_;
  vqkit::Liste<varnelcore::FileItem> files_;
  vqkit::Liste<varnelcore::Breadcrumb> breadcrumb_;
  qint64 currentFolderId_ = 0;
  bool ordnerGekuerzt_ = false;
  bool nurErsteSeite_ = false;
  bool listeAktuell_ = true;
  std::optional<varnelcore::Capabilities> capabilities_;
  vqkit::Liste<varnelcore::FavoriteEntry> favorites_;
  vqkit::Liste<varnelcore::FileItem> recent_;
  vqkit::Liste<varnelcore::FileItem> searchResults_;
  qint64 searchTotal_ = 0;
  std::optional<QString> searchQuery_;
  vqkit::Liste<varnelcore::AuthToken> sessions_;
  vqkit::Liste<varnelcore::SharedEntry> shared_;
  vqkit::Liste<varnelcore::SharedEntry> sharedByMe_;
  std::optional<varnelcore::UserQuota> quota_;
  std::optional<varnelcore::User> ich_;
  vqkit::Liste<varnelcore::FileItem> trashFiles_;
  vqkit::Liste<varnelcore::Folder> trashFolders_;
  std::shared_ptr<varnelcore::FfiClient> client_;
  std::shared_ptr<vqkit::WsBridge> wsBridge_;
  std::optional<varnelcore::FfiApproval> freigabe_;
  bool freigabeAbgelaufen_ = false;
  bool freigabeBestaetigt_ = false;
  bool handyMoeglich_ = false;
  bool codeFeld_ = false;
  std::optional<QString> anmeldeVersuch_;
  std::optional<vqkit::Zugang> zugang_;
  std::shared_ptr<vqkit::FreigabeLauf> freigabeTask_;
  qint64 ladeLauf_ = 0;
  // The folder of the latest listing asked for: while it is on its way, a
  // live change lists that folder, not the one it replaces.
  qint64 angefragterOrdner_ = 0;
  quint64 sucheLauf_ = 0;
  // Downloads in flight per (file id, version): one writer per local path.
  std::map<std::pair<qint64, qint64>, LaufenderDownload> downloads_;
  vqkit::SessionModel::Sortierung sortierung_ = Sortierung::name;
  bool sortAufsteigend_ = true;
  std::unique_ptr<NetzMonitor> netzMonitor_;
  // Stopped monitors, released on the next event-loop turn (a stop may run
  // inside the monitor's own report).
  std::vector<std::unique_ptr<NetzMonitor>> ausgedient_;
  // ladeLauf for the pool: a listing that a newer one has replaced stops
  // paging (its result would be dropped anyway).
  std::shared_ptr<std::atomic<qint64>> ladeLaufGeteilt_ = std::make_shared<std::atomic<qint64>>(0);
  std::weak_ptr<varnelcore::FfiClient> liveGestartetFuer_;
  // The client whose changes are being listed, and whether another change
  // came in since that listing started.
  std::weak_ptr<varnelcore::FfiClient> liveReaktionFuer_;
  bool liveReaktionWartet_ = false;
  varnelcore::FfiLoginTexts anmeldeTexte_;
};

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::Innen::perform(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::beschaeftigt);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::Innen::performQuietly(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::leise);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::Innen::withClient(Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::still);
}

template <class T, class Fn>
QCoro::Task<std::optional<RunnerWert<T, Fn>>> SessionModel::Innen::performMit(std::shared_ptr<varnelcore::FfiClient> c,
                                                                              Fn fn) {
  return laufe<RunnerWert<T, Fn>>(std::move(fn), Laufart::beschaeftigt, std::move(c));
}

template <class W, class Fn>
QCoro::Task<std::optional<W>> SessionModel::Innen::laufe(Fn fn, Laufart art,
                                                         std::shared_ptr<varnelcore::FfiClient> fest,
                                                         std::function<bool()> gilt) {
  auto c = fest ? std::move(fest) : client_;  // read once, here on the GUI thread
  if (!q.haeltClient(c)) co_return std::nullopt;
  const bool beschaeftigt = art == Laufart::beschaeftigt || art == Laufart::nachListe;
  if (beschaeftigt) setIsBusy(true);
  if (art == Laufart::beschaeftigt) fehlerZuruecksetzen();
  QPointer<SessionModel> self(&q);
  auto job = imPool(pool_, Vorrang::normal, [c, fn = std::move(fn)]() mutable -> W {
    if constexpr (std::is_void_v<AufrufWert<Fn>>) {
      fn(*c);
      return W{};
    } else {
      return W(fn(*c));
    }
  });
  auto r = co_await job;
  if (!self) co_return std::nullopt;
  std::optional<W> wert;
  // The one identity rule of every run: what comes back for a client the
  // session no longer holds (signed out, or another account signed in) is
  // neither published nor reported; an Unauthorized of the old token must
  // not end the new sign-in.
  if (q.haeltClient(c) && (!gilt || gilt())) {
    if (r.ok()) {
      wert.emplace(std::move(r.wert()));
    } else if (art != Laufart::still) {
      reportError(r.fehler());
    }
  }
  if (beschaeftigt) setIsBusy(false);
  co_return wert;
}

// The session's setters, runners and internal steps for a test:
//   intern(s).setClient(fake);  auto r = fertig(intern(s).perform(fn));
class SessionIntern {
 public:
  explicit SessionIntern(SessionModel& s) : s_(s) {}

#define VQ_INTERN(name)                        \
  template <class... A>                        \
  decltype(auto) name(A&&... a) {              \
    return s_.d_->name(std::forward<A>(a)...); \
  }
  VQ_INTERN(setBaseURL)
  VQ_INTERN(setIsLoggedIn)
  VQ_INTERN(setSitzungBestaetigt)
  VQ_INTERN(setProbeLaeuft)
  VQ_INTERN(setProbeNachholen)
  VQ_INTERN(setIsBusy)
  VQ_INTERN(setIsLive)
  VQ_INTERN(setLiveAngeboten)
  VQ_INTERN(setLiveLauf)
  VQ_INTERN(setErrorMessage)
  VQ_INTERN(setLetzterFehler)
  VQ_INTERN(setHinweis)
  VQ_INTERN(setLiveFehler)
  VQ_INTERN(setStand)
  VQ_INTERN(setServerInfo)
  VQ_INTERN(setFolders)
  VQ_INTERN(setFiles)
  VQ_INTERN(setBreadcrumb)
  VQ_INTERN(setCurrentFolderId)
  VQ_INTERN(setOrdnerGekuerzt)
  VQ_INTERN(setListeAktuell)
  VQ_INTERN(setCapabilities)
  VQ_INTERN(setFavorites)
  VQ_INTERN(setRecent)
  VQ_INTERN(setSearchResults)
  VQ_INTERN(setSearchTotal)
  VQ_INTERN(setSearchQuery)
  VQ_INTERN(setSessions)
  VQ_INTERN(setShared)
  VQ_INTERN(setSharedByMe)
  VQ_INTERN(setQuota)
  VQ_INTERN(setIch)
  VQ_INTERN(setTrashFiles)
  VQ_INTERN(setTrashFolders)
  VQ_INTERN(setClient)
  VQ_INTERN(setWsBridge)
  VQ_INTERN(setFreigabe)
  VQ_INTERN(setFreigabeAbgelaufen)
  VQ_INTERN(setFreigabeBestaetigt)
  VQ_INTERN(setHandyMoeglich)
  VQ_INTERN(setCodeFeld)
  VQ_INTERN(setAnmeldeVersuch)
  VQ_INTERN(setZugang)
  VQ_INTERN(setFreigabeTask)
  VQ_INTERN(setLadeLauf)
  VQ_INTERN(setSortierung)
  VQ_INTERN(setSortAufsteigend)
  VQ_INTERN(reportError)
  VQ_INTERN(completeLogin)
  VQ_INTERN(startLive)
  VQ_INTERN(stopLive)
  VQ_INTERN(handleLiveChange)
  VQ_INTERN(readLiveMark)
  VQ_INTERN(saveLiveMark)
  VQ_INTERN(liveGestartetFuer)
  VQ_INTERN(schreibeEinstellung)
  VQ_INTERN(leseEinstellung)
  VQ_INTERN(pool)
  VQ_INTERN(seitenFaden)
  VQ_INTERN(schluesselbund)
  VQ_INTERN(einstellungen)
  VQ_INTERN(endProbe)
  VQ_INTERN(handleLoginError)
  VQ_INTERN(startApprovalPolling)
  VQ_INTERN(refreshToken)
  VQ_INTERN(reportBatchFailures)
  VQ_INTERN(reportUploadResult)
#undef VQ_INTERN

  template <class T = Abgeleitet, class Fn>
  auto perform(Fn fn) {
    return s_.d_->perform<T>(std::move(fn));
  }
  template <class T = Abgeleitet, class Fn>
  auto performQuietly(Fn fn) {
    return s_.d_->performQuietly<T>(std::move(fn));
  }
  template <class T = Abgeleitet, class Fn>
  auto withClient(Fn fn) {
    return s_.d_->withClient<T>(std::move(fn));
  }

 private:
  SessionModel& s_;
};

inline SessionIntern intern(SessionModel& s) { return SessionIntern(s); }

}  // namespace vqkit
