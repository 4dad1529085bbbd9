// One process for all design tests: an offscreen application with a fixed
// body size (13 px), the German locale and the Berlin time zone, so that
// texts and sizes are the same on every machine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>
#include <ctime>

#include "VarnelQuillbankKit/design/gestaltung.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("TZ", "Europe/Berlin");
  // Settings written by the tests stay in a folder of their own.
  QTemporaryDir einstellungen;
  qputenv("XDG_CONFIG_HOME", einstellungen.path().toLocal8Bit());
  tzset();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  QApplication app(argc, argv);
  QFont f = QApplication::font();
  f.setPixelSize(13);
  QApplication::setFont(f);
  vqkit::Animationen::setAn(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
