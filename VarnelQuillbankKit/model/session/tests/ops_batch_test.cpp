// Batch actions, their failure sentence, the trash notice and its undo.
#include <gtest/gtest.h>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiBatchFailure;
using varnelcore::FfiBatchResult;
using vq::testing::Fault;

namespace {

using Stapel = FrischerServer;

// The value of a form field or query parameter of a logged request.
std::string wert(const nlohmann::json& anfrage, const std::string& name) {
  // The form body is asked first and the query second, so a caller need not know which of the two
  // carries the field.
  if (auto f = formWert(anfrage, name)) return *f;
  return abfrageWert(anfrage, name);
}

}  // namespace

// Checks the sentence alone, without a server. The two numbers of a result are the items asked for
// and the items that worked. No result, or 3 of 3, gives no text; 0 of 5 gives "für 5 Elemente
// nicht möglich"; 2 of 3 gives "nur für 2 von 3 Elementen möglich". At most three ids are named
// and the rest is counted: #11 to #15 become #11, #12, #13 "und 2 weitere". The reason is added
// when the failures share one, and left out when they differ, as with "a", "b", "a".
TEST(StapelText, DerFehlerSatz) {
  auto fehler = [](std::vector<std::pair<std::int64_t, std::string>> f) {
    std::vector<FfiBatchFailure> out;
    // The kind is the same for every failure, since the expected sentences name ids and reasons
    // but no kind.
    for (auto& [id, grund] : f) out.push_back({"file", id, grund});
    return out;
  };
  struct Fall {
    std::optional<FfiBatchResult> ergebnis;
    const char* aktion;
    std::optional<QString> text;
  };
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
    // The action is UTF-8 text with umlauts, so it goes through fromUtf8. Comparing optionals also
    // tells "no sentence" apart from an empty one.
    EXPECT_EQ(SessionModel::batchFehlerText(fall.ergebnis, QString::fromUtf8(fall.aktion)), fall.text);
  }
}

// Trashes one item with a name, one without and then three, because the wording differs: the
// quoted name, "1 Objekt liegt" or "3 Objekte liegen". The action of the last notice is then run,
// and its requests are checked in order.
TEST_F(Stapel, PapierkorbHinweiseUndIhrRueckgaengig) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();  // the request order below is the operation's alone
  // Adds three files so that the root surely holds enough to select. The selection below takes the
  // first three rows of the listing, which need not be these.
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "neu {n}.txt"}, {"size", 3}, {"count", 3}});
  fertig(s.reloadFolder(0));
  std::vector<SessionModel::Auswahl> drei;
  for (const auto& f : s.files()) {
    if (drei.size() < 3) drei.push_back({false, f.id});
  }
  ASSERT_EQ(drei.size(), 3u);

  fertig(s.moveToTrash({drei[0]}, QStringLiteral("Bericht.pdf")));
  ASSERT_TRUE(s.hinweis());
  // The name stands between U+2068 and U+2069, the Unicode marks that isolate text direction, so
  // that a right-to-left file name cannot reorder the sentence around it.
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("„\u2068Bericht.pdf\u2069“ liegt im Papierkorb."));
  fertig(s.restoreItems({drei[0]}));
  fertig(s.moveToTrash({drei[0]}));
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("1 Objekt liegt im Papierkorb."));
  fertig(s.restoreItems({drei[0]}));

  fertig(s.moveToTrash(drei));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("3 Objekte liegen im Papierkorb."));
  EXPECT_EQ(s.hinweis()->aktionTitel, QStringLiteral("Widerrufen"));
  // Counted after the move to the trash, so a full undo has to bring the list to exactly three
  // more.
  const auto vorher = s.files().size();
  server().clear_requests();
  // The action hands back nothing to wait for. The quota is the last request of the undo, so its
  // arrival means that the requests before it are in the log.
  s.hinweis()->aktion();
  ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 1; }));
  auto log = server().requests();
  std::vector<std::string> folge;
  for (const auto& r : log) {
    const std::string pfad = r.value("path", std::string());
    if (pfad.rfind("/api/", 0) != 0) continue;  // the live channel's own traffic
    // Keeps the last part of the path as the request's name. A restore also gets its id, so that
    // the order of the items can be compared and not just their number.
    const std::string aktion = pfad.substr(pfad.rfind('/') + 1);
    folge.push_back(aktion == "restore" ? "restore " + wert(r, "id") : aktion);
  }
  std::vector<std::string> erwartet;
  // The items come back in the order of the selection, followed by one listing and one quota for
  // the whole undo rather than one per item.
  for (const auto& a : drei) erwartet.push_back("restore " + std::to_string(a.id));
  erwartet.push_back("ls");
  erwartet.push_back("quota");
  EXPECT_EQ(folge, erwartet);
  // A logged quota request may still be waiting for its answer, so the rows are counted once the
  // session is idle.
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  EXPECT_EQ(s.files().size(), vorher + 3);
}

// Covers two partial outcomes: a selection that the action cannot apply to sends no request, and a
// folder that was already made is kept although moving the items into it fails.
TEST_F(Stapel, NurOrdnerBekommenKeineTagsUndEinNeuerOrdnerBleibtWennDasVerschiebenFehlschlaegt) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  ASSERT_FALSE(s.folders().empty());
  ASSERT_FALSE(s.files().empty());
  server().clear_requests();
  // The first value of a selection entry is true for a folder and false for a file. With folders
  // alone nothing is left to tag, so neither the batch nor a refresh goes out.
  fertig(s.tagFiles({{true, s.folders()[0].id}}, 1));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Schlagworte lassen sich nur an Dateien setzen."));
  EXPECT_EQ(anfragen("batch"), 0);
  EXPECT_EQ(anfragen("ls"), 0);

  // The fault hits the batch and not mkdir, so the folder exists on the server when the move
  // fails. The call still returns it and lists again, or the new folder would be missing from the
  // display.
  server().inject_fault(Fault::status("batch", 500).error("Stapel kaputt"));
  auto ordner = fertig(s.newFolderWithItems({{false, s.files()[0].id}}, 0));
  ASSERT_TRUE(ordner);
  EXPECT_EQ(ordner->name, "Neuer Ordner");
  // The refused tagging above sent nothing, so this one listing and this one quota belong to the
  // failed move.
  EXPECT_EQ(anfragen("ls"), 1);
  EXPECT_EQ(anfragen("quota"), 1);
  bool gefunden = false;
  for (const auto& f : s.folders()) gefunden |= f.id == ordner->id;
  EXPECT_TRUE(gefunden);
  // Without items no folder is returned.
  EXPECT_FALSE(fertig(s.newFolderWithItems({}, 0)));
}

namespace {

// Runs a task of the session to its end in the background; fertig becomes true then.
template <class Start>
void imHintergrund(Start start, bool& fertig) {
  // The closure is a parameter and not a capture, because parameters live in the coroutine's frame
  // while the lambda object is gone after this statement. The flag is a reference, so the caller's
  // variable must outlive the task. A task starts at once and runs on the caller's thread up to
  // its first suspension.
  [](Start start, bool& f) -> QCoro::Task<> {
    auto t = start();
    co_await t;
    f = true;
  }(std::move(start), fertig);
}

// The request must have a "headers" object, since a const JSON value cannot add a missing key.
// Without an authorization header the result is an empty string.
std::string anmeldung(const nlohmann::json& anfrage) { return anfrage["headers"].value("authorization", std::string()); }

}  // namespace

// Holds three operations of several steps at their first request, changes the account meanwhile,
// and checks that the remaining steps are dropped. A step sent later would carry the new account's
// sign-in.
TEST_F(Stapel, SchritteEinesVorgangsLaufenNieFuerDasNaechsteKonto) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "weg {n}.txt"}, {"size", 3}, {"count", 3}});
  fertig(s.reloadFolder(0));
  std::vector<SessionModel::Auswahl> drei;
  // Selects by the name prefix, so the three items are those made above and not files that the
  // account had before.
  for (const auto& f : s.files())
    if (f.name.rfind("weg ", 0) == 0) drei.push_back({false, f.id});
  ASSERT_EQ(drei.size(), 3u);
  fertig(s.moveToTrash(drei));

  // "Widerrufen" restores one item after the other; Anna signs out and Ben
  // signs in while the first restore is on its way.
  server().clear_requests();
  // The long delay keeps the first restore unanswered while sign-out and the next sign-in run.
  server().inject_fault(Fault::delay("restore", 5000));
  bool zurueck = false;
  imHintergrund([&s, drei] { return s.restoreItems(drei); }, zurueck);
  ASSERT_TRUE(warteBis([&] { return anfragen("restore") == 1; }));
  // Anna's authorization is kept from the request that went out before the change, to compare the
  // logged restores with it at the end.
  const std::string anna = anmeldung(anfragenListe("restore")[0]);
  s.signOut();
  anmelden(s, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  ASSERT_TRUE(warteBis([&] { return zurueck; }));
  // One restore of three: the second and third are not sent at all, neither with Ben's sign-in nor
  // with Anna's old one.
  EXPECT_EQ(anfragen("restore"), 1);
  for (const auto& r : anfragenListe("restore")) EXPECT_EQ(anmeldung(r), anna);
  // Being cut short is not reported, since the message would appear in Ben's session.
  EXPECT_FALSE(s.errorMessage());

  // "Neuer Ordner mit Objekten": the move never follows under Ben.
  intern(s).stopLive();
  server().clear_requests();
  server().inject_fault(Fault::delay("mkdir", 5000));
  bool angelegt = false;
  std::optional<varnelcore::Folder> ordner;
  // This lambda has captures and is itself a coroutine. It stays valid across its co_await because
  // imHintergrund keeps it in its own frame until the task ends.
  imHintergrund(
      [&s, &ordner]() -> QCoro::Task<> {
        auto t = s.newFolderWithItems({{false, 1}}, 0);
        ordner = co_await t;
      },
      angelegt);
  ASSERT_TRUE(warteBis([&] { return anfragen("mkdir") == 1; }));
  s.signOut();
  // At this point Ben is the one who started the folder and Anna the one who signs in, so a batch
  // sent now would move items under her account.
  annaAngemeldet(s);
  ASSERT_TRUE(warteBis([&] { return angelegt; }));
  // The server may well have made the folder, but the result is withheld once the account has
  // changed.
  EXPECT_FALSE(ordner);
  EXPECT_EQ(anfragen("batch"), 0);

  // A favourite toggled under Anna: neither the favourites nor the folder
  // are fetched again once Ben has signed in.
  intern(s).stopLive();
  server().clear_requests();
  server().inject_fault(Fault::delay("favorite", 5000));
  bool umgeschaltet = false;
  imHintergrund([&s] { return s.toggleFavorite(QStringLiteral("file"), 107); }, umgeschaltet);
  ASSERT_TRUE(warteBis([&] { return anfragen("favorite") == 1; }));
  s.signOut();
  anmelden(s, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  intern(s).stopLive();
  // Signing in lists a folder by itself, so the listings are compared with the count reached by
  // then and not with zero.
  const int listenVorher = anfragen("ls");
  ASSERT_TRUE(warteBis([&] { return umgeschaltet; }));
  EXPECT_EQ(anfragen("favorites"), 0);
  EXPECT_EQ(anfragen("ls"), listenVorher);
  EXPECT_TRUE(s.favorites().empty());
}

// Each operation ends while another folder is being opened. Its closing refresh must follow the
// folder on its way and not bring back the one shown when the operation began.
TEST_F(Stapel, VorgaengeDieEndenWaehrendEinOrdnerOeffnetListenDiesenOrdner) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  ASSERT_GE(s.folders().size(), 2u);
  // Both ids are read up front, because each round replaces the rows in the session.
  const qint64 b = s.folders()[0].id;
  const qint64 datei = s.files()[0].id;
  struct Fall {
    const char* aktion;
    std::function<QCoro::Task<>(SessionModel&)> start;
  };
  // The name of a case is also the request that is delayed and waited for, so it must match the
  // last part of that request's path.
  const std::vector<Fall> faelle = {
      {"rename", [datei](SessionModel& s) { return s.rename(QStringLiteral("file"), datei, QStringLiteral("Neu.md")); }},
      {"mkdir", [](SessionModel& s) { return s.createFolder(QStringLiteral("Frisch")); }},
      {"batch", [datei](SessionModel& s) { return s.favoriteItems({{false, datei}}); }},
      {"restore", [datei](SessionModel& s) { return s.restoreItems({{false, datei}}); }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.aktion);
    fertig(s.reloadFolder(0));
    ASSERT_EQ(s.currentFolderId(), 0);
    // The operation's call ends while the listing of B is still on its way.
    server().inject_fault(Fault::delay(fall.aktion, 300));
    // The operation answers after about 300 ms and the listing of the other folder after about
    // 1200 ms, so the operation's end falls into the opening. The fault is set after the root was
    // listed, or that listing would use it up.
    server().inject_fault(Fault::delay("ls", 1200));
    bool opFertig = false;
    bool bFertig = false;
    imHintergrund([&] { return fall.start(s); }, opFertig);
    // The operation must have reached the server before the other folder is opened, so that it
    // starts with the root on display.
    ASSERT_TRUE(warteBis([&] { return anfragen(fall.aktion) > 0; }));
    imHintergrund([&s, b] { return s.reloadFolder(b); }, bFertig);
    ASSERT_TRUE(warteBis([&] { return opFertig && bFertig; }));
    ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
    EXPECT_EQ(s.currentFolderId(), b);
    server().clear_requests();
  }
}

// A name must keep at least one visible character once blanks are taken away. Otherwise both ways
// to make a folder, and renaming, stop before any request.
TEST_F(Stapel, NamenOhneSichtbaresZeichenErzeugenNichts) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).stopLive();
  server().clear_requests();
  // Blanks of any kind, and characters drawn as nothing.
  const std::vector<QString> leer = {
      QStringLiteral("\u00A0"),         QStringLiteral(" \u2003 "),      QStringLiteral("\u3000\n"),
      QStringLiteral("\t\u00A0\u3000"), QStringLiteral("\u200B"),        QStringLiteral("\u2060"),
      QStringLiteral("\u200E"),         QStringLiteral("\u180E"),        QStringLiteral("\u115F"),
      QStringLiteral("\u2800"),         QStringLiteral(" \u200B\u202E ")};
  // Trimming white space is not enough for this list: U+200B, U+2060 and U+2800, for example, are
  // not white space in Unicode and yet show nothing.
  for (const auto& name : leer) {
    fertig(s.createFolder(name));
    EXPECT_FALSE(fertig(s.createFolder(name, 0)));
    fertig(s.rename(QStringLiteral("file"), s.files()[0].id, name));
  }
  EXPECT_EQ(anfragen("mkdir"), 0);
  EXPECT_EQ(anfragen("rename"), 0);
  // Blanks of any kind around a name go; the name stays.
  fertig(s.createFolder(QStringLiteral("\u3000Projekte\u00A0")));
  // Exactly one mkdir is in the log, which also shows that none of the names before it got
  // through.
  auto mkdir = anfragenListe("mkdir");
  ASSERT_EQ(mkdir.size(), 1u);
  EXPECT_EQ(wert(mkdir[0], "name"), "Projekte");
}
