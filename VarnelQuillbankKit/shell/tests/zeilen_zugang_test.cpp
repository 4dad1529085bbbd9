// The rows and tiles of the window's lists as a screen reader and a keyboard
// user meet them, against the test server: each tile and row is an item of
// its own named by what it shows, headings are headings, the arrow keys
// move a visible focus, Return opens, the Menu key and Shift+F10 open the
// context menu of the current item.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/basis/bytetext.h"
#include "VarnelQuillbankKit/model/basis/datum.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/ansicht_einstellung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/model/shell/abschnitts_texte.h"
#include "VarnelQuillbankKit/model/shell/app_section.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "VarnelQuillbankKit/shell/tests/mit_fenster.h"
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// The interface belongs to Qt's accessibility cache, so callers keep the pointer for a moment at
// most and don't delete it. It is null when Qt has none for the object.
QAccessibleInterface* zugang(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

// The accessible items of a list, as a screen reader walks them.
struct Eintrag {
  QString name;
  QAccessible::Role rolle;
  QAccessible::State zustand;
  // Stays empty when the item has no action interface, which is what the test expects of headings
  // and footers.
  QStringList aktionen;
};
// Walks the direct children by index and copies name, role, state and action names into plain
// values. The result is a snapshot that stays readable after the list reloads or a child interface
// goes away. A list without an interface gives an empty vector.
std::vector<Eintrag> eintraege(QWidget* liste) {
  std::vector<Eintrag> aus;
  QAccessibleInterface* l = zugang(liste);
  for (int i = 0; l && i < l->childCount(); ++i) {
    QAccessibleInterface* k = l->child(i);
    QStringList aktionen;
    if (auto* a = k->actionInterface()) aktionen = a->actionNames();
    aus.push_back({k->text(QAccessible::Name), k->role(), k->state(), aktionen});
  }
  return aus;
}
// Gives the name of the focused child, or an empty string when no child has the focus or the child
// does not report itself as focused. Comparing with a tile's name thus also checks the focused
// state. The list itself must have an interface.
QString fokusName(QWidget* liste) {
  QAccessibleInterface* f = zugang(liste)->focusChild();
  return f && f->state().focused ? f->text(QAccessible::Name) : QString();
}

// True as soon as one recorded request of this action carries the field with this value. Query and
// form are both searched, so the caller need not know how the request was sent, and a part that is
// absent counts as empty. Values are compared as text, hence std::to_string(ids[1]) and "100" at
// the calls. Earlier requests would match too, so the tests call clear_requests() before the step
// they check.
bool angefragt(const std::string& action, const std::string& feld, const std::string& wert) {
  for (const auto& r : anfragenListe(action))
    for (const char* teil : {"query_pairs", "form"})
      for (const auto& paar : r.value(teil, nlohmann::json::array()))
        if (paar.is_array() && paar.size() == 2 && paar[0] == feld && paar[1] == wert) return true;
  return false;
}

// The context menu that opened, closed again; its entries' texts.
QStringList offenesMenue() {
  // The condition itself stores the popup in m, so after a successful wait m is the open menu.
  // After three seconds without one the result is empty, and the callers' checks for an entry
  // fail.
  QMenu* m = nullptr;
  if (!warteBis([&] { return (m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 3000))
    return {};
  QStringList texte;
  for (QAction* a : m->actions()) texte << a->text();
  // The texts are copied by now. Closing the menu and running the event loop briefly keeps the
  // next call from picking up this menu instead of a new one.
  m->close();
  QTest::qWait(10);
  return texte;
}

class ZeilenZugang : public MitFenster {
 protected:
  // The view setting sits in a shared instance and outlives the fixture. The folder test switches
  // it to "liste", so it goes back to "symbole" here, after the window has been torn down.
  void TearDown() override {
    MitFenster::TearDown();
    AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  }
};

}  // namespace

// Builds the expected names from the model, then compares them with what the accessible tree
// reports. As both may come from the same text function, the wording is checked separately on
// "Notizen.md". The second half moves the focus by keys, and each step starts from the tile the
// one before left current.
TEST_F(ZeilenZugang, KachelnEinzelnGelesenUndMitTastenBedient) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  haupt->setSection(AppSection::zuletzt);
  auto* abschnitt = qobject_cast<SammelAbschnitt*>(haupt->abschnittsAnsicht());
  ASSERT_TRUE(abschnitt);
  SammelView* ansicht = abschnitt->sammlung()->ansicht();
  // Attached before the wait, so it also watches the rows arrive. In Fatal mode a model that
  // breaks the item model rules aborts the run at that point.
  QAbstractItemModelTester pruefer(ansicht->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(warteBis([&] { return ansicht->modell()->gezeigteAnzahl() >= 3 && !session->isBusy(); }));
  // Two presses of Right must stay in the first row, and Up from the second tile must meet the
  // heading. With fewer columns the key steps below would land elsewhere.
  ASSERT_GE(ansicht->modell()->spalten(), 3);

  // What each tile should read, in order, and the files behind them.
  QStringList erwartet;
  // Runs parallel to erwartet: ids[1] is the file behind erwartet[1].
  std::vector<qint64> ids;
  const QDateTime jetzt = QDateTime::currentDateTimeUtc();
  // The inner loop has no column limit of its own. It ends at the first column without an entry,
  // so a row that holds no tile adds nothing.
  for (int z = 0; z < ansicht->modell()->rowCount(); ++z)
    for (int s = 0; const SammelEintrag* e = ansicht->modell()->eintragIn(z, s); ++s) {
      erwartet << zugangsText(*e, jetzt);
      ids.push_back(e->id());
    }
  ASSERT_GE(erwartet.size(), 3);

  QStringList kacheln;
  int ueberschriften = 0;
  for (const Eintrag& e : eintraege(ansicht)) {
    EXPECT_FALSE(e.name.isEmpty());
    if (e.rolle == QAccessible::ListItem) {
      kacheln << e.name;
      EXPECT_TRUE(e.zustand.focusable && e.zustand.selectable) << e.name.toStdString();
      EXPECT_TRUE(e.aktionen.contains(QAccessibleActionInterface::pressAction())) << e.name.toStdString();
      EXPECT_TRUE(e.aktionen.contains(QAccessibleActionInterface::showMenuAction())) << e.name.toStdString();
    } else {
      // The heading "Heute" and the footer: text, never a stop.
      EXPECT_FALSE(e.zustand.focusable || e.zustand.selectable) << e.name.toStdString();
      EXPECT_TRUE(e.aktionen.isEmpty()) << e.name.toStdString();
      if (e.rolle == QAccessible::Heading) ++ueberschriften;
      else EXPECT_EQ(e.rolle, QAccessible::StaticText) << e.name.toStdString();
    }
  }
  // Comparing the whole lists catches a missing tile, a duplicate and a wrong order alike.
  EXPECT_EQ(kacheln, erwartet);
  EXPECT_EQ(ueberschriften, 1);
  // A tile reads name, kind, date and size.
  for (const SammelEintrag& e : eintraegeAus(session->recent()))
    if (e.name() == QStringLiteral("Notizen.md")) {
      const QString text = zugangsText(e, jetzt);
      EXPECT_TRUE(text.startsWith(QStringLiteral("Notizen.md, "))) << text.toStdString();
      EXPECT_TRUE(text.endsWith(QStringLiteral(", ") + byteText(e.datei()->size))) << text.toStdString();
      EXPECT_TRUE(text.contains(QStringLiteral(", ") +
                                relativeDateText(QString::fromStdString(e.datei()->updated_at), true, jetzt) +
                                QStringLiteral(", ")))
          << text.toStdString();
    }

  // Tab into the view: the first tile has the focus, with a visible ring.
  const QImage ohne = ansicht->viewport()->grab().toImage();
  // The picture without focus has to be taken before this line, since the comparison below looks
  // for a difference between the two.
  ansicht->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(fokusName(ansicht), erwartet[0]);
  EXPECT_NE(ansicht->viewport()->grab().toImage(), ohne);
  QTest::keyClick(ansicht, Qt::Key_Right);
  EXPECT_EQ(fokusName(ansicht), erwartet[1]);
  QTest::keyClick(ansicht, Qt::Key_Right);
  EXPECT_EQ(fokusName(ansicht), erwartet[2]);
  QTest::keyClick(ansicht, Qt::Key_Left);
  EXPECT_EQ(fokusName(ansicht), erwartet[1]);
  // Up goes nowhere: the heading above takes no focus.
  QTest::keyClick(ansicht, Qt::Key_Up);
  EXPECT_EQ(fokusName(ansicht), erwartet[1]);

  // Return opens the focused tile's file.
  server().clear_requests();
  // The keys went 0, 1, 2, 1 and Up changed nothing, so the second tile is current and its file is
  // ids[1].
  QTest::keyClick(ansicht, Qt::Key_Return);
  ASSERT_TRUE(warteBis([&] { return angefragt("download", "file_id", std::to_string(ids[1])); }));

  // Shift+F10 and the Menu key open the focused tile's menu.
  ansicht->window()->activateWindow();
  ansicht->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(ansicht, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(offenesMenue().contains(QStringLiteral("Informationen")));
  // Sends the event a Menu key leads to. Its position is the view's corner and not the tile, so
  // the menu has to come from the current item.
  QContextMenuEvent menueTaste(QContextMenuEvent::Keyboard, QPoint(0, 0), ansicht->mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(ansicht, &menueTaste);
  EXPECT_TRUE(offenesMenue().contains(QStringLiteral("Informationen")));
}

TEST_F(ZeilenZugang, OrdnerZeilenNennenArtGroesseDatumUndReturnOeffnetDenOrdner) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
  haupt->setSection(AppSection::dateien);
  auto* browser = qobject_cast<BrowserView*>(haupt->abschnittsAnsicht());
  ASSERT_TRUE(browser);
  auto* seite = qobject_cast<OrdnerSeite*>(browser->oben());
  ASSERT_TRUE(seite);
  QAbstractItemModelTester pruefer(seite->modell(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(warteBis([&] { return seite->modell()->rowCount() >= 3 && seite->isVisible() && !session->isBusy(); }));

  const auto zeilen = eintraege(seite->ansicht());
  // One child per model row, so the index into zeilen can serve as the model row below.
  ASSERT_EQ(int(zeilen.size()), seite->modell()->rowCount());
  int dokumente = -1;
  for (int z = 0; z < int(zeilen.size()); ++z) {
    const Eintrag& e = zeilen[std::size_t(z)];
    SCOPED_TRACE(e.name.toStdString());
    EXPECT_EQ(e.rolle, QAccessible::ListItem);
    EXPECT_TRUE(e.zustand.focusable && e.zustand.selectable);
    // Open and menu; no "Toggle" that does nothing.
    EXPECT_EQ(e.aktionen, (QStringList{QAccessibleActionInterface::pressAction(),
                                       QAccessibleActionInterface::showMenuAction(),
                                       QAccessibleActionInterface::setFocusAction()}));
    // A row is a folder when ordnerIn returns one, otherwise a file. Folder names must go on with
    // ", Ordner, ", while file names must lack that part and end with the size.
    if (const auto* o = seite->modell()->ordnerIn(z)) {
      EXPECT_TRUE(e.name.startsWith(QString::fromStdString(o->name) + QStringLiteral(", Ordner, ")));
      if (o->name == "Dokumente") dokumente = z;
    } else {
      const auto* d = seite->modell()->dateiIn(z);
      EXPECT_TRUE(e.name.startsWith(QString::fromStdString(d->name) + QStringLiteral(", ")));
      EXPECT_FALSE(e.name.contains(QStringLiteral(", Ordner, ")));
      EXPECT_TRUE(e.name.endsWith(QStringLiteral(", ") + byteText(d->size)));
    }
  }
  // Still -1 if no folder "Dokumente" was listed. The test stops here, as the key steps need its
  // row.
  ASSERT_GE(dokumente, 0);

  // Down to "Dokumente", then Return opens it.
  auto* ansicht = seite->ansicht();
  ansicht->setFocus(Qt::TabFocusReason);
  // Tab focus starts at row 0, so the row number is also the number of presses: row 2 takes two,
  // row 0 none.
  for (int i = 0; i < dokumente; ++i) QTest::keyClick(ansicht, Qt::Key_Down);
  EXPECT_TRUE(fokusName(ansicht).startsWith(QStringLiteral("Dokumente, Ordner")));
  // Shift+F10 first: the row's menu.
  QTest::keyClick(ansicht, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_FALSE(offenesMenue().isEmpty());
  // Cleared after the menu and before Return, so the "ls" found below comes from opening the
  // folder.
  server().clear_requests();
  ansicht->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(ansicht, Qt::Key_Return);
  ASSERT_TRUE(warteBis([&] { return session->currentFolderId() == 100; }));
  EXPECT_TRUE(angefragt("ls", "folder_id", "100"));
}

// Goes through three sections in one session. The trash and the shared list are first given one
// entry through the client, so their row counts can be checked exactly.
TEST_F(ZeilenZugang, PapierkorbGeteiltesUndGeraeteZeilenBenanntUndPerMenueTasteBedient) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  fertig(intern(*session).withClient([](varnelcore::FfiClient& c) { c.deleteItem("file", 107); return 0; }));
  haupt->setSection(AppSection::papierkorb);
  auto* papierkorb = haupt->findChild<TrashView*>();
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 1 && !session->isBusy(); }));
  EXPECT_EQ(papierkorb->fuss()->text(), QStringLiteral("Rechtsklick oder Menütaste, um wiederherzustellen."));
  QListView* liste = papierkorb->liste();
  EXPECT_EQ(zugang(liste)->text(QAccessible::Name), QStringLiteral("Papierkorb"));
  auto zeilen = eintraege(liste);
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_TRUE(zeilen[0].name.startsWith(QStringLiteral("Notizen.md, "))) << zeilen[0].name.toStdString();
  EXPECT_EQ(zeilen[0].rolle, QAccessible::ListItem);
  EXPECT_TRUE(zeilen[0].zustand.focusable && zeilen[0].zustand.selectable);
  // Its menu, and no opening that would do nothing.
  EXPECT_EQ(zeilen[0].aktionen, (QStringList{QAccessibleActionInterface::showMenuAction(),
                                             QAccessibleActionInterface::setFocusAction()}));
  liste->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(fokusName(liste), zeilen[0].name);
  // Shift+F10 opens the row's menu; "Wiederherstellen" restores it.
  QTest::keyClick(liste, Qt::Key_F10, Qt::ShiftModifier);
  // Doesn't use offenesMenue(), which closes the menu before an entry could be triggered.
  QMenu* menue = nullptr;
  ASSERT_TRUE(warteBis([&] { return (menue = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  ASSERT_EQ(menue->actions().size(), 1);
  EXPECT_EQ(menue->actions().front()->text(), QStringLiteral("Wiederherstellen"));
  server().clear_requests();
  menue->actions().front()->trigger();
  menue->close();
  // Waits for the row to vanish, which shows that the list followed the restore. The check after
  // it makes sure the server was asked for it.
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 0 && !session->isBusy(); }));
  EXPECT_GE(anfragen("restore"), 1);

  // Shared by me: the name and the person.
  ASSERT_TRUE(fertig(intern(*session).perform([](varnelcore::FfiClient& c) {
    return c.shareItem("file", 101, 2, varnelcore::SharePermission::View);
  })).has_value());
  haupt->setSection(AppSection::vonMirGeteilt);
  auto* geteilt = haupt->findChild<SharedByMeView*>();
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 1 && !session->isBusy(); }));
  zeilen = eintraege(geteilt->liste());
  ASSERT_EQ(zeilen.size(), 1u);
  // The second line is optional, so it is checked before it is dereferenced for the expected name.
  const auto zweite = geteiltZeile(session->sharedByMe()[0]);
  ASSERT_TRUE(zweite.has_value());
  EXPECT_EQ(zeilen[0].name, QStringLiteral("Bericht.txt, ") + *zweite);
  EXPECT_TRUE(zeilen[0].zustand.focusable);

  // Devices: this one says so.
  haupt->setSection(AppSection::sitzungen);
  auto* geraete = haupt->findChild<SessionsView*>();
  ASSERT_TRUE(warteBis([&] { return geraete->zeilen() >= 1 && !session->isBusy(); }));
  zeilen = eintraege(geraete->liste());
  // The loop below reads session->sessions() with the row's index, so the rows must match that
  // list in number and order.
  ASSERT_EQ(int(zeilen.size()), geraete->zeilen());
  int diesesGeraet = 0;
  for (std::size_t i = 0; i < zeilen.size(); ++i) {
    EXPECT_TRUE(zeilen[i].name.startsWith(QString::fromStdString(session->sessions()[i].device_name)));
    // The commas on both sides make it match as a part of its own. Exactly one row may carry it.
    if (zeilen[i].name.contains(QStringLiteral(", Dieses Gerät, "))) ++diesesGeraet;
  }
  EXPECT_EQ(diesesGeraet, 1);
}
