// The detail sheet and its dialogs with the keyboard and a screen reader:
// every element named, Tab in reading order, menu buttons opened by their
// accessible action, the disclosure's state, and Escape.

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/design/tests/zugang_pruefung.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/person_hinzufuegen.h"
#include "VarnelQuillbankKit/detail/public_link_editor.h"
#include "detail_test_hilfe.h"

using namespace vqtest;
using namespace vqkit;

namespace {

// Shows the sheet on a session that uses the same client as the test, so a test can prepare data
// with models of its own before the sheet loads.
class DetailZugang : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because it resets the test server; the session then gets the client that is
    // already signed in.
    client_ = annasClient();
    session_ = std::make_unique<SessionModel>(testUmgebung());
    intern(*session_).setClient(client_);
  }
  void TearDown() override {
    // The pointer turns null if the sheet has already been destroyed, so it is not deleted twice.
    // An open sheet goes here, before the fixture's members and with them the session.
    if (offen_) delete offen_.data();
  }
  FileDetailView* zeigen() {
    auto* v = detailZeigen(session_.get(), bericht(), nullptr);
    offen_ = v;
    v->activateWindow();
    // Focus and key presses need an active window, so this has to succeed before a test sends any.
    EXPECT_TRUE(QTest::qWaitForWindowActive(v));
    // Being idle alone could also be true before loading has begun; the versions show that data
    // has arrived.
    EXPECT_TRUE(warteBis([&] { return !v->model()->versions().empty() && !v->model()->busy(); }));
    QTest::qWait(50);
    return v;
  }
  // Waits until the model is done and the page is built.
  static void ruhig(FileDetailView* v) {
    // A fatal check leaves just this function, so the calling test goes on after a failure here.
    ASSERT_TRUE(warteBis([&] { return !v->model()->busy(); }));
    QTest::qWait(50);
  }
  std::shared_ptr<varnelcore::FfiClient> client_;
  std::unique_ptr<SessionModel> session_;
  QPointer<FileDetailView> offen_;
};

}  // namespace

// Root and every page: no unnamed element, no unnamed Tab stop, Tab from the
// top bar down; Escape on a page goes back wherever the focus is, on the
// root it closes the sheet.
TEST_F(DetailZugang, SeitenBenanntTabInLesereihenfolgeEscapeSchliesst) {
  // Link and share are made through separate models before the sheet opens, so its pages have rows
  // to examine.
  lauf(DetailModel::fuerDatei(bericht(), client_)->createLink());
  lauf(DetailModel::fuerDatei(bericht(), client_)->shareWithUser(2, varnelcore::SharePermission::View));
  auto* v = zeigen();
  EXPECT_TRUE(unbenannteElemente(v).empty()) << alle(unbenannteElemente(v));
  EXPECT_TRUE(tabFehler(v).empty()) << alle(tabFehler(v));

  for (Unterseite seite : {Unterseite::fassungen, Unterseite::kommentare, Unterseite::teilen, Unterseite::tags,
                           Unterseite::aktivitaet}) {
    SCOPED_TRACE(static_cast<int>(seite));
    v->seiteOeffnen(seite);
    ruhig(v);
    EXPECT_TRUE(unbenannteElemente(v).empty()) << alle(unbenannteElemente(v));
    EXPECT_TRUE(tabFehler(v).empty()) << alle(tabFehler(v));
    const auto stopps = tabStopps(v);
    ASSERT_FALSE(stopps.empty());
    // The back button has to be the first Tab stop of a page and carry a spoken name.
    EXPECT_EQ(stopps.front()->objectName(), QStringLiteral("zurueck"));
    EXPECT_EQ(zugangsName(stopps.front()), QStringLiteral("Zurück"));
    // The last stop is the one farthest from the top bar, so Escape has to work from deep inside
    // the page and not just from its back button.
    stopps.back()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(v->unterseiten().empty());
    // Escape took away the page, not the sheet.
    EXPECT_TRUE(v->isVisible());
  }
  tabStopps(v).back()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
}

TEST_F(DetailZugang, MenueKnoepfeUndAufklapper) {
  lauf(DetailModel::fuerDatei(bericht(), client_)->shareWithUser(2, varnelcore::SharePermission::View));
  auto* v = zeigen();
  auto* teilen = v->findChild<QToolButton*>(QStringLiteral("teilen"));
  ASSERT_TRUE(teilen && teilen->menu());
  // The button has to open its menu for both actions, since assistive tools may use either one.
  EXPECT_TRUE(aktionOeffnetMenue(teilen, QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(aktionOeffnetMenue(teilen, QAccessibleActionInterface::showMenuAction()));

  auto* schalter = v->findChild<QToolButton*>(QStringLiteral("technischSchalter"));
  ASSERT_TRUE(schalter);
  QAccessibleInterface* i = zugang(schalter);
  EXPECT_EQ(i->text(QAccessible::Name), QStringLiteral("Technische Details"));
  EXPECT_TRUE(i->state().expandable);
  EXPECT_FALSE(i->state().expanded);
  // Toggles through the accessible interface, the way a screen reader would, and not with a mouse
  // click.
  i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  ruhig(v);
  // Looked up again because toggling may rebuild the page, and the old pointer may then refer to a
  // button that is gone.
  schalter = v->findChild<QToolButton*>(QStringLiteral("technischSchalter"));
  EXPECT_TRUE(zugang(schalter)->state().expanded);
  EXPECT_TRUE(v->findChild<QWidget*>(QStringLiteral("technischInhalt"))->isVisible());

  v->seiteOeffnen(Unterseite::teilen);
  ruhig(v);
  // Searched within the topmost page, so a button of the same name on a page beneath is not picked
  // up.
  auto* recht = v->oberstesBlatt()->findChild<QToolButton*>(QStringLiteral("recht"));
  ASSERT_TRUE(recht);
  EXPECT_FALSE(zugangsName(recht).isEmpty());
  EXPECT_TRUE(aktionOeffnetMenue(recht, QAccessibleActionInterface::pressAction()));
}

// The dialogs above the sheet close with Escape from their fields.
TEST_F(DetailZugang, DialogeSchliessenMitEscape) {
  auto m = DetailModel::fuerDatei(bericht(), client_);
  {
    // The inner block destroys this dialog before the editor is shown, so the two do not compete
    // for the active window.
    PersonHinzufuegen d(m);
    d.show();
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    d.suchfeld()->setText(QStringLiteral("ben"));
    // Setting the text starts the search by itself; the share button appears once a result has
    // come back from the server.
    ASSERT_TRUE(warteBis([&] { return d.findChild<QToolButton*>(QStringLiteral("teilen")) != nullptr; }));
    auto* teilen = d.findChild<QToolButton*>(QStringLiteral("teilen"));
    EXPECT_TRUE(aktionOeffnetMenue(teilen, QAccessibleActionInterface::pressAction()));
    EXPECT_TRUE(unbenannteElemente(&d).empty()) << alle(unbenannteElemente(&d));
    EXPECT_TRUE(tabFehler(&d).empty()) << alle(tabFehler(&d));
    // Escape is pressed inside the search field, which still holds text, and has to close the
    // dialog as rejected instead of stopping at the field.
    d.suchfeld()->setFocus();
    QTest::keyClick(d.suchfeld(), Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
  }
  lauf(m->createLink());
  // The editor below takes the first link, so the list must not be empty.
  ASSERT_FALSE(m->links().empty());
  PublicLinkEditor e(m->links()[0], {}, {});
  e.show();
  e.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
  EXPECT_TRUE(unbenannteElemente(&e).empty()) << alle(unbenannteElemente(&e));
  EXPECT_TRUE(tabFehler(&e).empty()) << alle(tabFehler(&e));
  const auto stopps = tabStopps(&e);
  ASSERT_FALSE(stopps.empty());
  stopps.front()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(e.isVisible());
}
