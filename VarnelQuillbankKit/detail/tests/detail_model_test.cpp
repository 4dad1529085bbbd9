// The detail model against the real core and the test server, and its
// runner with a fake client.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"
#include "VarnelQuillbankKit/model/detail/fassung_ablage.h"
#include "detail_test_hilfe.h"

using namespace vqtest;
using vq::testing::Fault;
using vqkit::DetailModel;

namespace {

// A folder model takes its kind, id and name from the record alone; no load has run, so the lists,
// lock and error start empty, and fileId is 0 because there is no file. A session returns null for
// both kinds of item until it has a client, and the model it then makes shares that client instead
// of creating its own.
TEST(DetailModel, OrdnerModellStartetLeerUndDieSitzungMachtOhneClientKeines) {
  auto m = DetailModel::fuerOrdner(dokumente(), std::make_shared<FakeClient>());
  EXPECT_EQ(m->art(), "folder");
  EXPECT_EQ(m->itemId(), 100);
  EXPECT_EQ(m->itemName(), "Dokumente");
  EXPECT_FALSE(m->file());
  EXPECT_TRUE(m->folder());
  EXPECT_EQ(m->fileId(), 0);
  EXPECT_TRUE(m->versions().empty() && m->shares().empty() && m->activity().empty());
  EXPECT_FALSE(m->lock());
  EXPECT_FALSE(m->busy());
  EXPECT_FALSE(m->error());

  vqkit::SessionModel s(testUmgebung());
  EXPECT_EQ(s.detailModel(bericht()), nullptr);
  EXPECT_EQ(s.detailModel(dokumente()), nullptr);
  // The client arrives after the session has already answered null twice, so the earlier answers
  // must not stick.
  intern(s).setClient(std::make_shared<varnelcore::FfiClient>(basis().toStdString()));
  auto d = s.detailModel(bericht());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->art(), "file");
  EXPECT_EQ(d->client(), s.client());
}

// Runs against the real core and test server, checking both what a request carried, read from the
// log, and what the model holds afterwards. The steps depend on their order: the lock yields the
// token for the unlock, and the created comment, link, share and tag yield the ids that later
// calls remove.
TEST(DetailModel, JederVorgangSendetSeineArgumente) {
  auto c = annasClient();
  auto m = DetailModel::fuerDatei(bericht(), c);

  lauf(m->loadSharesAndLinks());
  EXPECT_EQ(queryWert(letzte("item_shares"), "item_type"), "file");
  EXPECT_EQ(queryWert(letzte("item_shares"), "item_id"), "101");
  EXPECT_EQ(queryWert(letzte("public_links"), "item_id"), "101");

  lauf(m->lockFile());
  EXPECT_EQ(formWert(letzte("lock"), "file_id"), "101");
  EXPECT_EQ(formWert(letzte("lock"), "duration"), "60");
  // The test makes no status call of its own, so this request comes from lockFile, which reads the
  // lock state back from the server.
  EXPECT_EQ(queryWert(letzte("lock_status"), "file_id"), "101");
  ASSERT_TRUE(m->lock());
  EXPECT_TRUE(m->lock()->locked);
  ASSERT_TRUE(m->lock()->lock_token);
  // Copied out because unlocking replaces the lock state that holds the token.
  const std::string token = *m->lock()->lock_token;
  lauf(m->unlockFile());
  EXPECT_EQ(formWert(letzte("unlock"), "lock_token"), token);
  ASSERT_TRUE(m->lock());
  EXPECT_FALSE(m->lock()->locked);
  // Without a token there is nothing to unlock with: no call at all.
  const int entsperrt = anfragen("unlock");
  lauf(m->unlockFile());
  EXPECT_EQ(anfragen("unlock"), entsperrt);

  lauf(m->loadVersions());
  EXPECT_EQ(queryWert(letzte("versions"), "file_id"), "101");
  ASSERT_EQ(m->versions().size(), 2u);
  lauf(m->restoreVersion(102));
  EXPECT_EQ(formWert(letzte("restore_version"), "version_id"), "102");
  // Restoring adds a version instead of dropping newer ones, so the list goes from 2 to 3 without
  // a load being asked for here.
  EXPECT_EQ(m->versions().size(), 3u);

  // Text is trimmed before it is judged: spaces and a line break leave nothing, so no request goes
  // out, while "  Hallo Anna \n" is sent as "Hallo Anna".
  lauf(m->addComment(QStringLiteral("  \n ")));
  EXPECT_EQ(anfragen("comment_add"), 0);
  lauf(m->addComment(QStringLiteral("  Hallo Anna \n")));
  EXPECT_EQ(formWert(letzte("comment_add"), "body"), "Hallo Anna");
  ASSERT_FALSE(m->comments().empty());
  EXPECT_EQ(m->comments().werte().back().body, "Hallo Anna");
  // The id is kept in a local because the list is empty once the comment has been deleted.
  const qint64 kommentar = m->comments().werte().back().id;
  lauf(m->deleteComment(kommentar));
  EXPECT_EQ(formWert(letzte("comment_delete"), "comment_id"), std::to_string(kommentar));
  EXPECT_TRUE(m->comments().empty());

  lauf(m->createLink());
  const auto anlegen = letzte("public_link");
  EXPECT_EQ(formWert(anlegen, "item_type"), "file");
  // These check for absence, not for an empty value: without arguments the optional fields are
  // left out of the form altogether.
  EXPECT_FALSE(formWert(anlegen, "password"));
  EXPECT_FALSE(formWert(anlegen, "expires_at"));
  EXPECT_FALSE(formWert(anlegen, "download_limit"));
  ASSERT_EQ(m->links().size(), 1u);
  const qint64 link = m->links()[0].id;
  // An update with nullopt leaves a setting alone by not sending its field. An empty string is a
  // different request: the link editor uses it to remove a password or an expiry.
  lauf(m->updateLink(link, std::nullopt, std::nullopt, std::nullopt));
  const auto aendern = letzte("public_link_update");
  EXPECT_EQ(formWert(aendern, "link_id"), std::to_string(link));
  EXPECT_FALSE(formWert(aendern, "password") || formWert(aendern, "expires_at") || formWert(aendern, "download_limit"));
  lauf(m->revokeLink(link));
  EXPECT_EQ(formWert(letzte("public_link_revoke"), "link_id"), std::to_string(link));
  EXPECT_TRUE(m->links().empty());

  // A blank search sends nothing, and " ben " goes out as "ben", trimmed like the comment text.
  lauf(m->searchUsers(QStringLiteral("  ")));
  EXPECT_EQ(anfragen("users"), 0);
  lauf(m->searchUsers(QStringLiteral(" ben ")));
  EXPECT_EQ(queryWert(letzte("users"), "q"), "ben");
  EXPECT_EQ(queryWert(letzte("users"), "limit"), "20");
  ASSERT_FALSE(m->userResults().empty());
  lauf(m->shareWithUser(2, varnelcore::SharePermission::Edit));
  EXPECT_EQ(formWert(letzte("share"), "shared_with"), "2");
  EXPECT_EQ(formWert(letzte("share"), "permission"), "edit");
  // Sharing ends the search: the results are dropped and the new share shows up in the list
  // without a separate load.
  EXPECT_TRUE(m->userResults().empty());
  ASSERT_EQ(m->shares().size(), 1u);
  lauf(m->removeShare(m->shares()[0].id));
  EXPECT_TRUE(m->shares().empty());

  // One call sends two requests, first creating the tag and then assigning it under the id the
  // server gave it, which is why the tag's id is compared with the file_tag request.
  lauf(m->createAndAssignTag(QStringLiteral("  Wichtig "), QStringLiteral("#FF3B30")));
  EXPECT_EQ(formWert(letzte("tag_create"), "name"), "Wichtig");
  EXPECT_EQ(formWert(letzte("tag_create"), "color"), "#FF3B30");
  ASSERT_EQ(m->fileTags().size(), 1u);
  const qint64 tag = m->fileTags()[0].id;
  EXPECT_EQ(formWert(letzte("file_tag"), "tag_id"), std::to_string(tag));
  lauf(m->untagFile(tag));
  EXPECT_TRUE(m->fileTags().empty());
  // Untagging removes the assignment but leaves the tag itself, so the same id can be assigned
  // again below.
  EXPECT_FALSE(m->allTags().empty());
  lauf(m->tagFile(tag));
  EXPECT_EQ(m->fileTags().size(), 1u);

  lauf(m->loadActivity());
  const auto a = letzte("activity");
  EXPECT_EQ(queryWert(a, "limit"), "50");
  EXPECT_EQ(queryWert(a, "offset"), "0");
  EXPECT_EQ(queryWert(a, "item_type"), "file");
  EXPECT_EQ(queryWert(a, "item_id"), "101");
  EXPECT_FALSE(m->activity().empty());
  // gtest evaluates the streamed text only when the check fails, and then the optional holds a
  // text to dereference.
  EXPECT_FALSE(m->error()) << m->error()->toStdString();
  EXPECT_FALSE(m->busy());
  EXPECT_EQ(m->laufendeAufrufe(), 0);
}

// Shares and links go by item type and id, so they work for a folder with "folder" and 100. The
// calls that exist for files are not held back; they send fileId, which is 0 for a folder.
TEST(DetailModel, EinOrdnerModellSendetDateiKennungNull) {
  auto m = DetailModel::fuerOrdner(dokumente(), annasClient());
  lauf(m->loadSharesAndLinks());
  EXPECT_EQ(queryWert(letzte("item_shares"), "item_type"), "folder");
  EXPECT_EQ(queryWert(letzte("public_links"), "item_id"), "100");
  lauf(m->loadLockStatus());
  lauf(m->loadVersions());
  lauf(m->loadComments());
  lauf(m->loadTags());
  for (const char* a : {"lock_status", "versions", "comments", "file_tags"})
    EXPECT_EQ(queryWert(letzte(a), "file_id"), "0") << a;
}

// Each load under each kind of failure: the German text shows, the lists
// keep what they held, a failed lock state is gone.
TEST(DetailModel, FehlgeschlageneLadungenZeigenDenTextUndBehaltenDieListen) {
  auto c = annasClient();
  auto m = DetailModel::fuerDatei(bericht(), c);
  // Successful calls fill the model first, so a failing load has something to lose. Shares and
  // links stay empty, since nothing is shared here, and are checked by size further down.
  lauf(m->lockFile());
  lauf(m->loadSharesAndLinks());
  lauf(m->loadVersions());
  lauf(m->addComment(QStringLiteral("bleibt")));
  lauf(m->createAndAssignTag(QStringLiteral("bleibt"), QStringLiteral("#007AFF")));
  lauf(m->loadActivity());
  lauf(m->searchUsers(QStringLiteral("ben")));
  ASSERT_FALSE(m->error());
  // Taken by value, so the later comparisons are against the state before the first failure and
  // not against the live lists.
  const auto versionen = m->versions();
  const auto kommentare = m->comments();
  const auto eigene = m->fileTags();
  const auto alle = m->allTags();
  const auto aktivitaet = m->activity();
  const auto personen = m->userResults();

  // Pairs a server action with the load that sends it. A load with two requests is listed twice,
  // as with item_shares and public_links, so that either half fails while the other succeeds.
  struct Fall {
    std::string action;
    // A function and not a finished task: a QCoro task starts running when it is created, and the
    // fault has to be in place before that.
    std::function<QCoro::Task<>()> laden;
  };
  const std::vector<Fall> faelle = {
      {"item_shares", [&] { return m->loadSharesAndLinks(); }},
      {"public_links", [&] { return m->loadSharesAndLinks(); }},
      {"versions", [&] { return m->loadVersions(); }},
      {"comments", [&] { return m->loadComments(); }},
      {"file_tags", [&] { return m->loadTags(); }},
      {"tags", [&] { return m->loadTags(); }},
      {"activity", [&] { return m->loadActivity(); }},
      {"users", [&] { return m->searchUsers(QStringLiteral("ben")); }},
      {"lock_status", [&] { return m->loadLockStatus(); }},
  };
  // Four ways to fail, applied to nine actions, give 36 runs. The action name is filled in per
  // run.
  const std::vector<std::pair<std::string, std::function<Fault(std::string)>>> arten = {
      {"500", [](std::string a) { return Fault::status(std::move(a), 500); }},
      {"close", [](std::string a) { return Fault::close(std::move(a)); }},
      {"invalid_json", [](std::string a) { return Fault::invalid_json(std::move(a)); }},
      {"error_200", [](std::string a) { return Fault::error_200(std::move(a), "kaputt"); }}};
  for (const auto& fall : faelle) {
    for (const auto& [art, fehler] : arten) {
      SCOPED_TRACE(fall.action + " / " + art);
      // The fault covers up to five matching requests, so a repeat within the load would fail too.
      // What is left over has to be cleared, or it would hit the reload of the lock state below.
      server().inject_fault(fehler(fall.action).times(5));
      lauf(fall.laden());
      server().clear_faults();
      ASSERT_TRUE(m->error());
      EXPECT_FALSE(m->error()->isEmpty());
      EXPECT_FALSE(m->busy());
      EXPECT_EQ(m->versions(), versionen);
      EXPECT_EQ(m->comments(), kommentare);
      EXPECT_EQ(m->fileTags(), eigene);
      EXPECT_EQ(m->allTags(), alle);
      EXPECT_EQ(m->activity(), aktivitaet);
      EXPECT_EQ(m->userResults(), personen);
      EXPECT_EQ(m->shares().size(), 0u);
      EXPECT_EQ(m->links().size(), 0u);
      if (fall.action == "lock_status") {
        EXPECT_FALSE(m->lock());
        // Brings the lock state back after the faults are cleared. Without this the next kind of
        // failure would find no lock to drop, and the check above would pass without showing
        // anything.
        lauf(m->loadLockStatus());
      }
    }
  }
}

// A failure early in an operation stays visible after its later steps
// succeed; the next operation from idle clears it.
TEST(DetailModel, EinVorgangBehaeltDenFehlschlagSeinesErstenSchritts) {
  auto c = annasClient();
  auto m = DetailModel::fuerDatei(bericht(), c);
  // The fault waits for a "share" request, so the user search in between is not affected.
  server().inject_fault(Fault::status("share", 500));
  lauf(m->searchUsers(QStringLiteral("ben")));
  ASSERT_FALSE(m->userResults().empty());
  lauf(m->shareWithUser(2, varnelcore::SharePermission::View));
  EXPECT_TRUE(m->error());
  EXPECT_TRUE(m->userResults().empty());
  // The log was empty at the start, so one request each shows that the reload ran although the
  // share itself had failed.
  EXPECT_EQ(anfragen("item_shares"), 1);
  EXPECT_EQ(anfragen("public_links"), 1);

  server().inject_fault(Fault::status("file_tag", 500));
  lauf(m->createAndAssignTag(QStringLiteral("Neu"), QStringLiteral("#34C759")));
  // Starting from idle cleared the text left by the failed share, so the error seen here belongs
  // to the tag assignment.
  EXPECT_TRUE(m->error());
  EXPECT_TRUE(m->fileTags().empty());
  EXPECT_EQ(m->allTags().size(), 1u);  // reloaded after the failed assignment

  lauf(m->loadVersions());
  EXPECT_FALSE(m->error());
}

// The first call is held at a gate while a second one starts and finishes. This shows that the
// error is cleared only on a start from idle, and that busy follows the number of running calls,
// not the end of a single one.
TEST(DetailModel, UeberlappendeAufrufeBehaltenDenFehlerUndSchaltenBeschaeftigtEinmal) {
  auto fake = std::make_shared<FakeClient>();
  auto schranke = std::make_shared<Schranke>();
  fake->versionen = [schranke]() -> std::vector<varnelcore::FileVersion> {
    // This blocks the thread the call runs on, which must not be the test's thread: that one has
    // to keep its event loop going to receive the second call's result.
    schranke->warten();
    throw varnelcore::FfiError(varnelcore::FfiError::Kind::Server, "weg");
  };
  fake->kommentare = [] { return std::vector<varnelcore::Comment>{varnelcore::Comment{1, 101, 1, {}, "x", "y"}}; };
  auto m = DetailModel::fuerDatei(bericht(), fake);
  m->setError(QStringLiteral("alt"));
  QSignalSpy busy(m.get(), &DetailModel::busyChanged);
  QSignalSpy fehler(m.get(), &DetailModel::errorChanged);

  auto erst = m->loadVersions();  // clears "alt" as it starts from idle
  // Waiting until the fake has reached the gate makes certain that the first call is under way
  // before the second starts.
  ASSERT_TRUE(warteBis([&] { return schranke->wartet(); }));
  EXPECT_FALSE(m->error());
  m->setError(QStringLiteral("zwischendurch"));
  auto zweit = m->loadComments();  // starts while a call runs: keeps the text
  ASSERT_TRUE(warteBis([&] { return m->comments().size() == 1; }));
  EXPECT_EQ(m->error(), QStringLiteral("zwischendurch"));
  EXPECT_TRUE(m->busy());
  schranke->oeffnen();
  lauf(std::move(erst));
  lauf(std::move(zweit));
  ASSERT_TRUE(m->error());
  // The first call fails after the gate opens, and its text replaces the one set in between.
  EXPECT_NE(m->error(), QStringLiteral("zwischendurch"));
  EXPECT_FALSE(m->busy());
  // One signal for on and one for off. The second call ended while the first was still running, so
  // it changed nothing.
  EXPECT_EQ(busy.count(), 2);
  EXPECT_EQ(m->laufendeAufrufe(), 0);

  // Equal assignments notify nobody.
  QSignalSpy listen(m.get(), &DetailModel::commentsChanged);
  fehler.clear();
  busy.clear();
  // A freshly built list with the same contents, so the comparison has to go by value and not by
  // shared storage.
  m->setComments(vqkit::Liste<varnelcore::Comment>(std::vector(m->comments().werte())));
  m->setBusy(false);
  m->setError(m->error());
  EXPECT_EQ(listen.count() + busy.count() + fehler.count(), 0);

  // Any other failure gives its own description.
  fake->kommentare = []() -> std::vector<varnelcore::Comment> { throw std::runtime_error("Platte voll"); };
  lauf(m->loadComments());
  EXPECT_EQ(m->error(), QStringLiteral("Platte voll"));
  EXPECT_EQ(m->comments().size(), 1u);
}

// The running task itself keeps the model alive: dropping the last outside reference does not
// destroy it, and the end of the task does.
TEST(DetailModel, EinLaufenderVorgangHaeltSeinModell) {
  auto fake = std::make_shared<FakeClient>();
  auto schranke = std::make_shared<Schranke>();
  fake->kommentare = [schranke] {
    schranke->warten();
    return std::vector<varnelcore::Comment>{};
  };
  auto m = DetailModel::fuerDatei(bericht(), fake);
  std::weak_ptr<DetailModel> schwach = m;
  auto t = m->loadComments();
  m.reset();
  EXPECT_FALSE(schwach.expired());
  // There is no need to wait for the fake to arrive first: the gate stays open once opened, so a
  // late call passes straight through.
  schranke->oeffnen();
  lauf(std::move(t));
  EXPECT_TRUE(schwach.expired());
}

// A sheet may hold its model after the session and its pool are gone (a
// sign-out while it is open): later loads start nothing and change nothing.
TEST(DetailModel, EinAufrufNachDemEndeSeinesPoolsStartetNichts) {
  auto fake = std::make_shared<FakeClient>();
  // A plain int is enough because it is read after lauf has waited for the load to end.
  int gerufen = 0;
  fake->kommentare = [&gerufen] {
    ++gerufen;
    return std::vector<varnelcore::Comment>{};
  };
  // Held by a raw pointer so that the test can delete it between two loads; the model uses the
  // pool without owning it.
  auto* pool = new QThreadPool;
  auto m = DetailModel::fuerDatei(bericht(), fake, pool);
  lauf(m->loadComments());
  EXPECT_EQ(gerufen, 1);
  delete pool;
  lauf(m->loadComments());
  // The second load still runs to its end instead of waiting for a pool that is gone. The fake is
  // not reached, and neither busy nor error is left behind.
  EXPECT_EQ(gerufen, 1);
  EXPECT_FALSE(m->busy());
  EXPECT_FALSE(m->error());
}

// Saving versions into a private temporary folder of the test.
class FassungAblegen : public ::testing::Test {
 protected:
  void SetUp() override {
    alt_ = qgetenv("XDG_CACHE_HOME");
    // Has to happen before the first save, because the target folder is looked up under this
    // variable.
    qputenv("XDG_CACHE_HOME", tmp_.path().toUtf8());
    fake_->fassung = [] {
      varnelcore::Bytes b;
      b.data = {'n', 'e', 'u'};
      return b;
    };
    m_ = DetailModel::fuerDatei(bericht(), fake_);
  }
  // The environment belongs to the whole process, so the old value goes back for the tests that
  // follow.
  void TearDown() override { qputenv("XDG_CACHE_HOME", alt_); }
  // The folder is named after the file's id and the version's number, 101 and 3, and not after the
  // version's own id, 55.
  QString ordner() const { return *vqkit::privatesTempVerzeichnis() + QStringLiteral("/101-v3"); }
  // The size has to fit the bytes the fake delivers: 3 for "neu", and 4 where a test switches to
  // "zwei".
  std::optional<QString> ablegen(const QString& name, std::int64_t groesse = 3) {
    varnelcore::FileVersion v;
    v.id = 55;
    v.version_nr = 3;
    v.size = groesse;
    return lauf(m_->saveVersionToTemporaryFile(v, name));
  }

  QTemporaryDir tmp_;
  QByteArray alt_;
  std::shared_ptr<FakeClient> fake_ = std::make_shared<FakeClient>();
  std::shared_ptr<DetailModel> m_;
};

TEST_F(FassungAblegen, NamenBleibenImFassungsordner) {
  // The last part of a path is used as the name, so "a/b.txt" gives "b.txt". Where no usable name
  // remains, the file's id 101 stands in. The explicit length 3 keeps the zero byte in "a\0b",
  // which would otherwise end after "a".
  const std::vector<std::pair<QString, QString>> faelle = {
      {"Bericht.txt", "Bericht.txt"}, {"../x", "x"},  {"a/b.txt", "b.txt"},   {".", "101"},
      {"..", "101"},                  {"", "101"},    {QString::fromUtf8("a\0b", 3), "101"}, {"dir/", "101"}};
  for (const auto& [name, erwartet] : faelle) {
    SCOPED_TRACE(name.toStdString());
    const auto pfad = ablegen(name);
    ASSERT_TRUE(pfad) << (m_->error() ? m_->error()->toStdString() : "");
    EXPECT_EQ(*pfad, ordner() + "/" + erwartet);
    QFile f(*pfad);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "neu");
  }
  // Eight names leave four files: Bericht.txt, x, b.txt and 101. The five unusable names share the
  // last one, each save replacing the one before.
  EXPECT_EQ(QDir(ordner()).entryList(QDir::Files).size(), 4);
  EXPECT_FALSE(QFile::exists(tmp_.path() + "/x"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(*vqkit::privatesTempVerzeichnis()).constData(), &st), 0);
  // The mask keeps the permission bits and drops the file type; 0700 gives access to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FassungAblegen, ErsetztEineDateiBehaeltEinenOrdnerUndFolgtKeinemLink) {
  ASSERT_TRUE(ablegen("Bericht.txt"));
  // Different content of a different length, so a replaced file can be told from one left alone.
  fake_->fassung = [] {
    varnelcore::Bytes b;
    b.data = {'z', 'w', 'e', 'i'};
    return b;
  };
  const auto zweit = ablegen("Bericht.txt", 4);
  ASSERT_TRUE(zweit);
  QFile f(*zweit);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "zwei");

  ASSERT_TRUE(QDir(ordner()).mkdir("Ordner.txt"));
  // The folder at the target is not empty, so the check further down can show that its contents
  // survive the refused save.
  ASSERT_TRUE(QFile(ordner() + "/Ordner.txt/drin").open(QIODevice::WriteOnly));
  EXPECT_FALSE(ablegen("Ordner.txt", 4));
  ASSERT_TRUE(m_->error());
  EXPECT_TRUE(m_->error()->startsWith("Fassung lässt sich nicht ablegen: ")) << m_->error()->toStdString();
  EXPECT_TRUE(QFile::exists(ordner() + "/Ordner.txt/drin"));
  EXPECT_FALSE(m_->busy());

  // A link at the target is replaced, never written through.
  const QString draussen = tmp_.path() + "/draussen";
  ASSERT_TRUE(QFile(draussen).open(QIODevice::WriteOnly));
  ASSERT_EQ(::symlink(QFile::encodeName(draussen).constData(), QFile::encodeName(ordner() + "/Link.txt").constData()), 0);
  ASSERT_TRUE(ablegen("Link.txt", 4));
  // The file outside was created empty and still has 0 bytes, so the four bytes of "zwei" went
  // into a new file that took the link's place.
  EXPECT_EQ(QFileInfo(draussen).size(), 0);
  EXPECT_FALSE(QFileInfo(ordner() + "/Link.txt").isSymLink());

  // A failed download reports the core's text and writes nothing.
  fake_->fassung = []() -> varnelcore::Bytes { throw varnelcore::FfiError(varnelcore::FfiError::Kind::NotFound); };
  EXPECT_FALSE(ablegen("Neu.txt"));
  EXPECT_FALSE(QFile::exists(ordner() + "/Neu.txt"));
}

}  // namespace
