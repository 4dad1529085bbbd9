// The runners: no client, failure order, overlapping runs, a client swap.
#include <gtest/gtest.h>

#include <QSet>
#include <unordered_set>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiClient;
using vq::testing::Fault;

namespace {

using Ausfuehrung = FrischerServer;

}  // namespace

// The model is never signed in here, so both runners have to give up before they touch any state.
// The seeded "alt" matters because a run with a client clears the old error when it starts;
// without one the text must survive. The spy counts signals, so even a flag that went up and
// straight down again would show, which a look at isBusy() afterwards would miss.
TEST_F(Ausfuehrung, OhneClientStartetNichtsUndNichtsAendertSich) {
  SessionModel s(testUmgebung());
  intern(s).setErrorMessage(QStringLiteral("alt"));
  QSignalSpy busy(&s, &SessionModel::isBusyChanged);
  auto r = fertig(intern(s).perform([](FfiClient& c) { return c.getQuota(); }));
  EXPECT_FALSE(r);
  auto q = fertig(intern(s).performQuietly([](FfiClient& c) { c.emptyTrash(); }));
  EXPECT_FALSE(q);
  EXPECT_EQ(busy.count(), 0);
  EXPECT_EQ(s.errorMessage(), QStringLiteral("alt"));
}

TEST_F(Ausfuehrung, EinFehlschlagSchreibtDenFehlerBevorDasBeschaeftigtFlagFaellt) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  intern(s).setErrorMessage(QStringLiteral("alt"));
  server().inject_fault(Fault::status("quota", 500).error("kaputt").delay_ms(200));
  std::vector<std::string> folge;
  // Connected after the sign-in and after "alt" is set, so the list holds the steps of this one
  // run. "leer" is the clearing of "alt" at its start.
  QObject::connect(&s, &SessionModel::isBusyChanged, [&] { folge.push_back(s.isBusy() ? "busy" : "frei"); });
  QObject::connect(&s, &SessionModel::errorMessageChanged,
                   [&] { folge.push_back(s.errorMessage() ? "fehler" : "leer"); });
  auto r = fertig(intern(s).perform([](FfiClient& c) { return c.getQuota(); }));
  EXPECT_FALSE(r);
  // A listener that reacts to the flag falling can already read the error; with the last two
  // swapped it would find none.
  EXPECT_EQ(folge, (std::vector<std::string>{"busy", "leer", "fehler", "frei"}));
  EXPECT_TRUE(s.letzterFehler());
  EXPECT_FALSE(s.isBusy());
  // The quiet runner reports too, without the flag.
  folge.clear();
  server().inject_fault(Fault::status("tags", 500).error("kaputt"));
  auto tags = fertig(s.allTags());
  EXPECT_TRUE(tags.empty());
  EXPECT_TRUE(s.errorMessage());
  for (const auto& f : folge) EXPECT_NE(f, "busy");
}

TEST_F(Ausfuehrung, ZweiUeberlappendeLaeufeLoeschenDasFlagWennDerErsteEndet) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  // The quota answers after 200 ms and the profile after 1500 ms, so the checks after the first
  // run fall while the second is still out.
  server().inject_fault(Fault::delay("quota", 200));
  server().inject_fault(Fault::delay("me", 1500));
  bool ersterFertig = false;
  bool zweiterFertig = false;
  // The references are parameters, not captures: the lambda object is gone after this statement,
  // while parameters live on in the coroutine's frame.
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = intern(s).perform([](FfiClient& c) { return c.getQuota(); });
    co_await t;
    f = true;
  }(s, ersterFertig);
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = intern(s).perform([](FfiClient& c) { return c.getMe(); });
    co_await t;
    f = true;
  }(s, zweiterFertig);
  EXPECT_TRUE(s.isBusy());
  ASSERT_TRUE(warteBis([&] { return ersterFertig; }));
  EXPECT_FALSE(zweiterFertig);
  // The flag does not count runs: the first to end clears it, though the other is still going.
  EXPECT_FALSE(s.isBusy());
  // The second coroutine still writes to a local variable, so the test must not end before it
  // does.
  ASSERT_TRUE(warteBis([&] { return zweiterFertig; }));
}

TEST_F(Ausfuehrung, EinClientWechselMittenImAufrufVeroeffentlichtUndMeldetNichts) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  // Anna's token is revoked while her favourites load; ben signs in meanwhile.
  server().inject_fault(Fault::status("favorites", 401).error("abgelaufen").delay_ms(800));
  bool fertigGeladen = false;
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.loadFavorites();
    co_await t;
    f = true;
  }(s, fertigGeladen);
  // The 401 is still 800 ms away and belongs to anna's client. When it arrives it must neither
  // sign ben out nor leave an error in his session.
  s.signOut();
  anmelden(s, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  ASSERT_TRUE(warteBis([&] { return fertigGeladen; }));
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_FALSE(s.errorMessage());
  EXPECT_FALSE(s.letzterFehler());
  EXPECT_TRUE(s.favorites().empty());
}

TEST(Auswahl, EinOrdnerUndEineDateiMitGleicherKennungSindZweiMitglieder) {
  // Equality and hash both have to include the folder flag: {true, 5} and {false, 5} stay apart,
  // while the repeated {true, 5} collapses, leaving two of three.
  QSet<SessionModel::Auswahl> menge{{true, 5}, {false, 5}, {true, 5}};
  EXPECT_EQ(menge.size(), 2);
  std::unordered_set<SessionModel::Auswahl> std_menge{{true, 5}, {false, 5}};
  EXPECT_EQ(std_menge.size(), 2u);
}
