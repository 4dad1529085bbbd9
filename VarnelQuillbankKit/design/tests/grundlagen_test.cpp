// Colours from hex text, byte texts, the file-type table and the geometry
// of the drawn icons.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/design/bild_quelle.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/design/zeichnungen.h"

using namespace vqkit;

// Outer white space is removed and one leading # is optional; then exactly six characters must
// read as a hex number that is not negative. Hence "-00000" is black, while "-00001" has no
// colour. "0x1234" has six characters too, but a prefix is not accepted.
TEST(Farbe, HexTexte) {
  const QColor lila = QColor::fromRgb(0x6E, 0x5B, 0xE8);
  struct Fall {
    std::optional<QString> text;
    std::optional<QColor> farbe;
  };
  const Fall faelle[] = {
      {QStringLiteral("#6E5BE8"), lila},
      {QStringLiteral(" \n#6e5be8\n "), lila},
      {QStringLiteral("6E5BE8"), lila},
      {QStringLiteral("\t6e5BE8 "), lila},
      {QStringLiteral("+12345"), QColor::fromRgb(0x01, 0x23, 0x45)},  // the sign takes one of the six places
      {QStringLiteral("-00000"), QColor::fromRgb(0, 0, 0)},
      {QStringLiteral("-00001"), std::nullopt},
      {QStringLiteral("#6E5BE"), std::nullopt},
      {QStringLiteral("#6E5BE8FF"), std::nullopt},
      {QStringLiteral("##6E5BE8"), std::nullopt},
      {QStringLiteral("#12345"), std::nullopt},
      {QStringLiteral("red"), std::nullopt},
      {QStringLiteral("0x1234"), std::nullopt},
      {QStringLiteral("#6E 5BE"), std::nullopt},
      {QStringLiteral(""), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    // Names the row in a failure message; a missing text needs the substitute because it cannot be
    // printed.
    SCOPED_TRACE(f.text.value_or(QStringLiteral("<none>")).toStdString());
    EXPECT_EQ(farbeAusHex(f.text), f.farbe);
  }
}

TEST(Farbe, Luminanz) {
  EXPECT_DOUBLE_EQ(*relativeLuminance(QStringLiteral("#FFFFFF")), 1.0);
  EXPECT_DOUBLE_EQ(*relativeLuminance(QStringLiteral("000000")), 0.0);
  // Each sRGB channel is made linear and then weighted: 0.2126 * 0.156 + 0.7152 * 0.105 + 0.0722 *
  // 0.807 is about 0.166.
  EXPECT_NEAR(*relativeLuminance(QStringLiteral("#6E5BE8")), 0.1662, 5e-4);
  EXPECT_NEAR(*relativeLuminance(QStringLiteral("#8E80F0")), 0.2748, 5e-4);
  // Unreadable text gives no value rather than 0, which would be the luminance of black.
  EXPECT_FALSE(relativeLuminance(QStringLiteral("#8E80F")));
  EXPECT_FALSE(relativeLuminance(std::nullopt));
}

// Units step by 1000. KB are whole numbers; from MB on there is one decimal, left out when it is
// zero. Rounding can lift a value into the next unit: 999499 stays at 999 KB, but 999500 would
// round to 1000 KB and becomes 1 MB. Negative counts read as 0.
TEST(ByteText, DezimalMitDeutschemKomma) {
  const std::pair<qint64, const char*> faelle[] = {
      {-5, "0 Byte"},         {0, "0 Byte"},          {1, "1 Byte"},          {999, "999 Byte"},
      {1000, "1 KB"},         {1499, "1 KB"},         {1500, "2 KB"},         {999499, "999 KB"},
      {999500, "1 MB"},       {1200000, "1,2 MB"},    {1250000, "1,3 MB"},    {1000000000, "1 GB"},
      {1234567890, "1,2 GB"}, {999999999999, "1 TB"}, {INT64_MAX, "9,2 EB"},
  };
  for (auto [bytes, text] : faelle) EXPECT_EQ(byteText(bytes).toStdString(), text) << bytes;
}

// MIME type and extension are compared without regard to case. An unspecific type such as
// application/octet-stream leaves the choice to the extension, and a special case wins over its
// family: text/csv is a table, not text.
TEST(Dateityp, Tabelle) {
  struct Fall {
    const char* mime;
    const char* name;
    const char* bezeichnung;
    const char* symbol;
  };
  const Fall faelle[] = {
      {"application/octet-stream", "Bericht.PDF", "PDF-Dokument", "doc.richtext.fill"},
      {"APPLICATION/PDF", "ohne", "PDF-Dokument", "doc.richtext.fill"},
      {"image/svg+xml", "logo.svg", "Bild", "photo.fill"},
      {"IMAGE/PNG", "x", "Bild", "photo.fill"},
      {"video/mp4", "a.mp4", "Video", "film.fill"},
      {"audio/mpeg", "a.mp3", "Audio", "waveform"},
      {"text/csv", "daten.csv", "Tabelle", "tablecells.fill"},
      {"", "Zahlen.numbers", "Tabelle", "tablecells.fill"},
      {"", "folien.KEY", "Präsentation", "rectangle.on.rectangle.angled.fill"},
      {"", "brief.docx", "Textdokument", "doc.fill"},
      {"application/gzip", "archiv.tar.gz", "Archiv", "doc.zipper"},
      {"", "setup.AppImage", "Programm", "shippingbox.fill"},
      {"text/x-python", "skript.py", "Quelltext", "chevron.left.forwardslash.chevron.right"},
      {"text/plain", "notiz", "Text", "doc.text.fill"},
      {"", "LIESMICH.TXT", "Text", "doc.text.fill"},
      {"", "ohne", "Datei", "doc.fill"},
      {"", ".bashrc", "Datei", "doc.fill"},
      {"", "a.", "Datei", "doc.fill"},
      {"", "ordner.d/datei", "Datei", "doc.fill"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const Dateityp t = dateityp(QString::fromUtf8(f.mime), QString::fromUtf8(f.name));
    EXPECT_EQ(t.bezeichnung.toStdString(), f.bezeichnung);
    EXPECT_EQ(t.symbol.toStdString(), f.symbol);
  }
  // An overlong unknown MIME type simply ends in the general entry.
  EXPECT_EQ(dateityp(QString(500, u'x'), QStringLiteral("a")).bezeichnung, QStringLiteral("Datei"));
  EXPECT_EQ(dateityp({}, QStringLiteral("t.csv")).farbWert(false), QColor::fromRgbF(0.13f, 0.55f, 0.30f));
}

// Only the last path segment counts, and in it only what follows the last dot. A dot at the very
// start does not begin an extension, and the case is kept: "A.TxT" gives "TxT".
TEST(Dateityp, Endung) {
  const std::pair<const char*, const char*> faelle[] = {
      {"a.txt", "txt"}, {"A.TxT", "TxT"}, {".bashrc", ""}, {"a.", ""}, {"a..b", "b"},
      {"ohne", ""},     {"", ""},         {"x.y/zz", ""},  {"x/y.Z", "Z"},
  };
  for (auto [name, endung] : faelle) EXPECT_EQ(endungVon(QString::fromUtf8(name)).toStdString(), endung) << name;
}

// The width is 0.77 of the height, rounded: 15.4 becomes 15 at height 20. Radius and line do not
// shrink in proportion at that size: 0.8 and 0.12 would be the scaled values, but 1.5 and 0.5 are
// expected.
TEST(Dokumentsymbol, Masse) {
  const auto m100 = dokumentsymbolMasse(100);
  EXPECT_EQ(m100.breite, 77);
  EXPECT_EQ(m100.ohr, 25);
  EXPECT_EQ(m100.radius, 4);
  EXPECT_NEAR(m100.linie, 100.0 / 170, 1e-9);
  EXPECT_EQ(m100.inhaltOben, 11.25);
  const auto m20 = dokumentsymbolMasse(20);
  EXPECT_EQ(m20.breite, 15);
  EXPECT_EQ(m20.radius, 1.5);
  EXPECT_EQ(m20.linie, 0.5);
  EXPECT_EQ(dokumentsymbolMasse(50).breite, 39);  // 38.5 rounds away from zero

  const auto b = ordnergrafikMasse(100);
  EXPECT_EQ(b.hoehe, 79);
  // Corner and front are shares of the height: 0.07 * 79 = 5.53 and 0.85 * 79 = 67.15.
  EXPECT_NEAR(b.ecke, 5.53, 1e-9);
  EXPECT_NEAR(b.vorneHoehe, 67.15, 1e-9);
  // The tab's depth is 0.09 of the back's height: the body's top edge.
  const QPainterPath mappe = mappePfad(QRectF(0, 0, 100, 79), b.ecke);
  // The slope ends at 0.4 of the width, on the body's top edge.
  bool gefunden = false;
  for (int i = 0; i < mappe.elementCount(); ++i) {
    if (std::abs(mappe.elementAt(i).x - 40) < 1e-9 && !mappe.elementAt(i).isMoveTo()) {
      EXPECT_NEAR(mappe.elementAt(i).y, 0.09 * 79, 1e-9);
      gefunden = true;
    }
  }
  // Without this the loop would pass unnoticed if no path point lay at x = 40.
  EXPECT_TRUE(gefunden);
}

// A sheet shows either an icon or its extension in lower case. Types with an icon of their own
// keep it, and so does a file with no extension. Longer text gets a smaller size, 26 for "md" and
// 21 for "docx". Four characters are still written out, but the five emoji fall back to the icon.
TEST(Dokumentsymbol, Inhalt) {
  const auto typ = [](const char* mime, const char* name) { return dateityp(QString::fromUtf8(mime), QString::fromUtf8(name)); };
  struct Fall {
    Dateityp typ;
    const char* endung;
    DokumentsymbolInhalt inhalt;
  };
  const Fall faelle[] = {
      {typ("audio/mpeg", "a.mp3"), "mp3", {true, QStringLiteral("waveform"), {}, 28}},
      {typ("", "z.numbers"), "numbers", {true, QStringLiteral("tablecells.fill"), {}, 28}},
      {typ("", "b.docx"), "docx", {false, {}, QStringLiteral("docx"), 21}},
      {typ("", "l.MD"), "MD", {false, {}, QStringLiteral("md"), 26}},
      {typ("", "ohne"), "", {true, QStringLiteral("doc.fill"), {}, 28}},
      {typ("", "x.日本語字"), "日本語字", {false, {}, QStringLiteral("日本語字"), 21}},
      {typ("", "x.😀😀😀😀😀"), "😀😀😀😀😀", {true, QStringLiteral("doc.fill"), {}, 28}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.endung);
    const auto i = dokumentsymbolInhalt(f.typ, QString::fromUtf8(f.endung), 100);
    EXPECT_EQ(i.alsSymbol, f.inhalt.alsSymbol);
    EXPECT_EQ(i.symbol, f.inhalt.symbol);
    EXPECT_EQ(i.text, f.inhalt.text);
    EXPECT_NEAR(i.groesse, f.inhalt.groesse, 1e-9);
  }
}

TEST(Dokumentsymbol, BreiteEndungBleibtImBlatt) {
  // Four wide glyphs shrink and are clipped to the sheet's inner width:
  // nothing is drawn outside the sheet.
  const double h = 60;
  const auto m = dokumentsymbolMasse(h);
  QImage bild(200, 100, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter p(&bild);
    zeichneDokumentsymbol(p, QRectF(0, 0, 200, 100), dateityp({}, QStringLiteral("a.WWWW")), QStringLiteral("WWWW"), h);
  }
  // The sheet is centred at x = 100. At height 60 it is 46 wide, so the columns from 76 to 124 may
  // hold colour; that includes one pixel on each side for soft edges.
  const int links = static_cast<int>(100 - m.breite / 2) - 1, rechts = static_cast<int>(100 + m.breite / 2) + 1;
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x) {
      if (x < links || x > rechts) {
        // Stops at the first stray pixel, which avoids a flood of up to thousands of failures.
        ASSERT_EQ(qAlpha(bild.pixel(x, y)), 0) << x << "," << y;
      }
    }
}

TEST(Vorschau, KanteUndRadius) {
  EXPECT_EQ(vorschauKante({48, 86.4, std::nullopt, Qt::AlignCenter}), 48);  // body 13: s = 1
  // The second value caps the edge, so 48 is cut to 40.
  EXPECT_EQ(vorschauKante({48, 40, std::nullopt, Qt::AlignCenter}), 40);
  EXPECT_EQ(vorschauKante({48, 10, 64.0, Qt::AlignCenter}), 64);  // fest wins over feld and hoechstens
  // The radius does not shrink in proportion: 4 at edge 100 would mean 1.2 at 30, but 2 is
  // expected.
  EXPECT_EQ(thumbnailRadius(30), 2);
  EXPECT_EQ(thumbnailRadius(100), 4);
}

TEST(Vorschau, OhneBildWirdNieGefragt) {
  // Counts the requests and returns no picture, so the preview has to cope without one in both
  // cases.
  struct Zaehler : BildQuelle {
    int gefragt = 0;
    std::optional<QPixmap> bild(qint64, qint64, bool) override {
      ++gefragt;
      return std::nullopt;
    }
  } quelle;
  varnelcore::FileItem d;
  d.id = 1;
  d.name = "a.png";
  // The file claims to have a thumbnail, so the constructor flag is the only difference between
  // the two previews.
  d.has_thumbnail = true;
  DateiVorschau ohne(d, {48, 86.4, std::nullopt, Qt::AlignCenter}, false, &quelle);
  // The widget is never shown, so nothing else gives it its size. The grab that follows triggers
  // the painting.
  ohne.resize(ohne.sizeHint());
  (void)ohne.grab();
  EXPECT_EQ(quelle.gefragt, 0);
  DateiVorschau mit(d, {48, 86.4, std::nullopt, Qt::AlignCenter}, true, &quelle);
  mit.resize(mit.sizeHint());
  (void)mit.grab();
  // Proves that the 0 above means something: the same source is asked once pictures are allowed.
  // The exact number of requests is left open.
  EXPECT_GT(quelle.gefragt, 0);
}
