// Without a reachable Secret Service: nothing is restored, a sign-in works
// but says it is not remembered, a renewed token says it was not stored,
// and sign-out completes and says the sign-in is still stored; each in
// German, punctuated, without the keychain's own message.
#include <gtest/gtest.h>

#include <cstdlib>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {

class OhneSchluesselbund : public ::testing::Test {
 protected:
  // Before the first keychain call of this process (one test per process).
  void SetUp() override {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    server().reset();
  }
};

// What the keychain says in German when it cannot be reached; its own
// message stays in the log.
const QString kNichtGespeichert =
    QStringLiteral("Der Schlüsselbund hat die Anmeldung nicht gespeichert: Er meldet einen Fehler.");

}  // namespace

TEST_F(OhneSchluesselbund, WiederherstellenBleibtStillAbgemeldet) {
  appEinstellungen()->setValue(QString::fromLatin1(kLetzterServer), basis());
  SessionModel s(testUmgebung());
  s.restore();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.errorMessage());
}

TEST_F(OhneSchluesselbund, AnmeldungGelingtUndSagtDassSieNichtGemerktWird) {
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  EXPECT_EQ(s.errorMessage(),
            QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ") + kNichtGespeichert);
  EXPECT_FALSE(s.files().empty());
  EXPECT_TRUE(s.sitzungBestaetigt());

  s.signOut();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.client());
  EXPECT_TRUE(warteBis([&] { return anfragen("auth_logout") == 1; }));
  EXPECT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_EQ(
      s.errorMessage(),
      QStringLiteral("Abgemeldet. Der Schlüsselbund hat die Anmeldung nicht entfernt: Er meldet einen Fehler. Der "
                     "Dateimanager verwendet sie nicht mehr; das Entfernen wird nachgeholt."));
}

TEST_F(OhneSchluesselbund, EinErneuertesTokenDasNichtGespeichertWerdenKannWirdGemeldet) {
  server().control("POST", "/config", {{"token_lifetime_s", 29 * 86400}});
  SessionModel s(testUmgebung());
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  ASSERT_TRUE(warteBis([&] {
    return s.errorMessage() &&
           s.errorMessage()->startsWith(QStringLiteral("Die Anmeldung wurde erneuert, liess sich aber nicht speichern: "));
  }));
  EXPECT_EQ(s.errorMessage(),
            QStringLiteral("Die Anmeldung wurde erneuert, liess sich aber nicht speichern: ") + kNichtGespeichert +
                QStringLiteral(" Der Dateimanager arbeitet bis zum nächsten Start mit dem alten Stand."));
  EXPECT_EQ(anfragen("auth_refresh"), 1);
  EXPECT_TRUE(s.isLoggedIn());
}
