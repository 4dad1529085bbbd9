// The browser's debounced search against the session and the test server.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {
// Drives the search from typed text to shown hits. BrowserZustand waits for a pause in the typing,
// then sends one request, and the session keeps the answered query with its hits. The tests count
// requests at the server and delay or fail answers, to check that the text typed last decides what
// stays. One test goes through the whole BrowserView, where the hits are also clicked.
class Suche : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    alsAnna(s);
  }
  SessionModel s{testUmgebung()};
};
}  // namespace

TEST_F(Suche, SchnelleTastenEineAnfrageLeerzeichenKeine) {
  BrowserZustand z(&s, false, {});
  z.setSuchPause(100);
  // Starts the count at zero, so that the exact numbers below cover only this test's typing.
  server().clear_requests();
  z.setSuchAktiv(true);
  for (const char* t : {"B", "Be", "Ber", "Beri", "Bericht"}) {
    z.setSuche(QString::fromLatin1(t));
    // The keys come 20 ms apart, well under the 100 ms pause, so each one restarts the wait and
    // only "Bericht" stands long enough to be sent.
    QTest::qWait(20);
  }
  ASSERT_TRUE(warteBis([&] { return s.searchQuery() == QStringLiteral("Bericht"); }));
  // Longer than the pause, so a surplus second request would have been sent and counted by now.
  QTest::qWait(150);
  EXPECT_EQ(anfragen("search"), 1);
  EXPECT_EQ(z.beantwortet(), QStringLiteral("Bericht"));

  // Blanks clear the hits at once and send nothing.
  z.setSuche(QStringLiteral("   \t"));
  // Twice the pause; the count must still be the 1 from before.
  QTest::qWait(200);
  EXPECT_EQ(anfragen("search"), 1);
  EXPECT_TRUE(s.searchResults().empty());
  EXPECT_FALSE(s.searchQuery());
  EXPECT_FALSE(z.sucht());
}

TEST_F(Suche, FehlgeschlageneSucheZeigtKeinKeineTreffer) {
  BrowserView b(&s, false, {});
  b.zustand()->setSuchPause(50);
  b.resize(700, 500);
  b.show();
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(seite);
  b.zustand()->einschalten();
  b.zustand()->setSuche(QStringLiteral("Bericht"));
  auto* ergebnisse = seite->findChild<SuchErgebnisse*>();
  ASSERT_TRUE(ergebnisse);
  // Attached before the answer arrives, so the tester also checks how the model announces the new
  // hits. Fatal ends the run at the first broken model rule.
  QAbstractItemModelTester trefferPruefer(ergebnisse->liste()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(warteBis([&] { return ergebnisse->liste()->model()->rowCount() == 1; }));
  EXPECT_TRUE(ergebnisse->isVisible());
  bildSichern(b, QStringLiteral("browser-suche"));

  // The hit's click and right click reach the browser, which opens the file
  // on its controller and pops up the file's menu.
  QSignalSpy geoeffnet(b.bedienung()->handlungen(), &DateiHandlungen::oeffnenAngefragt);
  // visualRect is in viewport coordinates, so the click and the context menu event go to the
  // viewport and not to the list itself.
  const QRect treffer = ergebnisse->liste()->visualRect(ergebnisse->liste()->model()->index(0, 0));
  QTest::mouseClick(ergebnisse->liste()->viewport(), Qt::LeftButton, {}, treffer.center());
  ASSERT_EQ(geoeffnet.count(), 1);
  EXPECT_EQ(geoeffnet[0][0].value<varnelcore::FileItem>().name, "Bericht.txt");
  // The file opens with a delay, so the test has to wait for it. It is closed again before the
  // right click.
  ASSERT_TRUE(warteBis([&] { return b.bedienung()->praesentation()->offen() != nullptr; }));
  b.bedienung()->praesentation()->offen()->close();
  QContextMenuEvent rechts(QContextMenuEvent::Mouse, treffer.center(),
                           ergebnisse->liste()->viewport()->mapToGlobal(treffer.center()));
  // sendEvent returns only after the event is handled, so the menu must be up on return. A menu
  // run with exec would hold the test here.
  QApplication::sendEvent(ergebnisse->liste()->viewport(), &rechts);
  auto* menue = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menue);
  EXPECT_EQ(menue->objectName(), QStringLiteral("DateiKontextmenue"));
  menue->close();

  server().inject_fault(Fault::status("search", 500));
  b.zustand()->setSuche(QStringLiteral("gibtsnicht"));
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  // A failed search keeps the old hits and never says "Keine Treffer".
  EXPECT_FALSE(ergebnisse->leer()->text().contains(QStringLiteral("Keine Treffer")));
  EXPECT_EQ(ergebnisse->liste()->model()->rowCount(), 1);

  // This search is answered, with no hits, so now the label may say so. It quotes the field as
  // typed, blanks included.
  b.zustand()->setSuche(QStringLiteral("  gibtsnicht "));
  ASSERT_TRUE(warteBis([&] { return ergebnisse->leer()->text().contains(QStringLiteral("Keine Treffer")); }));
  EXPECT_TRUE(ergebnisse->leer()->text().contains(QStringLiteral("„  gibtsnicht “")));

  // Navigating ends the search.
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  // Checked without waiting: oeffnen itself must end the search, not the listing that follows.
  EXPECT_FALSE(b.zustand()->suchAktiv());
  EXPECT_TRUE(b.zustand()->suche().isEmpty());
}

TEST_F(Suche, SpaeteAlteAntwortUeberschreibtNichts) {
  BrowserZustand z(&s, false, {});
  z.setSuchPause(10);
  // Only the first search is meant to be slow: its answer is due about 600 ms after it is sent,
  // when "Bericht" has long been answered.
  server().inject_fault(Fault::delay("search", 600));
  z.setSuche(QStringLiteral("Notizen"));
  QTest::qWait(100);  // the slow one is on its way
  z.setSuche(QStringLiteral("Bericht"));
  ASSERT_TRUE(warteBis([&] { return s.searchQuery() == QStringLiteral("Bericht"); }));
  // Outlasts the 600 ms delay, so the old answer has had its chance to overwrite the new hits.
  QTest::qWait(800);
  EXPECT_EQ(s.searchQuery(), QStringLiteral("Bericht"));
  ASSERT_EQ(s.searchResults().size(), 1u);
  EXPECT_EQ(s.searchResults()[0].name, "Bericht.txt");
}

TEST_F(Suche, GeleertesFeldBleibtLeerWennEineAlteSucheAntwortet) {
  BrowserZustand z(&s, false, {});
  z.setSuchPause(10);
  z.setSuchAktiv(true);
  server().inject_fault(Fault::delay("search", 600));
  server().clear_requests();
  z.setSuche(QStringLiteral("Bericht"));
  // Waits until the server has the request, which it then holds for 600 ms. Emptying the field
  // earlier would only stop the pause and test nothing about late answers.
  ASSERT_TRUE(warteBis([&] { return anfragen("search") == 1; }));
  // The user empties the field while the search is on its way.
  z.setSuche(QString());
  // No longer busy means that the old search has ended, so stale hits or an error would show
  // below.
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  EXPECT_TRUE(s.searchResults().empty());
  EXPECT_FALSE(s.searchQuery());
  EXPECT_FALSE(s.errorMessage());
}
