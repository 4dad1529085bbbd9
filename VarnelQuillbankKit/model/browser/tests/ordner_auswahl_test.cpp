// The folder page's selection without a window: one spy on its NOTIFY,
// its count checked after every input.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "VarnelQuillbankKit/model/browser/ordner_auswahl.h"

using namespace vqkit;

TEST(OrdnerAuswahl, MeldetNurEchteAenderungen) {
  OrdnerAuswahl a;
  QSignalSpy geaendert(&a, &OrdnerAuswahl::geaendert);
  a.beenden();  // nothing to end
  EXPECT_EQ(geaendert.count(), 0);

  a.beginnen();
  EXPECT_TRUE(a.selecting());
  EXPECT_EQ(geaendert.count(), 1);
  a.beginnen();  // already on
  EXPECT_EQ(geaendert.count(), 1);

  // A folder and a file with the same number are two entries.
  a.umschalten(true, 5);
  a.umschalten(false, 5);
  EXPECT_EQ(geaendert.count(), 3);
  EXPECT_TRUE(a.enthaelt(true, 5));
  EXPECT_TRUE(a.enthaelt(false, 5));
  EXPECT_EQ(a.liste().size(), 2u);
  a.umschalten(true, 5);  // off again
  EXPECT_EQ(geaendert.count(), 4);
  EXPECT_FALSE(a.enthaelt(true, 5));

  a.beenden();
  EXPECT_FALSE(a.selecting());
  EXPECT_TRUE(a.selected().isEmpty());
  EXPECT_EQ(geaendert.count(), 5);
  a.beenden();
  EXPECT_EQ(geaendert.count(), 5);

  // Starting again starts empty.
  a.beginnen();
  EXPECT_TRUE(a.selected().isEmpty());
  EXPECT_EQ(geaendert.count(), 6);
}
