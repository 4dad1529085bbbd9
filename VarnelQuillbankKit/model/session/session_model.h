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
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"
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
  Q_PROPERTY(bool listeAktuell READ listeAktuell NOTIFY listeAktuellChanged)
  Q_PROPERTY(vqkit::NetzMonitor* netzMonitor READ netzMonitor NOTIFY netzMonitorChanged)
  Q_PROPERTY(QString rootName READ rootName NOTIFY rootNameChanged)

 public:
  const QString& baseURL() const;
  bool isLoggedIn() const;
  bool sitzungBestaetigt() const;
  bool probeLaeuft() const;
  bool probeNachholen() const;
  bool isBusy() const;
  bool isLive() const;
  const std::optional<bool>& liveAngeboten() const;
  quint64 liveLauf() const;
  const std::optional<QString>& errorMessage() const;
  const std::optional<varnelcore::FfiError>& letzterFehler() const;
  const std::optional<vqkit::Hinweis>& hinweis() const;
  const std::optional<QString>& liveFehler() const;
  const std::optional<QDateTime>& stand() const;
  const std::optional<varnelcore::FfiDiscovery>& serverInfo() const;
  const vqkit::Liste<varnelcore::Folder>& folders() const;
  const vqkit::Liste<varnelcore::FileItem>& files() const;
  const vqkit::Liste<varnelcore::Breadcrumb>& breadcrumb() const;
  qint64 currentFolderId() const;
  // The listed folder holds more entries than a listing keeps.
  bool ordnerGekuerzt() const;
  // The folder's first page is shown while the rest of it is on its way.
  bool nurErsteSeite() const;
  // The folder on display shows its latest listing: false once a listing
  // of that folder failed (its rows are older than that), until one succeeds.
  bool listeAktuell() const;
  const std::optional<varnelcore::Capabilities>& capabilities() const;
  const vqkit::Liste<varnelcore::FavoriteEntry>& favorites() const;
  const vqkit::Liste<varnelcore::FileItem>& recent() const;
  const vqkit::Liste<varnelcore::FileItem>& searchResults() const;
  qint64 searchTotal() const;
  const std::optional<QString>& searchQuery() const;
  const vqkit::Liste<varnelcore::AuthToken>& sessions() const;
  const vqkit::Liste<varnelcore::SharedEntry>& shared() const;
  const vqkit::Liste<varnelcore::SharedEntry>& sharedByMe() const;
  const std::optional<varnelcore::UserQuota>& quota() const;
  const std::optional<varnelcore::User>& ich() const;
  const vqkit::Liste<varnelcore::FileItem>& trashFiles() const;
  const vqkit::Liste<varnelcore::Folder>& trashFolders() const;
  const std::shared_ptr<varnelcore::FfiClient>& client() const;
  const std::shared_ptr<vqkit::WsBridge>& wsBridge() const;
  const std::optional<varnelcore::FfiApproval>& freigabe() const;
  bool freigabeAbgelaufen() const;
  bool freigabeBestaetigt() const;
  bool handyMoeglich() const;
  bool codeFeld() const;
  const std::optional<QString>& anmeldeVersuch() const;
  const std::optional<vqkit::Zugang>& zugang() const;
  const std::shared_ptr<vqkit::FreigabeLauf>& freigabeTask() const;
  qint64 ladeLauf() const;
  vqkit::SessionModel::Sortierung sortierung() const;
  bool sortAufsteigend() const;
  NetzMonitor* netzMonitor() const;
  const varnelcore::FfiLoginTexts& anmeldeTexte() const;

  // ---- restore ----
  // Restores the last sign-in from the settings and the keychain (read
  // synchronously, the only keychain call on the GUI thread): the app calls
  // it once at start, so the window opens signed in. Then has the keychain
  // asked again for the removals that sign-outs left undone.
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
  // The server's company name as file names are shown
  // (varnelcore::sichtbarerName), else "VARNEL Quillbank".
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
  // What became of a star's toggle: whether the server took it, and the
  // item's star in the favourites list read afterwards (nothing when that
  // list could not be read or the session no longer holds its client).
  struct FavoritErgebnis {
    bool umgeschaltet = false;
    std::optional<bool> stern;
  };
  QCoro::Task<FavoritErgebnis> toggleFavorite(QString itemType, qint64 itemId);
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
  // Stars every selected item: sends only those without a star (as the
  // server has them now), or all when all carry one, which then lose it.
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
  // signed in) the last one remembered, else appDisplayName(). The company's
  // name is shown as file names are (varnelcore::sichtbarerName).
  QString rootName() const;

  // Whether a session ended while core calls were still running; the process
  // then ends without waiting for them (their results go nowhere).
  static bool arbeitZurueckgelassen();

  // A new detail model of the item with the session's client and pool;
  // nothing while no client exists (built with the detail, detail_factories.cpp).
  std::shared_ptr<DetailModel> detailModel(const varnelcore::FileItem& file);
  std::shared_ptr<DetailModel> detailModel(const varnelcore::Folder& folder);

  // Whether the session still holds this very client (identity).
  bool haeltClient(const std::shared_ptr<varnelcore::FfiClient>& c) const;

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
  void listeAktuellChanged();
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
  // What only the session's own parts do and change: its fields, their
  // setters, the runners and the internal steps, all in Innen
  // (session_intern.h), which also opens them to the session's tests. Views
  // reach the session through its getters, its operations and the intents
  // above.
  friend class SessionIntern;
  class Innen;
  std::unique_ptr<Innen> d_;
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
