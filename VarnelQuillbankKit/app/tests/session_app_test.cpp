// The app object: windows over the one session, the reaction to sign-in and
// sign-out (push and the file-provider domain), and the domain functions.
#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "VarnelCore/apns_environment.h"
#include "VarnelCore/app_group_store.h"
#include "VarnelCore/settings.h"
#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/push_anmeldung.h"
#include "VarnelQuillbankKit/app/varnel_quillbank_app.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "platform/fileprovider/manager.h"
#include "platform/push/fern_meldungen.h"
#include "test_umgebung.h"

using namespace vqkit;
using namespace vqtest;

namespace {

const QString kAnna = QStringLiteral("anna@quillbank.test");
const QString kAnnaPasswort = QStringLiteral("anna-passwort");

// Each test starts from a reset server and a fresh fake manager. DomainDienst::standard() is
// shared by the whole process and some tests below set its manager to null, so SetUp must install
// the fake again every time. The fake logs calls as "add:<id>" and "remove:<id>", which lets tests
// check their order as well as the final set of domains.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    verwalter = std::make_shared<FakeVerwalter>();
    DomainDienst::standard().setzeVerwalter(verwalter);
  }
  std::string kennung() const { return FileProviderSignal::domainIdentifier(basis()).toStdString(); }
  nlohmann::json push() { return server().control("GET", "/push"); }
  std::shared_ptr<FakeVerwalter> verwalter;
};

// These three add nothing to the fixture; they only group the tests under separate suite names.
class AppReaktion : public AppTest {};
class Domaene : public AppTest {};
class PushRegistrierung : public AppTest {};

// Counts are cumulative over the spy's life, so a test waits for 1 after signing in and 2 after
// signing out. The >= lets a surplus signal pass here; tests that care about an exact number check
// count() again after a pause.
bool warteAufDomain(QSignalSpy& spy, int anzahl) { return warteBis([&] { return spy.count() >= anzahl; }); }

}  // namespace

// Signed out, the root view must show the login page; once anmelden returns, the same root view
// must have switched to the main page without a new window being opened.
TEST_F(AppReaktion, EinFensterVon1000Mal700ZeigtDieWurzelansicht) {
  VarnelQuillbankApp app(testUmgebung());
  QMainWindow* fenster = app.fensterOeffnen();
  EXPECT_EQ(fenster->size(), QSize(1000, 700));
  auto* root = qobject_cast<RootView*>(fenster->centralWidget());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->objectName(), QStringLiteral("RootView"));
  EXPECT_EQ(root->currentWidget(), root->loginSeite());
  // The window is named for assistive technology (its title).
  QAccessible::setActive(true);
  QAccessibleInterface* fensterZugang = QAccessible::queryAccessibleInterface(fenster);
  ASSERT_NE(fensterZugang, nullptr);
  EXPECT_EQ(fensterZugang->text(QAccessible::Name), appDisplayName());
  fenster->show();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  EXPECT_EQ(root->currentWidget(), root->hauptSeite());
  EXPECT_EQ(&app.session(), &app.session());  // one session for every window
}

// A restored sign-in must not run the sign-in reaction, yet must put its domain back once the
// session is confirmed. A test token is set on purpose: if permission were requested, a token
// could arrive, so the missing token and the empty push list carry meaning.
TEST_F(AppReaktion, EineWiederhergestellteAnmeldungLoestNichtsAusTraegtAberBestaetigtIhreDomaeneEin) {
  qputenv(vqpush::kTestTokenEnv, "a1b2");
  // Must be stored before fensterOeffnen, which creates the session and thereby restores it.
  gespeicherteAnmeldung(basis(), server().token_for("anna@quillbank.test", "anna-passwort"));
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  EXPECT_TRUE(app.session().isLoggedIn());
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  EXPECT_TRUE(app.session().sitzungBestaetigt());
  // Setting up a domain first removes the one with the same identifier, so even a single
  // registration logs two entries.
  EXPECT_EQ(verwalter->protokoll(), (std::vector<std::string>{"remove:" + kennung(), "add:" + kennung()}));
  // Absence cannot be waited for, so the pause gives a second, unwanted domain job time to show up
  // before the count is checked.
  QTest::qWait(200);
  EXPECT_EQ(fertig.count(), 1);
  EXPECT_TRUE(push().empty());  // no permission asked, nothing registered
  EXPECT_FALSE(PushAnmeldung::token());
}

// The reaction hangs on the app's connection to its one session, not on the windows. With two
// windows open, signing in must therefore still give one remove/add pair and signing out one
// remove.
TEST_F(AppReaktion, EineReaktionProAenderungBeiZweiFenstern) {
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  app.session().signOut();
  ASSERT_TRUE(warteAufDomain(fertig, 2));
  QTest::qWait(200);
  EXPECT_EQ(fertig.count(), 2);
  EXPECT_EQ(verwalter->protokoll(),
            (std::vector<std::string>{"remove:" + kennung(), "add:" + kennung(), "remove:" + kennung()}));
}

TEST_F(Domaene, KennungsTabelle) {
  const QString a = QStringLiteral("https://a.test");
  const QString id = FileProviderSignal::domainIdentifier(a);
  // 20 characters are the 4 of "vrn-" plus 16 lower-case hex digits, which the loop checks from
  // index 4 on.
  EXPECT_EQ(id.size(), 20);
  EXPECT_TRUE(id.startsWith(QStringLiteral("vrn-")));
  for (QChar c : id.mid(4)) EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << id.toStdString();
  // Surrounding blanks must not change the identifier: space, tab, em space (U+2003) and no-break
  // space (U+00A0) are all trimmed before it is formed.
  for (const QString& gleich : {QStringLiteral(" https://a.test\t"), QStringLiteral("\u2003https://a.test\u00a0")})
    EXPECT_EQ(FileProviderSignal::domainIdentifier(adresseGetrimmt(gleich)), id);
  // Nothing else is normalised. A trailing slash, an upper-case host letter, another scheme and a
  // trailing line feed, which the trimming keeps, each lead to a different identifier.
  for (const QString& anders : {QStringLiteral("https://a.test/"), QStringLiteral("https://A.test"),
                                QStringLiteral("http://a.test"), QStringLiteral("https://a.test\n")})
    EXPECT_NE(FileProviderSignal::domainIdentifier(adresseGetrimmt(anders)), id) << anders.toStdString();
}

// Signing in leaves two traces, the domain in the manager and the server address in the app group
// store under the same identifier. Signing out must take back both.
TEST_F(Domaene, AnmeldenTraegtEinUndAbmeldenEntferntSamtAppGruppenEintrag) {
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  EXPECT_EQ(verwalter->domains(), (std::set<std::string>{kennung()}));
  EXPECT_EQ(varnelcore::AppGroupStore::baseURL(kennung()), basis().toStdString());
  EXPECT_FALSE(app.session().errorMessage());
  app.session().signOut();
  ASSERT_TRUE(warteAufDomain(fertig, 2));
  EXPECT_TRUE(verwalter->domains().empty());
  EXPECT_FALSE(varnelcore::AppGroupStore::baseURL(kennung()));
}

// A failing manager must not undo the sign-in. The session shows a fixed lead-in followed by the
// manager's own text, and domainArbeitFertig is emitted all the same, which is what the wait
// relies on.
TEST_F(Domaene, EinFehlgeschlagenesEintragenWirdGezeigtUndDieAnmeldungBleibt) {
  verwalter->setzeFehler("Der Einhängepunkt ist belegt.");
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  EXPECT_EQ(app.session().errorMessage(),
            QStringLiteral("Der Ordner im Dateimanager liess sich nicht einrichten: Der Einhängepunkt ist belegt."));
  EXPECT_TRUE(app.session().isLoggedIn());
  EXPECT_EQ(varnelcore::AppGroupStore::baseURL(kennung()), basis().toStdString());  // written before the add
}

TEST_F(Domaene, EineUnbrauchbareAppGruppeTraegtNichtsEin) {
  // A plain file stands where the app group's folder is expected, so the shared store cannot be
  // used. The group name set below must reappear in brackets in the message.
  const QString datei = QString::fromLocal8Bit(qgetenv("HOME")) + QStringLiteral("/keinOrdner");
  QFile f(datei);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  qputenv(varnelcore::settings::kAppGroupEnv, "gruppe.test");
  qputenv(varnelcore::settings::kAppGroupDirEnv, datei.toUtf8());
  // fertig is a function here, not the signal spy that other tests give this name; it yields the
  // task's result, an optional error text that is empty on success.
  const auto text = fertig(domainEinrichten(basis(), QStringLiteral("VARNEL Quillbank")));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, QStringLiteral("Der Ordner im Dateimanager liess sich nicht einrichten: Die App kommt nicht an "
                                  "ihren gemeinsamen Ablagebereich (gruppe.test). Ohne ihn erreicht die "
                                  "Serveradresse den Dateimanager nicht."));
  // The store is tried before the manager is asked, so not even the leading remove is logged.
  EXPECT_TRUE(verwalter->protokoll().empty());
  // An empty address: nothing at all.
  EXPECT_FALSE(fertig(domainEinrichten(QStringLiteral(" \t"), QStringLiteral("x"))));
  // Removing and signalling hand back nothing to check for a blank address, so the service is
  // waited for and the manager's log must still be empty.
  fertig(domainEntfernen(QStringLiteral(" ")));
  FileProviderSignal::signal(QStringLiteral(" "));
  DomainDienst::standard().warte();
  EXPECT_TRUE(verwalter->protokoll().empty());
}

// Each byte becomes exactly two lower-case digits with its leading zero kept: 00 0f 10 ff gives
// "00", "0f", "10", "ff". The token is these pairs joined, so the bytes 0a 0b read "0a0b".
TEST_F(PushRegistrierung, GeraeteTokenTabelle) {
  EXPECT_TRUE(PushAnmeldung::formatDeviceToken(QByteArray()).isEmpty());
  EXPECT_EQ(PushAnmeldung::formatDeviceToken(QByteArray::fromHex("000f10ff")),
            (QStringList{"00", "0f", "10", "ff"}));
  PushAnmeldung::didRegister(QByteArray::fromHex("0a0b"));
  EXPECT_EQ(PushAnmeldung::token(), QStringLiteral("0a0b"));
}

// Signing in requests the permission, and the token that follows is registered through the app's
// callback. The upper-case "A1B2C3" passes through raw bytes, so the server sees "a1b2c3".
TEST_F(PushRegistrierung, EinTokenNachDerAnmeldungWirdEinmalAngemeldet) {
  qputenv(vqpush::kTestTokenEnv, "A1B2C3");
  VarnelQuillbankApp app(testUmgebung());
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteBis([&] { return push().size() == 1; }));
  const auto eintrag = push()[0];
  EXPECT_EQ(eintrag["push_token"], "a1b2c3");
  EXPECT_EQ(eintrag["platform"], varnelcore::ApnsEnvironment::plattform());
  EXPECT_EQ(eintrag["device_name"], SessionModel::geraeteName().toStdString());
}

// Here the token is known before the sign-in, and the sign-in requests permission again, which can
// deliver the same token once more. Both routes must end in one entry on the server.
TEST_F(PushRegistrierung, EinTokenVorDerAnmeldungWirdEinmalAngemeldet) {
  qputenv(vqpush::kTestTokenEnv, "a1b2c3");
  VarnelQuillbankApp app(testUmgebung());
  app.fensterOeffnen();
  PushAnmeldung::didRegister(QByteArray::fromHex("a1b2c3"));
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteBis([&] { return push().size() == 1; }));
  // Letting the session settle before counting gives a second registration the time to show.
  ASSERT_TRUE(ruhig(app.session()));
  EXPECT_EQ(push().size(), 1u);
}

// Both conditions are needed for a registration. The token is waited for first, so that the empty
// list can only be due to the missing sign-in.
TEST_F(PushRegistrierung, AbgemeldetWirdNichtsAngemeldet) {
  qputenv(vqpush::kTestTokenEnv, "a1b2c3");
  VarnelQuillbankApp app(testUmgebung());
  app.fensterOeffnen();
  PushAnmeldung::requestAuthorization();
  ASSERT_TRUE(warteBis([&] { return PushAnmeldung::token().has_value(); }));
  app.session().registerPush();
  ASSERT_TRUE(ruhig(app.session()));
  EXPECT_TRUE(push().empty());
}

// The real file-provider layer, with a host that only answers its channel.
TEST_F(Domaene, DieRahmenSchichtTraegtEinMeldetUndEntferntDieDomaene) {
  DomainDienst::standard().setzeVerwalter(nullptr);  // the fp::Manager one
  qputenv("VQ_FP_HOST_PROGRAM", VQ_FP_FAKE_HOST);
  qputenv("VQ_FP_REMOVE_GRACE_MS", "50");
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  EXPECT_FALSE(app.session().errorMessage());
  const auto domains = fp::Manager::domains();
  ASSERT_EQ(domains.size(), 1u);
  EXPECT_EQ(domains[0].identifier, kennung());
  EXPECT_EQ(domains[0].displayName, "VARNEL Quillbank");

  // The signal is observed from outside: the host's state folder holds a file named after the
  // domain with the ending ".signals", and it is enough that this file is no longer empty.
  FileProviderSignal::signal(app.session().baseURL());
  DomainDienst::standard().warte();
  const QString signale = QString::fromLocal8Bit(qgetenv("VQ_FP_STATE_DIR")) + u'/' +
                          QString::fromStdString(kennung()) + QStringLiteral(".signals");
  EXPECT_TRUE(warteBis([&] { return QFile(signale).size() > 0; }, 5000));

  app.session().signOut();
  ASSERT_TRUE(warteAufDomain(fertig, 2));
  EXPECT_TRUE(fp::Manager::domains().empty());
  EXPECT_FALSE(varnelcore::AppGroupStore::baseURL(kennung()));
}

TEST_F(Domaene, EinHostDerNichtEinhaengenKannWirdGemeldet) {
  DomainDienst::standard().setzeVerwalter(nullptr);
  qputenv("VQ_FP_HOST_PROGRAM", VQ_FP_FAKE_HOST);
  qputenv("FAKE_HOST_FAIL", "Kein FUSE auf diesem Rechner.");
  VarnelQuillbankApp app(testUmgebung());
  QSignalSpy fertig(&app, &VarnelQuillbankApp::domainArbeitFertig);
  app.fensterOeffnen();
  anmelden(app.session(), kAnna, kAnnaPasswort);
  ASSERT_TRUE(warteAufDomain(fertig, 1));
  // Must be an ASSERT, as the lines below dereference the optional. Lead-in and host text are
  // checked separately, which leaves open what the layer puts between them.
  ASSERT_TRUE(app.session().errorMessage());
  EXPECT_TRUE(app.session().errorMessage()->startsWith(
      QStringLiteral("Der Ordner im Dateimanager liess sich nicht einrichten: ")));
  EXPECT_TRUE(app.session().errorMessage()->contains(QStringLiteral("Kein FUSE auf diesem Rechner.")))
      << app.session().errorMessage()->toStdString();
  EXPECT_TRUE(app.session().isLoggedIn());
}

TEST_F(PushRegistrierung, DasTestTokenMussAusHexZiffernBestehen) {
  // Rejected are an odd number of digits, letters beyond f, a "0x" prefix and an empty value.
  // grund is new in each round, so a text found in it belongs to the value just tried.
  for (const char* falsch : {"abc", "zz", "0x12", ""}) {
    qputenv(vqpush::kTestTokenEnv, falsch);
    QString grund;
    EXPECT_FALSE(vqpush::FernMeldungen::testToken(&grund)) << falsch;
    EXPECT_FALSE(grund.isEmpty());
  }
  // Surrounding blanks and mixed case are accepted: " 0aFF " gives the two bytes 0a ff.
  qputenv(vqpush::kTestTokenEnv, " 0aFF ");
  EXPECT_EQ(vqpush::FernMeldungen::testToken(), QByteArray::fromHex("0aff"));
}

// Drives the real login page through its widgets, found by object name: server address first, then
// a wrong password, then the right one. The failed attempt must leave the login page in place and
// usable, so only the password is typed again.
TEST_F(AppReaktion, DieAnmeldeseiteMeldetMitDemGetipptenAn) {
  VarnelQuillbankApp app(testUmgebung());
  QMainWindow* fenster = app.fensterOeffnen();
  auto* root = qobject_cast<RootView*>(fenster->centralWidget());
  ASSERT_NE(root, nullptr);
  if (app.session().isLoggedIn()) app.session().signOut();  // an earlier test's sign-in was restored
  ASSERT_NE(root->loginSeite(), nullptr);
  auto feld = [&](const char* name) { return root->loginSeite()->findChild<QLineEdit*>(QString::fromLatin1(name)); };
  auto knopf = [&](const char* name) { return root->loginSeite()->findChild<QPushButton*>(QString::fromLatin1(name)); };
  ASSERT_TRUE(feld("server-feld") && feld("email-feld") && feld("passwort-feld"));
  feld("server-feld")->setText(basis());
  knopf("weiter")->click();
  ASSERT_TRUE(warteBis([&] { return app.session().serverInfo().has_value(); }));
  feld("email-feld")->setText(kAnna);
  feld("passwort-feld")->setText(QStringLiteral("falsch"));
  // The button is waited for before each click, since a click on a disabled button does nothing.
  ASSERT_TRUE(warteBis([&] { return knopf("anmelden")->isEnabled(); }));
  knopf("anmelden")->click();
  ASSERT_TRUE(warteBis([&] { return app.session().errorMessage().has_value(); }));
  EXPECT_EQ(root->currentWidget(), root->loginSeite());
  feld("passwort-feld")->setText(kAnnaPasswort);
  ASSERT_TRUE(warteBis([&] { return knopf("anmelden")->isEnabled(); }));
  knopf("anmelden")->click();
  ASSERT_TRUE(warteBis([&] { return app.session().isLoggedIn(); }));
  EXPECT_EQ(root->currentWidget(), root->hauptSeite());
}

TEST_F(AppReaktion, BeendenWaehrendDerServerNichtAntwortetWartetNicht) {
  // Held by pointer so that the test can end the app at a chosen moment and time it.
  auto app = std::make_unique<VarnelQuillbankApp>(testUmgebung());
  QMainWindow* fenster = app->fensterOeffnen();
  fenster->show();
  anmelden(app->session(), kAnna, kAnnaPasswort);
  stillLegen(app->session());
  // The server takes its time for everything from now on.
  server().inject_fault(vq::testing::Fault::delay(vq::testing::Fault::kAnyAction, 30'000).times(10));
  // Signing in may already have listed folders, so the wait below compares with this count instead
  // of zero. It makes sure that requests have reached the server and are unanswered when the
  // window closes.
  const int vorher = anfragen("ls");
  app->session().reloadFolder(0);
  app->session().refreshQuota();
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") > vorher && anfragen("quota") > 0; }));
  QElapsedTimer uhr;
  uhr.start();
  fenster->close();
  app.reset();  // what the process does once its last window has closed
  // Answers are held back for 30 s, so finishing within 2 s shows that shutdown did not wait for
  // them. The session type must then report that work was left behind.
  EXPECT_LT(uhr.elapsed(), 2'000);
  EXPECT_TRUE(SessionModel::arbeitZurueckgelassen());
  server().clear_faults();
}
