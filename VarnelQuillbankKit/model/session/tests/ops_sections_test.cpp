// Section lists, their actions, the picker lists.
#include <gtest/gtest.h>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiClient;
using vq::testing::Fault;

namespace {

// Adds a way to fill anna's trash on the server behind the model's back. The deletion goes
// straight through the client, so a test has to call loadTrash() before the model's lists show the
// files.
class AbschnitteLaden : public FrischerServer {
 protected:
  // n new files of anna's, moved to the trash.
  static void trashFiles(SessionModel& s, int n) {
    auto neu = server().control("POST", "/files",
                                {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "weg {n}.txt"},
                                 {"size", 3}, {"count", n}});
    std::vector<varnelcore::FfiBatchItem> items;
    // The ids of the new files are taken two apart: with first_id 11 and last_id 15 that gives 11,
    // 13 and 15. The success count below confirms that exactly n files were hit.
    for (std::int64_t id = neu.at("first_id").get<std::int64_t>(); id <= neu.at("last_id").get<std::int64_t>(); id += 2)
      items.push_back({"file", id});
    auto r = s.client()->batchDelete(items);
    // A failed ASSERT leaves this helper but not the calling test, which carries on with its next
    // line.
    ASSERT_EQ(r.success_count, static_cast<std::uint32_t>(n));
  }
};

// Trash pages: full ones at 0 and 400, a failing one at 200.
class MittlereSeiteFaellt final : public FakeClient {
 public:
  varnelcore::TrashResponse getTrash(std::int64_t limit, std::int64_t offset) override {
    // Noted before the throw, so the failing page appears in the list as well.
    seiten.push_back(offset);
    if (offset == 200) throw std::runtime_error("Seite kaputt");
    varnelcore::TrashResponse t;
    // From 600 on the pages are empty, which lets a loader that ignored the failure come to an
    // end; it would give itself away by further offsets in seiten.
    if (offset < 600) t.files.resize(static_cast<std::size_t>(limit));
    return t;
  }
  std::vector<std::int64_t> seiten;
};

}  // namespace

TEST_F(AbschnitteLaden, DerPapierkorbWirdBisZuEinerLeerenSeiteGelesen) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  fertig(s.loadTrash());
  const auto vorher = s.trashFiles().size() + s.trashFolders().size();
  // Tops up whatever already lies in the trash: with 4 entries there, 146 more are added to reach
  // 150.
  trashFiles(s, 150 - static_cast<int>(vorher));
  server().clear_requests();
  fertig(s.loadTrash());
  auto seiten = anfragenListe("trash");
  ASSERT_EQ(seiten.size(), 2u);
  EXPECT_EQ(abfrageWert(seiten[0], "offset"), "0");
  // A page of 150 does not end the reading, an empty one does. The offset moves by the page size
  // of 200, not by the number of entries received.
  EXPECT_EQ(abfrageWert(seiten[1], "offset"), "200");
  EXPECT_EQ(s.trashFiles().size() + s.trashFolders().size(), 150u);
}

TEST_F(AbschnitteLaden, EineFehlgeschlagenePapierkorbSeiteBehaeltBeideListen) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  trashFiles(s, 3);
  fertig(s.loadTrash());
  const auto files = s.trashFiles();
  const auto folders = s.trashFolders();
  ASSERT_FALSE(files.empty());
  stillLegen(s);  // nothing but the test may call the fake
  auto fake = std::make_shared<MittlereSeiteFaellt>();
  intern(s).setClient(fake);
  fertig(s.loadTrash());
  // The first page arrived in full, yet its entries must not show up in the lists: both are
  // replaced only once the reading has gone through, and the reading stops at the failed offset.
  EXPECT_EQ(fake->seiten, (std::vector<std::int64_t>{0, 200}));
  EXPECT_EQ(s.trashFiles(), files);
  EXPECT_EQ(s.trashFolders(), folders);
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Seite kaputt"));
  intern(s).setClient(nullptr);
}

TEST_F(AbschnitteLaden, KettenHaltenWoIhrErsterSchrittFehlschlaegt) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  stillLegen(s);
  // The log is not cleared again in this test, so the counts below add up over the steps. Live
  // reloads would spoil them, which is why the model is quietened first.
  server().clear_requests();

  server().inject_fault(Fault::status("unshare", 500));
  fertig(s.unshare(1));
  EXPECT_EQ(anfragen("shares_by_me"), 0);

  server().inject_fault(Fault::status("auth_revoke_token", 500));
  fertig(s.revokeSession(99));
  EXPECT_EQ(anfragen("auth_tokens"), 0);

  server().inject_fault(Fault::status("empty_trash", 500));
  fertig(s.emptyTrash());
  EXPECT_EQ(anfragen("trash"), 0);
  EXPECT_EQ(anfragen("quota"), 0);

  // Emptied, but the trash reload fails: the quota follows all the same.
  server().inject_fault(Fault::status("trash", 500));
  // The fault for empty_trash was used up by the first call, so this time the emptying works.
  fertig(s.emptyTrash());
  EXPECT_EQ(anfragen("trash"), 1);
  EXPECT_EQ(anfragen("quota"), 1);

  // A failed toggle still reloads, and its error stays to be read.
  server().inject_fault(Fault::status("favorite", 500));
  fertig(s.toggleFavorite(QStringLiteral("file"), 1));
  EXPECT_EQ(anfragen("favorites"), 1);
  EXPECT_TRUE(s.errorMessage());
}

TEST_F(AbschnitteLaden, EineWiederherstellungListetDenOrdnerNeuLaesstAberDasKontingent) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  stillLegen(s);
  trashFiles(s, 1);
  fertig(s.loadTrash());
  ASSERT_FALSE(s.trashFiles().empty());
  // Copied before the restore, which may change the list it comes from.
  const auto id = s.trashFiles()[0].id;
  // A trash listing made during the restore would fail, and the folder has to be listed all the
  // same.
  server().inject_fault(Fault::status("trash", 500));
  server().clear_requests();
  fertig(s.restoreFromTrash(QStringLiteral("file"), id));
  EXPECT_EQ(anfragen("restore"), 1);
  EXPECT_EQ(anfragen("ls"), 1);
  EXPECT_EQ(anfragen("quota"), 0);
}

TEST_F(AbschnitteLaden, AuswahlListenFragenEinmalUndBlaetternNachNamen) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  // The view is set to size, descending, so that a picker list borrowing the view's order would be
  // caught: it has to ask for name, ascending.
  intern(s).setSortierung(SessionModel::Sortierung::size);
  intern(s).setSortAufsteigend(false);
  stillLegen(s);
  server().clear_requests();
  auto ordner = fertig(s.subfolders(0));
  auto ls = anfragenListe("ls");
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(abfrageWert(ls[0], "limit"), "500");
  EXPECT_EQ(abfrageWert(ls[0], "offset"), "0");
  EXPECT_EQ(abfrageWert(ls[0], "sort"), "name");
  EXPECT_EQ(abfrageWert(ls[0], "dir"), "ASC");
  EXPECT_EQ(ordner.size(), s.folders().size());

  // The name is trimmed first, and nothing remains of this one, so no request goes out and the
  // result is empty.
  EXPECT_FALSE(fertig(s.createFolder(QStringLiteral(" \n\t \r\n"), 0)));
  EXPECT_EQ(anfragen("mkdir"), 0);
  auto neu = fertig(s.createFolder(QStringLiteral("  Neu\n"), 0));
  ASSERT_TRUE(neu);
  EXPECT_EQ(neu->name, "Neu");
  EXPECT_FALSE(s.isBusy());
}

TEST_F(AbschnitteLaden, LoadMeNachEinemWechselLaesstIchUnberuehrt) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  server().inject_fault(Fault::delay("me", 600));
  bool fertigGeladen = false;
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.loadMe();
    co_await t;
    f = true;
  }(s, fertigGeladen);
  // A different client object is enough to make the pending answer stale. It arrives after 600 ms
  // for anna's client and has to be dropped, so ich() stays empty.
  auto andere = std::make_shared<FfiClient>(basis().toStdString());
  intern(s).setClient(andere);
  ASSERT_TRUE(warteBis([&] { return fertigGeladen; }));
  EXPECT_FALSE(s.ich());
  // A failing loadMe shows nothing.
  intern(s).setClient(nullptr);
  annaAngemeldet(s);
  server().inject_fault(Fault::status("me", 500));
  fertig(s.loadMe());
  EXPECT_FALSE(s.errorMessage());
  // The injected failure is spent, so the same call now fills ich(). This shows that the silent
  // failure before it did not block later loads.
  fertig(s.loadMe());
  ASSERT_TRUE(s.ich());
  EXPECT_EQ(s.ich()->email, "anna@quillbank.test");
}
