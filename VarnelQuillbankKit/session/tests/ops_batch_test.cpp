// Batch actions, their failure sentence, the trash notice and its undo.
#include <gtest/gtest.h>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiBatchFailure;
using varnelcore::FfiBatchResult;
using vq::testing::Fault;

namespace {

// Each TEST_F starts from a reset server. The sentence table below is a plain TEST, since it calls
// a static function and sends nothing.
class OpsBatch : public ::testing::Test {
 protected:
  void SetUp() override { server().reset(); }
};

// The value of a form field or query parameter of a logged request.
std::string wert(const nlohmann::json& anfrage, const std::string& name) {
  // A form field wins over a query parameter of the same name.
  if (auto f = formWert(anfrage, name)) return *f;
  return abfrageWert(anfrage, name);
}

}  // namespace

// No result or no failures gives no text; zero successes gives the "nicht möglich" form, partial
// success the "nur für 2 von 3" form.
TEST(OpsBatchText, TheFailureSentence) {
  auto fehler = [](std::vector<std::pair<std::int64_t, std::string>> f) {
    std::vector<FfiBatchFailure> out;
    for (auto& [id, grund] : f) out.push_back({"file", id, grund});
    return out;
  };
  struct Fall {
    std::optional<FfiBatchResult> ergebnis;
    const char* aktion;
    std::optional<QString> text;
  };
  // At most three ids are named and the rest counted: five failures give #11, #12, #13 and "2
  // weitere". The reason is added only when all failures share it, so "a", "b", "a" ends after the
  // ids.
  const std::vector<Fall> faelle = {
      {std::nullopt, "Löschen", std::nullopt},
      {FfiBatchResult{3, 3, {}}, "Löschen", std::nullopt},
      {FfiBatchResult{5, 0, fehler({{11, "Kein Zugriff."}, {12, "Kein Zugriff."}, {13, "Kein Zugriff."},
                                    {14, "Kein Zugriff."}, {15, "Kein Zugriff."}})},
       "Löschen", QStringLiteral("Löschen für 5 Elemente nicht möglich. Offen: #11, #12, #13 und 2 weitere. Kein Zugriff.")},
      {FfiBatchResult{3, 2, fehler({{7, "Nicht gefunden."}})}, "Kopieren",
       QStringLiteral("Kopieren nur für 2 von 3 Elementen möglich. Offen: #7. Nicht gefunden.")},
      {FfiBatchResult{3, 0, fehler({{1, "a"}, {2, "b"}, {3, "a"}})}, "Verschieben",
       QStringLiteral("Verschieben für 3 Elemente nicht möglich. Offen: #1, #2, #3.")},
      {FfiBatchResult{12000, 11996, fehler({{1, "x"}, {2, "y"}, {3, "x"}, {4, "y"}})}, "Favorisieren",
       QStringLiteral("Favorisieren nur für 11996 von 12000 Elementen möglich. Offen: #1, #2, #3 und 1 weitere.")},
  };
  for (const auto& fall : faelle) {
    EXPECT_EQ(SessionModel::batchFehlerText(fall.ergebnis, QString::fromUtf8(fall.aktion)), fall.text);
  }
}

TEST_F(OpsBatch, TrashNoticesAndTheirUndo) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  s.stopLive();  // the request order below is the operation's alone
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "neu {n}.txt"}, {"size", 3}, {"count", 3}});
  // The files were made directly on the server and the live channel is off, so a listing has to
  // bring them into files().
  fertig(s.reloadFolder(0));
  std::vector<SessionModel::Auswahl> drei;
  for (const auto& f : s.files()) {
    if (drei.size() < 3) drei.push_back({false, f.id});
  }
  ASSERT_EQ(drei.size(), 3u);

  fertig(s.moveToTrash({drei[0]}, QStringLiteral("Bericht.pdf")));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("„\u2068Bericht.pdf\u2069“ liegt im Papierkorb."));
  // Restored so that the same file can be trashed again, this time without a name: the notice then
  // counts instead of quoting.
  fertig(s.restoreItems({drei[0]}));
  fertig(s.moveToTrash({drei[0]}));
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("1 Objekt liegt im Papierkorb."));
  fertig(s.restoreItems({drei[0]}));

  fertig(s.moveToTrash(drei));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("3 Objekte liegen im Papierkorb."));
  EXPECT_EQ(s.hinweis()->aktionTitel, QStringLiteral("Widerrufen"));
  // Counted while the three files are in the trash, so a complete undo ends three higher.
  const auto vorher = s.files().size();
  server().clear_requests();
  s.hinweis()->aktion();
  // aktion() returns before its requests are done; the quota query is the last one expected.
  ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 1; }));
  auto log = server().requests();
  std::vector<std::string> folge;
  for (const auto& r : log) {
    const std::string pfad = r.value("path", std::string());
    if (pfad.rfind("/api/", 0) != 0) continue;  // the live channel's own traffic
    const std::string aktion = pfad.substr(pfad.rfind('/') + 1);
    folge.push_back(aktion == "restore" ? "restore " + wert(r, "id") : aktion);
  }
  // One restore per item in selection order, then a single listing and quota query for the whole
  // undo.
  std::vector<std::string> erwartet;
  for (const auto& a : drei) erwartet.push_back("restore " + std::to_string(a.id));
  erwartet.push_back("ls");
  erwartet.push_back("quota");
  EXPECT_EQ(folge, erwartet);
  // A logged quota request does not mean the model has taken in the answer, so wait for idle
  // before counting.
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  EXPECT_EQ(s.files().size(), vorher + 3);
}

TEST_F(OpsBatch, FoldersOnlyCannotBeTaggedAndANewFolderStaysWhenTheMoveFails) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  ASSERT_FALSE(s.folders().empty());
  ASSERT_FALSE(s.files().empty());
  server().clear_requests();
  // Folders alone are refused before anything is sent: neither a batch nor a listing reaches the
  // server.
  fertig(s.tagFiles({{true, s.folders()[0].id}}, 1));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Schlagworte lassen sich nur an Dateien setzen."));
  EXPECT_EQ(anfragen("batch"), 0);
  EXPECT_EQ(anfragen("ls"), 0);

  // Only the batch call fails, so the new folder exists without its item. It must still be
  // returned and listed, after one listing and one quota query.
  server().inject_fault(Fault::status("batch", 500).error("Stapel kaputt"));
  auto ordner = fertig(s.newFolderWithItems({{false, s.files()[0].id}}, 0));
  ASSERT_TRUE(ordner);
  EXPECT_EQ(ordner->name, "Neuer Ordner");
  EXPECT_EQ(anfragen("ls"), 1);
  EXPECT_EQ(anfragen("quota"), 1);
  bool gefunden = false;
  for (const auto& f : s.folders()) gefunden |= f.id == ordner->id;
  EXPECT_TRUE(gefunden);
  EXPECT_FALSE(fertig(s.newFolderWithItems({}, 0)));
}
