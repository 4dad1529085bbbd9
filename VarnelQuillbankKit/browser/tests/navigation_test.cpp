// Navigation of the browser against the real session and the test server.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/speicherorte_liste.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;

namespace {
using Navigation = FrischerServer;

QStringList namen(const OrdnerInhaltModel& m) {
  QStringList n;
  for (int i = 0; i < m.rowCount(); ++i) n << m.index(i).data().toString();
  return n;
}
}  // namespace

TEST_F(Navigation, StapelFolgtDemPfadUndZeigtDenOrdner) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  BrowserView b(&s, false, BrowserView::pfadAus(s));
  b.resize(700, 500);
  b.show();
  auto* wurzel = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(wurzel);
  ASSERT_TRUE(warteBis([&] { return wurzel->modell()->rowCount() == 4; }));
  EXPECT_EQ(namen(*wurzel->modell()), (QStringList{"Bilder", "Dokumente", "Gemeinsam", "Notizen.md"}));
  EXPECT_EQ(wurzel->modell()->kennungen(), (QStringList{"o104", "o100", "o109", "d107"}));
  bildSichern(b, QStringLiteral("browser-wurzel"));

  // Pushing a folder loads it; the root page stays and keeps its rows.
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  ASSERT_TRUE(warteBis([&] { return s.currentFolderId() == 100; }));
  auto* dokumente = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(dokumente);
  ASSERT_TRUE(warteBis([&] { return dokumente->modell()->rowCount() == 1; }));
  EXPECT_EQ(b.stapel()->count(), 2);
  EXPECT_EQ(wurzel->modell()->rowCount(), 4);

  // Back pops the page and loads the root again.
  b.zurueck();
  EXPECT_EQ(b.oben(), wurzel);
  ASSERT_TRUE(warteBis([&] { return s.currentFolderId() == 0; }));
  EXPECT_TRUE(b.zustand()->pfad().isEmpty());
}

TEST_F(Navigation, SprungVorDemZeigenUndFehlgeschlagenerSprung) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  BrowserView b(&s, false, {});
  b.sprung(104);  // before the first show: runs on show
  EXPECT_FALSE(b.zustand()->wartetAufSprung());
  b.show();
  ASSERT_TRUE(warteBis([&] { return b.zustand()->pfad().size() == 1; }));
  EXPECT_EQ(b.zustand()->pfad().last(), Ort::ordner({104, QStringLiteral("Bilder")}));
  EXPECT_FALSE(b.zustand()->wartetAufSprung());

  // A jump to the current folder reloads it and rebuilds the same path.
  const int vorher = anfragen("ls");
  b.sprung(104);
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") > vorher && !b.zustand()->wartetAufSprung(); }));
  EXPECT_EQ(b.zustand()->pfad().size(), 1);

  // A jump to a folder that does not exist ends without blocking later loads.
  b.sprung(999999);
  ASSERT_TRUE(warteBis([&] { return !b.zustand()->wartetAufSprung(); }));
  EXPECT_EQ(s.currentFolderId(), 104);
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  EXPECT_TRUE(warteBis([&] { return s.currentFolderId() == 100; }));
}

TEST_F(Navigation, LeererPfadMitUndOhneSpeicherorte) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  fertig(s.reloadFolder(100));
  {
    BrowserZustand z(&s, true, {});
    z.seiteSichtbar(std::nullopt);  // the storage list loads nothing
    EXPECT_FALSE(z.angefordert());
    z.setPfad({Ort::favoriten()});
    EXPECT_FALSE(z.angefordert());
    z.pfadAusBreadcrumb();  // with storage locations the root entry comes first
    EXPECT_EQ(z.pfad(), (Pfad{Ort::ordner({0, QString()}), Ort::ordner({100, QStringLiteral("Dokumente")})}));
  }
  BrowserZustand z(&s, false, {Ort::ordner({100, QStringLiteral("Dokumente")})});
  z.seiteSichtbar(OrdnerZiel{104, QStringLiteral("Bilder")});  // not the top page: nothing
  EXPECT_FALSE(z.angefordert());
  z.setPfad({});
  // Asked for the root: still on its way, or (on a fast answer) already in.
  EXPECT_TRUE(z.angefordert() == 0 || s.currentFolderId() == 0);
  EXPECT_TRUE(warteBis([&] { return s.currentFolderId() == 0 && !z.angefordert(); }));
}

TEST_F(Navigation, SpeicherorteZeigenOrteKontoUndLadenDasKontingent) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  intern(s).setQuota(std::nullopt);
  const int vorher = anfragen("quota");
  BrowserView b(&s, true, {});
  b.resize(700, 500);
  b.show();
  auto* liste = qobject_cast<SpeicherorteListe*>(b.oben());
  ASSERT_TRUE(liste);
  // Shown: the storage use is asked for again and lands in the session.
  ASSERT_TRUE(warteBis([&] { return anfragen("quota") > vorher && s.quota().has_value(); }));
  ASSERT_EQ(liste->liste()->count(), 3);
  EXPECT_EQ(liste->liste()->item(0)->text(), s.rootName());
  EXPECT_EQ(liste->liste()->item(1)->text(), QStringLiteral("Favoriten"));
  EXPECT_EQ(liste->liste()->item(2)->text(), QStringLiteral("Zuletzt gelöscht"));
  bildSichern(b, QStringLiteral("browser-speicherorte"));

  // The account button asks the shell for the account sheet.
  EXPECT_EQ(liste->kontoKnopf()->accessibleName(), QStringLiteral("Konto"));
  QSignalSpy konto(&b, &BrowserView::kontoAngefragt);
  liste->kontoKnopf()->click();
  EXPECT_EQ(konto.count(), 1);

  // A row pushes its place.
  liste->liste()->itemClicked(liste->liste()->item(1));
  EXPECT_EQ(b.zustand()->pfad(), (Pfad{Ort::favoriten()}));
}
