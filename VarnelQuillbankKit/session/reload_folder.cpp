// Listing the current folder (which also confirms a restored sign-in), the
// completion of a sign-in, and the quota refresh after a live change.
#include <QPointer>

#include "VarnelQuillbankKit/session/app_einstellungen.h"
#include "VarnelQuillbankKit/session/session_model.h"

namespace vqkit {

using varnelcore::FfiClient;

namespace {

constexpr std::int64_t kSeite = 500;
constexpr std::int64_t kOffsetGrenze = 100'500;

struct Seiten {
  std::vector<varnelcore::Folder> folders;
  std::vector<varnelcore::FileItem> files;
  std::vector<varnelcore::Breadcrumb> breadcrumb;
};

// The listing as the session's fields take it. A list equal to the one on
// display is the displayed list itself, so the GUI thread's change test
// finds it equal without looking at 100,000 elements.
struct Veroeffentlichung {
  Liste<varnelcore::Folder> folders;
  Liste<varnelcore::FileItem> files;
  Liste<varnelcore::Breadcrumb> breadcrumb;
};

template <class T>
Liste<T> alsListe(std::vector<T>&& neu, const Liste<T>& angezeigt) {
  if (neu == angezeigt.werte()) return angezeigt;
  return Liste<T>(std::move(neu));
}

// Thrown on the pool when a newer listing has started; never published.
struct Ueberholt : std::exception {
  const char* what() const noexcept override { return "überholt"; }
};

Seiten alleSeiten(FfiClient& c, std::int64_t ordner, const std::string& sort, const std::string& dir,
                  const std::atomic<qint64>& aktuell, qint64 lauf) {
  auto erste = c.listFolder(ordner, kSeite, 0, sort, dir);
  Seiten s{std::move(erste.folders), std::move(erste.files), std::move(erste.breadcrumb)};
  for (std::int64_t offset = kSeite;
       offset < kOffsetGrenze && (static_cast<std::int64_t>(s.folders.size()) >= offset ||
                                  static_cast<std::int64_t>(s.files.size()) >= offset);
       offset += kSeite) {
    if (aktuell.load() != lauf) throw Ueberholt();
    auto seite = c.listFolder(ordner, kSeite, offset, sort, dir);
    if (seite.folders.empty() && seite.files.empty()) break;
    s.folders.insert(s.folders.end(), std::make_move_iterator(seite.folders.begin()),
                     std::make_move_iterator(seite.folders.end()));
    s.files.insert(s.files.end(), std::make_move_iterator(seite.files.begin()),
                   std::make_move_iterator(seite.files.end()));
  }
  return s;
}

}  // namespace

QCoro::Task<> SessionModel::reloadFolder(qint64 folderId) {
  auto c = client_;
  if (!c) co_return;
  const std::string sort = rohwert(sortierung_).toStdString();
  const std::string dir = sortAufsteigend_ ? "ASC" : "DESC";
  erhoeheLadeLauf();
  const qint64 lauf = ladeLauf_;
  setIsBusy(true);
  setErrorMessage(std::nullopt);
  QPointer<SessionModel> self(this);
  auto seiten = imPool(pool_, Vorrang::nutzer,
                          [c, folderId, sort, dir, aktuell = ladeLaufGeteilt_, lauf, folders = folders_, files = files_,
                           breadcrumb = breadcrumb_] {
                            // The lists are built here and handed over whole,
                            // so the GUI thread never copies them.
                            auto s = alleSeiten(*c, folderId, sort, dir, *aktuell, lauf);
                            return std::make_shared<Veroeffentlichung>(
                                Veroeffentlichung{alsListe(std::move(s.folders), folders),
                                                  alsListe(std::move(s.files), files),
                                                  alsListe(std::move(s.breadcrumb), breadcrumb)});
                          });
  auto r = co_await seiten;
  if (!self) co_return;
  if (ladeLauf_ != lauf) co_return;  // a newer listing answers for this one
  if (!haeltClient(c)) {
    // An answer for an earlier sign-in: never shown in this one.
    setIsBusy(false);
    co_return;
  }
  if (!r.ok()) {
    reportError(r.fehler());
    if (ladeLauf_ == lauf) setIsBusy(false);
    co_return;
  }
  // The lists on display until now are released on the pool: freeing
  // 100,000 records is no work for the GUI thread.
  auto frei = std::make_shared<Veroeffentlichung>(Veroeffentlichung{folders_, files_, breadcrumb_});
  Veroeffentlichung& s = *r.wert();
  setFolders(std::move(s.folders));
  setFiles(std::move(s.files));
  setBreadcrumb(std::move(s.breadcrumb));
  r = Ergebnis<std::shared_ptr<Veroeffentlichung>>();
  starteJob(pool_, Vorrang::nebenbei, [frei = std::move(frei)]() mutable { frei.reset(); });
  setCurrentFolderId(folderId);
  setStand(QDateTime::currentDateTime());
  if (!sitzungBestaetigt_) {
    setSitzungBestaetigt(true);
    stopNetzMonitor();
    loadServerInfoAndQuota(c);
    startLive();
  }
  auto erneuern = refreshToken();
  co_await erneuern;
  if (!self) co_return;
  if (ladeLauf_ == lauf) setIsBusy(false);
}

QCoro::Task<> SessionModel::completeLogin(std::shared_ptr<FfiClient> c, QString url, QString token) {
  QPointer<SessionModel> self(this);
  resetLogin();
  c->setToken(token.toStdString());
  auto speichern = speichereToken(token.toStdString(), url.toStdString());
  auto gespeichert = co_await speichern;
  if (!self) co_return;
  std::optional<QString> warnung;
  if (!gespeichert.ok()) {
    warnung = QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ") +
              gespeichert.fehler().nutzerText();
    setErrorMessage(warnung);
  }
  schreibeEinstellung(QString::fromLatin1(kLetzterServer), url);
  setClient(c);
  auto faehigkeiten = imPool(pool_, Vorrang::normal, [c] { return c->getCapabilities(); });
  auto caps = co_await faehigkeiten;
  if (!self) co_return;
  if (haeltClient(c)) setCapabilities(caps.ok() ? std::optional(caps.wert()) : std::nullopt);
  setSitzungBestaetigt(true);
  stopNetzMonitor();
  setIsLoggedIn(true);
  auto liste = reloadFolder(0);
  co_await liste;
  if (!self) co_return;
  // The listing starts by clearing the error text; the user must still
  // learn that the sign-in will not survive a restart.
  if (warnung && !errorMessage_ && haeltClient(c)) setErrorMessage(warnung);
  startLive();
}

}  // namespace vqkit
