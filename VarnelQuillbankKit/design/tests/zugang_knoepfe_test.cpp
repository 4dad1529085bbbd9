// Menu buttons, disclosures and loading indicators as a screen reader meets
// them: named, with the state they show, and opened or toggled by their
// accessible action; and the look for the mouse unchanged.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStringListModel>
#include <QTest>

#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/lade_ring.h"
#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "zugang_pruefung.h"

using namespace vqkit;
using namespace vqtest;

TEST(ZugangKnoepfe, MenueKnopfOeffnetPerAktion) {
  DateiSammlung sammlung({});
  sammlung.resize(600, 400);
  sammlung.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sammlung));
  QToolButton* mehr = sammlung.mehrKnopf();
  // The mouse still gets the menu on the first press, no split arrow.
  EXPECT_EQ(mehr->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(zugangsName(mehr), QStringLiteral("Mehr"));
  EXPECT_TRUE(zugang(mehr)->state().hasPopup);
  for (const QString& aktion : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::showMenuAction()})
    EXPECT_TRUE(aktionOeffnetMenue(mehr, aktion)) << aktion.toStdString();
  // Disabled, it offers nothing.
  mehr->setEnabled(false);
  EXPECT_TRUE(zugang(mehr)->actionInterface()->actionNames().isEmpty());
}

TEST(ZugangKnoepfe, OhneMenueKlicktDieAktion) {
  QToolButton knopf;
  knopf.setText(QStringLiteral("&Teilen"));
  alsMenueKnopf(&knopf);
  int geklickt = 0;
  QObject::connect(&knopf, &QToolButton::clicked, [&] { ++geklickt; });
  EXPECT_EQ(zugangsName(&knopf), QStringLiteral("Teilen"));
  EXPECT_FALSE(zugang(&knopf)->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  zugang(&knopf)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(geklickt, 1);
}

TEST(ZugangKnoepfe, AufklapperZeigtSeinenZustand) {
  QToolButton knopf;
  knopf.setText(QStringLiteral("Technische Details"));
  alsAufklapper(&knopf);
  EXPECT_TRUE(knopf.isCheckable());
  QAccessibleInterface* i = zugang(&knopf);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Technische Details"));
  EXPECT_TRUE(i->state().checkable);
  EXPECT_TRUE(i->state().expandable);
  EXPECT_FALSE(i->state().expanded);
  EXPECT_TRUE(i->state().collapsed);
  ASSERT_TRUE(i->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_TRUE(knopf.isChecked());
  EXPECT_TRUE(i->state().expanded);
  EXPECT_TRUE(i->state().checked);
  EXPECT_FALSE(i->state().collapsed);
}

// A ring, a busy bar: one named, read-only progress element, busy while
// the share is unknown; no value to set.
TEST(ZugangKnoepfe, LadeAnzeigenSindBenannt) {
  LadeRing ring;
  QAccessibleInterface* i = zugang(&ring);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->role(), QAccessible::ProgressBar);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Wird geladen"));
  EXPECT_TRUE(i->state().busy);
  EXPECT_TRUE(i->state().readOnly);
  EXPECT_EQ(i->valueInterface(), nullptr);
  ring.setAnteil(0.42);
  EXPECT_FALSE(i->state().busy);
  EXPECT_EQ(i->text(QAccessible::Value), QStringLiteral("42\u00a0%"));

  QProgressBar balken;
  balken.setRange(0, 0);
  alsLadeAnzeige(&balken);
  i = zugang(&balken);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Wird geladen"));
  EXPECT_TRUE(i->state().busy);
  EXPECT_EQ(i->valueInterface(), nullptr);
  const QStringList aktionen = i->actionInterface() ? i->actionInterface()->actionNames() : QStringList();
  EXPECT_FALSE(aktionen.contains(QAccessibleActionInterface::increaseAction()));
  balken.setAccessibleName(QStringLiteral("Anmelden läuft"));
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Anmelden läuft"));
}

// A list that offers no context menu of its own (the sidebar, the folder
// tree) hands the Menu key on to its parents once, as a plain list does,
// instead of passing it back and forth with its viewport.
TEST(ZugangKnoepfe, MenueTasteOhneKontextmenueGehtAnDieEltern) {
  class Eltern : public QWidget {
   public:
    int menues = 0;

   protected:
    void contextMenuEvent(QContextMenuEvent* e) override {
      ++menues;
      e->accept();
    }
  };
  Eltern eltern;
  QStringListModel modell({QStringLiteral("Eins"), QStringLiteral("Zwei")});
  auto* ansicht = new ZeilenView(&eltern);
  ansicht->setModel(&modell);
  ansicht->resize(200, 100);
  eltern.resize(200, 100);
  eltern.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&eltern));
  ansicht->setCurrentIndex(modell.index(1));
  QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(1, 1), ansicht->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(ansicht, &e);
  EXPECT_EQ(eltern.menues, 1);
}
