// The sign-in page, the approval, messages, the storage gauge and the account
// sheet as a screen reader and a keyboard user meet them: accessible names,
// roles and states, the Tab order, and the events that make a screen reader
// read a message out.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QToolButton>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/tests/zugang_pruefung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/fehler_banner.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/shell/konto_blatt.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "VarnelQuillbankKit/shell/tests/mit_fenster.h"

using namespace vqkit;
using namespace vqtest;

namespace {

QString name(QObject* o) { return zugang(o) ? zugang(o)->text(QAccessible::Name) : QString(); }

// The stops Tab visits from `start` until it comes back there, as a user
// pressing Tab meets them.
std::vector<QWidget*> tabFolge(QWidget* start) {
  start->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> stopps{start};
  for (int i = 0; i < 40; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* w = QApplication::focusWidget();
    if (!w || w == start) break;
    stopps.push_back(w);
  }
  return stopps;
}

std::string beschreibe(const std::vector<QWidget*>& stopps) {
  std::string s;
  for (QWidget* w : stopps)
    s += std::string(w->metaObject()->className()) + "/" + w->objectName().toStdString() + " „" +
         name(w).toStdString() + "“  ";
  return s;
}

// Every stop is named and exposed as focusable and showing.
void jederStoppBenannt(const std::vector<QWidget*>& stopps) {
  for (QWidget* w : stopps) {
    QAccessibleInterface* i = zugang(w);
    ASSERT_NE(i, nullptr);
    EXPECT_FALSE(i->text(QAccessible::Name).trimmed().isEmpty()) << beschreibe(stopps);
    EXPECT_TRUE(i->state().focusable) << beschreibe(stopps);
    EXPECT_FALSE(i->state().invisible) << beschreibe(stopps);
  }
}

const QString kAnna = QStringLiteral("anna@quillbank.test");

class Barrierefrei : public MitFenster {
 protected:
  void zumAnmelden() {
    MitFenster::zumAnmelden(basis());
    ASSERT_TRUE(warteBis([&] { return finde<QLineEdit>("email-feld")->isVisible(); }));
  }
};

}  // namespace

TEST_F(Barrierefrei, AnmeldeseiteBenanntUndTabFolgtDerLesereihenfolge) {
  EXPECT_FALSE(name(root.get()).isEmpty());

  // The fields are named; the placeholder stays the description.
  auto* server = finde<QLineEdit>("server-feld");
  EXPECT_EQ(name(server), QStringLiteral("Server"));
  EXPECT_EQ(zugang(server)->text(QAccessible::Description), server->placeholderText());
  server->setText(QStringLiteral("cloud.example.com"));
  auto stopps = tabFolge(server);
  EXPECT_EQ(stopps, (std::vector<QWidget*>{server, finde("weiter")})) << beschreibe(stopps);
  jederStoppBenannt(stopps);

  zumAnmelden();
  struct Feld {
    const char* objekt;
    const char* name;
  };
  for (const Feld& f : {Feld{"email-feld", "E-Mail"}, Feld{"passwort-feld", "Passwort"},
                        Feld{"code-feld", "Bestätigungscode"}}) {
    auto* feld = finde<QLineEdit>(f.objekt);
    EXPECT_EQ(name(feld), QString::fromUtf8(f.name));
    EXPECT_EQ(zugang(feld)->role(), QAccessible::EditableText);
    EXPECT_EQ(zugang(feld)->text(QAccessible::Description), feld->placeholderText());
  }
  // The hidden code field is not there for a screen reader either.
  EXPECT_TRUE(zugang(finde("code-feld"))->state().invisible);

  auto* email = finde<QLineEdit>("email-feld");
  email->setText(kAnna);
  finde<QLineEdit>("passwort-feld")->setText(QStringLiteral("falsch"));
  stopps = tabFolge(email);
  EXPECT_EQ(stopps, (std::vector<QWidget*>{email, finde("passwort-feld"), finde("anmelden"), finde("anderer-server")}))
      << beschreibe(stopps);
  jederStoppBenannt(stopps);
}

TEST_F(Barrierefrei, AbgelehnteAnmeldungWirdVorgelesenUndDerKnopfBehaeltSeinenNamen) {
  zumAnmelden();
  finde<QLineEdit>("email-feld")->setText(kAnna);
  finde<QLineEdit>("passwort-feld")->setText(QStringLiteral("falsch"));
  Mitschrift mitschrift;
  auto* anmelden = finde<QPushButton>("anmelden");
  anmelden->click();
  ASSERT_TRUE(session->isBusy());
  EXPECT_TRUE(anmelden->text().isEmpty());  // the spinner stands in on screen
  EXPECT_EQ(name(anmelden), QStringLiteral("Anmelden"));

  const QString fehler = QStringLiteral("E-Mail oder Passwort ist falsch.");
  ASSERT_TRUE(warteBis([&] { return session->errorMessage() == fehler && !session->isBusy(); }));
  ASSERT_TRUE(warteBis([&] { return mitschrift.gemeldet(fehler); }));
  auto* banner = finde<FehlerBanner>("fehler-banner")->banner();
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(zugang(banner)->role(), QAccessible::Notification);
  EXPECT_EQ(zugang(banner)->text(QAccessible::Description), QStringLiteral("Fehler"));
  // One element: the symbol is left out, the close button stays.
  std::vector<QObject*> kinder;
  for (int k = 0; k < zugang(banner)->childCount(); ++k) {
    EXPECT_NE(zugang(banner)->child(k)->role(), QAccessible::Graphic);
    kinder.push_back(zugang(banner)->child(k)->object());
  }
  EXPECT_NE(std::find(kinder.begin(), kinder.end(), banner->schliessenKnopf()), kinder.end());

  // A different text replacing the shown one is read out too.
  mitschrift.leeren();
  session->showError(QStringLiteral("Der Server antwortet nicht."));
  EXPECT_TRUE(warteBis([&] { return mitschrift.gemeldet(QStringLiteral("Der Server antwortet nicht.")); }));

  // With the banner up the Tab order still has no unnamed stop: the close
  // button is one, the banner's scroll area is none.
  banner = finde<FehlerBanner>("fehler-banner")->banner();
  auto* email = finde<QLineEdit>("email-feld");
  const auto stopps = tabFolge(email);
  jederStoppBenannt(stopps);
  EXPECT_NE(std::find(stopps.begin(), stopps.end(), banner->schliessenKnopf()), stopps.end()) << beschreibe(stopps);
}

// A banner appearing between two fields is reached by Tab between them, where
// it is read, not after everything else in the window.
TEST(BarrierefreiMeldung, BannerKnopfStehtInDerTabFolgeWoDerBannerSteht) {
  Animationen::setAn(false);
  SessionModel s(testUmgebung());
  QWidget fenster;
  auto* spalte = new QVBoxLayout(&fenster);
  auto* oben = new QLineEdit(&fenster);
  oben->setAccessibleName(QStringLiteral("Oben"));
  spalte->addWidget(oben);
  auto* banner = new FehlerBanner(&s, false, &fenster);
  spalte->addWidget(banner);
  auto* unten = new QLineEdit(&fenster);
  unten->setAccessibleName(QStringLiteral("Unten"));
  spalte->addWidget(unten);
  fenster.resize(500, 400);
  fenster.show();
  fenster.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&fenster));
  for (const QString& text : {QStringLiteral("Erste Meldung"), QStringLiteral("Zweite Meldung")}) {
    s.showError(text);
    ASSERT_NE(banner->banner(), nullptr);
    const auto stopps = tabFolge(oben);
    EXPECT_EQ(stopps, (std::vector<QWidget*>{oben, banner->banner()->schliessenKnopf(), unten})) << beschreibe(stopps);
  }
  s.dismissError();
}

TEST_F(Barrierefrei, UnterDerFreigabeIstDasFormularVerborgen) {
  zumAnmelden();
  finde<QLineEdit>("email-feld")->setText(QStringLiteral("handy@quillbank.test"));
  finde<QLineEdit>("passwort-feld")->setText(QStringLiteral("handy-passwort"));
  finde<QPushButton>("anmelden")->click();
  ASSERT_TRUE(warteBis([&] { return root->findChild<FreigabeAnsicht*>() && root->findChild<FreigabeAnsicht*>()->isVisible(); }));
  auto* ansicht = root->findChild<FreigabeAnsicht*>();
  for (const char* n : {"email-feld", "passwort-feld", "anmelden", "anderer-server"}) {
    QAccessibleInterface* i = zugang(finde(n));
    ASSERT_NE(i, nullptr) << n;
    EXPECT_TRUE(i->state().invisible) << n;
  }
  EXPECT_EQ(name(finde("freigabe-zahl")),
            QString::fromStdString(session->anmeldeTexte().number_hint + " " + session->freigabe()->number_text));
  ansicht->andereWegeKnopf()->setFocus(Qt::TabFocusReason);
  const auto stopps = tabFolge(ansicht->andereWegeKnopf());
  jederStoppBenannt(stopps);
  for (QWidget* w : stopps) EXPECT_TRUE(ansicht->isAncestorOf(w)) << beschreibe(stopps);
}

TEST(BarrierefreiMeldung, HinweisWirdVorgelesen) {
  Animationen::setAn(false);
  QWidget flaeche;
  flaeche.resize(600, 400);
  flaeche.show();
  Mitschrift mitschrift;
  HinweisUeberlagerung ueberlagerung(&flaeche, [](const QUuid&) {});
  const Hinweis h(QStringLiteral("„Bericht.pdf“ gelöscht"), QStringLiteral("Rückgängig"), [] {});
  ueberlagerung.zeigen(h);
  ASSERT_NE(ueberlagerung.kapsel(), nullptr);
  EXPECT_TRUE(mitschrift.gemeldet(h.text));
  EXPECT_EQ(zugang(ueberlagerung.kapsel())->role(), QAccessible::Notification);
  // Read as one element with its button (the shortened text is no child).
  ASSERT_EQ(zugang(ueberlagerung.kapsel())->childCount(), 1);
  EXPECT_EQ(zugang(ueberlagerung.kapsel())->child(0)->object(), ueberlagerung.kapsel()->aktionKnopf());
  EXPECT_EQ(name(ueberlagerung.kapsel()->aktionKnopf()), QStringLiteral("Rückgängig"));
}

// The bar only shows: a screen reader gets a name and the percent, and no
// way to change it (the desktop bridge offers "Increase" and "Decrease" on
// everything with a value interface).
TEST(BarrierefreiMeldung, SpeicherbalkenNurZumLesen) {
  SpeicherAnzeige anzeige(nullptr);
  varnelcore::UserQuota q;
  q.used_bytes = 3'000'000'000;
  q.quota_bytes = 10'000'000'000;
  q.percent = 30;
  anzeige.zeigen(speicherAnzeigeInhalt(q));
  anzeige.show();
  QAccessibleInterface* i = zugang(anzeige.balken());
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->role(), QAccessible::ProgressBar);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Speicherbelegung"));
  EXPECT_EQ(i->text(QAccessible::Description), anzeige.inhalt().text);
  EXPECT_EQ(i->text(QAccessible::Value), QStringLiteral("30\u00a0%"));
  EXPECT_TRUE(i->state().readOnly);
  EXPECT_EQ(i->valueInterface(), nullptr);
  const QStringList aktionen = i->actionInterface() ? i->actionInterface()->actionNames() : QStringList();
  EXPECT_FALSE(aktionen.contains(QAccessibleActionInterface::increaseAction()));
  EXPECT_FALSE(aktionen.contains(QAccessibleActionInterface::decreaseAction()));
}

TEST_F(Barrierefrei, KontoblattSchliesstMitEscape) {
  auto* blatt = new KontoBlatt(session.get(), root.get());
  blatt->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<KontoBlatt> offen(blatt);
  blatt->open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(blatt));
  // Its section titles are headings.
  QStringList ueberschriften;
  std::function<void(QAccessibleInterface*)> gehe = [&](QAccessibleInterface* i) {
    if (i->role() == QAccessible::Heading) ueberschriften << i->text(QAccessible::Name);
    for (int k = 0; k < i->childCount(); ++k) gehe(i->child(k));
  };
  gehe(zugang(blatt));
  EXPECT_EQ(ueberschriften, (QStringList{QStringLiteral("Speicher"), QStringLiteral("Über")}));
  blatt->geraeteZeigen();
  auto* zurueck = blatt->findChild<QPushButton*>(QStringLiteral("konto-zurueck"));
  ASSERT_NE(zurueck, nullptr);
  EXPECT_EQ(name(zurueck), QStringLiteral("Zurück zum Konto"));
  zurueck->setFocus();
  QTest::keyClick(zurueck, Qt::Key_Escape);
  EXPECT_TRUE(warteBis([&] { return !offen || !offen->isVisible(); }));
}
