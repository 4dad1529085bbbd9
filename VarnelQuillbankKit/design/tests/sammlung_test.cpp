// File names with break opportunities, the date buckets, the search filter
// and the grouped collection view offscreen.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/datei_name.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"

using namespace vqkit;

namespace {
// Checks how file names are broken and shortened for display, how files are grouped by day, and
// how groups become rows, signals and clicks in the collection. The helpers build files and
// folders with fixed times, so a test names only what it compares. Name tests call free functions,
// while the others pass SammelGruppe lists to a filter, a SammelModel or a DateiSammlung and read
// back the result. The view mode lives in one shared AnsichtEinstellung, so the offscreen test
// sets it first. Z is the zero-width space, an invisible break opportunity.
const QString Z = QString(QChar(0x200B));

varnelcore::FileItem datei(qint64 id, const char* name, const char* geaendert = "2024-03-05 10:00:00") {
  varnelcore::FileItem d;
  d.id = id;
  d.name = name;
  d.updated_at = geaendert;
  d.size = 1234;
  return d;
}

varnelcore::Folder ordner(qint64 id, const char* name) {
  varnelcore::Folder o;
  o.id = id;
  o.name = name;
  o.updated_at = "2024-03-05 10:00:00";
  return o;
}

// Puts Z between neighbours but not after the last one, so n units become 2n - 1. It steps through
// UTF-16 units, so it suits only expected texts without surrogate pairs or combining marks.
QString zerlegt(const QString& s) {
  QString aus;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (i) aus += Z;
    aus += s[i];
  }
  return aus;
}
}  // namespace

TEST(DateiName, Umbruchstellen) {
  // A run of 12 characters stays whole and one of 13 gets a break between all its characters. A
  // blank, "-", "_" or "/" ends a run; the last three also take a break after them, even at the
  // end of the name. A dot does not end a run, so "Jahresabschluss.xlsx" counts as 20 and is split
  // throughout, while "final.pdf" has 9 and stays whole.
  const std::pair<QString, QString> faelle[] = {
      {QString(), QString()},
      {QStringLiteral("--"), QStringLiteral("-") + Z + QStringLiteral("-") + Z},
      {QStringLiteral("Mein Dokument"), QStringLiteral("Mein Dokument")},
      {QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghijkl")},
      {QStringLiteral("abcdefghijklm"), zerlegt(QStringLiteral("abcdefghijklm"))},
      {QStringLiteral("abcdefghijkl abcdefghijkl"), QStringLiteral("abcdefghijkl abcdefghijkl")},
      {QStringLiteral("abcdefghijklm x"), zerlegt(QStringLiteral("abcdefghijklm")) + QStringLiteral(" x")},
      {QStringLiteral("Jahresabschluss.xlsx"), zerlegt(QStringLiteral("Jahresabschluss.xlsx"))},
      {QStringLiteral("a/b_"), QStringLiteral("a/") + Z + QStringLiteral("b_") + Z},
      {QStringLiteral("Quartalsbericht_2024-final.pdf"),
       zerlegt(QStringLiteral("Quartalsbericht")) + QStringLiteral("_") + Z + QStringLiteral("2024-") + Z +
           QStringLiteral("final.pdf")},
  };
  for (const auto& [ein, aus] : faelle) EXPECT_EQ(umbruchText(ein), aus) << ein.toStdString();

  // Characters as the user sees them: a letter with its marks and an emoji
  // sequence count once and are never split.
  const QString e = QStringLiteral("e\u0301\u0302\u0303");
  const QString familie = QStringLiteral("👩‍👩‍👧");
  QString dreizehn;
  for (int i = 0; i < 13; ++i) dreizehn += (i % 2 ? e : familie);
  // Thirteen visible characters are one over the limit, so each must come back as a piece of its
  // own. The joiner inside the emoji sequence is another character than Z and does not split it
  // here.
  const QStringList teile = umbruchText(dreizehn).split(Z);
  ASSERT_EQ(teile.size(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(teile[i], i % 2 ? e : familie);
  QString zwoelf;
  // Each letter with its three marks takes four UTF-16 units, so this text has 48 units but only
  // 12 characters. Counting units would wrongly break it.
  for (int i = 0; i < 12; ++i) zwoelf += e;
  EXPECT_EQ(umbruchText(zwoelf), zwoelf);
}

TEST(DateiName, SchlechteNamen) {
  const QString lang(100000, u'a');
  const QString u = umbruchText(lang);  // linear: this returns at once
  EXPECT_EQ(u.size(), 2 * lang.size() - 1);
  const QString gekuerzt = anzeigeName(lang);
  // The shortened name keeps 500 units, the ellipsis at index 500 and another 500 units: 1001 in
  // all.
  EXPECT_EQ(gekuerzt.size(), 1001);
  EXPECT_EQ(gekuerzt[500], QChar(0x2026));
  // Controls and separators show as what they are, an override cannot turn
  // the name around.
  EXPECT_EQ(anzeigeName(QStringLiteral("a\nb\tc") + QChar(0) + QStringLiteral("d\u2028e\u009b")),
            QStringLiteral("a\u240Ab\u2409c\u2400d\u27E8U+2028\u27E9e\u27E8U+009B\u27E9"));
  // Left in place, the right-to-left override would show "fdp.sh" reversed, as if the name ended
  // in "hs.pdf". Line feed, tab and null above become the pictures at U+2400 plus their code; this
  // character, like U+2028 and U+009B, is spelled out as a code in brackets.
  EXPECT_EQ(anzeigeName(QStringLiteral("Rechnung\u202efdp.sh")), QStringLiteral("Rechnung\u27E8U+202E\u27E9fdp.sh"));
  // Cutting never splits a surrogate pair.
  QString emoji;
  // 600 emoji are 1200 units, enough to force a cut.
  for (int i = 0; i < 600; ++i) emoji += QStringLiteral("😀");
  const QString k = anzeigeName(emoji);
  // toUcs4 puts U+FFFD in place of a lone surrogate, so this catches a half left on either side of
  // the cut. The loop below looks only at high halves.
  EXPECT_FALSE(k.toUcs4().contains(0xFFFD));
  for (qsizetype i = 0; i + 1 < k.size(); ++i) {
    if (k[i].isHighSurrogate()) {
      EXPECT_TRUE(k[i + 1].isLowSurrogate());
    }
  }

  const QFont f = schrift(TextStil::body);
  // Names with nothing to show, with marks but no base letter, in right-to-left script or far too
  // long must all give one or two lines. Even the empty name keeps one line.
  for (const QString& name : {QString(), QString(5, QChar(0x200B)), QString(2000, QChar(0x0301)),
                              QStringLiteral("שלום עולם.pdf"), lang + QStringLiteral(".pdf")}) {
    const NamenZeilen z = namenZeilen(1, name, f, 200, 2);
    EXPECT_GE(z.zeilen.size(), 1);
    EXPECT_LE(z.zeilen.size(), 2);
  }
  // Cut in the middle: the extension stays visible.
  const NamenZeilen z = namenZeilen(2, QStringLiteral("Quartalsbericht_") + QString(300, u'x') + QStringLiteral("_final.pdf"),
                                    f, 200, 2);
  // An assertion that stops the test, because the second line is read next.
  ASSERT_EQ(z.zeilen.size(), 2);
  EXPECT_TRUE(z.zeilen[1].text().endsWith(QStringLiteral("final.pdf"))) << z.zeilen[1].text().toStdString();
  EXPECT_TRUE(z.zeilen[1].text().contains(QChar(0x2026)));
}

TEST(Sammlung, GruppiereNachDatum) {
  // Now: 6 March 2024, 15:00 in Berlin.
  const QDateTime jetzt(QDate(2024, 3, 6), QTime(14, 0), QTimeZone::utc());
  const Liste<varnelcore::FileItem> dateien(std::vector<varnelcore::FileItem>{
      datei(1, "C", "2024-03-06 08:00:00"),   datei(2, "gestern spaet", "2024-03-05 22:59:00"),  // 23:59 local
      datei(3, "A", "2024-03-05 23:01:00"),   // 00:01 today local
      datei(4, "B", "2024-03-07 09:00:00"),   // tomorrow
      datei(5, "6 Tage", "2024-02-29 12:00:00"), datei(6, "7 Tage", "2024-02-28 12:00:00"),
      datei(7, "29 Tage", "2024-02-06 12:00:00"), datei(8, "30 Tage", "2024-02-05 12:00:00"),
      datei(9, "kaputt", "gestern"),          datei(10, "1 Tag", "2024-03-05 06:00:00"),
  });
  // Days are counted in Berlin time although jetzt is given in UTC. 22:59 UTC is still 23:59 on
  // the 5th, but 23:01 UTC is 00:01 on the 6th; with UTC days entry 3 would fall under "Gestern".
  const QList<SammelGruppe> g = gruppiereNachDatum(dateien, jetzt);
  auto ids = [](const SammelGruppe& gr) {
    QList<qint64> l;
    for (const auto& e : gr.eintraege) l << e.id();
    return l;
  };
  ASSERT_EQ(g.size(), 5);
  EXPECT_EQ(g[0].titel, QStringLiteral("Heute"));
  EXPECT_EQ(g[0].id, QStringLiteral("Heute"));
  // Entries keep the order of the input within a group and are sorted neither by name nor by time.
  // A date in the future counts as today.
  EXPECT_EQ(ids(g[0]), (QList<qint64>{1, 3, 4}));
  EXPECT_EQ(g[1].titel, QStringLiteral("Gestern"));
  EXPECT_EQ(ids(g[1]), (QList<qint64>{2, 10}));
  // 29 February is six days before 6 March and 28 February seven, so the seventh day already
  // belongs to the next group. In the same way 29 days still count for "Letzte 30 Tage" and 30 do
  // not.
  EXPECT_EQ(ids(g[2]), (QList<qint64>{5}));
  EXPECT_EQ(g[3].titel, QStringLiteral("Letzte 30 Tage"));
  EXPECT_EQ(ids(g[3]), (QList<qint64>{6, 7}));
  EXPECT_EQ(g[4].titel, QStringLiteral("Früher"));
  // A time that cannot be read puts the file in the oldest group instead of dropping it.
  EXPECT_EQ(ids(g[4]), (QList<qint64>{8, 9}));
  EXPECT_TRUE(gruppiereNachDatum(Liste<varnelcore::FileItem>(), jetzt).isEmpty());
}

TEST(Sammlung, SucheUndAnzahl) {
  // "Notizen.txt" has the search word in its second field only, the folder starts with an umlaut,
  // the second group has no title and the third no entries. The checks below use each of these.
  QList<SammelGruppe> gruppen = {
      {QStringLiteral("a"), QStringLiteral("Erste"),
       {{datei(1, "Quartalsbericht.pdf"), std::nullopt}, {datei(2, "Notizen.txt"), QStringLiteral("bericht")},
        {ordner(1, "Übersicht"), std::nullopt}}},
      {QStringLiteral("b"), std::nullopt, {{datei(3, "BERICHT.docx"), std::nullopt}}},
      {QStringLiteral("leer"), QStringLiteral("Leer"), {}},
  };
  // A search of blanks alone counts as no search, so even the empty group stays.
  EXPECT_EQ(gefilterteGruppen(gruppen, QStringLiteral(" \t ")).size(), 3);
  auto namen = [](const QList<SammelGruppe>& g) {
    QStringList l;
    for (const auto& gr : g)
      for (const auto& e : gr.eintraege) l << e.name();
    return l;
  };
  // Blanks around the word are cut and case is ignored. "Notizen.txt" is absent because only names
  // are searched, not the second field.
  EXPECT_EQ(namen(gefilterteGruppen(gruppen, QStringLiteral("  bericht "))),
            (QStringList{QStringLiteral("Quartalsbericht.pdf"), QStringLiteral("BERICHT.docx")}));
  EXPECT_EQ(namen(gefilterteGruppen(gruppen, QStringLiteral("ubersicht"))), (QStringList{QStringLiteral("Übersicht")}));
  EXPECT_EQ(gefilterteGruppen(gruppen, QStringLiteral("ubersicht")).first().titel, QStringLiteral("Erste"));
  EXPECT_TRUE(gefilterteGruppen(gruppen, QStringLiteral("1234")).isEmpty());  // sizes are not searched
  EXPECT_TRUE(gefilterteGruppen({}, QString()).isEmpty());
  EXPECT_EQ(objektAnzahlText(1), QStringLiteral("1 Objekt"));
  EXPECT_EQ(objektAnzahlText(0), QStringLiteral("0 Objekte"));
  EXPECT_EQ(objektAnzahlText(200), QStringLiteral("200 Objekte"));

  SammelModel m;
  // Set up before the first change, so that the tester follows them all; in this mode a broken
  // model rule ends the process.
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  m.setGruppen(gruppen);
  EXPECT_EQ(m.gezeigteAnzahl(), 4);
  EXPECT_EQ(m.data(m.index(m.rowCount() - 1), Qt::DisplayRole).toString(), QStringLiteral("4 Objekte"));
  m.setSuche(QStringLiteral("bericht"));
  EXPECT_EQ(m.gezeigteAnzahl(), 2);
  // Headings of both groups with matches ("b" has none), entries, footer.
  EXPECT_EQ(m.rowCount(), 1 + 1 + 1 + 1);
  // With three columns a row is a strip of up to three tiles: the first group's three entries
  // share one, and the untitled group's single entry has its own.
  m.setSpalten(3);
  m.setSuche(QString());
  EXPECT_EQ(m.rowCount(), 1 + 1 + 1 + 1 + 1);  // heading, strip, strip, heading of the empty group, footer
  m.setSuche(QStringLiteral("nichts davon"));
  EXPECT_EQ(m.rowCount(), 0);  // no heading, no footer
  // A file and a folder with the same number are two entries.
  m.setSuche(QString());
  m.setSpalten(0);
  EXPECT_NE(m.eintrag(0, 0).kennung(), m.eintrag(0, 2).kennung());
  // eintrag takes a group and a position in it, not a row, since row 0 is the heading. The prefix
  // of the kennung keeps file 1 and folder 1 apart.
  EXPECT_EQ(m.eintrag(0, 0).kennung(), QStringLiteral("d1"));
  EXPECT_EQ(m.eintrag(0, 2).kennung(), QStringLiteral("o1"));
}

// A new list with one entry more, one fewer, or in another order reaches
// the rows as those ranges; the footer's count changes in place.
TEST(Sammlung, NeueGruppenAendernNurIhreZeilen) {
  // Group id, title and times are fixed, so two calls differ only in the ids, names and order of
  // the entries.
  auto gruppe = [](std::vector<std::pair<qint64, const char*>> dateien) {
    SammelGruppe g{QStringLiteral("alle"), QStringLiteral("Alle"), {}};
    for (const auto& [id, name] : dateien) g.eintraege << SammelEintrag(datei(id, name), std::nullopt);
    return QList<SammelGruppe>{g};
  };
  SammelModel m;
  QAbstractItemModelTester pruefer(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  m.setGruppen(gruppe({{1, "A"}, {2, "B"}, {3, "C"}}));
  ASSERT_EQ(m.rowCount(), 5);  // heading, three entries, footer
  // The spies start after the first filling, so they count only the later changes.
  QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
  QSignalSpy eingefuegt(&m, &QAbstractItemModel::rowsInserted);
  QSignalSpy entfernt(&m, &QAbstractItemModel::rowsRemoved);
  QSignalSpy umgestellt(&m, &QAbstractItemModel::layoutChanged);
  QSignalSpy geaendert(&m, &QAbstractItemModel::dataChanged);

  m.setGruppen(gruppe({{1, "A"}, {4, "AB"}, {2, "B"}, {3, "C"}}));
  ASSERT_EQ(eingefuegt.count(), 1);
  // The signal carries parent, first and last row. The heading is row 0 and "A" row 1, so "AB"
  // arrives as row 2 alone, and the footer moves from row 4 to 5.
  EXPECT_EQ(eingefuegt[0][1].toInt(), 2);
  EXPECT_EQ(eingefuegt[0][2].toInt(), 2);
  EXPECT_EQ(m.data(m.index(2), Qt::DisplayRole).toString(), QStringLiteral("AB"));
  ASSERT_EQ(geaendert.count(), 1);  // the footer
  EXPECT_EQ(geaendert[0][0].toModelIndex().row(), 5);
  EXPECT_EQ(m.data(m.index(5), Qt::DisplayRole).toString(), QStringLiteral("4 Objekte"));

  m.setGruppen(gruppe({{1, "A"}, {4, "AB"}, {3, "C"}}));
  ASSERT_EQ(entfernt.count(), 1);
  EXPECT_EQ(entfernt[0][1].toInt(), 3);

  // A persistent index must follow its entry through the reordering, here from row 1 to row 3.
  QPersistentModelIndex a(m.index(1));
  m.setGruppen(gruppe({{3, "C"}, {4, "AB"}, {1, "A"}}));
  EXPECT_EQ(umgestellt.count(), 1);
  EXPECT_EQ(a.row(), 3);
  EXPECT_EQ(a.data(Qt::DisplayRole).toString(), QStringLiteral("A"));

  // A renamed entry changes its row's data only.
  geaendert.clear();
  m.setGruppen(gruppe({{3, "C"}, {4, "AB"}, {1, "Anfang"}}));
  ASSERT_EQ(geaendert.count(), 1);
  EXPECT_EQ(geaendert[0][0].toModelIndex().row(), 3);
  // None of the four changes may reset the model, since a reset makes an attached view lose its
  // selection.
  EXPECT_EQ(reset.count(), 0);
}

TEST(Sammlung, AnsichtOffscreen) {
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  SessionModel sitzung;  // signed out: an opened file ends without a download
  DateiHandlungen handlungen;
  handlungen.setSession(&sitzung);
  QList<SammelGruppe> gruppen = {{QStringLiteral("g"), std::nullopt,
                                  {{ordner(7, "Projekte"), std::nullopt}, {datei(8, "Bericht.pdf"), std::nullopt}}}};
  auto* sammlung = new DateiSammlung(gruppen, QStringLiteral("Zuletzt geändert"));
  // Declared after sitzung and handlungen, so the widget is destroyed before the controller it was
  // given.
  std::unique_ptr<DateiSammlung> halter(sammlung);
  sammlung->setHandlungen(&handlungen);
  // The collection opens nothing itself: its owner hears of each click.
  QStringList geoeffnet;
  QObject::connect(sammlung, &DateiSammlung::aktiviert, [&](const SammelEintrag& e) { geoeffnet << e.kennung(); });
  sammlung->resize(800, 600);
  sammlung->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sammlung));
  auto* ansicht = sammlung->ansicht();
  // The clicks below need folder and file side by side in one strip.
  ASSERT_GT(ansicht->modell()->spalten(), 1);
  // Tiles: the first tile is the folder, the second the file, hit by x.
  const QRect streifen = ansicht->visualRect(ansicht->model()->index(0, 0));
  // The sum follows the delegate's layout: 16 before the first tile, one cell, 12 between tiles
  // and 10 into the second. With a cell of 100 the click lands at x = 138. A change of these
  // distances has to be made here too.
  const QPoint dateiKachel = streifen.topLeft() + QPoint(int(16 + ansicht->delegat()->zellenBreite(streifen.width()) + 12 + 10), 20);
  QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {}, streifen.topLeft() + QPoint(16 + 10, 20));
  QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {}, dateiKachel);
  EXPECT_EQ(geoeffnet, (QStringList{QStringLiteral("o7"), QStringLiteral("d8")}));
  // A right click asks for the entry's menu at the pointer.
  QList<std::pair<QString, QPoint>> menue;
  QObject::connect(sammlung, &DateiSammlung::kontextmenueAngefragt,
                   [&](const SammelEintrag& e, const QPoint& wo) { menue.append({e.kennung(), wo}); });
  // The local position picks the tile; the global one is what the signal must hand on.
  QContextMenuEvent rechts(QContextMenuEvent::Mouse, dateiKachel, ansicht->viewport()->mapToGlobal(dateiKachel));
  QApplication::sendEvent(ansicht->viewport(), &rechts);
  EXPECT_EQ(menue, (QList<std::pair<QString, QPoint>>{{QStringLiteral("d8"), ansicht->viewport()->mapToGlobal(dateiKachel)}}));
  // A running transfer of the file paints its ring over the tile; the
  // controller given by the owner reports it.
  const QImage vorher = ansicht->viewport()->grab().toImage();
  handlungen.oeffnen(*gruppen[0].eintraege[1].datei(), [](const QString&) {});
  ASSERT_EQ(handlungen.anteil(8), 0.0);
  EXPECT_NE(ansicht->viewport()->grab().toImage(), vorher);

  // Switching to the list in one view switches every open view.
  DateiSammlung zweite(gruppen);
  zweite.resize(800, 600);
  zweite.show();
  EXPECT_GT(zweite.ansicht()->modell()->spalten(), 0);
  sammlung->listeAktion()->trigger();
  EXPECT_EQ(AnsichtEinstellung::instanz().ansicht(), QStringLiteral("liste"));
  // Zero columns stand for the list.
  EXPECT_EQ(sammlung->ansicht()->modell()->spalten(), 0);
  EXPECT_EQ(zweite.ansicht()->modell()->spalten(), 0);
  EXPECT_TRUE(zweite.listeAktion()->isChecked());
  // In the list the folder row opens its folder.
  const QRect ersteZeile = ansicht->visualRect(ansicht->model()->index(0, 0));
  // The group has no title, so row 0 is the folder itself. Its rectangle is fetched again because
  // the strip's rectangle no longer applies after the switch.
  QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {}, ersteZeile.center());
  EXPECT_EQ(geoeffnet.size(), 3);
  EXPECT_EQ(geoeffnet.last(), QStringLiteral("o7"));
  // Search through the field; the footer counts the matches.
  sammlung->suchFeld()->setText(QStringLiteral(" bericht "));
  EXPECT_EQ(sammlung->modell()->gezeigteAnzahl(), 1);
  EXPECT_EQ(sammlung->gefilterteGruppen().size(), 1);
  // Row heights come from the row kind, not from the name.
  const auto& m = *sammlung->modell();
  sammlung->suchFeld()->clear();
  const QSize a = ansicht->delegat()->sizeHint(QStyleOptionViewItem(), m.index(0));
  const QSize b = ansicht->delegat()->sizeHint(QStyleOptionViewItem(), m.index(1));
  EXPECT_EQ(a.height(), b.height());
  sammlung->symboleAktion()->trigger();
  // Switching back also leaves the shared setting as the test found it at its start.
  EXPECT_GT(zweite.ansicht()->modell()->spalten(), 0);
}

TEST(Sammlung, NeuLadenPerTaste) {
  int geladen = 0;
  DateiSammlung s({}, std::nullopt, nullptr, [&] { ++geladen; });
  s.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
  // The shortcut needs an active window. Focus goes to the search field because that is where a
  // key press could be swallowed as input.
  s.activateWindow();
  s.suchFeld()->setFocus();
  QTest::keyClick(s.suchFeld(), Qt::Key_R, Qt::ControlModifier);
  EXPECT_EQ(geladen, 1);
  // A platform may bind no keys to Refresh; then there is nothing to look for and the check
  // passes.
  EXPECT_TRUE(s.neuLadenAktion()->shortcuts().contains(QKeySequence(QKeySequence::Refresh)) ||
              QKeySequence::keyBindings(QKeySequence::Refresh).isEmpty());
}
