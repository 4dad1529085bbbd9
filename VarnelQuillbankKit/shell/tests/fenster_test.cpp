// The window against the TLS test server: sign-in paths, the sections and
// their actions. Every screen leaves a picture in <build>/screenshots/shell/.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QScrollBar>
#include <QAbstractScrollArea>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/browser/ordner_hinzufuegen.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/shell/konto_blatt.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/ort.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/detail/aktions_reihe.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/sessions_view.h"
#include "VarnelQuillbankKit/shell/leer_zustand.h"
#include "VarnelQuillbankKit/shell/trash_view.h"
#include "VarnelQuillbankKit/shell/sammel_abschnitt.h"
#include "VarnelQuillbankKit/shell/shared_by_me_view.h"
#include "VarnelQuillbankKit/shell/fehler_banner.h"
#include "VarnelQuillbankKit/shell/freigabe_ansicht.h"
#include "VarnelQuillbankKit/shell/login_view.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/folder_tree_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "VarnelQuillbankKit/shell/tests/mit_fenster.h"

using namespace vqkit;
using namespace vqtest;

namespace {

// Whether the server saw a request of the action with that field (query or form).
bool angefragt(const std::string& action, const std::string& feld, const std::string& wert) {
  // Goes through the recorded requests and compares both query and form pairs as text, so ids are
  // passed as strings, "105" and not 105. A request without one of the two parts counts as having
  // an empty list there, and entries that are not pairs are skipped.
  for (const auto& r : anfragenListe(action)) {
    for (const char* teil : {"query_pairs", "form"})
      for (const auto& paar : r.value(teil, nlohmann::json::array()))
        if (paar.is_array() && paar.size() == 2 && paar[0] == feld && paar[1] == wert) return true;
  }
  return false;
}

// The row of a file in a collection shown as a list.
QModelIndex zeileVon(SammelView* ansicht, qint64 dateiId) {
  // Rows that are not entries are skipped before the entry is asked for, and entries without a
  // file are passed over. An unknown id gives an invalid index, so callers can poll with isValid()
  // until the list has loaded.
  auto* m = ansicht->modell();
  for (int i = 0; i < m->rowCount(); ++i) {
    if (m->zeile(i).art != SammelModel::ZeilenArt::eintrag) continue;
    const SammelEintrag* e = m->eintragIn(i);
    if (e && e->datei() && e->datei()->id == dateiId) return m->index(i);
  }
  return {};
}

// Looks only at the menu's own actions, not into submenus, and goes by object name, so a changed
// label does not matter. Gives null when there is no such action.
QAction* aktion(QMenu* m, const char* name) {
  for (QAction* a : m->actions())
    if (a->objectName() == QLatin1String(name)) return a;
  return nullptr;
}

// Whether the widget, drawn, shows the standard red anywhere.
bool hatRot(QWidget* w) {
  // Red must be above 180 while green and blue both stay below 120. A grey pixel can never match,
  // as its three channels are equal: (200, 200, 200) fails on green, (100, 100, 100) on red.
  const QImage bild = w->grab().toImage();
  for (int y = 0; y < bild.height(); ++y)
    for (int x = 0; x < bild.width(); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 120 && c.blue() < 120) return true;
    }
  return false;
}

const QString kAnna = QStringLiteral("anna@quillbank.test");

// Fixture for the tests below: opens the window before each test and adds the two steps they
// share, saving a picture and answering a confirmation.
class Fenster : public MitFenster {
 protected:
  void SetUp() override { oeffnen(false); }
  void bild(const char* name) {
    QTest::qWait(30);  // posted layout requests first
    QDir().mkpath(QString::fromUtf8(VQ_SCREENSHOT_DIR));
    root->grab().save(QString::fromUtf8(VQ_SCREENSHOT_DIR) + u'/' + QString::fromLatin1(name) + QStringLiteral(".png"));
  }
  // The open confirmation, answered with the button of that text.
  bool antworten(const QString& knopf) {
    // Polls the top-level widgets for a visible message box, since the dialog may appear only
    // after the triggering call has returned. Gives false if no box comes up or none of its
    // buttons has the wanted text, so callers must assert the result. The look of the box is
    // checked on the way, for each confirmation alike.
    QMessageBox* box = nullptr;
    if (!warteBis([&] {
          for (auto* b : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMessageBox*>(b); m && m->isVisible()) box = m;
          return box != nullptr;
        }))
      return false;
    // "Abbrechen" has to be the default button, so that pressing Return by habit never confirms a
    // destructive step.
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
        // Returns straight after the click: answering closes the box, and neither it nor its
        // buttons may be touched afterwards.
        b->click();
        return true;
      }
    return false;
  }
};

}  // namespace

// Walks through the server step: blank input is refused, an address with blanks around it and the
// http scheme is found, going back keeps the e-mail, and a failed discovery shows the banner
// without replacing the suggestion from the successful one.
TEST_F(Fenster, ServerMitLeerzeichenUndHttpWirdGefundenUndGemerkt) {
  bild("login-server");
  auto* weiter = finde<QPushButton>("weiter");
  // Blanks and a tab count as empty input, so the button must stay disabled although the field has
  // text in it.
  finde<QLineEdit>("server-feld")->setText(QStringLiteral("  \t "));
  EXPECT_FALSE(weiter->isEnabled());
  QTest::keyClick(finde<QLineEdit>("server-feld"), Qt::Key_Return);  // Return passes the same guard
  EXPECT_FALSE(session->isBusy());
  // The test server's address with its scheme swapped and blanks on both sides. The suggestion is
  // expected to equal the trimmed text, so the scheme as typed is kept in it.
  const QString http = QStringLiteral("  ") + basis().replace(QStringLiteral("https://"), QStringLiteral("http://")) +
                       QStringLiteral(" ");
  zumAnmelden(http);
  EXPECT_EQ(session->serverVorschlag(), http.trimmed());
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
  // Waits for the message and for the end of the operation together; the checks that follow need a
  // session at rest. The longer limit of 20 seconds leaves room for a connection attempt that
  // fails slowly.
  ASSERT_TRUE(warteBis([&] { return session->errorMessage().has_value() && !session->isBusy(); }, 20'000));
  EXPECT_EQ(session->serverVorschlag(), http.trimmed());
  EXPECT_TRUE(finde<FehlerBanner>("fehler-banner")->isVisible());
}

// An account with a second factor: the first sign-in attempt is answered with a demand for a code,
// which must show up as a field and not as an error.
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
  // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
  // submission that started too early the time to show as busy.
  QTest::qWait(100);
  EXPECT_FALSE(session->isBusy());  // five digits do not submit
  // Without clearing, the new digits would be appended to the five already there.
  code->clear();
  // The code is fetched right before typing because such codes are valid for a short time only. No
  // button is pressed afterwards: the sixth digit itself has to start the sign-in.
  QTest::keyClicks(code, QString::fromStdString(server().totp_code("code@quillbank.test")));
  ASSERT_TRUE(warteBis([&] { return session->isLoggedIn(); }));
}

// Sign-in by approval on a phone: the view shows the number to compare and, on request, the QR
// code with its text form. The approval is then given on the server's side, and the window must
// move on without further input.
TEST_F(Fenster, HandyFreigabeZeigtZahlUndQrUndFuehrtInsHauptfenster) {
  zumAnmelden(basis());
  zugangEingeben(QStringLiteral("handy@quillbank.test"), QStringLiteral("handy-passwort"));
  // Two waits in a row: the view need not exist until the server has answered, and once it exists
  // it need not be on display yet.
  ASSERT_TRUE(warteBis([&] { return finde<QWidget>("freigabe") != nullptr; }));
  auto* ansicht = root->findChild<FreigabeAnsicht*>();
  ASSERT_TRUE(warteBis([&] { return ansicht->isVisible(); }));
  EXPECT_EQ(finde<QLabel>("freigabe-zahl")->text(), QString::fromStdString(session->freigabe()->number_text));
  ansicht->andereWegeKnopf()->click();
  EXPECT_TRUE(ansicht->qrBild()->isVisible());
  EXPECT_TRUE(ansicht->qrBild()->hatBild());
  // The code must be selectable with the mouse, so that it can be copied instead of typed.
  EXPECT_TRUE(finde<QLabel>("freigabe-code")->textInteractionFlags() & Qt::TextSelectableByMouse);
  // At 1000 × 700 everything fits, "Abbrechen" included.
  QTest::qWait(50);
  for (const char* name : {"freigabe-abbrechen", "freigabe-code-nutzen", "freigabe-erneuern"}) {
    auto* w = finde<QWidget>(name);
    ASSERT_TRUE(w) << name;
    EXPECT_TRUE(w->isVisible()) << name;
    // The position is translated into window coordinates, because a widget's own geometry is
    // relative to its parent. Lying inside the window is not enough: a scroll area in between
    // could still clip the widget, so its visible region is compared with its full size as well.
    const QRect imFenster(w->mapTo(root.get(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(root->rect().contains(imFenster)) << name;
    EXPECT_EQ(w->visibleRegion().boundingRect().size(), w->size()) << name;
  }
  bild("freigabe");
  server().approve();
  // Nothing is clicked here; the session has to learn of the approval by itself, hence the 15
  // seconds.
  ASSERT_TRUE(warteBis([&] { return root->hauptSeite() != nullptr; }, 15'000));
}

// Goes through all sections from the sidebar and checks that section, shown view and highlighted
// row agree. It ends with a jump from the folder tree into the files section.
TEST_F(Fenster, AbschnitteUndOrdnerAusAnderenAbschnitten) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  EXPECT_EQ(haupt->abschnittsAnsicht()->objectName(), QStringLiteral("dateien"));
  // The sidebar loads quota and own record when shown.
  EXPECT_TRUE(warteBis([&] { return session->quota().has_value() && session->ich().has_value(); }));
  auto* liste = haupt->seitenleiste()->liste();
  // Stays attached to the sidebar's model until the test ends, so the section changes below are
  // checked too. In fatal mode an inconsistent model aborts the run at the place where it happens.
  QAbstractItemModelTester seitenleistenPruefer(haupt->seitenleiste()->modell(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(liste->selectionModel()->selectedIndexes().size(), 1);
  // The first row cannot be selected, so a click on it must not change the section.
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
  auto* baum = qobject_cast<FolderTreeView*>(haupt->abschnittsAnsicht());
  ASSERT_TRUE(baum);
  // The tree is filled by a request, so the first node can be read only once the list is no longer
  // empty.
  ASSERT_TRUE(warteBis([&] { return !baum->modell()->nodes().empty(); }));
  const qint64 id = baum->modell()->nodes().front().id;
  // The click handler is called directly with a point level with the first row, in the list's
  // coordinates.
  baum->klick(baum->liste()->visualRect(baum->modell()->index(0)).center() + QPoint(200, 0));
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  // The section changes at once, but the folder is current only after the server has answered. By
  // then the pending jump has to be used up; left in place, it could be carried out again.
  ASSERT_TRUE(warteBis([&] { return session->currentFolderId() == id; }));
  EXPECT_FALSE(haupt->sprung().has_value());  // taken up by the files view
}

// A folder name of 100,000 characters from the server: the window keeps
// its width and stays paintable, the title shows the name cut.
TEST_F(Fenster, RiesigerOrdnernameMachtDasFensterNichtBreiter) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  ASSERT_TRUE(warteBis([&] { return !session->isBusy() && !session->folders().empty(); }));
  // Takes the browser that is visible, since others may exist in the window without being on
  // display.
  BrowserView* browser = nullptr;
  for (auto* b : root->findChildren<BrowserView*>())
    if (b->isVisible()) browser = b;
  ASSERT_NE(browser, nullptr);
  // The end of the name looks like markup. If the title were not plain text, it could be read as a
  // heading, so the text format is checked below along with the width.
  const QString riesig = QString(100'000, u'W') + QStringLiteral("<h1>Ende");
  browser->zustand()->oeffnen(Ort::ordner({session->folders()[0].id, riesig}));
  QLabel* titel = nullptr;
  ASSERT_TRUE(warteBis([&] {
    // The label has to hold the complete name of 100,010 characters. Only its painting is cut, so
    // the comparison with the full text works and nothing is lost to other readers of the label.
    for (auto* l : root->findChildren<QLabel*>(QStringLiteral("SeitenTitel")))
      if (l->isVisible() && l->text() == riesig) titel = l;
    return titel != nullptr;
  }));
  QTest::qWait(50);  // posted layout requests
  EXPECT_EQ(root->width(), 1000);
  // The minimum size counts as well as the current width: a label asking for the room of its whole
  // text would force the window wider at the next layout.
  EXPECT_LE(root->minimumSizeHint().width(), 1000);
  EXPECT_LE(titel->width(), 1000);
  EXPECT_EQ(titel->textFormat(), Qt::PlainText);
  EXPECT_FALSE(root->grab().isNull());
  bild("riesiger-ordnername");
}

// A company name with a right-to-left override from the server: every
// place that shows it shows the override as "⟨U+202E⟩", as file names are
// shown, and nothing after it is turned around.
TEST_F(Fenster, FirmennameMitSteuerzeichenZeigtSieUeberallSichtbar) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  ASSERT_TRUE(session->serverInfo().has_value());
  // Works on a copy of the server's details with only the name changed, then hands it back to the
  // session, from which the places below take the name.
  auto marke = *session->serverInfo();
  marke.company_name = "Bidi\u202eFirma";
  intern(*session).setServerInfo(marke);
  const QString sichtbar = QStringLiteral("Bidi\u27E8U+202E\u27E9Firma");

  auto* browser = haupt->findChild<BrowserView*>();
  ASSERT_TRUE(browser);
  // The page on top must be a folder page, since its status line is one of the places compared.
  auto* seite = qobject_cast<OrdnerSeite*>(browser->oben());
  ASSERT_TRUE(seite);
  ASSERT_TRUE(warteBis([&] { return seite->standZeile()->inhalt().text.endsWith(QStringLiteral(" synchronisiert")); }))
      << seite->standZeile()->inhalt().text.toStdString();

  // These places are not part of the main window's normal display, so they are built here. As
  // locals they are destroyed before the window that is their parent.
  KontoBlatt konto(session.get(), root.get());
  FolderPicker wahl(session.get(), QStringLiteral("Bewegen"), {}, [](qint64) {}, root.get());
  // A parent of its own for the dialog, so that the search by name can find only this one. It is
  // declared before the helper that uses it and therefore outlives it.
  QWidget dialogEltern;
  OrdnerHinzufuegen hinzu(session.get(), &dialogEltern);
  hinzu.neuerOrdnerFragen();
  auto* neuerOrdner = dialogEltern.findChild<QInputDialog*>(QStringLiteral("NeuerOrdnerDialog"));
  ASSERT_TRUE(neuerOrdner);
  // Gives an empty text when no label begins that way. The check below then fails under the name
  // of the place, instead of the test crashing on a null label.
  const auto labelMit = [](QWidget& w, const QString& anfang) {
    for (auto* l : w.findChildren<QLabel*>())
      if (l->text().startsWith(anfang)) return l->text();
    return QString();
  };
  const auto* leiste = haupt->seitenleiste()->modell();
  const auto seitenTitel = [&] {
    for (auto* l : root->findChildren<QLabel*>(QStringLiteral("SeitenTitel")))
      if (l->isVisible()) return l->text();
    return QString();
  };
  // Inside this test the name hides the library's type of the same name, which the test of the
  // huge folder name uses.
  struct Ort {
    const char* name;
    QString text;
  };
  const Ort orte[] = {
      {"Seitenleiste", leiste->index(2).data(Qt::DisplayRole).toString()},
      {"Seitenleiste, Hinweis", leiste->index(2).data(Qt::ToolTipRole).toString()},
      {"Titel", seitenTitel()},
      {"Fußzeile", seite->standZeile()->inhalt().text},
      {"Fußzeile, Vorlesetext", seite->standZeile()->accessibleName()},
      {"Kontoblatt", labelMit(konto, QStringLiteral("Angemeldet bei "))},
      {"Ordnerwahl", wahl.findChild<FremdText*>()->text()},
      {"Dialog Neuer Ordner", neuerOrdner->labelText()},
      {"Ort im Detailblatt", session->rootName()},
  };
  for (const auto& ort : orte) {
    // Both checks are needed, since a text could contain the readable form and still carry the raw
    // character elsewhere. "Bidi", U+202E, "Firma" has to come out as "Bidi⟨U+202E⟩Firma".
    EXPECT_TRUE(ort.text.contains(sichtbar)) << ort.name << ": " << ort.text.toStdString();
    EXPECT_FALSE(ort.text.contains(QChar(0x202E))) << ort.name;
  }
  // The full sentence is compared once, to make sure that the words after the name also stand
  // where they belong.
  EXPECT_EQ(seite->standZeile()->inhalt().text, QStringLiteral("Mit ") + sichtbar + QStringLiteral(" synchronisiert"));
  bild("firmenname-steuerzeichen");
}

// Asks twice for the same sign-out: cancelling must leave the session as it is, and only the
// confirmed request leads back to the sign-in page.
TEST_F(Fenster, AbmeldenAbbrechenUndBestaetigen) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  haupt->seitenleiste()->abmeldenAnfragen();
  ASSERT_TRUE(antworten(QStringLiteral("Abbrechen")));
  // Gives a sign-out that was started in spite of the cancel the time to take effect before the
  // session is checked.
  QTest::qWait(50);
  EXPECT_TRUE(session->isLoggedIn());
  haupt->seitenleiste()->abmeldenAnfragen();
  ASSERT_TRUE(antworten(QStringLiteral("Abmelden")));
  ASSERT_TRUE(warteBis([&] { return root->loginSeite() != nullptr; }));
  EXPECT_FALSE(session->isLoggedIn());
}

// Takes the trash, the user's own shares and the devices in turn. Each part first creates its data
// on the server, then acts through the view and waits for the row count to follow.
TEST_F(Fenster, PapierkorbGeteiltesUndGeraete) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  // Trash: one file deleted first; restored from its menu; then a second
  // one is emptied away.
  fertig(intern(*session).withClient([](varnelcore::FfiClient& c) { c.deleteItem("file", 107); return 0; }));
  haupt->setSection(AppSection::papierkorb);
  auto* papierkorb = haupt->findChild<TrashView*>();
  // The row count alone is not enough: the session must also be idle, as the next step starts
  // another operation.
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 1 && !session->isBusy(); }));
  EXPECT_TRUE(papierkorb->leerenAktion()->isEnabled());
  EXPECT_FALSE(papierkorb->leerZustand()->isVisible());
  auto* leerenKnopf = papierkorb->findChild<QToolButton*>("leeren-knopf");
  ASSERT_TRUE(leerenKnopf);
  EXPECT_TRUE(hatRot(leerenKnopf));
  bild("papierkorb");
  // The first entry of the row's menu is expected to restore the file, which leaves the trash
  // empty.
  papierkorb->menue(0).front().ausfuehren();
  ASSERT_TRUE(warteBis([&] { return papierkorb->zeilen() == 0 && !session->isBusy(); }));
  EXPECT_TRUE(papierkorb->leerZustand()->isVisible());
  EXPECT_FALSE(papierkorb->leerenAktion()->isEnabled());
  // Disabled, "Leeren" is greyed out, not red.
  EXPECT_FALSE(hatRot(leerenKnopf));
  fertig(intern(*session).withClient([](varnelcore::FfiClient& c) { c.deleteItem("file", 107); return 0; }));
  // The file was deleted through the client directly while the section is already open, so the
  // list is read again by an explicit call.
  fertig(session->loadTrash());
  papierkorb->leerenAktion()->trigger();
  ASSERT_TRUE(antworten(QStringLiteral("Endgültig leeren")));
  ASSERT_TRUE(warteBis([&] { return session->trashFiles().empty() && !session->isBusy(); }));

  // Shared by me: Anna shares Notizen.md with Ben, then revokes it.
  const auto geteiltErgebnis = fertig(intern(*session).perform([](varnelcore::FfiClient& c) {
    return c.shareItem("file", 101, 2, varnelcore::SharePermission::View);
  }));
  // The outcome is asserted with the session's message, so a refused share is reported here and
  // not as a missing row later.
  ASSERT_TRUE(geteiltErgebnis.has_value()) << session->errorMessage().value_or(QString()).toStdString();
  haupt->setSection(AppSection::vonMirGeteilt);
  auto* geteilt = haupt->findChild<SharedByMeView*>();
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 1 && !session->isBusy(); }))
      << session->sharedByMe().size() << session->errorMessage().value_or(QString()).toStdString();
  EXPECT_EQ(haupt->titel()->text(), QStringLiteral("Von mir geteilt"));
  // A shared picture shows its thumbnail: the row asks the server for it.
  server().clear_requests();
  ASSERT_TRUE(fertig(intern(*session).perform([](varnelcore::FfiClient& c) {
    return c.shareItem("file", 105, 2, varnelcore::SharePermission::View);
  })).has_value());
  // The section stays on display here, so the second share is brought in by an explicit load and
  // not by opening the section.
  fertig(session->loadSharedByMe());
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 2 && !session->isBusy(); }));
  ASSERT_TRUE(warteBis([&] { return angefragt("thumbnail", "file_id", "105"); }));
  bild("von-mir-geteilt");
  // The order of the two shares is not assumed: the row is found by its file id, as row and list
  // position match. The loop ends right after the answer because revoking shortens the list it
  // runs over.
  for (int z = 0; z < 2; ++z)
    if (session->sharedByMe()[std::size_t(z)].file->id == 105) {
      geteilt->menue(z).front().ausfuehren();
      ASSERT_TRUE(antworten(QStringLiteral("Widerrufen")));
      break;
    }
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 1 && !session->isBusy(); }));
  geteilt->menue(0).front().ausfuehren();
  // The share is remembered while its confirmation is open and forgotten once the question has
  // been answered. This is checked before waiting for the server, so it does not depend on the
  // list being loaded again.
  ASSERT_TRUE(geteilt->zuWiderrufen().has_value());
  ASSERT_TRUE(antworten(QStringLiteral("Widerrufen")));
  EXPECT_FALSE(geteilt->zuWiderrufen().has_value());
  ASSERT_TRUE(warteBis([&] { return geteilt->zeilen() == 0 && !session->isBusy(); }));

  // Devices: another sign-in of Anna's is signed out from here.
  server().control("POST", "/token", {{"email", "anna@quillbank.test"}, {"password", "anna-passwort"}});
  haupt->setSection(AppSection::sitzungen);
  auto* geraete = haupt->findChild<SessionsView*>();
  // Two rows: the sign-in of this window and the token requested just above.
  ASSERT_TRUE(warteBis([&] { return geraete->zeilen() == 2 && !session->isBusy(); }));
  bild("geraete");
  // With exactly two sessions the other row is one minus this one. If row 0 is the current device,
  // the other is 1 and 1 - 1 = 0 points back to the current one.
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
  // Looks for the strongest contrast rather than an average, because smoothed edges would pull an
  // average towards the ground. On a ground of 246, text of 20 is 226 away and an edge pixel of
  // 130 only 116, so the text colour wins.
  const int grund = QGuiApplication::palette().color(QPalette::Window).lightness();
  QColor beste;
  // Starts below any possible distance, so the first opaque pixel is taken even when it equals the
  // ground.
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

// Both palettes keep window and text far from the middle: 246 against 20 when light, 30 against
// 235 when dark. The tests can therefore tell the two apart by comparing the ink with 128.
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
  // The palette belongs to the whole application, so the one found here is put back at the end for
  // the tests that follow.
  const QPalette vorher = QGuiApplication::palette();
  // The light palette is set before the main window is built. Everything starts out light and has
  // to follow the later switch by itself, which is what this test is about.
  QApplication::setPalette(palette(false));
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  ASSERT_TRUE(warteBis([&] { return session->quota().has_value(); }));
  haupt->setSection(AppSection::zuletzt);
  // The message is there only to bring up the banner, whose symbol is compared across the switch
  // as well.
  intern(*session).setErrorMessage(QStringLiteral("Etwas ging schief."));
  QTest::qWait(50);
  auto* sammlung = haupt->findChild<DateiSammlung*>();
  ASSERT_TRUE(sammlung);
  auto* anzeige = haupt->findChild<QWidget*>("speicherAnzeige")->findChild<QLabel*>();
  auto* konto = haupt->findChild<QToolButton*>("konto-menue");
  auto* lupe = sammlung->findChild<QAction*>("sucheSymbol");
  auto* mehr = sammlung->findChild<QToolButton*>("mehr");
  ASSERT_TRUE(anzeige && konto && lupe && mehr);
  // Each part is kept as a function and not as a picture, because it is drawn once before and once
  // after the switch. The icons are fetched anew each time, so a replaced icon is seen.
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
  // Kept for a comparison of whole pictures: the symbol changes from one shade of red to another,
  // which the light and dark threshold used for the other parts need not show.
  const QImage hellesSymbol = symbol->grab().toImage();
  bild("hauptfenster-hell");

  QApplication::setPalette(palette(true));
  // Widgets learn of the new palette through events, which are handled during this wait.
  QTest::qWait(50);
  for (const auto& t : teile) EXPECT_GT(tinte(t.bild()).lightness(), 128) << t.name;
  // The banner's red takes the dark scheme's shade.
  EXPECT_NE(symbol->grab().toImage(), hellesSymbol);
  bild("hauptfenster-dunkel");
  QApplication::setPalette(vorher);
}

// Sends messages of extreme shape through the session and checks that the banner stays within its
// share of the window, covers nothing of the section and can be closed.
TEST_F(Fenster, FehlerBannerZeigtLangeTexteUndSchliessen) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  // The counter is shared by the whole process and may not start at zero, so only differences from
  // this value are checked.
  const int vorher = Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler);
  intern(*session).setErrorMessage(QString(100'000, QLatin1Char('x')));
  intern(*session).setErrorMessage(QStringLiteral("Zweiter Fehler"));
  // Each message counts, also one that replaces another still on display.
  EXPECT_EQ(Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler), vorher + 2);
  intern(*session).setErrorMessage(QString(100'000, QLatin1Char('y')));
  auto* banner = haupt->fehlerBanner();
  EXPECT_TRUE(banner->isVisible());
  // At most a third of the window's height, with one pixel for rounding: at 700 pixels the
  // division gives 233, so 234 is still accepted.
  EXPECT_LE(banner->height(), root->window()->height() / 3 + 1);
  bild("fehler-banner");
  // An unbroken word of 300 characters wraps across the full width; the
  // close button stays in the window, the section's search field uncovered.
  haupt->setSection(AppSection::zuletzt);
  intern(*session).setErrorMessage(QString(300, QLatin1Char('W')));
  QTest::qWait(50);
  const QRect fenster = root->rect();
  // The button's rectangle is translated into window coordinates first, since it lies several
  // widgets deep.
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
  // The sentence is 32 characters long, so the loop stops after 85 rounds with 2720 characters.
  intern(*session).setErrorMessage(lang);
  QTest::qWait(50);
  // Looked up again and not reused, so that the check holds even if the banner builds a new text
  // widget for a new message.
  text = banner->banner()->findChild<QWidget*>("bannerText");
  EXPECT_GT(text->width(), root->width() / 2);
  banner->banner()->schliessenKnopf()->click();
  // Closing has to clear the session's message and not merely hide the banner, so that the two
  // stay in agreement.
  EXPECT_FALSE(session->errorMessage().has_value());
  EXPECT_FALSE(banner->isVisible());
  // Five messages were set in total: the two long ones, the short one between them, the word of
  // 300 characters and the repeated sentence. Closing the banner adds nothing to the count.
  EXPECT_EQ(Rueckmeldung::instanz().anzahl(Rueckmeldung::Art::fehler), vorher + 5);
}

// While the banner says the folder on display could not be listed again,
// its rows are those of the listing before: the status line under them
// says their time, not "synchronisiert", also once the banner is closed. A
// listing that works brings the word back. The folder is listed again by
// F5 and by a change made elsewhere.
TEST_F(Fenster, NachEinerFehlgeschlagenenAuflistungHeisstEsNichtSynchronisiert) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  // Focus and key shortcuts work in Qt only in an active window, and F5 is sent as a real key
  // press below.
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  auto* browser = haupt->findChild<BrowserView*>();
  ASSERT_TRUE(browser);
  auto* seite = qobject_cast<OrdnerSeite*>(browser->oben());
  ASSERT_TRUE(seite);
  const auto stand = [&] { return seite->standZeile()->inhalt().text; };
  const QString synchron = QStringLiteral("Mit ") + session->brandName() + QStringLiteral(" synchronisiert");
  // Starts from a settled page. The four rows are the reference for the later check that the old
  // listing is still shown.
  ASSERT_TRUE(warteBis([&] { return stand() == synchron && seite->modell()->rowCount() == 4 && !session->isBusy(); }))
      << stand().toStdString();
  const auto neuLaden = [&] {
    // The list gets the focus on each call, because closing the banner by its button may have
    // moved it.
    seite->ansicht()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(seite->ansicht(), Qt::Key_F5);
  };
  struct Fall {
    const char* name;
    std::function<void()> ausloesen;
  };
  // Two ways to the same failed listing. In the second the folder is really created, as only the
  // listing is made to fail; the server then has one entry more than the four rows that remain on
  // display.
  const std::vector<Fall> faelle = {
      {"F5", neuLaden},
      {"Änderung anderswo",
       [&] { ASSERT_TRUE(fertig(session->createFolder(QStringLiteral("Von anderswo"), 0)).has_value()); }},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    // The count is taken before the trigger, so that the wait below sees a new listing request and
    // not one from an earlier round.
    const int vorher = anfragen("ls");
    // A generous number of failures, so that repeated listings fail too, until the faults are
    // cleared further down.
    server().inject_fault(vq::testing::Fault::status("ls", 500).times(100));
    fall.ausloesen();
    // All three conditions are needed: the request was sent, its failure has reached the banner,
    // and no operation is left that could still change the status line.
    ASSERT_TRUE(warteBis([&] { return anfragen("ls") > vorher && haupt->fehlerBanner()->isVisible() && !session->isBusy(); }));
    EXPECT_EQ(seite->modell()->rowCount(), 4);  // the rows from before
    EXPECT_TRUE(stand().startsWith(QStringLiteral("Aktualisiert um "))) << stand().toStdString();
    EXPECT_EQ(seite->standZeile()->accessibleName(), stand());
    // One picture is enough. The loop variable is a reference, so comparing addresses recognises
    // the first case.
    if (&fall == &faelle.front()) bild("ordnerseite-auflistungsfehler");
    haupt->fehlerBanner()->banner()->schliessenKnopf()->click();
    EXPECT_FALSE(haupt->fehlerBanner()->isVisible());
    EXPECT_TRUE(stand().startsWith(QStringLiteral("Aktualisiert um "))) << stand().toStdString();
    // The faults must go before the next F5, or that listing would be refused as well.
    server().clear_faults();
    neuLaden();
    EXPECT_TRUE(warteBis([&] { return stand() == synchron; })) << stand().toStdString();
  }
}

// Each section a user reaches from the sidebar opens a file, shows its
// information and runs an entry of its context menu, against the server.
TEST_F(Fenster, JederAbschnittOeffnetZeigtInformationenUndHandelt) {
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  // Rows are clicked and searched by position below, which needs the list form. The setting is
  // shared by the whole process and is set to symbols at the end.
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
  // Sonnenuntergang.png is a favourite; Ben shares his Plan.txt with Anna.
  fertig(intern(*session).withClient([](varnelcore::FfiClient& c) { return c.toggleFavorite("file", 105); }));
  {
    // Ben gets a client and a token of his own, so his share reaches the server without touching
    // Anna's session. The client ends with the block.
    varnelcore::FfiClient ben(basis().toStdString());
    ben.setToken(server().token_for(vq::testing::accounts::ben));
    ben.shareItem("file", 110, 1, varnelcore::SharePermission::Edit);
  }
  DateiHandlungen* h = haupt->detail()->handlungen();
  // The actions must work on the session of this window, since the requests of that session are
  // what the test observes.
  ASSERT_EQ(h->session(), session.get());

  // Opens the file by a click on its row: it is downloaded and previewed.
  auto oeffnen = [&](QAbstractItemView* ansicht, const QModelIndex& i, DateiBedienung* bedienung, qint64 id) {
    ASSERT_TRUE(i.isValid());
    QTest::mouseClick(ansicht->viewport(), Qt::LeftButton, {}, ansicht->visualRect(i).center());
    // The request is awaited before the preview, so a failure tells whether the download or the
    // display is missing. The preview is then closed, so that the next call cannot mistake it for
    // its own.
    ASSERT_TRUE(warteBis([&] { return angefragt("download", "file_id", std::to_string(id)); })) << id;
    ASSERT_TRUE(warteBis([&] { return bedienung->praesentation()->offen() != nullptr; })) << id;
    bedienung->praesentation()->offen()->close();
  };
  // "Informationen" opens the sheet, which loads the file's pages.
  auto informationen = [&](QMenu* m, qint64 id) {
    // Takes over the menu and deletes it at the end, so callers must pass a fresh one and not use
    // it afterwards. The recorded requests are cleared before the trigger, so the one for the
    // versions can only come from this sheet.
    ASSERT_TRUE(m);
    server().clear_requests();
    aktion(m, "informationen")->trigger();
    FileDetailView* blatt = nullptr;
    ASSERT_TRUE(warteBis([&] { return (blatt = root->findChild<FileDetailView*>()) != nullptr; }));
    EXPECT_FALSE(blatt->keineSitzung());
    ASSERT_TRUE(warteBis([&] { return angefragt("versions", "file_id", std::to_string(id)); })) << id;
    blatt->close();
    delete m;
    // Lets the events left by closing the sheet run, before a later call searches the window for a
    // sheet again.
    QTest::qWait(20);
  };

  // Declared ahead of the table because the first case's condition refers to it. It gets its value
  // in the loop, just before the action whose effect is measured.
  std::size_t zuletztVorher = 0;
  struct Fall {
    AppSection abschnitt;
    qint64 datei;
    const char* eintrag;
    std::function<bool()> erledigt;
  };
  // The order matters: the last case leaves its own section and ends in the files section, where
  // the test goes on after the loop.
  const Fall faelle[] = {
      // The copy shows in the list: the section loads it again after the operation.
      {AppSection::zuletzt, 101, "duplizieren",
       [&] { return anfragen("batch") == 1 && anfragen("recent") >= 1 && session->recent().size() == zuletztVorher + 1; }},
      {AppSection::favoriten, 105, "favorit", [] { return angefragt("favorite", "item_id", "105"); }},
      {AppSection::geteilt, 110, "imOrdnerZeigen", [&] { return angefragt("ls", "folder_id", "109"); }},
  };
  for (const Fall& f : faelle) {
    SCOPED_TRACE(rohwert(f.abschnitt).toStdString());
    haupt->setSection(f.abschnitt);
    auto* abschnitt = qobject_cast<SammelAbschnitt*>(haupt->abschnittsAnsicht());
    ASSERT_TRUE(abschnitt);
    EXPECT_EQ(haupt->titel()->text(), abschnittsTitel(f.abschnitt, QString()));
    auto* ansicht = abschnitt->sammlung()->ansicht();
    // The row must be there and the session idle; a list being loaded again could move the row
    // between the search and the click.
    ASSERT_TRUE(warteBis([&] { return zeileVon(ansicht, f.datei).isValid() && !session->isBusy(); }));
    zuletztVorher = session->recent().size();
    oeffnen(ansicht, zeileVon(ansicht, f.datei), haupt->detail(), f.datei);
    // A copy of the entry, not a pointer into the model, because the list may be loaded again
    // while the copy is still needed for both menus.
    const SammelEintrag eintrag = *ansicht->modell()->eintragIn(zeileVon(ansicht, f.datei).row());
    informationen(abschnitt->kontextmenue(eintrag), f.datei);
    // A second menu, since the first was deleted together with the visit to the information sheet.
    std::unique_ptr<QMenu> menue(abschnitt->kontextmenue(eintrag));
    ASSERT_TRUE(aktion(menue.get(), f.eintrag));
    // Cleared again, so that the conditions count only what the entry itself causes, such as
    // exactly one batch request for the duplicate.
    server().clear_requests();
    aktion(menue.get(), f.eintrag)->trigger();
    menue.reset();
    ASSERT_TRUE(warteBis(f.erledigt));
    // The next case begins with a change of section, which should not meet an operation still
    // running.
    ASSERT_TRUE(warteBis([&] { return !session->isBusy(); }));
  }
  // "Im umschließenden Ordner anzeigen" went to the files section, at Ben's folder.
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  ASSERT_TRUE(warteBis([&] { return session->currentFolderId() == 109; }));

  // Files: the root page; Notizen.md opened, its information, then locked.
  ASSERT_TRUE(warteBis([&] { return !session->isBusy(); }));
  // The files section was last in folder 109. The root is read again, and the section is left and
  // entered once more before its top page is examined.
  fertig(session->reloadFolder(0));
  haupt->setSection(AppSection::ordner);
  haupt->setSection(AppSection::dateien);
  auto* browser = qobject_cast<BrowserView*>(haupt->abschnittsAnsicht());
  ASSERT_TRUE(browser);
  auto* seite = qobject_cast<OrdnerSeite*>(browser->oben());
  ASSERT_TRUE(seite);
  QModelIndex notizen;
  // The search is repeated in full at each poll, because rows found before a reload may no longer
  // be valid. Rows without a file give null and are skipped.
  ASSERT_TRUE(warteBis([&] {
    for (int i = 0; i < seite->modell()->rowCount(); ++i)
      if (const auto* d = seite->modell()->dateiIn(i); d && d->id == 107) notizen = seite->modell()->index(i);
    return notizen.isValid() && seite->isVisible();
  }));
  server().clear_requests();
  // Same steps as in the other sections, but with the browser's own file handling in place of the
  // shared one.
  oeffnen(seite->ansicht(), notizen, browser->bedienung(), 107);
  informationen(browser->kontextmenue(*seite->eintragIn(notizen)), 107);
  std::unique_ptr<QMenu> menue(browser->kontextmenue(*seite->eintragIn(notizen)));
  server().clear_requests();
  aktion(menue.get(), "sperren")->trigger();
  ASSERT_TRUE(warteBis([&] { return angefragt("lock", "file_id", "107"); }));
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
}

// The sheet's star shows what the server has once a toggle is done: the
// star it had after a refused toggle, the new one after a toggle it took.
TEST_F(Fenster, SternDesBlattsZeigtDenStandDesServers) {
  // Clicks the star four times, with the server refusing every other time, and compares sheet,
  // button and favourites list after each click.
  MacHaupt* haupt = alsAnnaAngemeldet();
  ASSERT_NE(haupt, nullptr);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
  haupt->setSection(AppSection::zuletzt);
  auto* abschnitt = qobject_cast<SammelAbschnitt*>(haupt->abschnittsAnsicht());
  ASSERT_TRUE(abschnitt);
  auto* ansicht = abschnitt->sammlung()->ansicht();
  ASSERT_TRUE(warteBis([&] { return zeileVon(ansicht, 101).isValid() && !session->isBusy(); }));
  const SammelEintrag eintrag = *ansicht->modell()->eintragIn(zeileVon(ansicht, 101).row());
  std::unique_ptr<QMenu> menue(abschnitt->kontextmenue(eintrag));
  aktion(menue.get(), "informationen")->trigger();
  FileDetailView* blatt = nullptr;
  ASSERT_TRUE(warteBis([&] { return (blatt = root->findChild<FileDetailView*>()) != nullptr; }));
  auto* stern = blatt->findChild<Aktionsknopf*>(QStringLiteral("favorit"));
  ASSERT_TRUE(stern);
  ASSERT_FALSE(blatt->favorit());
  // Reads the session's list of favourites, which reflects the server only after it has been
  // loaded again; the wait in the loop makes sure of that.
  auto imServer = [&] {
    for (const auto& e : session->favorites())
      if (e.file && e.file->id == 101) return true;
    return false;
  };
  // Each case starts from the state the one before has left, so the rows cannot be reordered:
  // unset, refused and still unset, taken and set, refused and still set, taken and unset again.
  const struct {
    const char* was;
    bool abgelehnt;
    bool danach;
  } faelle[] = {
      {"refused", true, false},
      {"taken", false, true},
      {"refused while set", true, true},
      {"taken while set", false, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    server().clear_requests();
    // A message left from a refused case would spoil the last check, which expects one exactly
    // when this click was refused.
    intern(*session).setErrorMessage(std::nullopt);
    // Just one failure, for this click alone; the toggle of the next case has to get through.
    if (f.abgelehnt) server().inject_fault(vq::testing::Fault::status("favorite", 500).times(1));
    stern->click();
    // Done: the favourites list read again, the folder listed, the star set.
    ASSERT_TRUE(warteBis([&] {
      return anfragen("favorites") == 1 && anfragen("ls") >= 1 && !session->isBusy() && blatt->favorit() == f.danach;
    }));
    EXPECT_EQ(imServer(), f.danach);
    EXPECT_EQ(stern->aktiv(), f.danach);
    EXPECT_EQ(session->errorMessage().has_value(), f.abgelehnt);
  }
  blatt->close();
}
