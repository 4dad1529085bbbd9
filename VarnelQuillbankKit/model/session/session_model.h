#pragma once
// The app's one session object: sign-in state, server and brand, account,
// storage use, the current folder page, the section lists, the phone
// approval, the error text and notice, the live channel and the core client.
//
// It lives on the GUI thread and only the GUI thread writes its fields.
// Every field is a read-only property with a change signal; only the
// session's own parts set them (session_intern.h), and views change the
// session only through its operations and intent slots. A field signals
// only when it differs from the stored one (client, wsBridge, netzMonitor
// and zugang signal on every assignment; ladeLauf and liveLauf on every
// increment), and at once, so a view that combines several fields should
// refresh once per event-loop turn.
//
// Core calls are coroutines: the call runs as one job on the session's
// thread pool and the coroutine resumes on the GUI thread. A result is
// published only while the session still holds the client the call started
// with; results of an earlier sign-in are dropped.

#include <QColor>
#include <array>
#include <atomic>
#include <QDateTime>
#include <QFuture>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"
#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"
#include "VarnelQuillbankKit/model/session/hinweis.h"
#include "VarnelQuillbankKit/model/session/liste.h"
#include "VarnelQuillbankKit/model/session/netz_monitor.h"
#include "VarnelQuillbankKit/model/session/uhr.h"

namespace vqkit {

class WsBridge;
class DetailModel;

// The app's name for the user: the display name the app set at start,
// else "Quillbank" (never the executable's name).
QString appDisplayName();

// Server, e-mail and password of the running sign-in attempt; in memory only.
struct Zugang {
  QString url;
  QString email;
  QString password;
};

// The running phone-approval polling; cancelling it ends the polling at its
// next check. Its identity is the pointer.
struct FreigabeLauf {
  bool abgebrochen = false;
  void cancel() { abgebrochen = true; }
};

// Colour scheme of a view.
enum class Helligkeit { hell, dunkel };

// What the session needs from outside; tests replace parts of it.
struct SessionUmgebung {
  NetzMonitorFabrik netzMonitor = systemNetzMonitor;
  std::shared_ptr<Uhr> uhr = systemUhr();
  // Threads for blocking core calls (they mostly wait for the network).
  int poolThreads = 32;
  // The pause between two polls of a phone approval; the core's interval
  // when not set (tests shorten it).
  std::optional<std::chrono::milliseconds> freigabeIntervall;
};

// What a runner gives for fn(client): its value, std::monostate for void.
struct Abgeleitet {};
template <class Fn>
using AufrufWert = std::invoke_result_t<Fn&, varnelcore::FfiClient&>;
template <class T, class Fn>
using RunnerWert = std::conditional_t<
    std::is_same_v<T, Abgeleitet>,
    std::conditional_t<std::is_void_v<AufrufWert<Fn>>, std::monostate, AufrufWert<Fn>>, T>;

class SessionModel : public QObject {
  Q_OBJECT

 public:
  // Sort keys of folder listings; the raw value is what the server takes.
  enum class Sortierung { name, size, updated_at, created_at, mime_type };
  Q_ENUM(Sortierung)
  static QString rohwert(Sortierung s);
  // Exactly the five raw values (case-sensitive); nothing for any other text.
  static std::optional<Sortierung> sortierungAus(const QString& rohwert);
  static QString titel(Sortierung s);
  static const std::array<Sortierung, 5>& alleSortierungen();

  // One selected item.
  struct Auswahl {
    bool istOrdner = false;
    qint64 id = 0;
    friend bool operator==(const Auswahl&, const Auswahl&) = default;
  };

  // Sets the initial values; reads nothing (restore() does).
  explicit SessionModel(SessionUmgebung umgebung = {}, QObject* parent = nullptr);
  ~SessionModel() override;

  Q_PROPERTY(QString baseURL READ baseURL NOTIFY baseURLChanged)
  Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
  Q_PROPERTY(bool sitzungBestaetigt READ sitzungBestaetigt NOTIFY sitzungBestaetigtChanged)
  Q_PROPERTY(bool probeLaeuft READ probeLaeuft NOTIFY probeLaeuftChanged)
  Q_PROPERTY(bool probeNachholen READ probeNachholen NOTIFY probeNachholenChanged)
  Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
  Q_PROPERTY(bool isLive READ isLive NOTIFY isLiveChanged)
  Q_PROPERTY(std::optional<bool> liveAngeboten READ liveAngeboten NOTIFY liveAngebotenChanged)
  Q_PROPERTY(quint64 liveLauf READ liveLauf NOTIFY liveLaufChanged)
  Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
  Q_PROPERTY(std::optional<varnelcore::FfiError> letzterFehler READ letzterFehler NOTIFY letzterFehlerChanged)
  Q_PROPERTY(std::optional<vqkit::Hinweis> hinweis READ hinweis NOTIFY hinweisChanged)
  Q_PROPERTY(std::optional<QString> liveFehler READ liveFehler NOTIFY liveFehlerChanged)
  Q_PROPERTY(std::optional<QDateTime> stand READ stand NOTIFY standChanged)
  Q_PROPERTY(std::optional<varnelcore::FfiDiscovery> serverInfo READ serverInfo NOTIFY serverInfoChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Folder> folders READ folders NOTIFY foldersChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::FileItem> files READ files NOTIFY filesChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Breadcrumb> breadcrumb READ breadcrumb NOTIFY breadcrumbChanged)
  Q_PROPERTY(qint64 currentFolderId READ currentFolderId NOTIFY currentFolderIdChanged)
  Q_PROPERTY(bool ordnerGekuerzt READ ordnerGekuerzt NOTIFY ordnerGekuerztChanged)
  Q_PROPERTY(std::optional<varnelcore::Capabilities> capabilities READ capabilities NOTIFY capabilitiesChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::FavoriteEntry> favorites READ favorites NOTIFY favoritesChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::FileItem> recent READ recent NOTIFY recentChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::FileItem> searchResults READ searchResults NOTIFY searchResultsChanged)
  Q_PROPERTY(qint64 searchTotal READ searchTotal NOTIFY searchTotalChanged)
  Q_PROPERTY(std::optional<QString> searchQuery READ searchQuery NOTIFY searchQueryChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::AuthToken> sessions READ sessions NOTIFY sessionsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::SharedEntry> shared READ shared NOTIFY sharedChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::SharedEntry> sharedByMe READ sharedByMe NOTIFY sharedByMeChanged)
  Q_PROPERTY(std::optional<varnelcore::UserQuota> quota READ quota NOTIFY quotaChanged)
  Q_PROPERTY(std::optional<varnelcore::User> ich READ ich NOTIFY ichChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::FileItem> trashFiles READ trashFiles NOTIFY trashFilesChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Folder> trashFolders READ trashFolders NOTIFY trashFoldersChanged)
  Q_PROPERTY(std::shared_ptr<varnelcore::FfiClient> client READ client NOTIFY clientChanged)
  Q_PROPERTY(std::shared_ptr<vqkit::WsBridge> wsBridge READ wsBridge NOTIFY wsBridgeChanged)
  Q_PROPERTY(std::optional<varnelcore::FfiApproval> freigabe READ freigabe NOTIFY freigabeChanged)
  Q_PROPERTY(bool freigabeAbgelaufen READ freigabeAbgelaufen NOTIFY freigabeAbgelaufenChanged)
  Q_PROPERTY(bool freigabeBestaetigt READ freigabeBestaetigt NOTIFY freigabeBestaetigtChanged)
  Q_PROPERTY(bool handyMoeglich READ handyMoeglich NOTIFY handyMoeglichChanged)
  Q_PROPERTY(bool codeFeld READ codeFeld NOTIFY codeFeldChanged)
  Q_PROPERTY(std::optional<QString> anmeldeVersuch READ anmeldeVersuch NOTIFY anmeldeVersuchChanged)
  Q_PROPERTY(std::optional<vqkit::Zugang> zugang READ zugang NOTIFY zugangChanged)
  Q_PROPERTY(std::shared_ptr<vqkit::FreigabeLauf> freigabeTask READ freigabeTask NOTIFY freigabeTaskChanged)
  Q_PROPERTY(qint64 ladeLauf READ ladeLauf NOTIFY ladeLaufChanged)
  Q_PROPERTY(vqkit::SessionModel::Sortierung sortierung READ sortierung NOTIFY sortierungChanged)
  Q_PROPERTY(bool sortAufsteigend READ sortAufsteigend NOTIFY sortAufsteigendChanged)
  Q_PROPERTY(bool nurErsteSeite READ nurErsteSeite NOTIFY nurErsteSeiteChanged)
  Q_PROPERTY(vqkit::NetzMonitor* netzMonitor READ netzMonitor NOTIFY netzMonitorChanged)
  Q_PROPERTY(QString rootName READ rootName NOTIFY rootNameChanged)

 public:
  const QString& baseURL() const { return baseURL_; }
  bool isLoggedIn() const { return isLoggedIn_; }
  bool sitzungBestaetigt() const { return sitzungBestaetigt_; }
  bool probeLaeuft() const { return probeLaeuft_; }
  bool probeNachholen() const { return probeNachholen_; }
  bool isBusy() const { return isBusy_; }
  bool isLive() const { return isLive_; }
  const std::optional<bool>& liveAngeboten() const { return liveAngeboten_; }
  quint64 liveLauf() const { return liveLauf_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<varnelcore::FfiError>& letzterFehler() const { return letzterFehler_; }
  const std::optional<vqkit::Hinweis>& hinweis() const { return hinweis_; }
  const std::optional<QString>& liveFehler() const { return liveFehler_; }
  const std::optional<QDateTime>& stand() const { return stand_; }
  const std::optional<varnelcore::FfiDiscovery>& serverInfo() const { return serverInfo_; }
  const vqkit::Liste<varnelcore::Folder>& folders() const { return folders_; }
  const vqkit::Liste<varnelcore::FileItem>& files() const { return files_; }
  const vqkit::Liste<varnelcore::Breadcrumb>& breadcrumb() const { return breadcrumb_; }
  qint64 currentFolderId() const { return currentFolderId_; }
  // The listed folder holds more entries than a listing keeps.
  bool ordnerGekuerzt() const { return ordnerGekuerzt_; }
  // The folder's first page is shown while the rest of it is on its way.
  bool nurErsteSeite() const { return nurErsteSeite_; }
  const std::optional<varnelcore::Capabilities>& capabilities() const { return capabilities_; }
  const vqkit::Liste<varnelcore::FavoriteEntry>& favorites() const { return favorites_; }
  const vqkit::Liste<varnelcore::FileItem>& recent() const { return recent_; }
  const vqkit::Liste<varnelcore::FileItem>& searchResults() const { return searchResults_; }
  qint64 searchTotal() const { return searchTotal_; }
  const std::optional<QString>& searchQuery() const { return searchQuery_; }
  const vqkit::Liste<varnelcore::AuthToken>& sessions() const { return sessions_; }
  const vqkit::Liste<varnelcore::SharedEntry>& shared() const { return shared_; }
  const vqkit::Liste<varnelcore::SharedEntry>& sharedByMe() const { return sharedByMe_; }
  const std::optional<varnelcore::UserQuota>& quota() const { return quota_; }
  const std::optional<varnelcore::User>& ich() const { return ich_; }
  const vqkit::Liste<varnelcore::FileItem>& trashFiles() const { return trashFiles_; }
  const vqkit::Liste<varnelcore::Folder>& trashFolders() const { return trashFolders_; }
  const std::shared_ptr<varnelcore::FfiClient>& client() const { return client_; }
  const std::shared_ptr<vqkit::WsBridge>& wsBridge() const { return wsBridge_; }
  const std::optional<varnelcore::FfiApproval>& freigabe() const { return freigabe_; }
  bool freigabeAbgelaufen() const { return freigabeAbgelaufen_; }
  bool freigabeBestaetigt() const { return freigabeBestaetigt_; }
  bool handyMoeglich() const { return handyMoeglich_; }
  bool codeFeld() const { return codeFeld_; }
  const std::optional<QString>& anmeldeVersuch() const { return anmeldeVersuch_; }
  const std::optional<vqkit::Zugang>& zugang() const { return zugang_; }
  const std::shared_ptr<vqkit::FreigabeLauf>& freigabeTask() const { return freigabeTask_; }
  qint64 ladeLauf() const { return ladeLauf_; }
  vqkit::SessionModel::Sortierung sortierung() const { return sortierung_; }
  bool sortAufsteigend() const { return sortAufsteigend_; }
  NetzMonitor* netzMonitor() const { return netzMonitor_.get(); }
  const varnelcore::FfiLoginTexts& anmeldeTexte() const { return anmeldeTexte_; }

  // ---- restore ----
  // Restores the last sign-in from the settings and the keychain (read
  // synchronously, the only keychain call on the GUI thread): the app calls
  // it once at start, so the window opens signed in.
  void restore();
  // Signs in with a token known already, unconfirmed until the probe.
  void connectWithToken(const QString& baseURL, const QString& token);

  // ---- discovery and sign-in ----
  QString serverText() const;
  QCoro::Task<> discover(QString eingabe);
  QCoro::Task<> login(QString email, QString password, std::optional<QString> code = std::nullopt);
  QCoro::Task<> renewApproval();
  void useCode();
  QCoro::Task<> usePhone();
  void resetLogin();
  void changeServer();
  std::optional<QUrl> logoURL(Helligkeit schema) const;
  QString brandName() const;
  // The name this computer gives the server at sign-in.
  static QString geraeteName();

  // The server address the sign-in page suggests: the last one that led to
  // a discovery (or the one given at start); empty when none.
  QString serverVorschlag() const;

  // ---- sign-out, push and quota ----
  void signOut();
  void registerPush();
  // The quota through perform; stored when it came back.
  QCoro::Task<> refreshQuota();

  // ---- section lists and their actions ----
  QCoro::Task<> loadMe();
  QCoro::Task<> loadFavorites();
  QCoro::Task<> loadRecent();
  QCoro::Task<> loadShared();
  QCoro::Task<> loadSharedByMe();
  QCoro::Task<> loadSessions();
  QCoro::Task<> loadTrash();
  QCoro::Task<> toggleFavorite(QString itemType, qint64 itemId);
  QCoro::Task<> unshare(qint64 shareId);
  QCoro::Task<> revokeSession(qint64 tokenId);
  QCoro::Task<> emptyTrash();
  QCoro::Task<> restoreFromTrash(QString itemType, qint64 id);
  // Picker lists: returned, not stored; failures reported without isBusy.
  // The first 500 sub-folders by name (an empty list when nothing came back).
  QCoro::Task<std::vector<varnelcore::Folder>> subfolders(qint64 parentId);
  QCoro::Task<std::vector<varnelcore::Tag>> allTags();
  // A blank name (after trimming blanks and line breaks) makes no request.
  QCoro::Task<std::optional<varnelcore::Folder>> createFolder(QString name, qint64 parentId);
  // Silent: nothing without a client or on failure.
  QCoro::Task<std::optional<QByteArray>> thumbnail(qint64 fileId);

  // ---- folder listing, sort order and search ----
  // Lists the folder completely; only the latest listing publishes.
  QCoro::Task<> reloadFolder(qint64 folderId);
  // Stores both, then lists the current folder again (also when unchanged).
  QCoro::Task<> setSort(Sortierung sortierung, bool aufsteigend);
  // The first 200 hits. True when hits came back for this query; false for a
  // blank query, a failure, no client, or when a later search started.
  QCoro::Task<bool> search(QString query);

  // ---- item and batch operations ----
  // Each ends with a listing of the folder shown and the quota.
  QCoro::Task<> tagFiles(std::vector<Auswahl> auswahl, qint64 tagId);
  QCoro::Task<> favoriteItems(std::vector<Auswahl> auswahl);
  // When everything went to the trash: a notice that offers "Widerrufen".
  QCoro::Task<> moveToTrash(std::vector<Auswahl> auswahl, std::optional<QString> name = std::nullopt);
  QCoro::Task<> restoreItems(std::vector<Auswahl> auswahl);
  // Starts restoreItems and returns at once; nothing once the session is gone.
  void undoTrash(std::vector<Auswahl> auswahl);
  QCoro::Task<> copyItems(std::vector<Auswahl> auswahl, qint64 zielOrdner);
  QCoro::Task<> moveItems(std::vector<Auswahl> auswahl, qint64 zielOrdner);
  // "Neuer Ordner" under the parent with the items moved in; the folder also
  // when the move failed.
  QCoro::Task<std::optional<varnelcore::Folder>> newFolderWithItems(std::vector<Auswahl> auswahl, qint64 parentId);
  // A folder in the current folder; a blank name does nothing.
  QCoro::Task<> createFolder(QString name);
  QCoro::Task<> rename(QString itemType, qint64 id, QString name);
  // The sentence for a batch with failures; nothing without failures.
  static std::optional<QString> batchFehlerText(const std::optional<varnelcore::FfiBatchResult>& ergebnis,
                                                const QString& aktion);

  // ---- upload and download ----
  // Puts a local file into zielOrdner (default: the folder shown now), then
  // lists that folder and the quota. True when the server stored it.
  QCoro::Task<bool> upload(QUrl datei, std::optional<qint64> zielOrdner = std::nullopt);

  enum class DownloadAusgang { fertig, fehlgeschlagen, abgebrochen, ohneClient };
  struct DownloadErgebnis {
    DownloadAusgang ausgang = DownloadAusgang::ohneClient;
    std::optional<QUrl> url;  // the complete local copy, when fertig
  };
  // Brings the file's current version into the download cache. progress is
  // called on the GUI thread with the fraction done; abbrechen, when set by
  // the caller, ends the download before its next block. A second call for
  // the same file version joins the running transfer: each caller gets the
  // progress and its own outcome (abgebrochen when it cancelled and the
  // file is not complete); the transfer stops only when all cancelled.
  QCoro::Task<DownloadErgebnis> download(varnelcore::FileItem file, std::function<void(double)> progress = {},
                                         std::shared_ptr<std::atomic<bool>> abbrechen = {});
  // The local file name for a server name: its last path component; the id
  // for a name that is then empty, ".", ".." or holds a NUL.
  static QString downloadName(const varnelcore::FileItem& file);

  // ---- sign-in completion ----
  // The top of the user's storage: the server's company name, else (while
  // signed in) the last one remembered, else appDisplayName().
  QString rootName() const;

  // Whether a session ended while core calls were still running; the process
  // then ends without waiting for them (their results go nowhere).
  static bool arbeitZurueckgelassen();

  // A new detail model of the item with the session's client and pool;
  // nothing while no client exists (built with the detail, detail_factories.cpp).
  std::shared_ptr<DetailModel> detailModel(const varnelcore::FileItem& file);
  std::shared_ptr<DetailModel> detailModel(const varnelcore::Folder& folder);

  // Whether the session still holds this very client (identity).
  bool haeltClient(const std::shared_ptr<varnelcore::FfiClient>& c) const { return c && client_.get() == c.get(); }

  // ---- intents: what views change ----
 public slots:
  // Closes the error text.
  void dismissError();
  // Shows a failure the view met itself (say, a local file it could not
  // read) as the error text.
  void showError(const QString& text);
  // Shows a notice; a notice with a new id is always shown.
  void showNotice(const vqkit::Hinweis& hinweis);
  // Closes the notice with that id; a later notice stays.
  void dismissNotice(const QUuid& id);
  // Remembers the server address the sign-in page suggests next time.
  void merkeServerVorschlag(const QString& adresse);

 signals:
  void baseURLChanged();
  void isLoggedInChanged();
  void sitzungBestaetigtChanged();
  void probeLaeuftChanged();
  void probeNachholenChanged();
  void isBusyChanged();
  void isLiveChanged();
  void liveAngebotenChanged();
  void liveLaufChanged();
  void errorMessageChanged();
  void letzterFehlerChanged();
  void hinweisChanged();
  void liveFehlerChanged();
  void standChanged();
  void serverInfoChanged();
  void foldersChanged();
  void filesChanged();
  void breadcrumbChanged();
  void currentFolderIdChanged();
  void ordnerGekuerztChanged();
  void nurErsteSeiteChanged();
  void capabilitiesChanged();
  void favoritesChanged();
  void recentChanged();
  void searchResultsChanged();
  void searchTotalChanged();
  void searchQueryChanged();
  void sessionsChanged();
  void sharedChanged();
  void sharedByMeChanged();
  void quotaChanged();
  void ichChanged();
  void trashFilesChanged();
  void trashFoldersChanged();
  void clientChanged();
  void wsBridgeChanged();
  void freigabeChanged();
  void freigabeAbgelaufenChanged();
  void freigabeBestaetigtChanged();
  void handyMoeglichChanged();
  void codeFeldChanged();
  void anmeldeVersuchChanged();
  void zugangChanged();
  void freigabeTaskChanged();
  void ladeLaufChanged();
  void sortierungChanged();
  void sortAufsteigendChanged();
  void netzMonitorChanged();
  // With serverInfoChanged and isLoggedInChanged.
  void rootNameChanged();

 private:
  // What only the session's own parts do and change. session_intern.h holds
  // the runners' bodies and opens these to the session's tests; views reach
  // the session through its getters, its operations and the intents above.
  friend class SessionIntern;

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
  // The reaction to one change event: the mark, a listing of the folder
  // shown or on its way (a listing in flight is not undone) and the quota
  // (not awaited), and the domain signal.
  void handleLiveChange();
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
  enum class Laufart { beschaeftigt, leise, still };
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
  void loescheToken(std::string konto);
  QCoro::Task<> pollen(std::shared_ptr<FreigabeLauf> lauf, varnelcore::FfiApproval freigabe, Zugang zugang,
                       QString versuch, qint64 frist, std::uint64_t intervallMs);

  SessionUmgebung umgebung_;
  // On the heap: a session that ends while calls still wait for the server
  // leaves this pool (and its calls) behind instead of waiting for them.
  QThreadPool& pool_ = *new QThreadPool;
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
  varnelcore::FfiLoginTexts anmeldeTexte_;
};

}  // namespace vqkit

template <>
struct std::hash<vqkit::SessionModel::Auswahl> {
  std::size_t operator()(const vqkit::SessionModel::Auswahl& a) const noexcept {
    return std::hash<qint64>()(a.id) ^ (a.istOrdner ? 0x9e3779b97f4a7c15ULL : 0);
  }
};
namespace vqkit {
inline size_t qHash(const SessionModel::Auswahl& a, size_t seed = 0) noexcept {
  return std::hash<SessionModel::Auswahl>()(a) ^ seed;
}
}  // namespace vqkit
