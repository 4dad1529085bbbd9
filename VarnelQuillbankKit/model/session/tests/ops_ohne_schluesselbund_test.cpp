// Without a reachable Secret Service the sign-in says it is not remembered,
// and the loads that follow the sign-in leave that sentence readable.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;

TEST(AnmeldeAbschluss, DieWarnungNichtGemerktUeberdauertDieFolgeLadungen) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  server().reset();
  SessionModel s(testUmgebung());
  // As the window does: the account's loads start when the sign-in shows.
  QObject::connect(&s, &SessionModel::isLoggedInChanged, [&] {
    if (s.isLoggedIn()) {
      s.loadMe();
      s.refreshQuota();
    }
  });
  annaAngemeldet(s);
  ASSERT_TRUE(warteBis([&] { return s.quota().has_value() && !s.isBusy(); }));
  ASSERT_TRUE(s.errorMessage());
  EXPECT_TRUE(s.errorMessage()->startsWith(QStringLiteral("Angemeldet. Die Anmeldung liess sich aber nicht merken: ")))
      << s.errorMessage()->toStdString();
  // The next operation of the user clears it as usual.
  fertig(s.reloadFolder(0));
  EXPECT_FALSE(s.errorMessage());
}
