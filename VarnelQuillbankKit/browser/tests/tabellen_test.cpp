// The pure decisions of the browser as tables.
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/picker.h"
#include "VarnelQuillbankKit/browser/such_ergebnisse.h"
#include "hilfen.h"

using namespace vqkit;
using S = SessionModel::Sortierung;
using I = SeitenInhalt;

TEST(Tabellen, SeitenInhalt) {
  struct Fall {
    bool sucht, geladen, busy, leer, stand, fehler, liste;
    I erwartet;
  };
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
    EXPECT_EQ(seitenInhalt(f.sucht, f.geladen, f.busy, f.leer, f.stand, f.fehler, f.liste), f.erwartet)
        << f.sucht << f.geladen << f.busy << f.leer << f.stand << f.fehler << f.liste;
}

TEST(Tabellen, ZahlenTitelUndSortierung) {
  EXPECT_EQ(objektText(1), QStringLiteral("1 Objekt"));
  EXPECT_EQ(objektText(5), QStringLiteral("5 Objekte"));
  EXPECT_EQ(seitenTitel(true, 3, OrdnerZiel{7, "Projekte"}, "Wurzel"), QStringLiteral("3 ausgewählt"));
  EXPECT_EQ(seitenTitel(false, 3, OrdnerZiel{7, "Projekte"}, "Wurzel"), QStringLiteral("Projekte"));
  EXPECT_EQ(seitenTitel(false, 0, OrdnerZiel{0, ""}, "Wurzel"), QStringLiteral("Wurzel"));
  EXPECT_EQ(seitenTitel(false, 0, std::nullopt, "Wurzel"), QStringLiteral("Wurzel"));

  struct Fall {
    S aktuell;
    bool auf;
    S gewaehlt;
    std::pair<S, bool> erwartet;
  };
  const Fall faelle[] = {{S::name, true, S::name, {S::name, false}},
                         {S::name, true, S::size, {S::size, false}},
                         {S::size, false, S::mime_type, {S::mime_type, true}},
                         {S::name, true, S::updated_at, {S::updated_at, false}},
                         {S::size, false, S::size, {S::size, true}}};
  for (const auto& f : faelle) EXPECT_EQ(sortierungNach(f.aktuell, f.auf, f.gewaehlt), f.erwartet);
}

TEST(Tabellen, LadeStatusUndFehlertexte) {
  EXPECT_EQ(ladeStatusZeile(0, 0), QStringLiteral("Wird geladen …"));
  EXPECT_EQ(ladeStatusZeile(0.004, 0), QStringLiteral("Wird geladen … 0 %"));
  EXPECT_EQ(ladeStatusZeile(0.5, 1), QStringLiteral("Wird geladen … 50 % · 1 weitere"));
  EXPECT_EQ(ladeStatusZeile(0.005, 2), QStringLiteral("Wird geladen … 1 % · 2 weitere"));

  using varnelcore::FfiError;
  using K = FfiError::Kind;
  const QString url = QStringLiteral("https://cloud.example:8443");
  const QString m = QStringLiteral("Meldung");
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, FfiError(K::Locked, "von Ben"), m), QStringLiteral("„\u2068a.txt\u2069“ ist gesperrt: von Ben"));
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, FfiError(K::Network), m),
            QStringLiteral("„\u2068a.txt\u2069“ lässt sich gerade nicht laden — keine Verbindung zu cloud.example:8443."));
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, FfiError(K::Forbidden), m),
            QStringLiteral("Du hast keine Berechtigung, „\u2068a.txt\u2069“ zu öffnen."));
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, FfiError(K::NotFound), m),
            QStringLiteral("„\u2068a.txt\u2069“ ist auf dem Server nicht mehr vorhanden."));
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, FfiError(K::Conflict), m), QStringLiteral("„\u2068a.txt\u2069“ lässt sich nicht öffnen: Meldung"));
  EXPECT_EQ(oeffnenFehlertext("a.txt", url, std::nullopt, m), QStringLiteral("„\u2068a.txt\u2069“ lässt sich nicht öffnen: Meldung"));
}

TEST(Tabellen, SucheUndPicker) {
  const QString q = QStringLiteral("Bericht");
  EXPECT_EQ(trefferLeer(2, q, q, q), TrefferLeer::nichts);
  EXPECT_EQ(trefferLeer(0, q, q, QStringLiteral("  Bericht\t")), TrefferLeer::keineTreffer);
  // An older text answered, or this one failed: still waiting, not "Keine Treffer".
  EXPECT_EQ(trefferLeer(0, QStringLiteral("Beri"), QStringLiteral("Beri"), q), TrefferLeer::laedt);
  EXPECT_EQ(trefferLeer(0, q, std::nullopt, q), TrefferLeer::laedt);
  EXPECT_EQ(trefferFuss(200, 350), QStringLiteral("200 von 350 Treffern — Suche eingrenzen."));
  EXPECT_EQ(trefferFuss(12, 12), std::nullopt);

  Liste<varnelcore::Breadcrumb> pfad({{0, ""}, {100, "A"}, {104, "B"}, {105, "C"}});
  EXPECT_EQ(pickerVorbelegung(pfad, {}), (QList<OrdnerZiel>{{100, "A"}, {104, "B"}, {105, "C"}}));
  EXPECT_EQ(pickerVorbelegung(pfad, {104}), (QList<OrdnerZiel>{{100, "A"}}));
  EXPECT_EQ(pickerVorbelegung(pfad, {999}).size(), 3);
  EXPECT_TRUE(pickerVorbelegung({}, {}).isEmpty());

  EXPECT_EQ((Zielwahl{true, {{true, 1}, {false, 2}}}.kennung()), QStringLiteral("true-o1,d2"));
  varnelcore::FileItem d;
  d.id = 9;
  EXPECT_EQ(Infoziel::datei(d, Unterseite::tags).kennung(), QStringLiteral("d9"));
  EXPECT_EQ(ablageVorschlag(QStringLiteral("../x")), QStringLiteral("x"));
  EXPECT_EQ(ablageVorschlag(QStringLiteral("..")), QStringLiteral("Datei"));
  EXPECT_EQ(ablageVorschlag(QStringLiteral("Bericht.pdf")), QStringLiteral("Bericht.pdf"));
}
