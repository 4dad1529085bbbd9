// What a folder page and the search results show and say, as tables.
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/browser/ordner_seite_inhalt.h"
#include "VarnelQuillbankKit/model/browser/treffer_texte.h"

using namespace vqkit;
using S = SessionModel::Sortierung;
using I = SeitenInhalt;

// The rows fix which flag wins when several are set. The first row has sucht, geladen, busy and
// stand all set and still expects suche, so a search outranks the state of the folder.
TEST(SeitenTexte, SeitenInhalt) {
  struct Fall {
    // The order counts: the values go into seitenInhalt by position, so swapping two names here
    // would silently test another case.
    bool sucht, geladen, busy, leer, stand, fehler, liste;
    I erwartet;
  };
  // Rows five to seven differ only in stand and fehler for a loaded, empty folder: with neither it
  // is still laden, with fehler alone nichtGeladen, with both leer. The last two rows hold files,
  // and there liste picks between list and tiles.
  const Fall faelle[] = {
      {true, true, true, false, true, false, false, I::suche},
      {false, false, true, false, false, false, false, I::laden},
      {false, false, false, false, true, false, false, I::nichtGeladen},
      {false, true, true, true, true, false, false, I::laden},
      {false, true, false, true, false, false, false, I::laden},
      {false, true, false, true, false, true, false, I::nichtGeladen},
      {false, true, false, true, true, true, false, I::leer},
      {false, true, false, false, true, false, true, I::liste},
      {false, true, true, false, true, false, false, I::kacheln},
  };
  for (const auto& f : faelle)
    EXPECT_EQ(seitenInhalt({f.sucht, f.geladen, f.busy, f.leer, f.stand, f.fehler, f.liste}), f.erwartet)
        << f.sucht << f.geladen << f.busy << f.leer << f.stand << f.fehler << f.liste;
}

TEST(SeitenTexte, ZahlenTitelUndSortierung) {
  EXPECT_EQ(objektText(1), QStringLiteral("1 Objekt"));
  EXPECT_EQ(objektText(5), QStringLiteral("5 Objekte"));
  // While selecting, the count replaces the folder's name; the same 3 is ignored in the next line,
  // where the first argument is false.
  EXPECT_EQ(seitenTitel(true, 3, OrdnerZiel{7, "Projekte"}, "Wurzel"), QStringLiteral("3 ausgewählt"));
  EXPECT_EQ(seitenTitel(false, 3, OrdnerZiel{7, "Projekte"}, "Wurzel"), QStringLiteral("Projekte"));
  // This target with id 0 and a missing target both give the root title passed in.
  EXPECT_EQ(seitenTitel(false, 0, OrdnerZiel{0, ""}, "Wurzel"), QStringLiteral("Wurzel"));
  EXPECT_EQ(seitenTitel(false, 0, std::nullopt, "Wurzel"), QStringLiteral("Wurzel"));

  struct Fall {
    S aktuell;
    bool auf;
    S gewaehlt;
    std::pair<S, bool> erwartet;
  };
  // Choosing the current field again flips its direction, as name does from true to false. Another
  // field starts with a direction of its own, whatever the old one was: mime_type with true, size
  // and updated_at with false.
  const Fall faelle[] = {{S::name, true, S::name, {S::name, false}},
                         {S::name, true, S::size, {S::size, false}},
                         {S::size, false, S::mime_type, {S::mime_type, true}},
                         {S::name, true, S::updated_at, {S::updated_at, false}},
                         {S::size, false, S::size, {S::size, true}}};
  for (const auto& f : faelle) EXPECT_EQ(sortierungNach(f.aktuell, f.auf, f.gewaehlt), f.erwartet);
}

TEST(SeitenTexte, Treffer) {
  const QString q = QStringLiteral("Bericht");
  EXPECT_EQ(trefferLeer(2, q, q, q), TrefferLeer::nichts);
  // The padded term matches because trefferLeer trims blanks and tabs before it compares.
  EXPECT_EQ(trefferLeer(0, q, q, QStringLiteral("  Bericht\t")), TrefferLeer::keineTreffer);
  // An older text answered, or this one failed: still waiting, not "Keine Treffer".
  EXPECT_EQ(trefferLeer(0, QStringLiteral("Beri"), QStringLiteral("Beri"), q), TrefferLeer::laedt);
  // The query is the right one but has no answer yet, so an empty list proves nothing.
  EXPECT_EQ(trefferLeer(0, q, std::nullopt, q), TrefferLeer::laedt);
  EXPECT_EQ(trefferFuss(200, 350), QStringLiteral("200 von 350 Treffern — Suche eingrenzen."));
  // With all 12 hits shown there is nothing left to narrow down, so no footer.
  EXPECT_EQ(trefferFuss(12, 12), std::nullopt);
}
