// Renewing the token before it runs out, and storing the new one.
#include <gtest/gtest.h>

#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {

class Tokenerneuerung : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    auto antwort = server().control(
        "POST", "/token", {{"email", "anna@quillbank.test"}, {"password", "anna-passwort"}, {"lifetime_s", 29 * 86400}});
    alt = antwort.at("token").get<std::string>();
    gespeicherteAnmeldung(basis(), alt);
  }
  std::string alt;
};

}  // namespace

TEST_F(Tokenerneuerung, EinTokenMit29TagenRestWirdNachEinerAuflistungErneuertUndGespeichert) {
  SessionModel s(testUmgebung());
  s.restore();
  ASSERT_TRUE(warteBis([&] { return anfragen("auth_refresh") == 1; }));
  ASSERT_TRUE(warteBis([&] {
    intern(s).schluesselbund().waitForDone();
    return schluessel(basis()) != alt;
  }));
  const auto neu = schluessel(basis());
  ASSERT_TRUE(neu);
  EXPECT_FALSE(neu->empty());
  EXPECT_FALSE(s.errorMessage());
  fertig(s.reloadFolder(0));  // the new token is in use
  EXPECT_TRUE(s.isLoggedIn());
  EXPECT_EQ(anfragen("auth_refresh"), 1);  // 90 days left now: no second refresh
}

TEST_F(Tokenerneuerung, EineAbmeldungWaehrendDerErneuerungHinterlaesstKeinenEintrag) {
  server().inject_fault(Fault::delay("auth_refresh", 800));
  SessionModel s(testUmgebung());
  s.restore();
  ASSERT_TRUE(warteBis([&] { return anfragen("auth_refresh") == 1; }));
  s.signOut();
  // The refresh answers late, after the sign-out; what it brings is dropped.
  ASSERT_TRUE(ruhig(s));
  schluesselbundFertig(s);
  EXPECT_FALSE(schluessel(basis()));
}
