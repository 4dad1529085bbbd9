// The QR image: geometry, a picture a scanner reads back, and matrices that
// cannot be drawn.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"

using namespace vqkit;

TEST(QrBild, Geometrie) {
  EXPECT_EQ(qrGeometrie(180, 180, 25), (QrGeometrie{5, 165, 7}));
  EXPECT_EQ(qrGeometrie(180, 180, 21), (QrGeometrie{6, 174, 3}));
  EXPECT_EQ(qrGeometrie(200, 180, 21), (QrGeometrie{6, 174, 3}));  // the shorter side counts
  // A tiny canvas still draws modules of 1; the code overflows (negative offset).
  EXPECT_EQ(qrGeometrie(20, 20, 21), (QrGeometrie{1, 29, -5}));
}

TEST(QrBild, KurzeOderLeereMatrixBleibtLeer) {
  varnelcore::FfiQrMatrix kurz;
  kurz.size = 21;
  kurz.dark.assign(21 * 21 - 1, true);
  EXPECT_FALSE(qrZeichenbar(kurz));
  varnelcore::FfiQrMatrix riesig;
  riesig.size = 0xFFFFFFFFu;  // size × size must not wrap to something small
  riesig.dark.assign(1, true);
  EXPECT_FALSE(qrZeichenbar(riesig));
  EXPECT_FALSE(qrZeichenbar(varnelcore::FfiQrMatrix{}));

  QrBild bild;
  bild.resize(180, 180);
  bild.setMatrix(kurz);
  const QImage leer = bild.grab().toImage();
  for (int y = 0; y < leer.height(); y += 7)
    for (int x = 0; x < leer.width(); x += 7) ASSERT_NE(leer.pixelColor(x, y), QColor(Qt::black));
}

TEST(QrBild, EinBildDasDerScannerLiest) {
  const QString text = QStringLiteral("varnel-ostrova://approve?id=42&code=12345678");
  QrBild bild;
  bild.resize(180, 180);
  bild.setText(text);
  bild.setText(text);
  EXPECT_EQ(bild.abfragen(), 1);  // asked once per text
  ASSERT_TRUE(bild.hatBild());
  QTemporaryDir dir;
  const QString pfad = dir.filePath(QStringLiteral("qr.png"));
  ASSERT_TRUE(bild.grab().toImage().save(pfad));
  QDir().mkpath(QString::fromUtf8(VQ_SCREENSHOT_DIR));
  bild.grab().save(QString::fromUtf8(VQ_SCREENSHOT_DIR) + QStringLiteral("/qr.png"));
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), QStringLiteral("--raw"), pfad});
  ASSERT_TRUE(zbar.waitForFinished(20000));
  EXPECT_EQ(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), text);

  // A text the core cannot encode leaves the square empty.
  bild.setText(QString(3000, QLatin1Char('x')));
  EXPECT_FALSE(bild.hatBild());
}
