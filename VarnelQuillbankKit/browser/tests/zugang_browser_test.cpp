// The browser with the keyboard and a screen reader: the bar's back button,
// the account button, the "Speicherorte" disclosure and the folder page's
// "Mehr" opened by their accessible actions; the pickers named, in reading
// order, closed by Escape.
#include <QDialog>
#include <QImage>
#include <QListView>
#include <functional>
#include <memory>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/browser/ordner_hinzufuegen.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/browser/speicherorte_liste.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/tests/zugang_pruefung.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;

namespace {
using BrowserZugang = FrischerServer;

// Escape from the focused widget; tells whether the dialog went.
bool escapeSchliesst(QDialog& d, QWidget* fokus) {
  fokus->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : fokus, Qt::Key_Escape);
  return warteBis([&] { return !d.isVisible(); }, 2000);
}
}  // namespace

TEST_F(BrowserZugang, LeisteUndSpeicherortePerAktion) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  BrowserView b(&s, true, {});
  b.resize(800, 560);
  b.show();
  b.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
  auto* liste = qobject_cast<SpeicherorteListe*>(b.oben());
  ASSERT_TRUE(liste);

  // "Konto" is a push button: its press action asks for the account sheet.
  QSignalSpy konto(&b, &BrowserView::kontoAngefragt);
  QAccessibleInterface* k = zugang(liste->kontoKnopf());
  EXPECT_EQ(k->text(QAccessible::Name), QStringLiteral("Konto"));
  k->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(warteBis([&] { return konto.count() == 1; }));

  // "Speicherorte" shows and hides the places: a disclosure.
  auto* kopf = liste->findChild<QToolButton*>(QStringLiteral("SpeicherorteKopf"));
  ASSERT_TRUE(kopf);
  QAccessibleInterface* d = zugang(kopf);
  EXPECT_EQ(d->text(QAccessible::Name), QStringLiteral("Speicherorte"));
  EXPECT_TRUE(d->state().expandable);
  const bool offen = kopf->isChecked();
  EXPECT_EQ(bool(d->state().expanded), offen);
  d->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(bool(d->state().expanded), !offen);
  EXPECT_EQ(liste->liste()->isVisible(), !offen);
  d->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(liste->liste()->isVisible(), offen);

  // Into the root folder: the bar gets a back button named "Zurück", the
  // page a "Mehr" that the screen reader opens.
  b.zustand()->oeffnen(Ort::ordner({0, QString()}));
  ASSERT_TRUE(warteBis([&] { return qobject_cast<OrdnerSeite*>(b.oben()) != nullptr; }));
  auto* zurueck = b.findChild<QToolButton*>(QStringLiteral("ZurueckKnopf"));
  ASSERT_TRUE(zurueck && zurueck->isVisible());
  EXPECT_EQ(zugangsName(zurueck), QStringLiteral("Zurück"));
  auto* leiste = b.findChild<QWidget*>(QStringLiteral("BrowserLeiste"));
  EXPECT_TRUE(unbenannteElemente(leiste).empty()) << alle(unbenannteElemente(leiste));
  auto* mehr = b.oben()->findChild<QToolButton*>(QStringLiteral("MehrKnopf"));
  ASSERT_TRUE(mehr);
  EXPECT_EQ(zugangsName(mehr), QStringLiteral("Mehr"));
  EXPECT_TRUE(aktionOeffnetMenue(mehr, QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(aktionOeffnetMenue(mehr, QAccessibleActionInterface::showMenuAction()));
  zugang(zurueck)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_TRUE(warteBis([&] { return b.zustand()->pfad().isEmpty(); }));

  // Return on a place opens it, as a click does.
  liste->liste()->setFocus();
  liste->liste()->setCurrentRow(1);
  QTest::keyClick(liste->liste(), Qt::Key_Return);
  EXPECT_EQ(b.zustand()->pfad(), (Pfad{Ort::favoriten()}));
}

TEST_F(BrowserZugang, AuswahlDialogeBenanntUndEscapeSchliesst) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  fertig(s.reloadFolder(104));
  FolderPicker p(&s, QStringLiteral("Bewegen"), {}, {});
  p.show();
  p.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  ASSERT_TRUE(warteBis([&] { return p.oben()->ordner().has_value(); }));
  auto* zurueck = p.findChild<QToolButton*>(QStringLiteral("PickerZurueck"));
  ASSERT_TRUE(zurueck && zurueck->isVisible());
  EXPECT_EQ(zugangsName(zurueck), QStringLiteral("Zurück"));
  EXPECT_TRUE(tabFehler(&p).empty()) << alle(tabFehler(&p));
  EXPECT_TRUE(escapeSchliesst(p, p.oben()->liste()));

  TagPicker t(&s, {});
  t.show();
  t.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
  EXPECT_TRUE(tabFehler(&t).empty()) << alle(tabFehler(&t));
  EXPECT_TRUE(escapeSchliesst(t, t.liste()));

  // "Neuer Ordner": its field is named by the sentence above it.
  QWidget seite;
  seite.show();
  OrdnerHinzufuegen hinzu(&s, &seite);
  hinzu.neuerOrdnerFragen();
  auto* dialog = seite.findChild<QInputDialog*>(QStringLiteral("NeuerOrdnerDialog"));
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  auto* feld = dialog->findChild<QLineEdit*>();
  ASSERT_TRUE(feld);
  EXPECT_FALSE(zugangsName(feld).isEmpty());
  QPointer<QInputDialog> weg(dialog);
  feld->setFocus();
  QTest::keyClick(feld, Qt::Key_Escape);
  EXPECT_TRUE(warteBis([&] { return !weg || !weg->isVisible(); }));
}

// Return on a tag picks it, as a click does.
TEST_F(BrowserZugang, TagMitReturnGewaehlt) {
  server().reset("demo");
  SessionModel s(testUmgebung());
  alsAnna(s);
  std::optional<qint64> gewaehlt;
  TagPicker t(&s, [&](qint64 id) { gewaehlt = id; });
  t.show();
  t.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&t));
  ASSERT_TRUE(warteBis([&] { return t.liste()->count() > 0; }));
  t.liste()->setFocus();
  t.liste()->setCurrentRow(0);
  const qint64 erster = t.liste()->item(0)->data(Qt::UserRole).toLongLong();
  QTest::keyClick(t.liste(), Qt::Key_Return);
  EXPECT_EQ(gewaehlt, erster);
  EXPECT_FALSE(t.isVisible());
}

namespace {

// How many pixels of the picture are drawn in (about) the colour.
int pixelIn(const QImage& bild, const QColor& farbe) {
  const QImage b = bild.convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const QColor c = b.pixelColor(x, y);
      n += std::abs(c.red() - farbe.red()) + std::abs(c.green() - farbe.green()) + std::abs(c.blue() - farbe.blue()) < 40;
    }
  return n;
}

QPalette dunkel() {
  QPalette p;
  p.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x22));
  p.setColor(QPalette::Base, QColor(0x26, 0x26, 0x2B));
  for (auto r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(r, QColor(0xEE, 0xEE, 0xF0));
  p.setColor(QPalette::Button, QColor(0x33, 0x33, 0x38));
  return p;
}

}  // namespace

// The keyboard's focus shows on a search hit and on a tile of the detail
// sheet's action row, as on the lists and the other buttons: the focused
// one is drawn with a ring in the accent, in light and in dark.
TEST_F(BrowserZugang, TrefferUndAktionsReiheZeigenDenFokus) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  BrowserView b(&s, false, {});
  b.resize(800, 560);
  b.zustand()->setSuchPause(50);
  b.show();
  b.zustand()->einschalten();
  b.zustand()->setSuche(QStringLiteral("Bericht"));
  ASSERT_TRUE(warteBis([&] { return !s.searchResults().empty(); }));
  b.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&b));
  auto* treffer = b.findChild<QListView*>(QStringLiteral("Trefferliste"));
  ASSERT_TRUE(treffer);
  ASSERT_TRUE(warteBis([&] { return treffer->isVisible(); }));

  const auto datei = s.searchResults()[0];
  std::unique_ptr<FileDetailView> blatt(detailZeigen(&s, datei, nullptr));
  blatt->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(blatt.get()));
  auto* kachel = blatt->findChild<QToolButton*>(QStringLiteral("sichern"));
  ASSERT_TRUE(kachel);

  struct Ort {
    const char* name;
    QWidget* fenster;
    QWidget* fokus;
    std::function<QImage()> bild;
  };
  const Ort orte[] = {
      {"Treffer", &b, treffer,
       [&] { return treffer->viewport()->grab(treffer->visualRect(treffer->model()->index(0, 0))).toImage(); }},
      {"Aktionsreihe", blatt.get(), kachel, [&] { return kachel->grab().toImage(); }},
  };
  const QPalette vorher = QApplication::palette();
  for (const bool dunkles : {false, true}) {
    if (dunkles) QApplication::setPalette(dunkel());
    Farbschema::instanz().neuLesen();
    for (const auto& ort : orte) {
      SCOPED_TRACE(std::string(ort.name) + (dunkles ? ", dunkel" : ", hell"));
      ort.fenster->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(ort.fenster));
      ort.fokus->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(warteBis([&] { return ort.fokus->hasFocus(); }));
      if (auto* liste = qobject_cast<QListView*>(ort.fokus)) {
        ASSERT_EQ(liste->currentIndex().row(), 0);
      }
      const QImage mit = ort.bild();
      ort.fokus->clearFocus();
      ASSERT_TRUE(warteBis([&] { return !ort.fokus->hasFocus(); }));
      const QImage ohne = ort.bild();
      EXPECT_NE(mit, ohne);
      const QColor akzent = Gestaltung::instanz().akzent();
      EXPECT_GT(pixelIn(mit, akzent), pixelIn(ohne, akzent) + 20);
      // The window with the focus on the place, for a look.
      ort.fokus->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(warteBis([&] { return ort.fokus->hasFocus(); }));
      bildSichern(*ort.fenster, QStringLiteral("fokus-%1-%2").arg(QString::fromLatin1(ort.name).toLower(),
                                                                   dunkles ? QStringLiteral("dunkel")
                                                                           : QStringLiteral("hell")));
    }
  }
  QApplication::setPalette(vorher);
  Farbschema::instanz().neuLesen();
}
