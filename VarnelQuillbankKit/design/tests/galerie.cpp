/*
 * Renders each gallery picture in two colour schemes, rejects blank ones and writes them as PNG
 * files. inBeidenSchemen runs the drawing callback under the palette it finds, then under a dark
 * one, and passes each image to speichern, which checks it with hatInhalt. The application palette
 * and the Farbschema singleton are shared by the whole process: the palette is set first, then
 * neuLesen is called, and both are put back at the end.
 */
#include "galerie.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPalette>

#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit::test {

namespace {
QPalette dunklePalette() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x22));
  p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xF0));
  p.setColor(QPalette::Base, QColor(0x28, 0x28, 0x2D));
  p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x36));
  p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xF0));
  p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x38));
  p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xF0));
  p.setColor(QPalette::Highlight, QColor(0x6E, 0x5B, 0xE8));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}
}  // namespace

void speichern(const QImage& bild, const QString& dateiname) {
  // A failed check does not stop the function, so the blank picture is still written and can be
  // looked at.
  EXPECT_TRUE(hatInhalt(bild)) << dateiname.toStdString() << " shows nothing";
  const QString ordner = QString::fromUtf8(VQ_SCREENSHOT_DIR);
  QDir().mkpath(ordner);
  bild.save(ordner + u'/' + dateiname);
}

void inBeidenSchemen(const QString& name, const std::function<QImage()>& zeichnen) {
  const QPalette vorher = QApplication::palette();
  speichern(zeichnen(), name + QStringLiteral("-hell.png"));
  QApplication::setPalette(dunklePalette());
  Farbschema::instanz().neuLesen();
  speichern(zeichnen(), name + QStringLiteral("-dunkel.png"));
  QApplication::setPalette(vorher);
  Farbschema::instanz().neuLesen();
}

int sichtbarePixel(const QImage& bild) {
  const QImage b = bild.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) n += qAlpha(b.pixel(x, y)) > 0;
  return n;
}

bool hatInhalt(const QImage& bild) {
  if (bild.isNull()) return false;
  const QImage b = bild.convertToFormat(QImage::Format_ARGB32);
  const QRgb erste = b.pixel(0, 0);
  bool sichtbar = false;
  bool verschieden = false;
  // One pixel unlike the first settles the second condition, so the scan ends after the row in
  // which both are met.
  for (int y = 0; y < b.height() && !(sichtbar && verschieden); ++y) {
    for (int x = 0; x < b.width(); ++x) {
      const QRgb p = b.pixel(x, y);
      sichtbar |= qAlpha(p) > 0;
      verschieden |= p != erste;
    }
  }
  return sichtbar && verschieden;
}

}  // namespace vqkit::test
