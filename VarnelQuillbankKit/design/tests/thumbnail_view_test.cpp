// The thumbnail cache and the loader against a fake fetch whose answers the
// test gives by hand, so the order of events is exact.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QTest>
#include <map>

#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"

using namespace vqkit;

namespace {

QPixmap pixmap() {
  QPixmap p(2, 2);
  p.fill(Qt::red);
  return p;
}

QByteArray png(int w, int h) {
  QImage bild(w, h, QImage::Format_RGB32);
  bild.fill(Qt::blue);
  QByteArray daten;
  QBuffer b(&daten);
  b.open(QIODevice::WriteOnly);
  bild.save(&b, "PNG");
  return daten;
}

class FakeAbruf : public ThumbnailAbruf {
 public:
  quintptr generation() const override { return generation_; }
  void abrufen(qint64 id, std::function<void(std::optional<QByteArray>)> fertig) override {
    anfragen.push_back(id);
    offen[id] = std::move(fertig);
  }
  void antworten(qint64 id, std::optional<QByteArray> daten) {
    auto f = std::move(offen.at(id));
    offen.erase(id);
    f(std::move(daten));
  }
  std::vector<qint64> anfragen;
  std::map<qint64, std::function<void(std::optional<QByteArray>)>> offen;
  quintptr generation_ = 1;
};

// The loader asks after the paint: run the queued pump.
void nachDemMalen() { QCoreApplication::processEvents(); }

struct Lader : ::testing::Test {
  void SetUp() override { ThumbnailCache::shared().clear(); }
  void TearDown() override { ThumbnailCache::shared().clear(); }
  FakeAbruf abruf;
  QThreadPool pool;
  ThumbnailLader lader{&abruf, nullptr, &pool};

  bool bildIstDa(qint64 id) {
    return QTest::qWaitFor([&] { return ThumbnailCache::shared().bilder().contains({id, 0}); }, 5000);
  }
  bool fertigDekodiert() {
    return QTest::qWaitFor([&] { return lader.imFlug() == 0; }, 5000);
  }
};

}  // namespace

TEST(ThumbnailCache, VerdraengtDasAmLaengstenUngenutzte) {
  ThumbnailCache c;
  for (qint64 id = 1; id <= 400; ++id) c.put({id, 1}, pixmap());
  EXPECT_TRUE(c.get({1, 1}));      // protects 1
  EXPECT_FALSE(c.get({9999, 1}));  // a miss is not entered
  EXPECT_EQ(c.reihenfolge().size(), 400);
  c.put({401, 1}, pixmap());
  EXPECT_TRUE(c.bilder().contains({1, 1}));
  EXPECT_FALSE(c.bilder().contains({2, 1}));  // the least recently used left
  EXPECT_EQ(c.bilder().size(), 400);
  EXPECT_EQ(c.reihenfolge().size(), 400);
  EXPECT_EQ(c.reihenfolge().back(), (BildSchluessel{401, 1}));
  c.put({401, 1}, pixmap());  // replacing keeps one entry
  EXPECT_EQ(c.reihenfolge().count({401, 1}), 1);
  // Another version of the same file is another picture.
  EXPECT_FALSE(c.get({401, 2}));
  c.clear();  // sign-out
  EXPECT_TRUE(c.bilder().isEmpty());
  EXPECT_TRUE(c.reihenfolge().isEmpty());
}

TEST(ThumbnailDekodieren, SchlechteDaten) {
  EXPECT_EQ(thumbnailDekodieren(png(1024, 1024)).size(), QSize(320, 320));
  EXPECT_EQ(thumbnailDekodieren(png(1000, 250)).size(), QSize(320, 80));
  EXPECT_EQ(thumbnailDekodieren(png(40, 30)).size(), QSize(40, 30));
  EXPECT_TRUE(thumbnailDekodieren({}).isNull());
  EXPECT_TRUE(thumbnailDekodieren("<html><body>Not found</body></html>").isNull());
  EXPECT_TRUE(thumbnailDekodieren(png(64, 64).left(60)).isNull());  // truncated
  // A header that claims 100,000 × 100,000 pixels is refused before decoding.
  QByteArray riesig = png(1, 1);
  const char breite[] = {0x00, 0x01, static_cast<char>(0x86), static_cast<char>(0xA0)};  // 100000
  riesig.replace(16, 4, QByteArray(breite, 4));
  riesig.replace(20, 4, QByteArray(breite, 4));
  // A valid header checksum, so only the claimed size stands in the way.
  quint32 crc = 0xFFFFFFFFu;
  for (int i = 12; i < 29; ++i) {
    crc ^= static_cast<quint8>(riesig[i]);
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  crc = ~crc;
  for (int i = 0; i < 4; ++i) riesig[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  {
    QBuffer b(&riesig);
    b.open(QIODevice::ReadOnly);
    ASSERT_EQ(QImageReader(&b).size(), QSize(100000, 100000));
  }
  EXPECT_TRUE(thumbnailDekodieren(riesig).isNull());
}

TEST_F(Lader, EineAnfrageProDateiAuchBeiVielenZeilen) {
  for (int zeile = 0; zeile < 20; ++zeile) EXPECT_FALSE(lader.bild(7, 0, true));
  nachDemMalen();
  for (int zeile = 0; zeile < 20; ++zeile) lader.bild(7, 0, true);
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{7}));
  abruf.antworten(7, png(1024, 1024));
  ASSERT_TRUE(bildIstDa(7));
  EXPECT_EQ(lader.bild(7, 0, true)->size(), QSize(320, 320));
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen.size(), 1u);
}

TEST_F(Lader, EineNeueFassungBekommtIhrEigenesBild) {
  lader.bild(7, 1, true);
  nachDemMalen();
  abruf.antworten(7, png(64, 64));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbnailCache::shared().bilder().contains({7, 1}); }, 5000));
  ASSERT_TRUE(fertigDekodiert());
  // Version 2 of the same file: not the old picture, but a new request.
  EXPECT_FALSE(lader.bild(7, 2, true));
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{7, 7}));
  abruf.antworten(7, png(32, 32));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ThumbnailCache::shared().bilder().contains({7, 2}); }, 5000));
  EXPECT_EQ(lader.bild(7, 2, true)->size(), QSize(32, 32));
}

TEST_F(Lader, OhneThumbnailKeineAnfrage) {
  ThumbnailCache::shared().put({3, 0}, pixmap());
  EXPECT_FALSE(lader.bild(3, 0, false));  // not even from the cache
  EXPECT_FALSE(lader.bild(4, 0, false));
  nachDemMalen();
  EXPECT_TRUE(abruf.anfragen.empty());
}

TEST_F(Lader, KaputteDatenPlatzhalterUndKeinZweiterVersuch) {
  lader.bild(1, 0, true);
  lader.bild(2, 0, true);
  lader.bild(3, 0, true);
  nachDemMalen();
  abruf.antworten(1, png(64, 64).left(50));
  abruf.antworten(2, std::nullopt);  // 404 or no client
  abruf.antworten(3, QByteArray("<html>"));
  ASSERT_TRUE(fertigDekodiert());
  for (int malen = 0; malen < 5; ++malen) {
    for (qint64 id : {1, 2, 3}) EXPECT_FALSE(lader.bild(id, 0, true));
    nachDemMalen();
  }
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{1, 2, 3}));
  EXPECT_TRUE(lader.fehlgeschlagen({1, 0}) && lader.fehlgeschlagen({2, 0}) && lader.fehlgeschlagen({3, 0}));
}

TEST_F(Lader, SpaeteAntwortFuerABleibtBeiA) {
  // The row asks for A, then shows B before A's picture arrives.
  lader.bild(10, 0, true);
  nachDemMalen();
  EXPECT_FALSE(lader.bild(11, 0, true));
  abruf.antworten(10, png(50, 50));
  ASSERT_TRUE(bildIstDa(10));
  EXPECT_FALSE(lader.bild(11, 0, true));  // B's row never gets A's picture
  EXPECT_TRUE(lader.bild(10, 0, true));
}

TEST_F(Lader, AntwortNachAnmeldewechselWirdVerworfen) {
  lader.bild(20, 0, true);
  nachDemMalen();
  abruf.generation_ = 2;  // another account signed in
  abruf.antworten(20, png(50, 50));
  QCoreApplication::processEvents();
  EXPECT_FALSE(ThumbnailCache::shared().bilder().contains({20, 0}));
  EXPECT_FALSE(lader.fehlgeschlagen({20, 0}));  // not a failure: asked again under the new sign-in
  lader.bild(20, 0, true);
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{20, 20}));
}

TEST_F(Lader, HoechstensVierUndWeggescrollteFallenWeg) {
  for (qint64 id = 1; id <= 10; ++id) lader.bild(id, 0, true);
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{1, 2, 3, 4}));
  // Scrolled on: the next paint shows only 30 and 31.
  lader.bild(30, 0, true);
  lader.bild(31, 0, true);
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen.size(), 4u);
  abruf.antworten(1, std::nullopt);
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{1, 2, 3, 4, 30}));
  abruf.antworten(2, std::nullopt);
  abruf.antworten(3, std::nullopt);
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{1, 2, 3, 4, 30, 31}));  // 5 … 10 were dropped
}

TEST_F(Lader, AbmeldungLeertDenCacheUndDieDateiWirdNeuGeholt) {
  lader.bild(40, 0, true);
  nachDemMalen();
  abruf.antworten(40, png(8, 8));
  ASSERT_TRUE(bildIstDa(40));
  ThumbnailCache::shared().clear();
  ThumbnailLader neu(&abruf, nullptr, &pool);  // the next view after sign-out
  EXPECT_FALSE(neu.bild(40, 0, true));
  nachDemMalen();
  EXPECT_EQ(abruf.anfragen, (std::vector<qint64>{40, 40}));
}

TEST_F(Lader, ThumbnailViewTeiltDenLader) {
  int ersatzGemalt = 0;
  ThumbnailView v(&lader, 50, 0, true, 100, [&](QPainter&, const QRectF&) { ++ersatzGemalt; });
  v.resize(100, 100);
  (void)v.grab();
  EXPECT_GT(ersatzGemalt, 0);
  EXPECT_FALSE(v.zeigtBild());
  nachDemMalen();
  abruf.antworten(50, png(100, 100));
  ASSERT_TRUE(bildIstDa(50));
  EXPECT_TRUE(v.zeigtBild());
  v.setFileId(51, 0, true);  // the picture of 50 does not stay on 51
  EXPECT_FALSE(v.zeigtBild());
}
