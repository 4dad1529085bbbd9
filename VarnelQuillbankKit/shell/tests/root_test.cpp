// The root's accent follows the server's palette and the light/dark switch
// at once, without asking the server.
#include <gtest/gtest.h>

#include <QApplication>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/root_view.h"

using namespace vqkit;

// Checks that the accent, its text colour and the application palette change together, first when
// server colours arrive and then when the system palette turns dark. The server information is set
// directly on the session and carries both a light and a dark primary colour, so the later switch
// needs no new data. Because the palette belongs to the whole application, it is saved at the
// start and put back at the end.
TEST(Wurzel, AkzentFolgtServerUndFarbschema) {
  Animationen::setAn(false);
  SessionModel s(vqtest::testUmgebung());
  if (s.isLoggedIn()) s.signOut();
  const QPalette hell = QApplication::palette();
  RootView root(s);
  EXPECT_EQ(Gestaltung::instanz().akzent(), Farbschema::instanz().dunkel() ? dunklerAkzent() : standardAkzent());
  varnelcore::FfiDiscovery d;
  d.system = "VARNEL";
  d.colors_light.primary = "#FFFFFF";
  d.colors_dark.primary = "#102030";
  intern(s).setServerInfo(d);
  EXPECT_EQ(Gestaltung::instanz().akzent(), QColor(Qt::white));
  // Text on the accent has to stay readable: black on white here, and white on the dark #102030
  // further down.
  EXPECT_EQ(Gestaltung::instanz().akzentText(), QColor(Qt::black));
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(Qt::white));
  EXPECT_EQ(QApplication::palette().color(QPalette::Link), QColor(Qt::white));

  QPalette dunkel = QApplication::palette();
  // A dark window colour with white text is what makes the scheme count as dark.
  dunkel.setColor(QPalette::Window, QColor(0x1E1E1E));
  dunkel.setColor(QPalette::WindowText, Qt::white);
  QApplication::setPalette(dunkel);
  // Delivers the pending palette change events before the scheme is read.
  QCoreApplication::processEvents();
  ASSERT_TRUE(Farbschema::instanz().dunkel());
  EXPECT_EQ(Gestaltung::instanz().akzent(), QColor(0x10, 0x20, 0x30));
  EXPECT_EQ(Gestaltung::instanz().akzentText(), QColor(Qt::white));
  EXPECT_EQ(QApplication::palette().color(QPalette::HighlightedText), QColor(Qt::white));
  // The rest of the palette is the system's (here: the one just set).
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(0x1E1E1E));
  QApplication::setPalette(hell);
  QCoreApplication::processEvents();
}
