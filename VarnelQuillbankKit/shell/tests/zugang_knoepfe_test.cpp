// The approval page and the sidebar's account menu with a screen reader:
// the disclosure's state, the spinner named, the Tab order in reading order
// with no unnamed stop, and "Konto" opened by its accessible action.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/tests/zugang_pruefung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/drehkreis.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"

using namespace vqkit;
using namespace vqtest;

TEST(BarrierefreiKnoepfe, FreigabeSeiteAufklapperUndTabFolge) {
  Animationen::setAn(false);
  server().reset();
  SessionModel session(testUmgebung());
  if (session.isLoggedIn()) session.signOut();
  RootView root(session);
  root.resize(1000, 700);
  root.show();
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  root.findChild<QLineEdit*>(QStringLiteral("server-feld"))->setText(basis());
  root.findChild<QPushButton*>(QStringLiteral("weiter"))->click();
  ASSERT_TRUE(warteBis([&] {
    auto* f = root.findChild<QLineEdit*>(QStringLiteral("email-feld"));
    return f && f->isVisible();
  }));
  root.findChild<QLineEdit*>(QStringLiteral("email-feld"))->setText(QStringLiteral("handy@quillbank.test"));
  root.findChild<QLineEdit*>(QStringLiteral("passwort-feld"))->setText(QStringLiteral("handy-passwort"));
  root.findChild<QPushButton*>(QStringLiteral("anmelden"))->click();
  ASSERT_TRUE(warteBis([&] {
    auto* a = root.findChild<FreigabeAnsicht*>();
    return a && a->isVisible() && !session.isBusy();
  }));
  auto* ansicht = root.findChild<FreigabeAnsicht*>();

  // The disclosure: named by its text, expandable, its state following.
  QToolButton* wege = ansicht->andereWegeKnopf();
  QAccessibleInterface* i = zugang(wege);
  EXPECT_EQ(i->text(QAccessible::Name), QString::fromStdString(session.anmeldeTexte().other_ways));
  EXPECT_TRUE(i->state().checkable);
  EXPECT_TRUE(i->state().expandable);
  const bool offen = wege->isChecked();
  EXPECT_EQ(bool(i->state().expanded), offen);
  i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(bool(i->state().expanded), !offen);
  EXPECT_EQ(bool(i->state().checked), !offen);
  EXPECT_EQ(ansicht->andereWegeFlaeche()->isVisible(), !offen);
  if (!wege->isChecked()) wege->click();
  ASSERT_TRUE(ansicht->andereWegeFlaeche()->isVisible());

  // The spinner beside "waiting" is a named busy element.
  auto* kreis = ansicht->findChild<Drehkreis*>();
  ASSERT_TRUE(kreis);
  EXPECT_EQ(zugang(kreis)->role(), QAccessible::ProgressBar);
  EXPECT_EQ(zugangsName(kreis), QStringLiteral("Wird geladen"));
  EXPECT_TRUE(zugang(kreis)->state().busy);

  // Nothing unnamed; Tab from the number down to "cancel" in reading order.
  EXPECT_TRUE(unbenannteElemente(ansicht).empty()) << alle(unbenannteElemente(ansicht));
  EXPECT_TRUE(tabFehler(&root).empty()) << alle(tabFehler(&root));
  const auto stopps = tabStopps(&root);
  ASSERT_FALSE(stopps.empty());
  EXPECT_EQ(stopps.back()->objectName(), QStringLiteral("freigabe-abbrechen"));
  for (QWidget* w : stopps) EXPECT_TRUE(ansicht->isAncestorOf(w)) << beschreibung(w);
  session.resetLogin();
}

TEST(BarrierefreiKnoepfe, KontoMenueOeffnetPerAktion) {
  SessionModel session(testUmgebung());
  Seitenleiste leiste(&session);
  leiste.resize(240, 500);
  leiste.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&leiste));
  QToolButton* konto = leiste.kontoKnopf();
  EXPECT_EQ(konto->popupMode(), QToolButton::InstantPopup);  // one press opens it, as before
  EXPECT_EQ(zugangsName(konto), QStringLiteral("Konto"));
  EXPECT_TRUE(aktionOeffnetMenue(konto, QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(aktionOeffnetMenue(konto, QAccessibleActionInterface::showMenuAction()));
}
