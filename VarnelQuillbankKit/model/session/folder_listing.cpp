// Listing a folder (which also confirms a restored sign-in), the sort order
// and the search.
#include <QPointer>

#include "VarnelQuillbankKit/model/session/eintrags_grenze.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "VarnelQuillbankKit/model/session/trimmen.h"

namespace vqkit {

using varnelcore::FfiClient;

namespace {

constexpr std::int64_t kSeite = 500;
constexpr std::int64_t kOffsetGrenze = 100'500;
constexpr std::int64_t kSuchGrenze = 200;

struct Seiten {
  std::vector<varnelcore::Folder> folders;
  std::vector<varnelcore::FileItem> files;
  std::vector<varnelcore::Breadcrumb> breadcrumb;
  bool gekuerzt = false;  // the folder holds more than the lists keep
};

// The listing as the session's fields take it. A list equal to the one on
// display is the displayed list itself, so the GUI thread's change test
// finds it equal without looking at 100,000 elements.
struct Veroeffentlichung {
  Liste<varnelcore::Folder> folders;
  Liste<varnelcore::FileItem> files;
  Liste<varnelcore::Breadcrumb> breadcrumb;
  bool gekuerzt = false;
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
  Seiten s;
  s.breadcrumb = std::move(erste.breadcrumb);
  // The entries are counted, not the requests: a server may send more than
  // a page asks for, and the lists stop at the limit whatever it sends.
  auto anhaengen = [&s](varnelcore::ListResponse& seite) {
    const bool ordnerVoll = haengeAnBisGrenze(s.folders, std::move(seite.folders));
    const bool dateienVoll = haengeAnBisGrenze(s.files, std::move(seite.files));
    s.gekuerzt = ordnerVoll || dateienVoll;
  };
  anhaengen(erste);
  for (std::int64_t offset = kSeite;
       !s.gekuerzt && offset < kOffsetGrenze &&
       (static_cast<std::int64_t>(s.folders.size()) >= offset || static_cast<std::int64_t>(s.files.size()) >= offset);
       offset += kSeite) {
    if (aktuell.load() != lauf) throw Ueberholt();
    auto seite = c.listFolder(ordner, kSeite, offset, sort, dir);
    if (seite.folders.empty() && seite.files.empty()) break;
    anhaengen(seite);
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
  angefragterOrdner_ = folderId;
  setIsBusy(true);
  fehlerZuruecksetzen();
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
                                                  alsListe(std::move(s.breadcrumb), breadcrumb), s.gekuerzt});
                          });
  auto r = co_await seiten;
  if (!self) co_return;
  if (ladeLauf_ != lauf) co_return;  // a newer listing answers for this one
  if (!haeltClient(c)) {
    // An answer for an earlier sign-in: never shown in this one.
    angefragterOrdner_ = currentFolderId_;
    setIsBusy(false);
    co_return;
  }
  if (!r.ok()) {
    // Nothing is on its way any more: live changes and later operations
    // list the folder shown again, not the one that failed.
    angefragterOrdner_ = currentFolderId_;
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
  setOrdnerGekuerzt(s.gekuerzt);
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

QCoro::Task<> SessionModel::setSort(Sortierung sortierung, bool aufsteigend) {
  setSortierung(sortierung);
  setSortAufsteigend(aufsteigend);
  auto liste = reloadFolder(angefragterOrdner_);
  co_await liste;
}

QCoro::Task<bool> SessionModel::search(QString query) {
  const QString text = trimme(query, Trimmen::leerzeichenTabs);
  const quint64 lauf = ++sucheLauf_;
  if (text.isEmpty()) {
    setSearchResults({});
    setSearchTotal(0);
    setSearchQuery(std::nullopt);
    co_return false;
  }
  QPointer<SessionModel> self(this);
  // A search that a later one (or clearing the field) has overtaken
  // publishes nothing: neither its hits nor its error.
  auto anfrage = [q = text.toStdString()](FfiClient& c) { return c.search(q, kSuchGrenze, 0); };
  auto suche = laufe<RunnerWert<Abgeleitet, decltype(anfrage)>>(
      std::move(anfrage), Laufart::beschaeftigt, nullptr, [self, lauf] { return self && self->sucheLauf_ == lauf; });
  auto r = co_await suche;
  // A later search answers for this one.
  if (!self || sucheLauf_ != lauf) co_return false;
  if (r) {
    setSearchResults(Liste(std::move(r->files)));
    setSearchTotal(r->total);
  }
  setSearchQuery(text);
  co_return r.has_value();
}

}  // namespace vqkit
