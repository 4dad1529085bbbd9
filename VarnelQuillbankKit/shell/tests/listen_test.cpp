// The plain section lists with large and odd server data.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QTest>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/shell/trash_view.h"

using namespace vqkit;

// Loads the trash and the device list with bulky and irregular records and checks row counts,
// menus, layout and time. Both views are shown while still empty and are filled afterwards through
// the session's internal setters, so the rows have to arrive by way of model updates. A model
// tester watches each list and aborts the run if the model breaks Qt's rules for indexes or change
// signals.
TEST(Listen, VierzigtausendPapierkorbEintraegeUndLangeNamen) {
  Animationen::setAn(false);
  SessionModel s(vqtest::testUmgebung());
  std::vector<varnelcore::FileItem> dateien(40'000);
  for (std::size_t i = 0; i < dateien.size(); ++i) {
    dateien[i].id = qint64(i);  // duplicate-free, but the view must not care
    dateien[i].name = "Datei " + std::to_string(i) + ".txt";
    dateien[i].size = qint64(i);
  }
  dateien[5].name = std::string(10'000, 'x');
  std::vector<varnelcore::Folder> ordner(1);
  // Folders and files are numbered separately, so id 5 occurs twice in one list and a row can't be
  // identified by id alone.
  ordner[0].id = 5;  // same number as a file
  ordner[0].name = "Ordner";
  TrashView papierkorb(&s);
  QAbstractItemModelTester trashPruefer(papierkorb.liste()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  papierkorb.resize(800, 600);
  papierkorb.show();
  QElapsedTimer uhr;
  uhr.start();
  intern(s).setTrashFolders(Liste(std::move(ordner)));
  intern(s).setTrashFiles(Liste(std::move(dateien)));
  // Grabbing renders the widget at once, so the measured time covers both filling the model and
  // painting it.
  papierkorb.grab();
  EXPECT_LT(uhr.elapsed(), 3000);
  // One folder plus 40,000 files. The folder takes row 0 and shifts the files by one, so the long
  // name of file 5 is found at row 6 below.
  EXPECT_EQ(papierkorb.zeilen(), 40'001);
  EXPECT_EQ(papierkorb.menue(0).size(), 1);
  const auto* modell = papierkorb.liste()->model();
  // The whole name, escaped.
  EXPECT_GE(modell->data(modell->index(6, 0), Qt::ToolTipRole).toString().size(), 10'000);
  EXPECT_TRUE(papierkorb.leerenAktion()->isEnabled());
  EXPECT_FALSE(papierkorb.leerZustand()->isVisible());

  // Devices with long and odd names and platforms: one line each.
  std::vector<varnelcore::AuthToken> geraete(3);
  geraete[0].device_name = std::string(10'000, 'g');
  geraete[0].platform = "ChromeOS";
  geraete[1].platform = "";
  geraete[1].last_used_at = "gestern irgendwann";
  geraete[2].platform = " mac";
  geraete[2].is_current = true;
  SessionsView liste(&s);
  QAbstractItemModelTester geraetePruefer(liste.liste()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  liste.resize(800, 400);
  liste.show();
  intern(s).setSessions(Liste(std::move(geraete)));
  liste.grab();
  // A name of 10,000 characters must not wrap, so its row has to be as high as that of the device
  // without a name.
  EXPECT_EQ(liste.liste()->visualRect(liste.liste()->model()->index(0, 0)).height(),
            liste.liste()->visualRect(liste.liste()->model()->index(1, 0)).height());
  EXPECT_TRUE(liste.fuss()->isVisible());
  // Row 2 is the current device, which offers no sign-out entry here.
  EXPECT_TRUE(liste.menue(2).isEmpty());
}
