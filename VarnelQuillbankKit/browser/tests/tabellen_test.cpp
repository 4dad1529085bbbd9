// The pure decisions of the browser as tables.
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "hilfen.h"

using namespace vqkit;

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

TEST(Tabellen, PickerUndZiele) {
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
