// The application icon as built for installing: every PNG is the app symbol
// as the sign-in page draws it, and the SVG paints the same picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "VarnelQuillbankKit/design/vorschau.h"

namespace {

const QString kRoot = QString::fromUtf8(VQ_ICON_ROOT);
const QString kName = QStringLiteral(VQ_APP_ID);

QImage drawn(int n) {
  QImage bild(n, n, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  vqkit::zeichneAppSymbol(p, QRectF(0, 0, n, n));
  return bild;
}

// The share of pixels in which some channel differs by more than `by`.
double differing(const QImage& a, const QImage& b, int by) {
  const QImage x = a.convertToFormat(QImage::Format_ARGB32);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32);
  if (x.size() != y.size()) return 1.0;
  long count = 0;
  for (int r = 0; r < x.height(); ++r) {
    for (int c = 0; c < x.width(); ++c) {
      const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
      if (std::abs(qRed(p) - qRed(q)) > by || std::abs(qGreen(p) - qGreen(q)) > by ||
          std::abs(qBlue(p) - qBlue(q)) > by || std::abs(qAlpha(p) - qAlpha(q)) > by)
        ++count;
    }
  }
  return static_cast<double>(count) / (x.width() * x.height());
}

TEST(AppSymbol, EveryPngIsTheDrawnSymbol) {
  for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(n);
    const QImage png(kRoot + QStringLiteral("/%1x%1/apps/").arg(n) + kName + QStringLiteral(".png"));
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), QSize(n, n));
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0) << "the corners stay transparent";
    EXPECT_EQ(differing(png, drawn(n), 2), 0.0);
  }
}

TEST(AppSymbol, TheSvgPaintsTheSamePicture) {
  QSvgRenderer svg(kRoot + QStringLiteral("/scalable/apps/") + kName + QStringLiteral(".svg"));
  ASSERT_TRUE(svg.isValid());
  for (int n : {48, 256}) {
    SCOPED_TRACE(n);
    QImage bild(n, n, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    {
      QPainter p(&bild);
      p.setRenderHint(QPainter::Antialiasing);
      svg.render(&p, QRectF(0, 0, n, n));
    }
    // Edges are smoothed a little differently; colours and shapes match.
    EXPECT_LT(differing(bild, drawn(n), 24), 0.01);
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("QT_QPA_PLATFORMTHEME");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
