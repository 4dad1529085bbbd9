// Completing a sign-in, the storage root's name and the app's name.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using varnelcore::FfiError;
using vq::testing::Fault;

namespace {

using AnmeldeAbschluss = FrischerServer;

}  // namespace

// A view that reacts to the sign-in reads the capabilities right then, so they have to be in place
// before the signal. If the server cannot give them, the sign-in goes on without them and without
// an error.
TEST_F(AnmeldeAbschluss, FaehigkeitenKommenVorDemZeigenDerAnmeldungUndDuerfenFehlschlagen) {
  {
    SessionModel s(testUmgebung());
    std::vector<std::string> folge;
    QObject::connect(&s, &SessionModel::capabilitiesChanged, [&] { folge.push_back("capabilities"); });
    QObject::connect(&s, &SessionModel::isLoggedInChanged, [&] {
      // Reads the capabilities inside the handler, which tests their state at the moment of the
      // signal and not merely the order of the two signals.
      folge.push_back(s.capabilities() ? "angemeldet mit" : "angemeldet ohne");
    });
    annaAngemeldet(s);
    EXPECT_EQ(folge, (std::vector<std::string>{"capabilities", "angemeldet mit"}));
    EXPECT_TRUE(s.sitzungBestaetigt());
    s.signOut();
  }
  // The fault is set for five requests, so a repeated request does not succeed after the first
  // failure.
  server().inject_fault(Fault::status("capabilities", 500).times(5));
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  EXPECT_FALSE(s.capabilities());
  EXPECT_FALSE(s.errorMessage());
  EXPECT_FALSE(s.files().empty());
}

// Fills the account's data first, then ends the session through an error instead of signOut. The
// next account must find the profile, quota, sessions and notice empty.
TEST_F(AnmeldeAbschluss, NachEinemErzwungenenEndeSiehtDasNaechsteKontoNichtsVomLetzten) {
  SessionModel s(testUmgebung());
  annaAngemeldet(s);
  fertig(s.loadMe());
  fertig(s.refreshQuota());
  fertig(s.loadSessions());
  ASSERT_TRUE(s.ich());
  ASSERT_FALSE(s.sessions().empty());
  const auto annasDateien = s.files();
  intern(s).setHinweis(Hinweis(QStringLiteral("„a“ liegt im Papierkorb."), QStringLiteral("Widerrufen"), [] {}));
  // An Unauthorized error signs the session out by itself, which the next line requires before Ben
  // signs in.
  intern(s).reportError(Fehler{FfiError(FfiError::Kind::Unauthorized, "abgelaufen"), "abgelaufen"});
  ASSERT_FALSE(s.isLoggedIn());
  anmelden(s, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  EXPECT_FALSE(s.ich());
  EXPECT_FALSE(s.quota());
  EXPECT_TRUE(s.sessions().empty());
  EXPECT_FALSE(s.hinweis());
  EXPECT_NE(s.files(), annasDateien);
}

// The restored session already has a client and may be listing for Anna when Ben signs in. The
// profile, the folder and the rows must end up as Ben's.
TEST_F(AnmeldeAbschluss, EineAnmeldungErsetztEineWiederhergestellteSitzung) {
  SessionModel anna(testUmgebung());
  annaAngemeldet(anna);
  // The stored sign-in and the settings have to be written completely before a second session
  // reads them.
  schluesselbundFertig(anna);
  intern(anna).einstellungen().waitForDone();
  // A second session restores Anna's stored sign-in, then Ben signs in there.
  SessionModel s(testUmgebung());
  s.restore();
  ASSERT_TRUE(s.client());
  anmelden(s, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  fertig(s.loadMe());
  ASSERT_TRUE(s.ich());
  EXPECT_EQ(s.ich()->email, "ben@quillbank.test");
  // Waits until no listing is running, so that a late answer for Anna would already show in the
  // rows checked below.
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  EXPECT_EQ(s.currentFolderId(), 0);
  ASSERT_EQ(s.folders().size(), 1u);
  EXPECT_EQ(s.folders()[0].name, "Gemeinsam");
}

// The server's company name comes first, signed in or not. The remembered "Firma X" shows only
// while signed in, and the app's name is what remains.
TEST_F(AnmeldeAbschluss, WurzelnameFolgtMarkeUndAnmeldung) {
  SessionModel s(testUmgebung());
  QSignalSpy spy(&s, &SessionModel::rootNameChanged);
  EXPECT_EQ(appDisplayName(), QStringLiteral("Quillbank"));  // never the test program's name
  varnelcore::FfiDiscovery ohneName;
  intern(s).setServerInfo(ohneName);
  intern(s).schreibeEinstellung(QString::fromLatin1(kLetzteFirma), QStringLiteral("Firma X"));
  struct Fall {
    std::optional<std::string> firma;
    bool angemeldet;
    QString name;
  };
  const std::vector<Fall> faelle = {
      {"", true, QStringLiteral("Firma X")},
      {"", false, QStringLiteral("Quillbank")},
      {"ACME", false, QStringLiteral("ACME")},
      {"ACME", true, QStringLiteral("ACME")},
  };
  for (const auto& fall : faelle) {
    varnelcore::FfiDiscovery d;
    d.company_name = *fall.firma;
    intern(s).setServerInfo(d);
    // For an empty company name the remembered one is written again after setServerInfo, so the
    // row does not depend on what that call leaves in the setting.
    if (fall.firma->empty()) intern(s).schreibeEinstellung(QString::fromLatin1(kLetzteFirma), QStringLiteral("Firma X"));
    intern(s).setIsLoggedIn(fall.angemeldet);
    EXPECT_EQ(s.rootName(), fall.name) << *fall.firma << " " << fall.angemeldet;
  }
  // The rows go from "Firma X" to "Quillbank" to "ACME", which makes three changes counting the
  // first; the last row keeps the name.
  EXPECT_GE(spy.count(), 3);
  // The display name belongs to the whole process and not to this session, so it is set after the
  // rows that expect "Quillbank".
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillbank Test"));
  EXPECT_EQ(appDisplayName(), QStringLiteral("Quillbank Test"));
  intern(s).setIsLoggedIn(false);
}
