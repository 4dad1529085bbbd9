// The window against the TLS test server: sign-in paths, the sections and
// their actions. Every screen leaves a picture in <build>/screenshots/shell/.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/abschnitte.h"
#include "VarnelQuillbankKit/shell/fehler_banner.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/ordner_baum.h"
#include "VarnelQuillbankKit/shell/root_view.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// Whether the widget, drawn, shows the standard red anywhere.
bool hatRot(QWidget* w) {
  const QImage bild = w->grab().toImage();
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 120 && c.blue() < 120) return true;
    }
  return false;
}

const QString kAnna = QStringLiteral("anna@quillbank.test");

class Fenster : public ::testing::Test {
 protected:
  void SetUp() override {
    Animationen::setAn(false);
    server().reset();
    session = std::make_unique<SessionModel>(testUmgebung());
    if (session->isLoggedIn()) session->signOut();
    root = std::make_unique<RootView>(*session);
    root->resize(1000, 700);
    root->show();
  }
  void TearDown() override {
    root.reset();
    if (session && session->isLoggedIn()) session->signOut();
    session.reset();
  }

  template <class T = QWidget>
  T* finde(const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  void bild(const char* name) {
    QTest::qWait(30);  // posted layout requests first
    QDir().mkpath(QStringLiteral(VQ_SCREENSHOT_DIR));
    root->grab().save(QStringLiteral(VQ_SCREENSHOT_DIR "/") + QString::fromLatin1(name) + QStringLiteral(".png"));
  }
  void zumAnmelden(const QString& serverText) {
    finde<QLineEdit>("server-feld")->setText(serverText);
    finde<QPushButton>("weiter")->click();
    ASSERT_TRUE(warteBis([&] { return session->serverInfo().has_value() && finde<QLineEdit>("email-feld"); }));
  }
  void zugangEingeben(const QString& email, const QString& passwort) {
    finde<QLineEdit>("email-feld")->setText(email);
    finde<QLineEdit>("passwort-feld")->setText(passwort);
    ASSERT_TRUE(warteBis([&] { return finde<QPushButton>("anmelden")->isEnabled(); }));
    finde<QPushButton>("anmelden")->click();
  }
  MacHaupt* alsAnnaAngemeldet() {
    zumAnmelden(basis());
    zugangEingeben(kAnna, QStringLiteral("anna-passwort"));
    EXPECT_TRUE(warteBis([&] { return root->hauptSeite() != nullptr; }));
    return root->findChild<MacHaupt*>();
  }
  // The open confirmation, answered with the button of that text.
  bool antworten(const QString& knopf) {
    QMessageBox* box = nullptr;
    if (!warteBis([&] {
          for (auto* b : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMessageBox*>(b); m && m->isVisible()) box = m;
          return box != nullptr;
        }))
      return false;
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Abbrechen"));
    // The question is the dialog's text, not only its title; the
    // destructive button is drawn red.
    EXPECT_TRUE(box->text().endsWith(u'?')) << box->text().toStdString();
    EXPECT_EQ(box->text(), box->windowTitle());
    for (auto* b : box->buttons())
      if (box->buttonRole(b) == QMessageBox::DestructiveRole) {
        EXPECT_EQ(b->palette().color(QPalette::ButtonText), standardFarbe(Standardfarbe::rot)) << b->text().toStdString();
      }
    for (auto* b : box->buttons())
      if (b->text() == knopf) {
        b->click();
        return true;
      }
    return false;
  }

  std::unique_ptr<SessionModel> session;
  std::unique_ptr<RootView> root;
};

}  // namespace

TEST_F(Fenster, ServerMitLeerzeichenUndHttpWirdGefundenUndGemerkt) {
  bild("login-server");
  auto* weiter = finde<QPushButton>("weiter");
  finde<QLineEdit>("server-feld")->setText(QStringLiteral("  \t "));
  EXPECT_FALSE(weiter->isEnabled());
  QTest::keyClick(finde<QLineEdit>("server-feld"), Qt::Key_Return);  // Return passes the same guard
  EXPECT_FALSE(session->isBusy());
  const QString http = QStringLiteral("  ") + basis().replace(QStringLiteral("https://"), QStringLiteral("http://")) +
                       QStringLiteral(" ");
  zumAnmelden(http);
  EXPECT_EQ(session->leseEinstellung(QString::fromLatin1(kServerVorschlag)).toString(), http.trimmed());
  bild("login-anmeldung");

  // "Anderen Server wählen": back to the server step, e-mail kept.
  finde<QLineEdit>("email-feld")->setText(kAnna);
  finde<QPushButton>("anderer-server")->click();
  EXPECT_FALSE(session->serverInfo().has_value());
  EXPECT_TRUE(finde<QLineEdit>("server-feld")->isVisible());
  EXPECT_EQ(finde<QLineEdit>("email-feld")->text(), kAnna);

  // A failed discovery keeps the suggestion.
  finde<QLineEdit>("server-feld")->setText(QStringLiteral("127.0.0.1:1"));
  finde<QPushButton>("weiter")->click();
  ASSERT_TRUE(warteBis([&] { return session->errorMessage().has_value() && !session->isBusy(); }, 20'000));
  EXPECT_EQ(session->leseEinstellung(QString::fromLatin1(kServerVorschlag)).toString(), http.trimmed());
  EXPECT_TRUE(finde<FehlerBanner>("fehler-banner")->isVisible());
}

TEST_F(Fenster, CodeKontoZeigtDasCodeFeldUndSechsZiffernMeldenAn) {
  zumAnmelden(basis());
  zugangEingeben(QStringLiteral("code@quillbank.test"), QStringLiteral("code-passwort"));
  auto* code = finde<QLineEdit>("code-feld");
  ASSERT_TRUE(warteBis([&] { return code->isVisible(); }));
  EXPECT_FALSE(session->errorMessage().has_value());  // no banner for the demand itself
  EXPECT_FALSE(finde<FehlerBanner>("fehler-banner")->isVisible());
  EXPECT_TRUE(warteBis([&] { return code->hasFocus(); }));
  bild("login-code");
  QTest::keyClicks(code, QStringLiteral("12345"));
  QTest::qWait(100);
  EXPECT_FALSE(session->isBusy());  // five digits do not submit
  code->clear();
  QTest::keyClicks(code, QString::fromStdString(server().totp_code("code@quillbank.test")));
  ASSERT_TRUE(warteBis([&] { return session->isLoggedIn(); }));
}

TEST_F(Fenster, HandyFreigabeZeigtZahlUndQrUndFuehrtInsHauptfenster) {
  zumAnmelden(basis());
  zugangEingeben(QStringLiteral("handy@quillbank.test"), QStringLiteral("handy-passwort"));
  ASSERT_TRUE(warteBis([&] { return finde<QWidget>("freigabe") != nullptr; }));
  auto* ansicht = root->findChild<FreigabeAnsicht*>();
  ASSERT_TRUE(warteBis([&] { return ansicht->isVisible(); }));
  EXPECT_EQ(finde<QLabel>("freigabe-zahl")->text(), QString::fromStdString(session->freigabe()->number_text));
  ansicht->andereWegeKnopf()->click();
  EXPECT_TRUE(ansicht->qrBild()->isVisible());
  EXPECT_TRUE(ansicht->qrBild()->hatBild());
  EXPECT_TRUE(finde<QLabel>("freigabe-code")->textInteractionFlags() & Qt::TextSelectableByMouse);
  // At 1000 × 700 everything fits, "Abbrechen" included.
  QTest::qWait(50);
  for (const char* name : {"freigabe-abbrechen", "freigabe-code-nutzen", "freigabe-erneuern"}) {
    auto* w = finde<QWidget>(name);
    ASSERT_TRUE(w) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    const QRect imFenster(w->mapTo(root.get(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(root->rect().contains(imFenster)) << name;
    EXPECT_EQ(w->visibleRegion().boundingRect().size(), w->size()) << name;
  }
  bild("freigabe");
  server().approve();
  ASSERT_TRUE(warteBis([&] { return root->hauptSeite() != nullptr; }, 15'000));
}

TEST_F(Fenster, AbschnitteUndOrdnerAusAnderenAbschnitten) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  EXPECT_EQ(haupt->abschnittsAnsicht()->objectName(), QStringLiteral("dateien"));
  // The sidebar loads quota and own record when shown.
  EXPECT_TRUE(warteBis([&] { return session->quota().has_value() && session->ich().has_value(); }));
  auto* liste = haupt->seitenleiste()->liste();
  EXPECT_EQ(liste->selectionModel()->selectedIndexes().size(), 1);
  EXPECT_FALSE(haupt->seitenleiste()->modell()->flags(haupt->seitenleiste()->modell()->index(0)) & Qt::ItemIsSelectable);
  bild("hauptfenster");
  for (AppSection a : kAlleAbschnitte) {
    haupt->setSection(a);
    EXPECT_EQ(haupt->abschnittsAnsicht()->objectName(), rohwert(a));
    // Lists of rows never scroll sideways.
    QTest::qWait(30);
    for (auto* ansicht : haupt->abschnittsAnsicht()->findChildren<QAbstractScrollArea*>())
      if (ansicht->isVisible()) {
        EXPECT_FALSE(ansicht->horizontalScrollBar()->isVisible()) << rohwert(a).toStdString();
      }
  }
  // A cleared selection shows the files with no row highlighted.
  haupt->setSection(std::nullopt);
  EXPECT_EQ(haupt->abschnittsAnsicht()->objectName(), QStringLiteral("dateien"));
  EXPECT_TRUE(liste->selectionModel()->selectedIndexes().isEmpty());

  // A folder from the tree: files section and jump in one step.
  haupt->setSection(AppSection::ordner);
  auto* baum = haupt->findChild<FolderTreeView*>();
  ASSERT_TRUE(warteBis([&] { return !baum->modell()->nodes().empty(); }));
  const qint64 id = baum->modell()->nodes().front().id;
  baum->klick(baum->liste()->visualRect(baum->modell()->index(0)).center() + QPoint(200, 0));
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  ASSERT_TRUE(warteBis([&] { return session->currentFolderId() == id; }));
  EXPECT_FALSE(haupt->sprung().has_value());  // taken up by the files view
}

TEST_F(Fenster, AbmeldenAbbrechenUndBestaetigen) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  haupt->seitenleiste()->abmeldenAnfragen();
  ASSERT_TRUE(antworten(QStringLiteral("Abbrechen")));
  QTest::qWait(50);
  EXPECT_TRUE(session->isLoggedIn());
  haupt->seitenleiste()->abmeldenAnfragen();
  ASSERT_TRUE(antworten(QStringLiteral("Abmelden")));
  ASSERT_TRUE(warteBis([&] { return root->loginSeite() != nullptr; }));
  EXPECT_FALSE(session->isLoggedIn());
}

TEST_F(Fenster, PapierkorbFreigabenUndGeraete) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  // Trash: one file deleted first; restored from its menu; then a second
  // one is emptied away.
  fertig(session->withClient([](varnelcore::FfiClient& c) { c.deleteItem("file", 107); return 0; }));
  haupt->setSection(AppSection::papierkorb);
  auto* papierkorb = haupt->findChild<TrashView*>();
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 1 && !session->isBusy(); }));
  EXPECT_TRUE(papierkorb->leerenAktion()->isEnabled());
  EXPECT_FALSE(papierkorb->leerZustand()->isVisible());
  auto* leerenKnopf = papierkorb->findChild<QToolButton*>("leeren-knopf");
  ASSERT_TRUE(leerenKnopf);
  EXPECT_TRUE(hatRot(leerenKnopf));
  bild("papierkorb");
  papierkorb->menue(0).front().ausfuehren();
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 0 && !session->isBusy(); }));
  EXPECT_TRUE(papierkorb->leerZustand()->isVisible());
  EXPECT_FALSE(papierkorb->leerenAktion()->isEnabled());
  // Disabled, "Leeren" is greyed out, not red.
  EXPECT_FALSE(hatRot(leerenKnopf));
  fertig(session->withClient([](varnelcore::FfiClient& c) { c.deleteItem("file", 107); return 0; }));
  fertig(session->loadTrash());
  papierkorb->leerenAktion()->trigger();
  ASSERT_TRUE(antworten(QStringLiteral("Endgültig leeren")));
  ASSERT_TRUE(warteBis([&] { return session->trashFiles().empty() && !session->isBusy(); }));

  // Shared by me: Anna shares Notizen.md with Ben, then revokes it.
  const auto geteiltErgebnis = fertig(session->perform([](varnelcore::FfiClient& c) {
    return c.shareItem("file", 101, 2, varnelcore::SharePermission::View);
  }));
  ASSERT_TRUE(geteiltErgebnis.has_value()) << session->errorMessage().value_or(QString()).toStdString();
  haupt->setSection(AppSection::vonMirGeteilt);
  auto* geteilt = haupt->findChild<SharedByMeView*>();
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 1 && !session->isBusy(); }))
      << session->sharedByMe().size() << session->errorMessage().value_or(QString()).toStdString();
  geteilt->menue(0).front().ausfuehren();
  ASSERT_TRUE(geteilt->zuWiderrufen().has_value());
  ASSERT_TRUE(antworten(QStringLiteral("Widerrufen")));
  EXPECT_FALSE(geteilt->zuWiderrufen().has_value());
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 0 && !session->isBusy(); }));

  // Devices: another sign-in of Anna's is signed out from here.
  server().control("POST", "/token", {{"email", "anna@quillbank.test"}, {"password", "anna-passwort"}});
  haupt->setSection(AppSection::sitzungen);
  auto* geraete = haupt->findChild<SessionsView*>();
  ASSERT_TRUE(warteBis([&] { return geraete->zeilen() == 2 && !session->isBusy(); }));
  bild("geraete");
  int andere = session->sessions()[0].is_current ? 1 : 0;
  EXPECT_TRUE(geraete->menue(1 - andere).isEmpty());  // this device: no menu
  geraete->menue(andere).front().ausfuehren();
  ASSERT_TRUE(antworten(QStringLiteral("Abmelden")));
  ASSERT_TRUE(warteBis([&] { return geraete->zeilen() == 1 && !session->isBusy(); }));
  EXPECT_TRUE(session->isLoggedIn());
}

namespace {
// The ink of a drawn widget: the colour of the pixel that differs most in
// lightness from the window colour.
QColor tinte(const QImage& bild) {
  const int grund = QGuiApplication::palette().color(QPalette::Window).lightness();
  QColor beste;
  int abstand = -1;
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.alpha() < 128) continue;  // a symbol's transparent ground
      if (const int d = std::abs(c.lightness() - grund); d > abstand) {
        abstand = d;
        beste = c;
      }
    }
  return beste;
}

QPalette palette(bool dunkel) {
  QPalette p;
  const QColor fenster = dunkel ? QColor(30, 30, 30) : QColor(246, 246, 246);
  const QColor text = dunkel ? QColor(235, 235, 235) : QColor(20, 20, 20);
  p.setColor(QPalette::Window, fenster);
  p.setColor(QPalette::Base, dunkel ? QColor(40, 40, 40) : Qt::white);
  p.setColor(QPalette::Button, fenster);
  for (auto r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(r, text);
  return p;
}
}  // namespace

TEST_F(Fenster, HellDunkelWechselFaerbtAllesNeu) {
  const QPalette vorher = QGuiApplication::palette();
  QApplication::setPalette(palette(false));
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  ASSERT_TRUE(warteBis([&] { return session->quota().has_value(); }));
  haupt->setSection(AppSection::zuletzt);
  session->setErrorMessage(QStringLiteral("Etwas ging schief."));
  QTest::qWait(50);
  auto* sammlung = haupt->findChild<DateiSammlung*>();
  ASSERT_TRUE(sammlung);
  auto* anzeige = haupt->findChild<QWidget*>("speicherAnzeige")->findChild<QLabel*>();
  auto* konto = haupt->findChild<QToolButton*>("konto-menue");
  auto* lupe = sammlung->findChild<QAction*>("sucheSymbol");
  auto* mehr = sammlung->findChild<QToolButton*>("mehr");
  ASSERT_TRUE(anzeige && konto && lupe && mehr);
  struct Teil {
    const char* name;
    std::function<QImage()> bild;
  };
  auto symbolBild = [](const QIcon& i) { return i.pixmap(32).toImage(); };
  const std::vector<Teil> teile = {
      {"Speicheranzeige", [anzeige] { return anzeige->grab().toImage(); }},
      {"Konto", [konto, symbolBild] { return symbolBild(konto->icon()); }},
      {"Suche", [lupe, symbolBild] { return symbolBild(lupe->icon()); }},
      {"Mehr", [mehr, symbolBild] { return symbolBild(mehr->icon()); }},
  };
  for (const auto& t : teile) EXPECT_LT(tinte(t.bild()).lightness(), 128) << t.name;
  auto* symbol = haupt->fehlerBanner()->banner()->findChild<QLabel*>("bannerSymbol");
  ASSERT_TRUE(symbol);
  const QImage hellesSymbol = symbol->grab().toImage();
  bild("hauptfenster-hell");

  QApplication::setPalette(palette(true));
  QTest::qWait(50);
  for (const auto& t : teile) EXPECT_GT(tinte(t.bild()).lightness(), 128) << t.name;
  // The banner's red takes the dark scheme's shade.
  EXPECT_NE(symbol->grab().toImage(), hellesSymbol);
  bild("hauptfenster-dunkel");
  QApplication::setPalette(vorher);
}

TEST_F(Fenster, FehlerBannerZeigtLangeTexteUndSchliessen) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  const int vorher = Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler);
  session->setErrorMessage(QString(100'000, QLatin1Char('x')));
  session->setErrorMessage(QStringLiteral("Zweiter Fehler"));
  EXPECT_EQ(Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler), vorher + 2);
  session->setErrorMessage(QString(100'000, QLatin1Char('y')));
  auto* banner = haupt->fehlerBanner();
  EXPECT_TRUE(banner->isVisible());
  EXPECT_LE(banner->height(), root->window()->height() / 3 + 1);
  bild("fehler-banner");
  // An unbroken word of 300 characters wraps across the full width; the
  // close button stays in the window, the section's search field uncovered.
  haupt->setSection(AppSection::zuletzt);
  session->setErrorMessage(QString(300, QLatin1Char('W')));
  QTest::qWait(50);
  const QRect fenster = root->rect();
  auto* schliessen = banner->banner()->schliessenKnopf();
  EXPECT_TRUE(fenster.contains(QRect(schliessen->mapTo(root.get(), QPoint(0, 0)), schliessen->size())));
  EXPECT_LE(banner->mapTo(root.get(), QPoint(banner->width(), 0)).x(), fenster.width());
  auto* text = banner->banner()->findChild<QWidget*>("bannerText");
  EXPECT_GT(text->width(), root->width() / 2);
  auto* suche = haupt->findChild<DateiSammlung*>()->findChild<QWidget*>("suche");
  const QRect sucheImFenster(suche->mapTo(root.get(), QPoint(0, 0)), suche->size());
  const QRect bannerImFenster(banner->mapTo(root.get(), QPoint(0, 0)), banner->size());
  EXPECT_FALSE(sucheImFenster.intersects(bannerImFenster));
  // A long text with blanks takes the full width too, not a narrow column.
  QString lang;
  while (lang.size() < 2700) lang += QStringLiteral("Der Server meldet einen Fehler. ");
  session->setErrorMessage(lang);
  QTest::qWait(50);
  text = banner->banner()->findChild<QWidget*>("bannerText");
  EXPECT_GT(text->width(), root->width() / 2);
  banner->banner()->schliessenKnopf()->click();
  EXPECT_FALSE(session->errorMessage().has_value());
  EXPECT_FALSE(banner->isVisible());
  EXPECT_EQ(Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler), vorher + 5);
}
