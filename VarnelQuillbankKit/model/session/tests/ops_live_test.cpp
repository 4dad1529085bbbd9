// The live start's outcome and the reaction to change events.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "VarnelQuillbankKit/model/basis/starte.h"
#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiError;
using vq::testing::Fault;

namespace {

// A live start that answers what the test says, after a pause.
class LiveFake final : public FakeClient {
 public:
  // The answer of the start: true accepts, false refuses, and the function may also throw to act
  // as a failed connection.
  std::function<bool()> antwort = [] { return true; };
  int pauseMs = 0;
  bool startLive(std::shared_ptr<varnelcore::WsListener>, std::int64_t) override {
    // Sleeps on the calling thread before anything is noted, so "start" enters the log when the
    // pause is over and not when the call comes in.
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    {
      std::lock_guard l(m);
      ereignisse.push_back("start");
    }
    return antwort();
  }
  void stopLive() override {
    std::lock_guard l(m);
    ereignisse.push_back("stop");
  }
  // These answers touch no network, so a session can sign out with this client without a server
  // taking part.
  std::int64_t liveLastSeq() override { return 0; }
  void logout() override {}
  void pushUnregister(const std::string&) override {}
  // Returns a copy made under the lock, so the test can search it while the client goes on adding
  // events.
  std::vector<std::string> protokoll() {
    std::lock_guard l(m);
    return ereignisse;
  }

 private:
  std::mutex m;
  std::vector<std::string> ereignisse;
};

}  // namespace

// A refusal and a failure are told apart: the first sets liveAngeboten to false, the second fills
// liveFehler. Neither touches the general error text, planted here as "alt", and the failure does
// not sign the user out.
TEST(LiveAblauf, EinAbgelehnterOderFehlgeschlagenerStartLaesstDenFehlertextInRuhe) {
  server().reset();
  {
    SessionModel s(testUmgebung());
    auto fake = std::make_shared<LiveFake>();
    fake->antwort = [] { return false; };
    intern(s).setClient(fake);
    intern(s).setErrorMessage(QStringLiteral("alt"));
    intern(s).startLive();
    // liveAngeboten is empty until the start has an outcome, so having a value is the sign that
    // the answer has come in.
    ASSERT_TRUE(warteBis([&] { return s.liveAngeboten().has_value(); }));
    EXPECT_EQ(s.liveAngeboten(), false);
    EXPECT_FALSE(s.isLive());
    EXPECT_EQ(s.errorMessage(), QStringLiteral("alt"));
    intern(s).setClient(nullptr);
  }
  {
    SessionModel s(testUmgebung());
    auto fake = std::make_shared<LiveFake>();
    fake->antwort = []() -> bool { throw FfiError(FfiError::Kind::Network, "Netz weg"); };
    intern(s).setClient(fake);
    intern(s).setIsLoggedIn(true);
    intern(s).setErrorMessage(QStringLiteral("alt"));
    intern(s).startLive();
    ASSERT_TRUE(warteBis([&] { return s.liveFehler().has_value(); }));
    EXPECT_TRUE(s.liveFehler()->contains(QStringLiteral("Netz weg"))) << s.liveFehler()->toStdString();
    EXPECT_FALSE(s.isLive());
    EXPECT_EQ(s.errorMessage(), QStringLiteral("alt"));
    EXPECT_TRUE(s.isLoggedIn());
    intern(s).startLive();  // the same client is tried again
    // Two entries are the two starts. A failed start must not leave the client marked as running,
    // or the second would be skipped.
    ASSERT_TRUE(warteBis([&] { return fake->protokoll().size() == 2; }));
    intern(s).setClient(nullptr);
  }
}

// The start sleeps for 400 ms and sign-out happens meanwhile. Its late true would leave a channel
// open for an account that has gone, so the session has to stop it.
TEST(LiveAblauf, EinStartDerNachDerAbmeldungAntwortetStopptSeinenKanal) {
  server().reset();
  SessionModel s(testUmgebung());
  auto fake = std::make_shared<LiveFake>();
  fake->pauseMs = 400;
  intern(s).setClient(fake);
  intern(s).startLive();
  s.signOut();
  // Looks for a stop after the start in the log. A stop noted earlier, by the sign-out itself,
  // does not count, as it could not end a channel that opens later.
  ASSERT_TRUE(warteBis([&] {
    auto p = fake->protokoll();
    auto start = std::find(p.begin(), p.end(), "start");
    return start != p.end() && std::find(start, p.end(), "stop") != p.end();
  }));
  EXPECT_FALSE(s.liveAngeboten());
  EXPECT_FALSE(s.isLive());
}

// Listings are bundled, signals to the file domain are not. Three changes in a row give two
// listings, while every change sends its own signal.
TEST(LiveAblauf, JedesEreignisMeldetAberEinSchubListetEinmalUndEinmalDanach) {
  server().reset();
  auto verwalter = std::make_shared<FakeVerwalter>();
  DomainDienst::standard().setzeVerwalter(verwalter);
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  const std::string kennung = FileProviderSignal::domainIdentifier(basis()).toStdString();
  verwalter->hinzufuegen(kennung, "VARNEL Quillbank");
  stillLegen(s);  // the test's changes alone
  // Waits for signals still under way from the sign-in, so that they fall into the count taken as
  // the starting point.
  DomainDienst::standard().warte();
  const auto vorher = verwalter->protokoll();
  server().clear_requests();
  // The first listing answers late enough that the other changes come in
  // while it runs: they share one more listing and quota after it.
  server().inject_fault(Fault::delay("ls", 300).times(1));
  QSignalSpy stand(&s, &SessionModel::standChanged);
  // The first call starts a listing at once. The next two arrive during its 300 ms and together
  // ask for one more, which makes two listings and two quotas.
  intern(s).handleLiveChange();
  intern(s).handleLiveChange();
  intern(s).handleLiveChange();
  ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 2 && !s.isBusy(); }));
  EXPECT_EQ(anfragen("ls"), 2);
  // Each quota follows its listing.
  std::string folge;
  for (const auto& r : server().requests()) {
    const std::string pfad = r.value("path", std::string());
    if (pfad.ends_with("/ls")) folge += "ls ";
    if (pfad.ends_with("/quota")) folge += "quota ";
  }
  EXPECT_EQ(folge, "ls quota ls quota ");
  EXPECT_EQ(stand.count(), 2);
  // A change after that starts its own listing.
  intern(s).handleLiveChange();
  ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 3 && !s.isBusy(); }));
  EXPECT_EQ(anfragen("ls"), 3);
  DomainDienst::standard().warte();
  const auto protokoll = verwalter->protokoll();
  // Four signals for four changes, three in the burst and one later, although there were just
  // three listings.
  EXPECT_EQ(std::count(protokoll.begin(), protokoll.end(), "signal:" + kennung) -
                std::count(vorher.begin(), vorher.end(), "signal:" + kennung),
            4);
}

// The root is still on display when the change arrives, but folder 100 is already on its way. The
// change must list 100, or its answer would take the user back to the root.
TEST(LiveAblauf, EineAenderungWaehrendEinOrdnerOeffnetListetDiesenOrdner) {
  server().reset();
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  stillLegen(s);
  ASSERT_EQ(s.currentFolderId(), 0);
  // The listing of "Dokumente" is on its way when a change arrives.
  server().inject_fault(Fault::delay("ls", 400));
  const int vorher = anfragen("ls");
  bool offen = false;
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.reloadFolder(100);
    co_await t;
    f = true;
  }(s, offen);
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") > vorher; }));
  intern(s).handleLiveChange();
  ASSERT_TRUE(warteBis([&] { return offen && !s.isBusy(); }));
  // Two more listings than before: the opening itself and the one that the change adds after it.
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") == vorher + 2 && !s.isBusy(); }));
  EXPECT_EQ(s.currentFolderId(), 100);
  const auto ls = anfragenListe("ls");
  EXPECT_EQ(abfrageWert(ls.back(), "folder_id"), "100");
}

// The quota asked for after a listing leaves the listing's error on
// display: after a live change, and after an operation of the user's.
TEST(LiveAblauf, DerFehlerEinerListungBleibtNachDemKontingentStehen) {
  // A listing fails and the quota after it succeeds. That success must not clear the listing's
  // error, or the user would never see why the rows are old.
  server().reset();
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  stillLegen(s);
  const qint64 notizen = 107;
  struct Fall {
    const char* name;
    Fault fehler;
    QString text;  // the start of the error text
    std::function<void()> ausloesen;
  };
  // In the last case the renaming itself works and the listing after it meets the fault, so the
  // same rule is tested from a user's action.
  const Fall faelle[] = {
      {"live, 500", Fault::status("ls", 500).error("Wartung"), QStringLiteral("Wartung"),
       [&] { intern(s).handleLiveChange(); }},
      {"live, kein JSON", Fault::invalid_json("ls"), QStringLiteral("Datenverarbeitungsfehler: "),
       [&] { intern(s).handleLiveChange(); }},
      {"umbenennen, 500", Fault::status("ls", 500).error("Wartung"), QStringLiteral("Wartung"),
       [&] { starte([&s, notizen] { return s.rename(QStringLiteral("file"), notizen, QStringLiteral("Notizen 2.md")); }); }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    server().clear_requests();
    server().inject_fault(fall.fehler);
    fall.ausloesen();
    // Waits for the quota to be answered too, because an earlier check would pass before the quota
    // had a chance to remove the error.
    ASSERT_TRUE(warteBis([&] { return anfragen("quota") == 1 && !s.isBusy(); }));
    ASSERT_TRUE(s.errorMessage());
    EXPECT_TRUE(s.errorMessage()->startsWith(fall.text)) << s.errorMessage()->toStdString();
    // Removes the error, so the next case cannot pass on the text left by this one.
    s.dismissError();
  }
}
