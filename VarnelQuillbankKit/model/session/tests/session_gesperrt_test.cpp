// A locked keyring (its collection locked through the Secret Service):
// nothing is restored, a sign-in works but says it is not remembered, and
// sign-out completes. Runs in a keyring of its own (see CMakeLists.txt).
#include <QProcess>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {

void schluesselbundSperren() {
  const int rc = QProcess::execute(
      QStringLiteral("gdbus"),
      {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
       QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
       QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
       QStringLiteral("org.freedesktop.Secret.Service.Lock"),
       QStringLiteral("['/org/freedesktop/secrets/collection/login']")});
  ASSERT_EQ(rc, 0);
}

}  // namespace

TEST(GesperrterSchluesselbund, WiederherstellenAnmeldenUndAbmelden) {
  server().reset();
  gespeicherteAnmeldung(basis(), server().token_for("anna@quillbank.test", "anna-passwort"));
  schluesselbundSperren();
  {
    SessionModel s(testUmgebung());
    s.restore();
    EXPECT_FALSE(s.isLoggedIn());
    EXPECT_FALSE(s.errorMessage());
  }
  SessionModel s(testUmgebung());
  s.restore();
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  ASSERT_TRUE(s.errorMessage());
  EXPECT_TRUE(s.errorMessage()->startsWith(QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ")))
      << s.errorMessage()->toStdString();
  s.signOut();
  EXPECT_FALSE(s.isLoggedIn());
  EXPECT_TRUE(warteBis([&] { return anfragen("auth_logout") == 1; }));
  schluesselbundFertig(s);
}
