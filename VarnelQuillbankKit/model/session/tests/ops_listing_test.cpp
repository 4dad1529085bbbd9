// Folder listing, sort order and search.
#include <gtest/gtest.h>

#include <limits>
#include <mutex>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiClient;
using vq::testing::Fault;

namespace {

using Auflistung = FrischerServer;
using Suchlauf = Auflistung;

// Pages made up by the test: (folders, files) per offset.
class Seitenfolge final : public FakeClient {
 public:
  // The function gets the offset asked for and gives the numbers of folders and files on that
  // page.
  explicit Seitenfolge(std::function<std::pair<int, int>(std::int64_t)> seite) : seite_(std::move(seite)) {}
  varnelcore::ListResponse listFolder(std::int64_t, std::int64_t, std::int64_t offset, const std::string&,
                                      const std::string&) override {
    // The session may call this from another thread, hence the lock. The test reads the offsets
    // without it, once the listing has ended.
    std::lock_guard lock(m_);
    offsets.push_back(offset);
    auto [o, f] = seite_(offset);
    varnelcore::ListResponse r;
    // The entries stay default-made, because paging is judged by the counts alone.
    r.folders.resize(static_cast<std::size_t>(o));
    r.files.resize(static_cast<std::size_t>(f));
    return r;
  }
  std::optional<varnelcore::AuthLoginResponse> refreshTokenIfNeeded() override { return std::nullopt; }
  std::vector<std::int64_t> offsets;

 private:
  std::mutex m_;
  std::function<std::pair<int, int>(std::int64_t)> seite_;
};

// What one paging case expects: the number of requests, and the folders and files gathered over
// all pages.
struct PagingFall {
  const char* name;
  std::function<std::pair<int, int>(std::int64_t)> seite;
  std::size_t anfragen;
  std::size_t folders;
  std::size_t files;
};

}  // namespace

// The offset grows by 500 a page. For "10+1234" the offsets are 0, 500 and 1000, with 500, 500 and
// 234 files, and the short third page ends it. A page of exactly 500 needs one more request to
// learn that nothing follows. A server that never runs short is stopped after 201 pages, which is
// 201 × 500 = 100,500 entries of either kind.
TEST_F(Auflistung, BlaetternEndetWoDieZahlenEsSagen) {
  const std::vector<PagingFall> faelle = {
      {"10+1234", [](std::int64_t o) { return o == 0 ? std::pair{10, 500} : o == 500 ? std::pair{0, 500} : std::pair{0, 234}; },
       3, 10, 1234},
      {"500 then empty", [](std::int64_t o) { return o == 0 ? std::pair{0, 500} : std::pair{0, 0}; }, 2, 0, 500},
      {"always full", [](std::int64_t) { return std::pair{500, 500}; }, 201, 100'500, 100'500},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    SessionModel s(testUmgebung());
    // No sign-in runs here, so the session is marked as confirmed by hand before it gets the
    // made-up client.
    intern(s).setSitzungBestaetigt(true);
    auto fake = std::make_shared<Seitenfolge>(fall.seite);
    intern(s).setClient(fake);
    fertig(s.reloadFolder(7));
    EXPECT_EQ(fake->offsets.size(), fall.anfragen);
    // The last offset proves the step as well as the count: 3 requests end at 1000, and 201 end at
    // 100,000.
    EXPECT_EQ(fake->offsets.back(), static_cast<std::int64_t>(fall.anfragen - 1) * 500);
    EXPECT_EQ(s.folders().size(), fall.folders);
    EXPECT_EQ(s.files().size(), fall.files);
    EXPECT_EQ(s.currentFolderId(), 7);
    EXPECT_FALSE(s.isBusy());
    intern(s).setClient(nullptr);
  }
}

// Two listings overlap and the older one answers last, with an error. Neither its folder nor its
// error may replace what the newer one has shown.
TEST_F(Auflistung, NurDieNeuesteAuflistungVeroeffentlichtUndMeldet) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();  // no listing but the test's own
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  const auto ordner = s.folders();
  ASSERT_FALSE(ordner.empty());
  const qint64 b = ordner[0].id;
  QSignalSpy lauf(&s, &SessionModel::ladeLaufChanged);
  // The fault is used up by the first listing, A. Its 600 ms leave time for B to start and finish
  // before A fails.
  server().inject_fault(Fault::status("ls", 500).error("A kaputt").delay_ms(600));
  bool aFertig = false;
  const int vorher = anfragen("ls");
  // Session and flag are passed as parameters and not captured: the lambda object is gone after
  // the statement, while the coroutine is still waiting.
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.reloadFolder(0);
    co_await t;
    f = true;
  }(s, aFertig);
  // A reaches the server (and meets the fault) before B goes out.
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") > vorher; }));
  fertig(s.reloadFolder(b));
  EXPECT_EQ(s.currentFolderId(), b);
  // The checks before this line see B's result; the ones after it see that A's late failure
  // changed nothing.
  ASSERT_TRUE(warteBis([&] { return aFertig; }));
  EXPECT_EQ(s.currentFolderId(), b);
  EXPECT_FALSE(s.errorMessage());
  EXPECT_FALSE(s.isBusy());
  // The two overlapping listings make two changes between them, and A's late end does not add a
  // third.
  EXPECT_EQ(lauf.count(), 2);
}

// Four kinds of failure (a server error, unreadable JSON, a closed connection, an oversized
// answer) must set an error and leave the folder, its rows and the busy state as they were.
TEST_F(Auflistung, EineFehlgeschlageneAuflistungBehaeltDieSeiteUndZeigtIhrenText) {
  struct Fall {
    Fault fehler;
    QString anfang;
  };
  // The body of 64 << 20 bytes is 64 MiB, well over the 10 MiB named in the expected text. The
  // closed connection brings no text to look for, so there the check is that an error exists at
  // all.
  const std::vector<Fall> faelle = {{Fault::status("ls", 500).error("Wartung"), QStringLiteral("Wartung")},
                                    {Fault::invalid_json("ls"), QStringLiteral("Datenverarbeitungsfehler: ")},
                                    {Fault::close("ls").times(5), QString()},
                                    // An answer too large to read is broken, not a lost connection.
                                    {Fault::endless_body("ls", false, std::int64_t{64} << 20),
                                     QStringLiteral("Datenverarbeitungsfehler: Die Antwort des Servers ist zu groß "
                                                    "(mehr als 10 MiB).")}};
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  // Copies, taken before the first failure, since the session's own lists are what must not
  // change.
  const auto files = s.files();
  const auto folders = s.folders();
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.anfang.toStdString());
    server().clear_faults();  // what a case left over (a repeated request takes fewer)
    server().inject_fault(fall.fehler);
    fertig(s.reloadFolder(folders[0].id));
    ASSERT_TRUE(s.errorMessage());
    EXPECT_TRUE(s.errorMessage()->contains(fall.anfang)) << s.errorMessage()->toStdString();
    EXPECT_EQ(s.currentFolderId(), 0);
    EXPECT_EQ(s.files(), files);
    EXPECT_EQ(s.folders(), folders);
    EXPECT_FALSE(s.isBusy());
  }
}

// Only a failed listing of the folder on display leaves its rows behind the
// server: listing another folder that fails keeps them current, and a folder
// whose first page showed before the rest failed gives back the folder
// before with the state it had.
TEST_F(Auflistung, VeraltetIstNurDerGezeigteOrdnerDessenAuflistungFehlschlug) {
  // 600 files do not fit on one page of 500, so listing folder 100 takes a second request, which
  // one case below lets fail.
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 100}, {"name", "Blatt {n}.txt"},
                    {"content", "x"}, {"count", 600}});
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  stillLegen(s);  // no listing but the test's own
  QSignalSpy aktuell(&s, &SessionModel::listeAktuellChanged);
  const qint64 anderer = s.folders()[0].id;
  // The other folder must not be the one with two pages, or the first case would test the same
  // thing as the third.
  ASSERT_NE(anderer, 100);
  const auto stand = s.stand();
  ASSERT_TRUE(s.listeAktuell());

  // Faults are used in order, one for each listing request, and "danach" is whether the rows on
  // display count as current afterwards.
  struct Fall {
    const char* name;
    std::vector<Fault> fehler;
    qint64 ordner;
    bool danach;
  };
  // The 1 ms delay in the third case is there to be used up by the first page, so that the 500
  // meets the second. The order of the cases matters, since each starts from the state the one
  // before left.
  const std::vector<Fall> faelle = {
      {"anderer Ordner", {Fault::status("ls", 500)}, anderer, true},
      {"gezeigter Ordner", {Fault::status("ls", 500)}, 0, false},
      // The first page of folder 100 shows (current), then the second fails.
      {"zweite Seite", {Fault::delay("ls", 1), Fault::status("ls", 500)}, 100, false},
      {"gezeigter Ordner gelingt", {}, 0, true},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    server().clear_faults();
    for (const auto& f : fall.fehler) server().inject_fault(f);
    fertig(s.reloadFolder(fall.ordner));
    EXPECT_EQ(s.currentFolderId(), 0);
    // After the third case the root is back and still out of date, because the second case left it
    // so. Only the successful listing of the fourth makes it current again.
    EXPECT_EQ(s.listeAktuell(), fall.danach);
    // The fourth case has no fault and must also remove the error that the third left behind.
    EXPECT_EQ(s.errorMessage().has_value(), !fall.fehler.empty());
    if (!fall.danach) {
      EXPECT_EQ(s.stand(), stand);  // the time of the rows on display
    }
  }
  // false, true for the first page, false again, then true: each a change.
  EXPECT_EQ(aktuell.count(), 4);
}

// Each change of the order lists the folder once, with the new key already in the request. The
// false of the second call is sent as "DESC".
TEST_F(Auflistung, SetSortListetNeuMitDemNeuenSchluessel) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  server().clear_requests();
  fertig(s.setSort(SessionModel::Sortierung::name, true));
  fertig(s.setSort(SessionModel::Sortierung::updated_at, false));
  auto ls = anfragenListe("ls");
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(abfrageWert(ls[0], "sort"), "name");
  EXPECT_EQ(abfrageWert(ls[1], "sort"), "updated_at");
  EXPECT_EQ(abfrageWert(ls[1], "dir"), "DESC");
  EXPECT_EQ(SessionModel::titel(SessionModel::Sortierung::size), QStringLiteral("Größe"));
}

// A search of spaces and tabs counts as empty: it asks nothing, returns false and clears the
// earlier query. A lone line break is not treated as blank and is searched for.
TEST_F(Suchlauf, LeerzeichenFragenNichtsUndEinZeilenumbruchWirdGesendet) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).setSearchQuery(QStringLiteral("alt"));
  EXPECT_FALSE(fertig(s.search(QStringLiteral(" \t "))));
  EXPECT_EQ(anfragen("search"), 0);
  EXPECT_FALSE(s.searchQuery());
  fertig(s.search(QStringLiteral("\n")));
  auto suche = anfragenListe("search");
  ASSERT_EQ(suche.size(), 1u);
  // The value is compared as it stands in the request, still percent-encoded, so the line break
  // appears as %0A.
  EXPECT_EQ(abfrageWert(suche[0], "q"), "%0A");
  EXPECT_EQ(abfrageWert(suche[0], "limit"), "200");
  EXPECT_EQ(s.searchQuery(), QStringLiteral("\n"));
}

// A failed search keeps the hits and total of the one before, but the query is already the new
// one, so the display shows what was asked last.
TEST_F(Suchlauf, EinFehlschlagBehaeltDieTrefferUndSagtEs) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  ASSERT_TRUE(fertig(s.search(QStringLiteral(" a "))));
  const auto treffer = s.searchResults();
  const auto total = s.searchTotal();
  ASSERT_FALSE(treffer.empty());
  server().inject_fault(Fault::status("search", 500));
  EXPECT_FALSE(fertig(s.search(QStringLiteral("zz"))));
  EXPECT_EQ(s.searchResults(), treffer);
  EXPECT_EQ(s.searchTotal(), total);
  EXPECT_EQ(s.searchQuery(), QStringLiteral("zz"));
  EXPECT_TRUE(s.errorMessage());
  // A search that a later one overtakes publishes nothing.
  server().inject_fault(Fault::delay("search", 600));
  bool ersteFertig = false;
  // Starts as true, so the false expected below can only have come from the overtaken search.
  bool ersteGab = true;
  [](SessionModel& s, bool& f, bool& gab) -> QCoro::Task<> {
    auto t = s.search(QStringLiteral("a"));
    gab = co_await t;
    f = true;
  }(s, ersteFertig, ersteGab);
  // A search without hits still succeeds: it returns true and empties the list, unlike the failure
  // above.
  EXPECT_TRUE(fertig(s.search(QStringLiteral("zzzz-nichts"))));
  ASSERT_TRUE(warteBis([&] { return ersteFertig; }));
  EXPECT_FALSE(ersteGab);
  EXPECT_TRUE(s.searchResults().empty());
  EXPECT_EQ(s.searchQuery(), QStringLiteral("zzzz-nichts"));
}

// The limit has to count entries and not just pages, since a server may send more per page than it
// was asked for.
TEST_F(Auflistung, EinServerDerMehrAlsEineSeiteSchicktEndetAnDerEintragsGrenze) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  EXPECT_FALSE(s.ordnerGekuerzt());
  // Every page answers 5,000 files, ten times what the listing asks for,
  // and announces more than any list could hold.
  auto vorlage = server().add_file({.name = "Vorlage.bin", .size = 1});
  // The answer may wrap the new file in a "file" object; the rows below need the file itself as
  // their pattern.
  if (vorlage.contains("file")) vorlage = nlohmann::json(vorlage["file"]);
  nlohmann::json seite = {{"folders", nlohmann::json::array()}, {"breadcrumb", nlohmann::json::array()}};
  auto& dateien = seite["files"] = nlohmann::json::array();
  for (int i = 0; i < 5000; ++i) {
    // Gives the rows of a page different ids, as real files would have.
    vorlage["id"] = 1'000'000 + i;
    dateien.push_back(vorlage);
  }
  seite["total_files"] = std::numeric_limits<std::int64_t>::max();
  // 25 is more than the 21 pages the listing takes, so no page comes from the server's real
  // contents.
  server().inject_fault(Fault::status("ls", 200).body(seite).times(25));
  server().clear_requests();
  fertig(s.reloadFolder(0));
  EXPECT_FALSE(s.errorMessage()) << s.errorMessage().value_or(QString()).toStdString();
  // After 20 pages there are 100,000 files, still under the limit of 100,500. The 21st page brings
  // 105,000, which is cut to 100,500 and marked as shortened.
  EXPECT_EQ(s.files().size(), 100'500u);
  EXPECT_TRUE(s.ordnerGekuerzt());
  EXPECT_EQ(anfragen("ls"), 21);
  server().clear_faults();
  // An ordinary listing of the same folder takes the mark away again.
  fertig(s.reloadFolder(0));
  EXPECT_LT(s.files().size(), 100u);
  EXPECT_FALSE(s.ordnerGekuerzt());
}

// Opening a folder fails and the root stays on display. A live change after that has to list the
// root, not the folder that could not be opened.
TEST_F(Auflistung, NachEinemFehlgeschlagenenOeffnenListenLiveAenderungenDenGezeigtenOrdner) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  const qint64 kaputt = s.folders()[0].id;
  struct Fall {
    const char* name;
    Fault fehler;
  };
  const std::vector<Fall> faelle = {{"Server-Fehler", Fault::status("ls", 500)}, {"Netz", Fault::close("ls").times(5)}};
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    server().inject_fault(fall.fehler);
    fertig(s.reloadFolder(kaputt));
    ASSERT_EQ(s.currentFolderId(), 0);
    server().clear_faults();
    // Clears the log after the failed opening, so the one listing counted below is the live
    // change's.
    server().clear_requests();
    intern(s).handleLiveChange();
    // The quota follows the listing, so once it has arrived the listing is in the log too.
    ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 1; }));
    auto ls = anfragenListe("ls");
    ASSERT_EQ(ls.size(), 1u);
    EXPECT_EQ(abfrageWert(ls[0], "folder_id"), "0");
    EXPECT_EQ(s.currentFolderId(), 0);
  }
}

// The older search fails after the newer one has brought its hits. The error is dropped along with
// the result.
TEST_F(Suchlauf, EineUeberholteSucheVeroeffentlichtNichts) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  // Its error does not stand over the newer hits.
  server().inject_fault(Fault::status("search", 500).delay_ms(600));
  bool ersteFertig = false;
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.search(QStringLiteral("a"));
    co_await t;
    f = true;
  }(s, ersteFertig);
  // Makes sure the first search has met the fault, because otherwise the second could take it and
  // fail instead.
  ASSERT_TRUE(warteBis([&] { return anfragen("search") == 1; }));
  EXPECT_TRUE(fertig(s.search(QStringLiteral("Bericht"))));
  ASSERT_TRUE(warteBis([&] { return ersteFertig; }));
  EXPECT_FALSE(s.errorMessage());
  EXPECT_EQ(s.searchQuery(), QStringLiteral("Bericht"));
}
