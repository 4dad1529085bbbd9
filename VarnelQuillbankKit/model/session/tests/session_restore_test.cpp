// Restoring a stored sign-in at start: confirmation by the probe, rejection,
// a probe that fails and is repeated when the network comes back.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {

// Each case starts as if an earlier run had signed in: the token lies in the keychain and the
// server address in the settings.
class Wiederherstellen : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    token_ = server().token_for("anna@quillbank.test", "anna-passwort");
    gespeicherteAnmeldung(basis(), token_);
    // Requests logged during the set-up would otherwise show up in cases that expect none.
    server().clear_requests();
  }
  // Kept so that a case can expire exactly this token on the server.
  std::string token_;
};

}  // namespace

TEST_F(Wiederherstellen, GespeicherteAnmeldungWirdBestaetigtGelistetUndLive) {
  SessionModel s(testUmgebung());
  s.restore();
  // Signed in at once, unconfirmed, with the monitor waiting.
  EXPECT_TRUE(s.isLoggedIn());
  // restore() signs in from the stored token alone; only a quota request that succeeds confirms
  // it.
  EXPECT_FALSE(s.sitzungBestaetigt());
  ASSERT_TRUE(s.client());
  EXPECT_NE(s.netzMonitor(), nullptr);
  EXPECT_EQ(s.baseURL(), basis());

  ASSERT_TRUE(warteBis([&] { return s.sitzungBestaetigt() && !s.files().empty(); }));
  // The monitor is there only to repeat a failed probe, so the confirmation drops it.
  EXPECT_EQ(s.netzMonitor(), nullptr);
  EXPECT_TRUE(s.quota());
  EXPECT_EQ(s.currentFolderId(), 0);
  EXPECT_TRUE(warteBis([&] { return s.capabilities().has_value() && s.serverInfo().has_value(); }));
  EXPECT_EQ(s.serverInfo()->company_name, "Quillbank Testhaus");
  EXPECT_TRUE(warteBis([&] { return s.isLive(); }));
  EXPECT_EQ(s.liveAngeboten(), true);
  EXPECT_FALSE(s.errorMessage());
}

TEST_F(Wiederherstellen, SchluesselOhneTokenBleibtAbgemeldetUndBehaeltDenSchluessel) {
  // Only the token goes; the address in the settings stays, so restore() finds a server but
  // nothing to sign in with.
  varnelcore::KeychainStore::deleteToken(basis().toStdString());
  SessionModel s(testUmgebung());
  s.restore();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.client());
  // Waits until the pools are idle, so that a request started late would still be counted below.
  ASSERT_TRUE(ruhig(s));
  EXPECT_EQ(server().requests().size(), 0u);
  EXPECT_EQ(appEinstellungen()->value(QString::fromLatin1(kLetzterServer)).toString(), basis());
}

TEST_F(Wiederherstellen, AbgelaufenesTokenWirdVorDerBestaetigungVerworfen) {
  const QString marke = liveMarkeSchluessel(basis());
  // A mark from an earlier session. A rejected token must leave it alone, whereas signOut()
  // removes it.
  appEinstellungen()->setValue(marke, 42);
  server().control("POST", "/tokens/expire", {{"token", token_}});
  SessionModel s(testUmgebung());
  s.restore();
  // restore() has signed in already, so this waits for the rejected probe to sign out again.
  ASSERT_TRUE(warteBis([&] { return !s.isLoggedIn(); }));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Die gespeicherte Anmeldung gilt nicht mehr. Bitte neu anmelden."));
  EXPECT_FALSE(s.client());
  EXPECT_EQ(s.baseURL(), basis());
  schluesselbundFertig(s);
  EXPECT_FALSE(schluessel(basis()));
  // The stored address goes, while the model keeps its base URL.
  EXPECT_FALSE(intern(s).leseEinstellung(QString::fromLatin1(kLetzterServer)).isValid());
  EXPECT_EQ(intern(s).leseEinstellung(marke).toInt(), 42);
}

TEST_F(Wiederherstellen, FehlgeschlageneProbeZeigtIhrenTextUndMitNetzWirdErneutGeprobt) {
  // The fault hits one request, so the second probe gets through.
  server().inject_fault(Fault::status("quota", 500).error("Kaputt"));
  SessionModel s(testUmgebung());
  s.restore();
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_EQ(*s.errorMessage(), QStringLiteral("Kaputt"));
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_FALSE(s.sitzungBestaetigt());
  ASSERT_NE(FakeNetzMonitor::letzter, nullptr);
  FakeNetzMonitor::letzter->melde(false);  // never a probe
  ASSERT_TRUE(ruhig(s));
  // Still only the first probe: a report of no network starts none.
  EXPECT_EQ(anfragen("quota"), 1);
  FakeNetzMonitor::letzter->melde(true);
  ASSERT_TRUE(warteBis([&] { return s.sitzungBestaetigt(); }));
  EXPECT_TRUE(warteBis([&] { return !s.files().empty(); }));
  EXPECT_FALSE(s.errorMessage());  // cleared by the listing that followed the confirmation
}

TEST_F(Wiederherstellen, EineMeldungWaehrendEinerProbeStartetGenauEineWeitere) {
  // The first probe waits and then fails; two reports arrive meanwhile.
  server().inject_fault(Fault::status("quota", 500).delay_ms(500));
  SessionModel s(testUmgebung());
  s.restore();
  // The reports must arrive while the probe runs, or they would start one instead of being noted
  // for later.
  ASSERT_TRUE(warteBis([&] { return s.probeLaeuft(); }));
  ASSERT_NE(FakeNetzMonitor::letzter, nullptr);
  FakeNetzMonitor::letzter->melde(true);
  FakeNetzMonitor::letzter->melde(true);
  // Both reports end in this one flag, so they lead to one further probe: one failed and one
  // repeated make the two quota requests below.
  ASSERT_TRUE(warteBis([&] { return s.probeNachholen(); }));
  ASSERT_TRUE(warteBis([&] { return s.sitzungBestaetigt(); }));
  ASSERT_TRUE(warteBis([&] { return !s.files().empty(); }));
  ASSERT_TRUE(ruhig(s));
  EXPECT_EQ(anfragen("quota"), 2);
  EXPECT_FALSE(s.probeNachholen());
}

TEST_F(Wiederherstellen, OhneNetzBeimStartBleibtSieUnbestaetigtBisDasNetzDaIst) {
  // Set for ten requests, the fault lasts until clear_faults() takes away what is left of it.
  server().inject_fault(Fault::close("quota").times(10));
  SessionModel s(testUmgebung());
  s.restore();
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_EQ(*s.errorMessage(), QStringLiteral("Verbindung zum Server unterbrochen. Bitte erneut versuchen."));
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_FALSE(s.sitzungBestaetigt());
  // A probe that fails sets the text only, not the typed error.
  EXPECT_FALSE(s.letzterFehler());
  server().clear_faults();  // the network is back
  FakeNetzMonitor::letzter->melde(true);
  EXPECT_TRUE(warteBis([&] { return s.sitzungBestaetigt(); }));
}
