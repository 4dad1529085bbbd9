// Discovery and sign-in through the session against the test server.
#include <gtest/gtest.h>

#include "VarnelCore/keychain_store.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;
using Kind = varnelcore::FfiError::Kind;

namespace {

using Anmelden = FrischerServer;

// Takes the expected sentence from the core itself, so these tests check which error kind was
// reported and don't break when its wording changes.
QString text(Kind k) { return QString::fromStdString(varnelcore::FfiError(k).userDescription()); }

// A missing field gives "", so two requests without an id would compare equal; a test comparing
// ids has to check the length as well.
std::string versuchsId(const nlohmann::json& anfrage) { return formWert(anfrage, "approval_client").value_or(""); }

}  // namespace

TEST_F(Anmelden, ErkennungDannPasswortAnmeldungVervollstaendigtDieSitzung) {
  SessionModel s(testUmgebung());
  // The padding spaces and the trailing slash must be gone afterwards: the next check wants
  // exactly basis().
  fertig(s.discover(QStringLiteral("  ") + basis() + QStringLiteral("/")));
  EXPECT_EQ(s.baseURL(), basis());
  ASSERT_TRUE(s.serverInfo());
  EXPECT_EQ(s.brandName(), QStringLiteral("Quillbank Testhaus"));
  EXPECT_FALSE(s.isBusy());

  fertig(s.login(QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort")));
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_TRUE(s.sitzungBestaetigt());
  EXPECT_FALSE(s.isBusy());
  EXPECT_FALSE(s.errorMessage());
  EXPECT_FALSE(s.zugang());
  EXPECT_FALSE(s.anmeldeVersuch());
  EXPECT_TRUE(s.capabilities());
  EXPECT_FALSE(s.files().empty());
  // The keychain entry may only be looked up once the session's keychain work has finished.
  schluesselbundFertig(s);
  EXPECT_TRUE(schluessel(basis()));
  EXPECT_EQ(intern(s).leseEinstellung(QString::fromLatin1(kLetzterServer)).toString(), basis());
  // Polled, because the channel may connect after login() has completed.
  EXPECT_TRUE(warteBis([&] { return s.isLive(); }));
  const auto login = anfragenListe("auth_login");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_FALSE(formWert(login[0], "device_name").value_or("").empty());
}

TEST_F(Anmelden, FehlschlaegeDerErkennungUndFremdeServer) {
  SessionModel s(testUmgebung());
  fertig(s.discover(QStringLiteral("ftp://")));
  EXPECT_EQ(s.errorMessage(), text(Kind::InvalidUrl));
  EXPECT_EQ(s.baseURL(), QStringLiteral("https://"));

  // Status 200 and well-formed JSON: the server is refused for what the answer says, not for a
  // failed transfer.
  auto fremd = nlohmann::json{{"system", "varnel"}, {"config", {{"company_name", "Fremd"}}}};
  server().inject_fault(Fault::status(Fault::kDiscovery, 200).body(fremd));
  fertig(s.discover(basis()));
  // The message still names the address that was tried, although baseURL has already been reset.
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Kein VARNEL-Server unter ") + basis() + QStringLiteral(" gefunden."));
  EXPECT_FALSE(s.serverInfo());
  EXPECT_EQ(s.baseURL(), QStringLiteral("https://"));
  EXPECT_FALSE(s.isBusy());
}

TEST_F(Anmelden, FalschesPasswortZeigtSeinenTextUndBleibtAbgemeldet) {
  SessionModel s(testUmgebung());
  // Setting the address directly skips discovery, so the sign-in is the only step under test.
  intern(s).setBaseURL(basis());
  fertig(s.login(QStringLiteral("anna@quillbank.test"), QStringLiteral("falsch")));
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_FALSE(s.client());
  EXPECT_EQ(s.errorMessage(), text(Kind::InvalidCredentials));
  // The typed error is kept beside the text, so its kind can be checked without parsing a
  // sentence.
  ASSERT_TRUE(s.letzterFehler());
  EXPECT_EQ(s.letzterFehler()->kind, Kind::InvalidCredentials);
  EXPECT_FALSE(s.isBusy());
}

TEST_F(Anmelden, EinmalCodeWirdErfragtDannAngenommen) {
  SessionModel s(testUmgebung());
  intern(s).setBaseURL(basis());
  fertig(s.login(QStringLiteral("code@quillbank.test"), QStringLiteral("code-passwort"), QString()));
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_TRUE(s.codeFeld());
  EXPECT_EQ(s.errorMessage(), text(Kind::Requires2Fa));
  // Fetched right before use, since a time-based code is only valid for a short while.
  const auto code = QString::fromStdString(server().totp_code("code@quillbank.test"));
  fertig(s.login(QStringLiteral("code@quillbank.test"), QStringLiteral("code-passwort"), code));
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_FALSE(s.codeFeld());
  const auto login = anfragenListe("auth_login");
  ASSERT_EQ(login.size(), 2u);
  EXPECT_FALSE(formWert(login[0], "totp_code"));  // an empty code is sent as none
}

TEST_F(Anmelden, DieselbenZugangsdatenBehaltenDieVersuchsKennung) {
  SessionModel s(testUmgebung());
  intern(s).setBaseURL(basis());
  const QString anna = QStringLiteral("anna@quillbank.test");
  fertig(s.login(anna, QStringLiteral("falsch")));
  fertig(s.login(anna, QStringLiteral("falsch")));
  // Only the password differs here, and that alone must start a new attempt with a new id.
  fertig(s.login(anna, QStringLiteral("anders")));
  const auto login = anfragenListe("auth_login");
  ASSERT_EQ(login.size(), 3u);
  // Rules out that the equality below holds merely because both ids are empty.
  EXPECT_EQ(versuchsId(login[0]).size(), 32u);
  EXPECT_EQ(versuchsId(login[0]), versuchsId(login[1]));
  EXPECT_NE(versuchsId(login[1]), versuchsId(login[2]));
}

TEST_F(Anmelden, LeereEmailSendetNichts) {
  SessionModel s(testUmgebung());
  intern(s).setBaseURL(basis());
  intern(s).setIsBusy(false);
  fertig(s.login(QString(), QStringLiteral("x")));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Server-URL und E-Mail erforderlich."));
  // Now the other half of the condition: an email is given but the address is empty, with the same
  // sentence as result.
  intern(s).setBaseURL(QString());
  fertig(s.login(QStringLiteral("anna@quillbank.test"), QStringLiteral("x")));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("Server-URL und E-Mail erforderlich."));
  EXPECT_FALSE(s.isBusy());
  // Counts both calls: each was turned down before any request went out.
  EXPECT_EQ(anfragen("auth_login"), 0);
}

TEST_F(Anmelden, LogoAdressTabelle) {
  struct Fall {
    // nullopt means the server sent no such field, "" that it sent an empty one; both count as no
    // logo.
    std::optional<std::string> hell, dunkel;
    Helligkeit schema;
    std::optional<QString> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"/static/logo.png", "/static/dunkel.png", Helligkeit::hell, "https://srv.test/static/logo.png"},
      {"/static/logo.png", "/static/dunkel.png", Helligkeit::dunkel, "https://srv.test/static/dunkel.png"},
      {"logo.png", std::nullopt, Helligkeit::dunkel, "https://srv.test/pfad/logo.png"},
      {"", "nur-dunkel.svg", Helligkeit::hell, "https://srv.test/pfad/nur-dunkel.svg"},
      {"https://cdn.test/l.png", std::nullopt, Helligkeit::hell, "https://cdn.test/l.png"},
      {"file:///etc/passwd", std::nullopt, Helligkeit::hell, std::nullopt},
      {"data:image/png;base64,AAAA", std::nullopt, Helligkeit::hell, std::nullopt},
      {"", std::nullopt, Helligkeit::hell, std::nullopt},
      {std::nullopt, std::nullopt, Helligkeit::dunkel, std::nullopt},
  };
  SessionModel s(testUmgebung());
  // Without server information there is nothing to build an address from.
  EXPECT_FALSE(s.logoURL(Helligkeit::hell));
  intern(s).setBaseURL(QStringLiteral("https://srv.test/pfad"));
  for (const auto& f : faelle) {
    // A new object per row, so no logo address carries over from the row before.
    varnelcore::FfiDiscovery d;
    d.system = "VARNEL";
    d.logo_url = f.hell;
    d.dark_logo_url = f.dunkel;
    intern(s).setServerInfo(d);
    const auto url = s.logoURL(f.schema);
    // Compared as optional text, so "no logo" is a result of its own; the light address identifies
    // a failing row.
    EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, f.erwartet) << f.hell.value_or("-");
  }
}
