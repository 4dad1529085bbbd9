// What the shell's models and pure functions decide, as tables.
#include <gtest/gtest.h>

#include <QColor>
#include <QString>

#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/akzent.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"

using namespace vqkit;
using varnelcore::FfiDiscovery;

namespace {

// Builds a server answer in which either palette's primary colour may be missing (nullopt) or
// unreadable text.
std::optional<FfiDiscovery> server(std::optional<std::string> hell, std::optional<std::string> dunkel) {
  FfiDiscovery d;
  d.system = "VARNEL";
  d.colors_light.primary = std::move(hell);
  d.colors_dark.primary = std::move(dunkel);
  return d;
}

// Upper case makes the comparison independent of the lowercase digits that QColor::name returns.
QString hex(const QColor& c) { return c.name(QColor::HexRgb).toUpper(); }

}  // namespace

// Checks the accent colour together with the text colour laid over it, for light and dark mode.
TEST(Akzent, FarbeUndTextFarbe) {
  struct Fall {
    const char* name;
    std::optional<FfiDiscovery> server;
    bool dunkel;
    const char* akzent;
    const char* text;
  };
  // The rows follow the fallback order: the palette of the current mode, then the other palette,
  // then the built-in colour for the mode. A five-digit value counts as unreadable, while a
  // missing # and surrounding spaces are accepted. The two greys pin the switch of the text
  // colour: white has the higher contrast on #757575 (about 4.61 to 4.56), black on #767676 (about
  // 4.62 to 4.54).
  const Fall faelle[] = {
      {"kein Server, hell", std::nullopt, false, "#6E5BE8", "#FFFFFF"},
      {"kein Server, dunkel", std::nullopt, true, "#8E80F0", "#000000"},
      {"eigene Palette", server("#FFFFFF", "#000000"), false, "#FFFFFF", "#000000"},
      {"dunkle Palette", server("#FFFFFF", "#000000"), true, "#000000", "#FFFFFF"},
      {"eigene unlesbar, andere grau", server("Wort", "#333333"), false, "#333333", "#FFFFFF"},
      {"eigene fünfstellig", server("#12345", "#333333"), false, "#333333", "#FFFFFF"},
      {"eigene fehlt", server(std::nullopt, "#333333"), false, "#333333", "#FFFFFF"},
      {"beide unlesbar, hell", server("x", "y"), false, "#6E5BE8", "#FFFFFF"},
      {"beide unlesbar, dunkel", server("x", "y"), true, "#8E80F0", "#000000"},
      {"Grau 75", server("#757575", std::nullopt), false, "#757575", "#FFFFFF"},
      {"Grau 76", server("#767676", std::nullopt), false, "#767676", "#000000"},
      {"ohne # und mit Leerzeichen", server("  767676 ", std::nullopt), false, "#767676", "#000000"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(hex(accentColor(f.server, f.dunkel)), f.akzent) << f.name;
    EXPECT_EQ(hex(akzentTextFarbe(f.server, f.dunkel)), f.text) << f.name;
  }
}

TEST(Geraete, SymbolUndName) {
  struct Fall {
    const char* plattform;
    const char* symbol;
    const char* name;
  };
  // Letter case is ignored, but spaces are not trimmed: " mac" is unknown. An unknown platform
  // gets the question mark and keeps its own text as its name.
  const Fall faelle[] = {
      {"iOS", "iphone", "iPhone/iPad"},         {"IOS", "iphone", "iPhone/iPad"},
      {"android", "iphone", "Android"},          {"macOS", "laptopcomputer", "Mac"},
      {"mac", "laptopcomputer", "Mac"},          {"Windows", "desktopcomputer", "Windows"},
      {"linux", "desktopcomputer", "Linux"},     {"web", "globe", "Browser"},
      {"ChromeOS", "questionmark.circle", "ChromeOS"}, {"", "questionmark.circle", ""},
      {" mac", "questionmark.circle", " mac"},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(geraeteSymbol(QString::fromUtf8(f.plattform)), QString::fromUtf8(f.symbol)) << f.plattform;
    EXPECT_EQ(plattformName(QString::fromUtf8(f.plattform)), QString::fromUtf8(f.name)) << f.plattform;
  }
  varnelcore::AuthToken t;
  t.platform = "macos";
  EXPECT_EQ(geraeteZeile(t, QDateTime::currentDateTimeUtc()), QStringLiteral("Mac · noch nicht benutzt"));
  // An unreadable date still counts as used. Only the start of the line is compared, as the text
  // after it is not fixed here.
  t.last_used_at = "kein Datum";
  EXPECT_TRUE(geraeteZeile(t, QDateTime::currentDateTimeUtc()).startsWith(QStringLiteral("Mac · zuletzt aktiv ")));
}

// Walks one record through its growing stages, each copied from the one before, to show which part
// names it: share before file before folder, and "?" when none is there.
TEST(Geteilt, KennungEintraegeUndTexte) {
  varnelcore::SharedEntry leer;
  EXPECT_EQ(sharedEntryId(leer), QStringLiteral("?"));
  varnelcore::SharedEntry ordner;
  ordner.folder = varnelcore::Folder{};
  ordner.folder->id = 9;
  EXPECT_EQ(sharedEntryId(ordner), QStringLiteral("o9"));
  // Copied from ordner, so it holds folder 9 as well as file 5; the expected f5 proves that the
  // file wins.
  varnelcore::SharedEntry datei = ordner;
  datei.file = varnelcore::FileItem{};
  datei.file->id = 5;
  datei.file->name = "a.txt";
  EXPECT_EQ(sharedEntryId(datei), QStringLiteral("f5"));
  varnelcore::SharedEntry geteilt = datei;
  geteilt.share = varnelcore::Share{};
  geteilt.share->id = 17;
  EXPECT_EQ(sharedEntryId(geteilt), QStringLiteral("s17"));
  // A negative id keeps its sign in the identifier.
  geteilt.share->id = -3;
  EXPECT_EQ(sharedEntryId(geteilt), QStringLiteral("s-3"));

  // A record without share gets no extra line; one with a sharer gets "von …";
  // one with neither file nor folder is dropped.
  varnelcore::SharedEntry mitName = geteilt;
  mitName.share->shared_by_name = "Ben";
  // Five records go in and four come out in the same order, since leer has nothing to show.
  // geteilt and mitName carry the same share id and both stay, so repeated ids are not merged.
  const auto eintraege = geteiltEintraege(Liste<varnelcore::SharedEntry>({leer, datei, geteilt, mitName, ordner}));
  ASSERT_EQ(eintraege.size(), 4);
  EXPECT_EQ(eintraege[0].zusatz, std::nullopt);
  // This one has a share but no sharer's name, which also gives no extra line.
  EXPECT_EQ(eintraege[1].zusatz, std::nullopt);
  EXPECT_EQ(eintraege[2].zusatz, QStringLiteral("von Ben"));
  EXPECT_EQ(eintraege[3].art(), SammelEintrag::Art::ordner);

  // Shared by me: receiver and permission, "?" without a name.
  EXPECT_EQ(geteiltZeile(datei), std::nullopt);
  EXPECT_EQ(geteiltName(leer), QStringLiteral("?"));
  geteilt.share->permission = varnelcore::SharePermission::Edit;
  EXPECT_EQ(geteiltZeile(geteilt), QStringLiteral("an ? · Bearbeiten"));
  geteilt.share->shared_with_name = "Ben";
  geteilt.share->permission = varnelcore::SharePermission::Download;
  EXPECT_EQ(geteiltZeile(geteilt), QStringLiteral("an Ben · Herunterladen"));
  // Without names the message falls back to general words. With names, each is wrapped in the
  // Unicode isolates U+2068 and U+2069, so that a right-to-left name cannot reorder the sentence
  // around it.
  varnelcore::Share s;
  EXPECT_EQ(widerrufenNachricht(s), QStringLiteral("Der Empfänger kommt danach nicht mehr an „das Element“."));
  s.shared_with_name = "Ben";
  s.item_name = "Plan.txt";
  EXPECT_EQ(widerrufenNachricht(s), QStringLiteral("\u2068Ben\u2069 kommt danach nicht mehr an „\u2068Plan.txt\u2069“."));
}

TEST(Abschnitte, FavoritenFussUndLeerZustand) {
  varnelcore::FavoriteEntry beides;
  beides.folder = varnelcore::Folder{};
  beides.folder->id = 1;
  beides.file = varnelcore::FileItem{};
  beides.file->id = 2;
  varnelcore::FavoriteEntry datei;
  datei.file = varnelcore::FileItem{};
  datei.file->id = 3;
  varnelcore::FavoriteEntry ordner;
  ordner.folder = varnelcore::Folder{};
  ordner.folder->id = 4;
  // The record with both parts yields two entries and the empty one none. Folders 1 and 4
  // therefore come before files 2 and 3, although file 2 shares its record with folder 1. File
  // identifiers start with d here, unlike the f of sharedEntryId.
  const auto e = favoritenEintraege(Liste<varnelcore::FavoriteEntry>({beides, datei, ordner, {}}));
  ASSERT_EQ(e.size(), 4);
  EXPECT_EQ(e[0].kennung(), QStringLiteral("o1"));  // folders first, in the server's order
  EXPECT_EQ(e[1].kennung(), QStringLiteral("o4"));
  EXPECT_EQ(e[2].kennung(), QStringLiteral("d2"));
  EXPECT_EQ(e[3].kennung(), QStringLiteral("d3"));

  // The footer changes exactly at 200 and names 200 for larger counts too.
  EXPECT_EQ(zuletztFuss(199), QStringLiteral("Zuletzt geändert"));
  EXPECT_EQ(zuletztFuss(200), QStringLiteral("Die 200 zuletzt geänderten Dateien"));
  EXPECT_EQ(zuletztFuss(5000), QStringLiteral("Die 200 zuletzt geänderten Dateien"));

  // The empty state needs the first argument true and the second false.
  EXPECT_TRUE(leerZustandZeigen(true, false));
  EXPECT_FALSE(leerZustandZeigen(true, true));
  EXPECT_FALSE(leerZustandZeigen(false, false));
}

TEST(Abschnitte, RohwerteUndTitel) {
  QStringList roh;
  // Converting a section to its raw text and back must give the same section.
  for (AppSection a : kAlleAbschnitte) {
    roh << rohwert(a);
    EXPECT_EQ(abschnittAus(rohwert(a)), a);
  }
  // Pins both the spelling and the order. The sidebar picks its sections by position in
  // kAlleAbschnitte, so a reordering here would also move its rows.
  EXPECT_EQ(roh.join(','), QStringLiteral("dateien,zuletzt,favoriten,geteilt,vonMirGeteilt,ordner,papierkorb,sitzungen"));
  EXPECT_EQ(abschnittsTitel(AppSection::dateien, QStringLiteral("Firma")), QStringLiteral("Firma"));
  // The trash is entry 6, which the sidebar puts in row 9, below the heading "Verwaltung".
  EXPECT_EQ(gruppe(AppSection::papierkorb), QStringLiteral("Verwaltung"));
  EXPECT_EQ(gruppe(AppSection::ordner), QStringLiteral("Ablage"));
}
