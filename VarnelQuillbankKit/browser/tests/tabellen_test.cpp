// The pure decisions of the browser as tables.
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "hilfen.h"

using namespace vqkit;

// Checks functions that turn plain values into texts, paths and identifiers, with no session,
// server or widget involved. The first test covers the loading line and the error sentences, the
// second the folder picker's starting path, the identifiers and the suggested file names. The
// expected strings are exact, so any change of wording has to be made here too.
TEST(Tabellen, LadeStatusUndFehlertexte) {
  EXPECT_EQ(ladeStatusZeile(0, 0), QStringLiteral("Wird geladen …"));
  // The percentage is left out only for a fraction of exactly 0. It is rounded: 0.004 gives 0 %,
  // while 0.005 gives 1 %.
  EXPECT_EQ(ladeStatusZeile(0.004, 0), QStringLiteral("Wird geladen … 0 %"));
  EXPECT_EQ(ladeStatusZeile(0.5, 1), QStringLiteral("Wird geladen … 50 % · 1 weitere"));
  EXPECT_EQ(ladeStatusZeile(0.005, 2), QStringLiteral("Wird geladen … 1 % · 2 weitere"));

  using varnelcore::FfiError;
  using K = FfiError::Kind;
  const QString url = QStringLiteral("https://cloud.example:8443");
  const QString m = QStringLiteral("Meldung");
  const auto text = [&](Ladezweck z, std::optional<FfiError> f) { return ladeFehlertext(z, "a.txt", url, f, m); };
  // The lock text comes from the error itself, not from m. U+2068 and U+2069 isolate the file
  // name, so that a right-to-left name cannot reorder the sentence.
  EXPECT_EQ(text(Ladezweck::oeffnen, FfiError(K::Locked, "von Ben")),
            QStringLiteral("„\u2068a.txt\u2069“ ist gesperrt: von Ben"));
  // The address appears as host and port, without the scheme.
  EXPECT_EQ(
      text(Ladezweck::oeffnen, FfiError(K::Network)),
      QStringLiteral("„\u2068a.txt\u2069“ lässt sich gerade nicht laden — keine Verbindung zu cloud.example:8443."));
  EXPECT_EQ(text(Ladezweck::oeffnen, FfiError(K::NotFound)),
            QStringLiteral("„\u2068a.txt\u2069“ ist auf dem Server nicht mehr vorhanden."));
  // The sentences that say what could not be done name what the user chose.
  const std::pair<Ladezweck, QString> zwecke[] = {{Ladezweck::oeffnen, QStringLiteral("öffnen")},
                                                  {Ladezweck::sichern, QStringLiteral("sichern")},
                                                  {Ladezweck::senden, QStringLiteral("senden")}};
  for (const auto& [zweck, handlung] : zwecke) {
    EXPECT_EQ(text(zweck, FfiError(K::Forbidden)),
              QStringLiteral("Du hast keine Berechtigung, „\u2068a.txt\u2069“ zu ") + handlung + u'.');
    // A conflict has no sentence of its own and falls back to m, just like a missing error below.
    EXPECT_EQ(text(zweck, FfiError(K::Conflict)),
              QStringLiteral("„\u2068a.txt\u2069“ lässt sich nicht ") + handlung + QStringLiteral(": Meldung"));
    EXPECT_EQ(text(zweck, std::nullopt),
              QStringLiteral("„\u2068a.txt\u2069“ lässt sich nicht ") + handlung + QStringLiteral(": Meldung"));
  }
}

TEST(Tabellen, PickerUndZiele) {
  Liste<varnelcore::Breadcrumb> pfad({{0, ""}, {100, "A"}, {104, "B"}, {105, "C"}});
  EXPECT_EQ(pickerVorbelegung(pfad, {}), (QList<OrdnerZiel>{{100, "A"}, {104, "B"}, {105, "C"}}));
  // The path is cut before the first excluded folder: without 104 its child 105 goes too, leaving
  // only 100. An id not on the path, such as 999, cuts nothing.
  EXPECT_EQ(pickerVorbelegung(pfad, {104}), (QList<OrdnerZiel>{{100, "A"}}));
  EXPECT_EQ(pickerVorbelegung(pfad, {999}).size(), 3);
  EXPECT_TRUE(pickerVorbelegung({}, {}).isEmpty());

  // The flag comes first, then the entries in order, with o for a folder and d for a file.
  EXPECT_EQ((Zielwahl{true, {{true, 1}, {false, 2}}}.kennung()), QStringLiteral("true-o1,d2"));
  varnelcore::FileItem d;
  d.id = 9;
  // The chosen subpage does not enter the identifier.
  EXPECT_EQ(Infoziel::datei(d, Unterseite::tags).kennung(), QStringLiteral("d9"));
  // Only the last path part is kept, and a name with nothing usable left becomes "Datei".
  EXPECT_EQ(ablageVorschlag(QStringLiteral("../x")), QStringLiteral("x"));
  EXPECT_EQ(ablageVorschlag(QStringLiteral("..")), QStringLiteral("Datei"));
  EXPECT_EQ(ablageVorschlag(QStringLiteral("Bericht.pdf")), QStringLiteral("Bericht.pdf"));
}
