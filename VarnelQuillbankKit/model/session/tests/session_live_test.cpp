// The live channel's bridge and mark.
#include <gtest/gtest.h>

#include <thread>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/ws_bridge.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {

// A client without a core object: its live channel starts at once and
// reports a sequence number the test sets.
class LiveClient final : public varnelcore::FfiClient {
 public:
  LiveClient() : FfiClient(NoPointer{}) {}
  bool startLive(std::shared_ptr<varnelcore::WsListener>, std::int64_t startSeq) override {
    gestartetAb = startSeq;
    ++starts;
    return true;
  }
  void stopLive() override { ++stops; }
  std::int64_t liveLastSeq() override {
    ++seqGelesen;
    return seq;
  }

  std::atomic<std::int64_t> seq{0};
  std::atomic<std::int64_t> gestartetAb{-1};
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
  std::atomic<int> seqGelesen{0};
};

void imFaden(const std::function<void()>& f) {
  std::thread t(f);
  t.join();
}

struct LiveSession {
  LiveSession() : s(testUmgebung()), c(std::make_shared<LiveClient>()) {
    intern(s).setBaseURL(QStringLiteral("https://live.test"));
    intern(s).setClient(c);
    intern(s).setIsLoggedIn(true);
  }
  SessionModel s;
  std::shared_ptr<LiveClient> c;
};

}  // namespace

TEST(LiveKanal, RueckrufeAusDemLiveThreadZaehlenNurFuerDenAktuellenLauf) {
  LiveSession l;
  intern(l.s).startLive();
  intern(l.s).startLive();  // the same client: one channel, one run
  ASSERT_TRUE(warteBis([&] { return l.s.liveAngeboten() == true; }));
  EXPECT_EQ(l.c->starts, 1);
  auto bridge = l.s.wsBridge();
  ASSERT_TRUE(bridge);
  imFaden([&] { bridge->onConnected(); });
  ASSERT_TRUE(warteBis([&] { return l.s.isLive(); }));

  intern(l.s).stopLive();
  EXPECT_FALSE(l.s.isLive());
  EXPECT_FALSE(l.s.wsBridge());
  imFaden([&] { bridge->onConnected(); });  // an older run: ignored
  ASSERT_TRUE(ruhig(l.s));
  EXPECT_FALSE(l.s.isLive());

  // A new run: the final error, then the disconnect that follows it.
  intern(l.s).startLive();
  auto neu = l.s.wsBridge();
  imFaden([&] {
    neu->onConnected();
    neu->onError("Der Server hat die Verbindung beendet.");
    neu->onDisconnected();
  });
  ASSERT_TRUE(warteBis([&] { return l.s.errorMessage().has_value(); }));
  ASSERT_TRUE(ruhig(l.s));
  EXPECT_EQ(*l.s.errorMessage(), QStringLiteral("Der Server hat die Verbindung beendet."));
  EXPECT_FALSE(l.s.isLive());

  // Another client: the bridge of the first one changes nothing.
  intern(l.s).setClient(std::make_shared<LiveClient>());
  intern(l.s).setErrorMessage(std::nullopt);
  imFaden([&] { neu->onConnected(); });
  ASSERT_TRUE(ruhig(l.s));
  EXPECT_FALSE(l.s.isLive());
}

TEST(LiveKanal, DieBrueckeTutNachIhrerSitzungNichts) {
  std::shared_ptr<WsBridge> bridge;
  std::shared_ptr<LiveClient> client;  // outlives the session: only the session's end stops the bridge
  {
    LiveSession l;
    intern(l.s).startLive();
    bridge = l.s.wsBridge();
    client = l.c;
  }
  ASSERT_TRUE(bridge);
  // What the session's own end posted runs first.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  const int starts = client->starts, stops = client->stops, gelesen = client->seqGelesen;
  std::atomic<bool> lief{false};
  imFaden([&] {
    bridge->onConnected();
    bridge->onChange({});
    bridge->onError("Der Server hat die Verbindung beendet.");
    bridge->onDisconnected();
    bridge->aufSession([&](SessionModel&) { lief = true; });
  });
  // What the bridge posted is delivered and meets no session: no action runs,
  // the client is neither restarted, stopped nor asked for its mark.
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(lief);
  EXPECT_EQ(client->starts, starts);
  EXPECT_EQ(client->stops, stops);
  EXPECT_EQ(client->seqGelesen, gelesen);
  imFaden([&] { bridge.reset(); });  // the core may drop it on its thread
}

TEST(LiveKanal, DieMarkeHaengtAnDerGetrimmtenAdresseUndIstNieNull) {
  LiveSession l;
  intern(l.s).setBaseURL(QStringLiteral(" https://live.test\t\u00a0"));
  l.c->seq = 7;
  intern(l.s).saveLiveMark();
  EXPECT_EQ(intern(l.s).leseEinstellung(liveMarkeSchluessel(QStringLiteral("https://live.test"))).toInt(), 7);
  intern(l.s).setBaseURL(QStringLiteral("https://live.test"));
  EXPECT_EQ(intern(l.s).readLiveMark(), 7);
  l.c->seq = 0;  // no event seen yet: the older mark stays
  intern(l.s).stopLive();
  EXPECT_EQ(intern(l.s).readLiveMark(), 7);
  intern(l.s).startLive();
  ASSERT_TRUE(warteBis([&] { return l.c->gestartetAb == 7; }));  // replays from the mark

  intern(l.s).setBaseURL(QStringLiteral(" \t "));
  EXPECT_EQ(intern(l.s).readLiveMark(), 0);
  l.c->seq = 9;
  intern(l.s).saveLiveMark();
  EXPECT_EQ(intern(l.s).leseEinstellung(liveMarkeSchluessel(QString())).toInt(), 0);
  intern(l.s).setBaseURL(QStringLiteral("https://live.test\n"));  // a line break is part of the address
  EXPECT_EQ(intern(l.s).readLiveMark(), 0);
}

TEST(LiveKanal, EineServerAenderungLaedtDenOrdnerSpeichertDieMarkeUndMeldetDieDomaene) {
  server().reset();
  auto verwalter = std::make_shared<FakeVerwalter>();
  DomainDienst::standard().setzeVerwalter(verwalter);
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  const std::string kennung = FileProviderSignal::domainIdentifier(basis()).toStdString();
  verwalter->hinzufuegen(kennung, "VARNEL Quillbank");
  ASSERT_TRUE(warteBis([&] { return s.isLive(); }));
  const int listings = anfragen("ls");
  server().control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "Live.txt"}, {"content", "x"}});
  ASSERT_TRUE(warteBis([&] {
    for (const auto& f : s.files())
      if (f.name == "Live.txt") return true;
    return false;
  }));
  EXPECT_GT(intern(s).readLiveMark(), 0);
  EXPECT_EQ(anfragen("ls"), listings + 1);
  EXPECT_TRUE(warteBis([&] { return anfragen("quota") >= 1 && !s.isBusy(); }));
  DomainDienst::standard().warte();
  const auto protokoll = verwalter->protokoll();
  EXPECT_EQ(std::count(protokoll.begin(), protokoll.end(), "signal:" + kennung), 1);
}

// A colleague puts 100 files into the folder shown: their changes come in
// while its listing runs, and they list the folder once more, not 100 times.
TEST(LiveKanal, EinSchubVonHundertAenderungenListetDenOrdnerHoechstensDreimal) {
  server().reset();
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  ASSERT_TRUE(warteBis([&] { return s.isLive() && !s.isBusy(); }));
  const int listings = anfragen("ls");
  const int quotas = anfragen("quota");
  // The first listing answers late: the burst arrives while it runs.
  server().inject_fault(Fault::delay("ls", 1500).times(1));
  constexpr int kAenderungen = 100;
  for (int i = 0; i < kAenderungen; ++i)
    server().control(
        "POST", "/files",
        {{"owner", "anna@quillbank.test"}, {"name", "Schub_" + std::to_string(i) + ".txt"}, {"content", "x"}});
  // The published folder holds every file of the burst.
  auto alleDa = [&] {
    int da = 0;
    for (const auto& f : s.files()) da += f.name.starts_with("Schub_");
    return da == kAenderungen;
  };
  ASSERT_TRUE(warteBis([&] { return alleDa() && !s.isBusy(); }, 30'000));
  stillLegen(s);
  EXPECT_TRUE(alleDa());
  EXPECT_LE(anfragen("ls") - listings, 3);
  EXPECT_LE(anfragen("quota") - quotas, 3);
}

TEST(LiveKanal, EinFehlgeschlagenerStartZeigtSeinenTextGetrenntUndEinAbgerissenerKanalKommtZurueck) {
  server().reset();
  gespeicherteAnmeldung(basis(), server().token_for("anna@quillbank.test", "anna-passwort"));
  // The server information and the live start both ask for the capabilities.
  server().inject_fault(Fault::status("capabilities", 500).error("Gerade nicht").times(2));
  {
    SessionModel s(testUmgebung());
    s.restore();
    ASSERT_TRUE(warteBis([&] { return s.liveFehler().has_value(); }));
    EXPECT_FALSE(s.isLive());
    EXPECT_FALSE(intern(s).liveGestartetFuer().lock());  // the next start tries again
    EXPECT_FALSE(s.errorMessage());
    intern(s).startLive();
    ASSERT_TRUE(warteBis([&] { return s.isLive(); }));
    EXPECT_FALSE(s.liveFehler());  // cleared by the connect

    server().control("POST", "/live/drop");
    ASSERT_TRUE(warteBis([&] { return !s.isLive(); }, 5000));
    EXPECT_TRUE(warteBis([&] { return s.isLive(); }, 20'000));  // the core reconnects by itself
    EXPECT_FALSE(s.errorMessage());
  }
}

TEST(LiveKanal, EineAbgelehnteLiveAnmeldungBeendetDenKanalMitIhremGrund) {
  server().reset();
  SessionModel s(testUmgebung());
  server().inject_fault(Fault::status(Fault::kLiveHandshake, 401).times(20));
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_TRUE(s.errorMessage()->startsWith(QStringLiteral("Der Live-Kanal hat die Anmeldung abgelehnt (401")))
      << s.errorMessage()->toStdString();
  EXPECT_FALSE(s.isLive());
  EXPECT_EQ(s.liveAngeboten(), true);  // the start itself went well
  EXPECT_FALSE(s.liveFehler());
  EXPECT_TRUE(s.isLoggedIn());
}
