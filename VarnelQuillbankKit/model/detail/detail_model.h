#pragma once
// The state behind everything that hangs off one file or one folder: its
// versions, comments, shares, public links, person search, tags, activity
// and lock state, plus the call state the detail sheet shows (busy, error).
//
// A model is made for one item and one client, both fixed for its life, and
// is held by std::shared_ptr: a running operation holds its model until its
// calls have ended, also after the sheet that started it has closed.
//
// Every core call goes through runCall: the counter, busy and error change
// on the GUI thread; the blocking call runs as one job on the pool and the
// coroutine resumes on the GUI thread. The observed fields notify only on a
// change (laufendeAufrufe on every step of the runner).

#include <QObject>
#include <QString>
#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <utility>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"
#include "VarnelQuillbankKit/model/session/liste.h"

namespace vqkit {

class DetailModel : public QObject, public std::enable_shared_from_this<DetailModel> {
  Q_OBJECT

 public:
  using Client = std::shared_ptr<varnelcore::FfiClient>;

  // The only ways to make a model. The calls run on `pool` (the app's
  // global pool when none is given); it must outlive the model's calls.
  static std::shared_ptr<DetailModel> fuerDatei(varnelcore::FileItem datei, Client client,
                                                QThreadPool* pool = nullptr);
  static std::shared_ptr<DetailModel> fuerOrdner(varnelcore::Folder ordner, Client client,
                                                 QThreadPool* pool = nullptr);
  ~DetailModel() override;

  Q_PROPERTY(QString art READ art CONSTANT)
  Q_PROPERTY(qint64 itemId READ itemId CONSTANT)
  Q_PROPERTY(QString itemName READ itemName CONSTANT)
  Q_PROPERTY(vqkit::Liste<varnelcore::FileVersion> versions READ versions WRITE setVersions NOTIFY versionsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Comment> comments READ comments WRITE setComments NOTIFY commentsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Share> shares READ shares WRITE setShares NOTIFY sharesChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::PublicLink> links READ links WRITE setLinks NOTIFY linksChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::User> userResults READ userResults WRITE setUserResults NOTIFY userResultsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Tag> fileTags READ fileTags WRITE setFileTags NOTIFY fileTagsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::Tag> allTags READ allTags WRITE setAllTags NOTIFY allTagsChanged)
  Q_PROPERTY(vqkit::Liste<varnelcore::ActivityEntry> activity READ activity WRITE setActivity NOTIFY activityChanged)
  Q_PROPERTY(std::optional<varnelcore::LockStatus> lock READ lock WRITE setLock NOTIFY lockChanged)
  Q_PROPERTY(bool busy READ busy WRITE setBusy NOTIFY busyChanged)
  Q_PROPERTY(std::optional<QString> error READ error WRITE setError NOTIFY errorChanged)
  Q_PROPERTY(qint64 laufendeAufrufe READ laufendeAufrufe WRITE setLaufendeAufrufe NOTIFY laufendeAufrufeChanged)

  // ---- constants ----
  // "file" or "folder": the item type of every call about the item.
  const QString& art() const { return art_; }
  qint64 itemId() const { return itemId_; }
  const QString& itemName() const { return itemName_; }
  const std::optional<varnelcore::FileItem>& file() const { return file_; }
  const std::optional<varnelcore::Folder>& folder() const { return folder_; }
  const Client& client() const { return client_; }
  // The id every file operation sends: the file's, 0 for a folder model.
  qint64 fileId() const { return file_ ? file_->id : 0; }
  // The server's address, which a failed save's sentence names (the
  // session's base URL; set by the session when it makes the model).
  const QString& serverAdresse() const { return serverAdresse_; }
  void setServerAdresse(QString adresse) { serverAdresse_ = std::move(adresse); }

  // ---- observed fields ----
  const Liste<varnelcore::FileVersion>& versions() const { return versions_; }
  void setVersions(Liste<varnelcore::FileVersion> wert);
  const Liste<varnelcore::Comment>& comments() const { return comments_; }
  void setComments(Liste<varnelcore::Comment> wert);
  const Liste<varnelcore::Share>& shares() const { return shares_; }
  void setShares(Liste<varnelcore::Share> wert);
  const Liste<varnelcore::PublicLink>& links() const { return links_; }
  void setLinks(Liste<varnelcore::PublicLink> wert);
  const Liste<varnelcore::User>& userResults() const { return userResults_; }
  void setUserResults(Liste<varnelcore::User> wert);
  const Liste<varnelcore::Tag>& fileTags() const { return fileTags_; }
  void setFileTags(Liste<varnelcore::Tag> wert);
  const Liste<varnelcore::Tag>& allTags() const { return allTags_; }
  void setAllTags(Liste<varnelcore::Tag> wert);
  const Liste<varnelcore::ActivityEntry>& activity() const { return activity_; }
  void setActivity(Liste<varnelcore::ActivityEntry> wert);
  const std::optional<varnelcore::LockStatus>& lock() const { return lock_; }
  void setLock(std::optional<varnelcore::LockStatus> wert);
  bool busy() const { return busy_; }
  void setBusy(bool wert);
  const std::optional<QString>& error() const { return error_; }
  void setError(std::optional<QString> wert);
  qint64 laufendeAufrufe() const { return laufendeAufrufe_; }
  void setLaufendeAufrufe(qint64 wert);

  // Whether a call opens a user operation (and so clears the last error when
  // nothing else runs) or follows an earlier call of the same operation
  // (and keeps the error an earlier step left).
  enum class Schritt { erster, folge };

  // Runs fn(FfiClient&) once on the pool. Gives its value (std::monostate
  // for a call without one), or nothing after a failure, whose German text
  // is then in `error` (and the failure in *fehler, when given).
  template <class Fn>
  using RufWert = std::conditional_t<std::is_void_v<std::invoke_result_t<Fn, varnelcore::FfiClient&>>, std::monostate,
                                     std::invoke_result_t<Fn, varnelcore::FfiClient&>>;
  template <class Fn>
  QCoro::Task<std::optional<RufWert<Fn>>> runCall(Fn fn, Schritt schritt = Schritt::erster,
                                                  std::optional<Fehler>* fehler = nullptr);

  // ---- operations ----
  QCoro::Task<> loadSharesAndLinks(Schritt schritt = Schritt::erster);
  QCoro::Task<> loadLockStatus(Schritt schritt = Schritt::erster);
  QCoro::Task<> unlockFile();
  QCoro::Task<> lockFile();
  QCoro::Task<> loadVersions();
  // The path of the saved copy, or nothing (the reason is in `error`: a
  // failed download names the version and saving, as the file actions do).
  QCoro::Task<std::optional<QString>> saveVersionToTemporaryFile(varnelcore::FileVersion version, QString dateiname);
  // How a restore ended: refused, done but the version list after it could
  // not be read (`error` says so; which version is current is unknown), or
  // done with `versions` read after it.
  enum class Wiederherstellung { fehlgeschlagen, ohneListe, fertig };
  QCoro::Task<Wiederherstellung> restoreVersion(qint64 versionId);
  QCoro::Task<> loadComments();
  QCoro::Task<> addComment(QString text);
  QCoro::Task<> deleteComment(qint64 commentId);
  // Gives whether the share was removed.
  QCoro::Task<bool> removeShare(qint64 shareId);
  QCoro::Task<> createLink();
  QCoro::Task<> revokeLink(qint64 linkId);
  QCoro::Task<> updateLink(qint64 linkId, std::optional<QString> passwort, std::optional<QString> ablauf,
                           std::optional<qint64> limit);
  QCoro::Task<> searchUsers(QString query);
  QCoro::Task<> shareWithUser(qint64 userId, varnelcore::SharePermission permission);
  QCoro::Task<> loadTags(Schritt schritt = Schritt::erster);
  QCoro::Task<> tagFile(qint64 tagId);
  QCoro::Task<> untagFile(qint64 tagId);
  QCoro::Task<> createAndAssignTag(QString name, QString farbe);
  QCoro::Task<> loadActivity();

 signals:
  void versionsChanged();
  void commentsChanged();
  void sharesChanged();
  void linksChanged();
  void userResultsChanged();
  void fileTagsChanged();
  void allTagsChanged();
  void activityChanged();
  void lockChanged();
  void busyChanged();
  void errorChanged();
  void laufendeAufrufeChanged();

 private:
  DetailModel(QString art, qint64 id, QString name, std::optional<varnelcore::FileItem> datei,
              std::optional<varnelcore::Folder> ordner, Client client, QThreadPool* pool);
  void beginCall(Schritt schritt);
  void finishCall();
  void failCall(const Fehler& fehler);
  template <class T, class Signal>
  void setze(T& feld, T wert, Signal signal);

  const QString art_;
  const qint64 itemId_;
  const QString itemName_;
  const std::optional<varnelcore::FileItem> file_;
  const std::optional<varnelcore::Folder> folder_;
  const Client client_;
  // The session's pool: it may go (a sign-out) while a sheet still holds
  // the model; later calls then start nothing.
  QPointer<QThreadPool> pool_;
  QString serverAdresse_;

  Liste<varnelcore::FileVersion> versions_;
  Liste<varnelcore::Comment> comments_;
  Liste<varnelcore::Share> shares_;
  Liste<varnelcore::PublicLink> links_;
  Liste<varnelcore::User> userResults_;
  Liste<varnelcore::Tag> fileTags_;
  Liste<varnelcore::Tag> allTags_;
  Liste<varnelcore::ActivityEntry> activity_;
  std::optional<varnelcore::LockStatus> lock_;
  bool busy_ = false;
  std::optional<QString> error_;
  qint64 laufendeAufrufe_ = 0;
  // Person searches started; only the latest one's answer is stored.
  qint64 suchLauf_ = 0;
  // The loads of one list can overlap (the sheet opening while a change
  // reloads it). An answer is shown only when no load started after it has
  // been shown already: a slow older answer never replaces a newer list.
  struct Ladefolge {
    qint64 begonnen = 0;
    qint64 gezeigt = 0;
    qint64 beginnen() { return ++begonnen; }
    bool zeigen(qint64 lauf) {
      if (lauf < gezeigt) return false;
      gezeigt = lauf;
      return true;
    }
  };
  Ladefolge fassungFolge_, kommentarFolge_, teilenFolge_, linkFolge_, sperrFolge_, eigeneTagFolge_, alleTagFolge_,
      aktivitaetFolge_;
};

template <class Fn>
QCoro::Task<std::optional<DetailModel::RufWert<Fn>>> DetailModel::runCall(Fn fn, Schritt schritt,
                                                                          std::optional<Fehler>* fehler) {
  // Holds the model until the call has ended, whoever else lets go of it.
  auto selbst = shared_from_this();
  if (!pool_) co_return std::nullopt;
  beginCall(schritt);
  auto c = client_;
  auto job = imPool(*pool_, Vorrang::normal, [c, fn = std::move(fn)]() mutable { return fn(*c); });
  auto r = co_await job;
  if (!r.ok()) {
    if (fehler) *fehler = r.fehler();
    failCall(r.fehler());
    co_return std::nullopt;
  }
  finishCall();
  co_return std::optional<RufWert<Fn>>(std::move(r.wert()));
}

}  // namespace vqkit
