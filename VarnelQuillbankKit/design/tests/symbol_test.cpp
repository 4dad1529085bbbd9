// Every symbol name the views use has a drawing of our own that draws
// visible pixels in any colour; unknown names draw the question mark.
#include <gtest/gtest.h>

#include <QPainter>

#include "VarnelQuillbankKit/model/basis/dateityp.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/zeichnungen.h"
#include "galerie.h"

using namespace vqkit;

namespace {
// The names the views of the app's design, shell, browser and detail pages
// ask for.
const char* const kGebraucht[] = {
    "arrow.down.circle", "arrow.up.circle", "arrow.up.circle.fill", "arrow.up.doc", "arrow.uturn.backward",
    "arrow.uturn.backward.circle", "checkmark.circle", "checkmark.circle.fill", "chevron.down",
    "chevron.left.forwardslash.chevron.right", "chevron.right", "chevron.up", "chevron.up.chevron.down", "circle",
    "circle.fill", "clock", "clock.arrow.circlepath", "cloud.fill", "desktopcomputer", "doc", "doc.fill", "doc.on.doc",
    "doc.richtext.fill", "doc.text.fill", "doc.zipper", "ellipsis.circle", "exclamationmark.icloud",
    "exclamationmark.triangle.fill", "eye", "film.fill", "folder", "folder.badge.plus", "folder.fill", "globe",
    "icloud.slash", "info.circle", "info.circle.fill", "iphone", "key", "laptopcomputer", "laptopcomputer.and.iphone",
    "link", "link.badge.plus", "list.bullet", "list.bullet.indent", "list.bullet.rectangle", "lock", "lock.fill",
    "lock.open", "magnifyingglass", "minus.circle.fill", "pencil", "person.2", "person.2.fill", "person.badge.minus",
    "person.badge.plus", "person.crop.circle", "person.crop.circle.badge.exclamationmark", "person.fill", "photo.fill",
    "photo.on.rectangle", "plus", "plus.square.on.square", "questionmark.circle", "rectangle.on.rectangle.angled.fill",
    "rectangle.portrait.and.arrow.right", "shippingbox.fill", "slider.horizontal.3", "square.and.arrow.up",
    "square.and.arrow.up.on.square", "square.grid.2x2", "star", "star.fill", "star.slash", "tablecells.fill", "tag",
    "text.bubble", "trash", "waveform", "xmark.circle", "xmark.circle.fill",
};
}  // namespace

// Asks for each name directly instead of drawing it, because a missing one would draw the question
// mark and still look like a valid picture. The count is a lower bound, so adding drawings does
// not break the test.
TEST(Symbol, JederGebrauchteNameHatEineZeichnung) {
  for (const char* n : kGebraucht) EXPECT_TRUE(Symbol::vorhanden(QString::fromLatin1(n))) << n;
  EXPECT_GE(Symbol::namen().size(), 80);
}

TEST(Symbol, JedesZeichnetSichtbarInDerGewuenschtenFarbe) {
  const QColor rot(200, 30, 40);
  for (const QString& name : Symbol::namen()) {
    // A size of 24 at a pixel ratio of 2 gives 48 device pixels each way.
    const QImage bild = Symbol::pixmap(name, 24, rot, 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(bild.size(), QSize(48, 48)) << name.toStdString();
    int deckend = 0;
    for (int y = 0; y < bild.height(); ++y) {
      for (int x = 0; x < bild.width(); ++x) {
        const QRgb px = bild.pixel(x, y);
        // Smoothed edges are partly transparent, and their colour suffers from rounding when it is
        // stored multiplied by alpha. At alpha 10, a red of 200 is stored as 8 and comes back as
        // 204. Only nearly opaque pixels can therefore be compared exactly.
        if (qAlpha(px) < 250) continue;
        ++deckend;
        // Opaque pixels carry exactly the wanted colour, also where the
        // drawing cut holes.
        EXPECT_EQ(QColor(px).rgb(), rot.rgb()) << name.toStdString();
        // One wrong pixel ends the whole test; otherwise a single symbol could report up to 2304
        // failures. The symbols after it then stay unchecked.
        if (QColor(px).rgb() != rot.rgb()) return;
      }
    }
    // Catches a drawing that is empty or too faint, which the colour check would pass because it
    // skips such pixels.
    EXPECT_GT(deckend, 20) << name.toStdString();
  }
}

TEST(Symbol, UnbekannterNameZeichnetDasFragezeichen) {
  // The images are compared pixel by pixel, so size and colour must be the same in all three
  // calls.
  const QImage frage = Symbol::pixmap(QStringLiteral("questionmark.circle"), 20, Qt::black).toImage();
  EXPECT_EQ(Symbol::pixmap(QStringLiteral("gibt.es.nicht"), 20, Qt::black).toImage(), frage);
  EXPECT_EQ(Symbol::pixmap(QString(), 20, Qt::black).toImage(), frage);
}

TEST(Galerie, SymboleUndZeichnungen) {
  // The colours are read inside the function passed here, so each call paints with those in force
  // at that moment.
  test::inBeidenSchemen(QStringLiteral("symbole"), [] {
    const auto& namen = Symbol::namen();
    const int spalten = 9, zelle = 44;
    // The row count is rounded up so that a last, partly filled row fits: 81 names need 9 rows, 82
    // need 10. Each cell of 44 holds a drawing of 28 with 8 free on every side.
    QImage bild(spalten * zelle, ((namen.size() + spalten - 1) / spalten) * zelle, QImage::Format_ARGB32_Premultiplied);
    bild.fill(fensterHintergrund());
    QPainter p(&bild);
    for (int i = 0; i < namen.size(); ++i)
      Symbol::zeichnen(p, QRectF((i % spalten) * zelle + 8, (i / spalten) * zelle + 8, 28, 28), namen[i], primaerFarbe());
    return bild;
  });
  test::inBeidenSchemen(QStringLiteral("dokumentsymbole"), [] {
    const char* const dateien[][2] = {{"application/pdf", "a.pdf"}, {"image/png", "b.png"}, {"video/mp4", "c.mp4"},
                                      {"audio/mpeg", "d.mp3"},      {"", "e.xlsx"},         {"", "f.key"},
                                      {"", "g.docx"},               {"", "h.zip"},          {"", "i.deb"},
                                      {"", "j.py"},                 {"text/plain", "k"},    {"", "l.md"},
                                      {"", "m"},                    {"", "n.WWWW"},         {"", "o.numbers"}};
    // Each file has a column 70 wide, with its symbol large in the upper 80 pixels and small in
    // the next 30. The last 60 hold the folders, which makes the height of 170.
    const int n = static_cast<int>(std::size(dateien));
    QImage bild(n * 70, 170, QImage::Format_ARGB32_Premultiplied);
    bild.fill(fensterHintergrund());
    QPainter p(&bild);
    for (int i = 0; i < n; ++i) {
      const QString name = QString::fromLatin1(dateien[i][1]);
      // Where the first field is empty, only the name can decide the type. "k" has a type but no
      // ending, "m" has neither, and "n.WWWW" brings a wide ending to fit into the symbol.
      const Dateityp t = dateityp(QString::fromLatin1(dateien[i][0]), name);
      zeichneDokumentsymbol(p, QRectF(i * 70, 0, 70, 80), t, endungVon(name), 64);
      zeichneDokumentsymbol(p, QRectF(i * 70, 80, 70, 30), t, endungVon(name), 20);
    }
    // The same box at two sizes shows how the folder drawing scales.
    zeichneOrdnergrafik(p, QRectF(0, 110, 70, 60), 64, Gestaltung::instanz().akzent());
    zeichneOrdnergrafik(p, QRectF(70, 110, 70, 60), 28, Gestaltung::instanz().akzent());
    return bild;
  });
}
