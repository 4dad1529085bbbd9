// Listing a folder (which also confirms a restored sign-in), the sort order
// and the search.
#include <QPointer>

#include "VarnelQuillbankKit/model/basis/zeilen_abgleich.h"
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
  // The numbers of entries the first page announces.
  std::int64_t ordnerAngekuendigt = 0, dateienAngekuendigt = 0;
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

// Folders and files are also set against the list on display, here on the
// pool: a page showing that list applies the comparison as it is.
template <class T>
Liste<T> alsListeAbgeglichen(std::vector<T>&& neu, const Liste<T>& angezeigt) {
  auto abgleich = std::make_shared<ListenAbgleich>(gleicheListenAb(angezeigt.werte(), neu));
  if (abgleich->plan.geht && abgleich->gleich()) return angezeigt;
  return Liste<T>(std::move(neu), angezeigt, std::move(abgleich));
}

// Thrown on the pool when a newer listing has started; never published.
struct Ueberholt : std::exception {
  const char* what() const noexcept override { return "überholt"; }
};

// The entries are counted, not the requests: a server may send more than
// a page asks for, and the lists stop at the limit whatever it sends.
void anhaengen(Seiten& s, varnelcore::ListResponse& seite) {
  const bool ordnerVoll = haengeAnBisGrenze(s.folders, std::move(seite.folders));
  const bool dateienVoll = haengeAnBisGrenze(s.files, std::move(seite.files));
  s.gekuerzt = ordnerVoll || dateienVoll;
}

// Whether a page at offset may still hold entries.
bool weitereSeite(const Seiten& s, std::int64_t offset) {
  return !s.gekuerzt && offset < kOffsetGrenze &&
         (static_cast<std::int64_t>(s.folders.size()) >= offset || static_cast<std::int64_t>(s.files.size()) >= offset);
}

Seiten ersteSeite(FfiClient& c, std::int64_t ordner, const std::string& sort, const std::string& dir) {
  auto erste = c.listFolder(ordner, kSeite, 0, sort, dir);
  Seiten s;
  s.breadcrumb = std::move(erste.breadcrumb);
  s.ordnerAngekuendigt = erste.total_folders;
  s.dateienAngekuendigt = erste.total_files;
  anhaengen(s, erste);
  return s;
}

// The pages after the first; a listing that a newer one has replaced stops
// at its next page.
void restlicheSeiten(FfiClient& c, Seiten& s, std::int64_t ordner, const std::string& sort, const std::string& dir,
                     const std::atomic<qint64>& aktuell, qint64 lauf) {
  reserviereBisGrenze(s.folders, s.ordnerAngekuendigt);
  reserviereBisGrenze(s.files, s.dateienAngekuendigt);
  for (std::int64_t offset = kSeite; weitereSeite(s, offset); offset += kSeite) {
    if (aktuell.load() != lauf) throw Ueberholt();
    auto seite = c.listFolder(ordner, kSeite, offset, sort, dir);
    if (seite.folders.empty() && seite.files.empty()) break;
    anhaengen(s, seite);
  }
}

struct Angezeigt {
  Liste<varnelcore::Folder> folders;
  Liste<varnelcore::FileItem> files;
  Liste<varnelcore::Breadcrumb> breadcrumb;
};

std::shared_ptr<Veroeffentlichung> ganzeListe(Seiten&& s, const Angezeigt& a) {
  return std::make_shared<Veroeffentlichung>(Veroeffentlichung{alsListeAbgeglichen(std::move(s.folders), a.folders),
                                                               alsListeAbgeglichen(std::move(s.files), a.files),
                                                               alsListe(std::move(s.breadcrumb), a.breadcrumb),
                                                               s.gekuerzt});
}

// The first step's result: the whole folder when one page held it, else the
// pages so far and, when asked for, the first page to show at once.
struct ErsterSchritt {
  std::shared_ptr<Veroeffentlichung> ganz;
  std::shared_ptr<Veroeffentlichung> erste;
  Seiten seiten;
};

}  // namespace

QCoro::Task<> SessionModel::reloadFolder(qint64 folderId) {
  auto c = d_->client_;
  if (!c) co_return;
  const std::string sort = rohwert(d_->sortierung_).toStdString();
  const std::string dir = d_->sortAufsteigend_ ? "ASC" : "DESC";
  d_->erhoeheLadeLauf();
  const qint64 lauf = d_->ladeLauf_;
  d_->angefragterOrdner_ = folderId;
  d_->setIsBusy(true);
  d_->fehlerZuruecksetzen();
  QPointer<SessionModel> self(this);
  // Another folder than the one on display shows its first page as soon as
  // it is in; the folder on display (a live change, another order) keeps
  // its rows until the whole new listing is in.
  const bool ersteZeigen =
      d_->sitzungBestaetigt_ && (folderId != d_->currentFolderId_ || !d_->stand_ || d_->nurErsteSeite_);
  // What was on display before, to go back to when a later page fails.
  struct Vorher {
    Angezeigt listen;
    qint64 ordner;
    bool gekuerzt, nurErste, aktuell;
  };
  auto vorher = std::make_shared<Vorher>(Vorher{{d_->folders_, d_->files_, d_->breadcrumb_},
                                                d_->currentFolderId_,
                                                d_->ordnerGekuerzt_,
                                                d_->nurErsteSeite_,
                                                d_->listeAktuell_});
  bool ersteGezeigt = false;
  // The earlier lists may be a large folder's: freed on the pool.
  auto vorherFreigeben = [&] {
    starteJob(d_->pool_, Vorrang::nebenbei, [v = std::move(vorher)]() mutable { v.reset(); });
  };
  // Every step's answer: nothing of a replaced listing or of an earlier
  // sign-in is shown; an error shows the folder that was on display before.
  auto annehmen = [&](const auto& r) {
    if (d_->ladeLauf_ != lauf) {  // a newer listing answers for this one
      vorherFreigeben();
      return false;
    }
    if (!haeltClient(c)) {
      vorherFreigeben();
      // An answer for an earlier sign-in: never shown in this one.
      d_->angefragterOrdner_ = d_->currentFolderId_;
      d_->setIsBusy(false);
      return false;
    }
    if (!r.ok()) {
      if (ersteGezeigt) {
        d_->setFolders(vorher->listen.folders);
        d_->setFiles(vorher->listen.files);
        d_->setBreadcrumb(vorher->listen.breadcrumb);
        d_->setOrdnerGekuerzt(vorher->gekuerzt);
        d_->setNurErsteSeite(vorher->nurErste);
        d_->setCurrentFolderId(vorher->ordner);
        d_->setListeAktuell(vorher->aktuell);
      }
      // The folder on display keeps rows older than this failed listing of it.
      if (folderId == d_->currentFolderId_) d_->setListeAktuell(false);
      // Nothing is on its way any more: live changes and later operations
      // list the folder shown again, not the one that failed.
      vorherFreigeben();
      d_->angefragterOrdner_ = d_->currentFolderId_;
      d_->reportError(r.fehler());
      d_->setIsBusy(false);
      return false;
    }
    return true;
  };

  auto erster = imPool(d_->pool_, Vorrang::nutzer,
                       [c, folderId, sort, dir, ersteZeigen, angezeigt = vorher->listen] {
                         auto e = std::make_shared<ErsterSchritt>();
                         e->seiten = ersteSeite(*c, folderId, sort, dir);
                         if (!weitereSeite(e->seiten, kSeite)) {
                           e->ganz = ganzeListe(std::move(e->seiten), angezeigt);
                         } else if (ersteZeigen) {
                           const Seiten& s = e->seiten;
                           e->erste = std::make_shared<Veroeffentlichung>(
                               Veroeffentlichung{Liste(s.folders), Liste(s.files), Liste(s.breadcrumb), false});
                         }
                         return e;
                       });
  auto r1 = co_await erster;
  if (!self) co_return;
  if (!annehmen(r1)) co_return;
  std::shared_ptr<ErsterSchritt> e = r1.wert();
  std::shared_ptr<Veroeffentlichung> ganz = e->ganz;
  if (!ganz) {
    if (e->erste) {
      Veroeffentlichung& s = *e->erste;
      d_->setFolders(std::move(s.folders));
      d_->setFiles(std::move(s.files));
      d_->setBreadcrumb(std::move(s.breadcrumb));
      d_->setOrdnerGekuerzt(false);
      d_->setNurErsteSeite(true);
      d_->setCurrentFolderId(folderId);
      d_->setListeAktuell(true);
      ersteGezeigt = true;
      e->erste.reset();
    }
    // The lists are built on the pages' own thread (seitenFaden_, one thread:
    // the memory of one large listing is reused by the next) and handed
    // over whole, so the GUI thread never copies them.
    auto rest = imPool(d_->seitenFaden_, Vorrang::nutzer,
                       [c, folderId, sort, dir, aktuell = d_->ladeLaufGeteilt_, lauf, e,
                        angezeigt = Angezeigt{d_->folders_, d_->files_, d_->breadcrumb_}] {
                         restlicheSeiten(*c, e->seiten, folderId, sort, dir, *aktuell, lauf);
                         return ganzeListe(std::move(e->seiten), angezeigt);
                       });
    e.reset();
    auto r2 = co_await rest;
    if (!self) co_return;
    if (!annehmen(r2)) co_return;
    ganz = r2.wert();
  }
  e.reset();
  r1 = decltype(r1)();
  // The lists on display until now are released on the pool: freeing
  // 100,000 records is no work for the GUI thread.
  auto frei = std::make_shared<Veroeffentlichung>(Veroeffentlichung{d_->folders_, d_->files_, d_->breadcrumb_});
  Veroeffentlichung& s = *ganz;
  d_->setFolders(std::move(s.folders));
  d_->setFiles(std::move(s.files));
  d_->setBreadcrumb(std::move(s.breadcrumb));
  d_->setOrdnerGekuerzt(s.gekuerzt);
  d_->setNurErsteSeite(false);
  ganz.reset();
  vorherFreigeben();
  starteJob(d_->pool_, Vorrang::nebenbei, [frei = std::move(frei)]() mutable { frei.reset(); });
  d_->setCurrentFolderId(folderId);
  d_->setListeAktuell(true);
  d_->setStand(QDateTime::currentDateTime());
  if (!d_->sitzungBestaetigt_) {
    d_->setSitzungBestaetigt(true);
    d_->stopNetzMonitor();
    d_->loadServerInfoAndQuota(c);
    d_->startLive();
  }
  auto erneuern = d_->refreshToken();
  co_await erneuern;
  if (!self) co_return;
  if (d_->ladeLauf_ == lauf) d_->setIsBusy(false);
}

QCoro::Task<> SessionModel::setSort(Sortierung sortierung, bool aufsteigend) {
  d_->setSortierung(sortierung);
  d_->setSortAufsteigend(aufsteigend);
  auto liste = reloadFolder(d_->angefragterOrdner_);
  co_await liste;
}

QCoro::Task<bool> SessionModel::search(QString query) {
  const QString text = trimme(query, Trimmen::leerzeichenTabs);
  const quint64 lauf = ++d_->sucheLauf_;
  if (text.isEmpty()) {
    d_->setSearchResults({});
    d_->setSearchTotal(0);
    d_->setSearchQuery(std::nullopt);
    co_return false;
  }
  QPointer<SessionModel> self(this);
  // A search that a later one (or clearing the field) has overtaken
  // publishes nothing: neither its hits nor its error.
  auto anfrage = [q = text.toStdString()](FfiClient& c) { return c.search(q, kSuchGrenze, 0); };
  auto suche = d_->laufe<RunnerWert<Abgeleitet, decltype(anfrage)>>(
      std::move(anfrage), Innen::Laufart::beschaeftigt, nullptr,
      [self, lauf] { return self && self->d_->sucheLauf_ == lauf; });
  auto r = co_await suche;
  // A later search answers for this one.
  if (!self || d_->sucheLauf_ != lauf) co_return false;
  if (r) {
    d_->setSearchResults(Liste(std::move(r->files)));
    d_->setSearchTotal(r->total);
  }
  d_->setSearchQuery(text);
  co_return r.has_value();
}

}  // namespace vqkit
