// Thumbnails through the real session and core against the test server.
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/design/thumbnail_view.h"
#include "VarnelQuillbankKit/model/basis/thumbnail_cache.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {
class ThumbnailSession : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    ThumbnailCache::shared().clear();
  }
};
}  // namespace

TEST_F(ThumbnailSession, HoltUeberDenClientUndVergisstBeimAbmelden) {
  SessionModel s(testUmgebung());
  SessionThumbnailAbruf abruf(&s);
  ThumbnailLader lader(&abruf);
  EXPECT_EQ(abruf.generation(), 0u);  // no client yet: nothing to fetch with
  anmelden(s, QStringLiteral("anna@quillbank.test"), QStringLiteral("anna-passwort"));
  ASSERT_NE(abruf.generation(), 0u);

  // "Sonnenuntergang.png" (105) has a thumbnail; "Notizen.md" (107) none.
  EXPECT_FALSE(lader.bild(105, 0, true));
  EXPECT_FALSE(lader.bild(107, 0, true));
  ASSERT_TRUE(warteBis([&] { return ThumbnailCache::shared().bilder().contains({105, 0}) && lader.fehlgeschlagen({107, 0}); }));
  const QSize groesse = lader.bild(105, 0, true)->size();  // the server keeps a small picture of 320 × 200
  EXPECT_EQ(groesse.width() * 200, groesse.height() * 320);
  EXPECT_EQ(anfragen("thumbnail"), 2);
  EXPECT_FALSE(s.errorMessage());  // a missing thumbnail is no error for the user

  s.signOut();
  EXPECT_TRUE(ThumbnailCache::shared().bilder().isEmpty());
  EXPECT_EQ(abruf.generation(), 0u);
}
