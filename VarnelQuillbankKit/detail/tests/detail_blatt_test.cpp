// The sheet and its pages offscreen, against the test server. Pictures go
// to <build>/screenshots/detail/.

#include <QAbstractButton>
#include <QAccessible>
#include <QTest>
#include <QChildEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProgressBar>
#include <QScrollBar>
#include <QSslConfiguration>
#include <QCheckBox>
#include <QClipboard>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/design/tests/zugang_pruefung.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"
#include "VarnelQuillbankKit/model/detail/fassung_ablage.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/detail/fassungen_seite.h"
#include "VarnelQuillbankKit/detail/kommentare_seite.h"
#include "VarnelQuillbankKit/detail/person_hinzufuegen.h"
#include "VarnelQuillbankKit/detail/public_link_editor.h"
#include "VarnelQuillbankKit/detail/tag_kapsel.h"
#include "VarnelQuillbankKit/detail/tags_seite.h"
#include "VarnelQuillbankKit/detail/teilen_seite.h"
#include "detail_test_hilfe.h"

using namespace vqtest;
using vq::testing::Fault;
using namespace vqkit;

namespace {

void bild(QWidget* w, const QString& name) {
  QDir().mkpath(QString::fromUtf8(VQ_SCREENSHOT_DIR));
  w->grab().save(QString::fromUtf8(VQ_SCREENSHOT_DIR) + u'/' + name);
}

class Blatt : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = annasClient(datensatz());
    session_ = std::make_unique<SessionModel>(testUmgebung());
    intern(*session_).setClient(client_);
  }
  virtual std::string datensatz() const { return "default"; }
  FileDetailView* zeigen(const varnelcore::FileItem& d, std::optional<Unterseite> start = std::nullopt) {
    auto* v = detailZeigen(session_.get(), d, nullptr, start);
    offen_ = v;
    return v;
  }
  void TearDown() override {
    if (offen_) delete offen_.data();
  }
  // The sheet has taken in all its model published: no call open, nothing
  // left on the session's threads, and the rebuilds queued for the next
  // event-loop turn have run.
  bool beruhigt(FileDetailView* v) {
    return warteBis([&] { return !v->model()->busy(); }) && ruhig(*session_) && !v->model()->busy();
  }
  // Version 1 of "Bericht.txt" once the sheet has both versions; nothing
  // when they did not come.
  std::optional<varnelcore::FileVersion> ersteFassung(FileDetailView* v) {
    if (!warteBis([&] { return v->model()->versions().size() == 2 && !v->model()->busy(); })) return std::nullopt;
    const auto& versionen = v->model()->versions().werte();
    return versionen[0].version_nr == 1 ? versionen[0] : versionen[1];
  }
  std::shared_ptr<varnelcore::FfiClient> client_;
  std::unique_ptr<SessionModel> session_;
  QPointer<FileDetailView> offen_;
};

template <class T = QWidget>
T* kind(QWidget* w, const QString& name) {
  return w->findChild<T*>(name);
}

TEST_F(Blatt, DateiUndOrdnerBlaetter) {
  auto* v = zeigen(bericht());
  ASSERT_TRUE(v->model());
  ASSERT_TRUE(warteBis([&] { return v->model()->versions().size() == 2 && !v->model()->busy(); }));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_EQ(v->size(), QSize(560, 660));
  EXPECT_TRUE(kind(v, "tags"));
  EXPECT_TRUE(kind(v, "technisch"));
  EXPECT_TRUE(kind(v, "sichern"));
  EXPECT_TRUE(kind(v, "sperren"));
  auto* fassungen = kind<QToolButton>(v, "fassungenLink");
  ASSERT_TRUE(fassungen);
  EXPECT_EQ(fassungen->property("anzahl").toLongLong(), 2);
  EXPECT_EQ(kind<QToolButton>(v, "tagsLink")->text(), "Tags hinzufügen …");
  EXPECT_FALSE(kind(v, "technischInhalt")->isVisible());
  EXPECT_FALSE(kind(v, "fehler"));
  bild(v, "datei-infos.png");

  auto* o = detailZeigen(session_.get(), dokumente(), nullptr);
  ASSERT_TRUE(beruhigt(o));
  EXPECT_FALSE(kind(o, "tags"));
  EXPECT_FALSE(kind(o, "technisch"));
  EXPECT_FALSE(kind(o, "fassungenLink"));
  EXPECT_FALSE(kind(o, "sichern"));
  EXPECT_TRUE(kind(o, "teilenLink"));
  EXPECT_EQ(kind<QLabel>(o, "untertitel")->text(), "Ordner");
  EXPECT_EQ(anfragen("versions"), 1);  // the folder loaded only shares and links
  bild(o, "ordner-infos.png");
  delete o;

  // Without a client: "Keine Sitzung", and "Fertig" still closes.
  SessionModel ohne(testUmgebung());
  auto* leer = detailZeigen(&ohne, bericht(), nullptr);
  EXPECT_TRUE(leer->keineSitzung());
  EXPECT_TRUE(kind(leer, "keineSitzung"));
  kind<QPushButton>(leer, "fertig")->click();
  EXPECT_FALSE(leer->isVisible());
}

TEST_F(Blatt, EscapeSchliesstDieWurzelUndTagFarbenFallenAufGrau) {
  auto* v = zeigen(bericht());
  QTest::keyClick(v, Qt::Key_Escape);
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(tagFarbe("#34C759"), QColor(0x34, 0xC7, 0x59));
  EXPECT_EQ(tagFarbe(" 34c759 "), QColor(0x34, 0xC7, 0x59));
  for (const char* kaputt : {"", "rot", "#12345", "#1234567", "#GGGGGG"})
    EXPECT_EQ(tagFarbe(kaputt), standardFarbe(Standardfarbe::grau)) << kaputt;
  ASSERT_EQ(tagPalette().size(), 7u);
  EXPECT_EQ(tagPalette().front().second, "#FF3B30");
}

// "Sichern" goes through the session's download (into its cache) and puts a
// copy where the user chooses; after a restore in the same sheet it saves the
// version that is current now.
TEST_F(Blatt, SichernLaedtDieAktuelleFassungUndKopiertSieWohinGewaehlt) {
  QTemporaryDir tmp;
  const QByteArray alt = qgetenv("XDG_CACHE_HOME");
  qputenv("XDG_CACHE_HOME", tmp.path().toUtf8());
  const auto lies = [](const QString& pfad) {
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
  };
  auto* v = zeigen(bericht());
  ASSERT_TRUE(warteBis([&] { return v->model()->versions().size() == 2 && !v->model()->busy(); }));
  auto* sichern = v->findChild<QToolButton*>("sichern");
  QSignalSpy angeboten(v, &FileDetailView::ablegenAngeboten);
  // One "Sichern": the download, then the file dialog, answered with the
  // place; `vorher` runs with the downloaded copy before the answer.
  const auto sichernNach = [&](const QString& ziel, const std::function<void(const QString&)>& vorher) {
    const auto n = angeboten.count();
    sichern->click();
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(warteBis([&] { return (dialog = v->findChild<QFileDialog*>("ablegen")) != nullptr; }));
    ASSERT_EQ(angeboten.count(), n + 1);
    EXPECT_EQ(sichern->text(), QStringLiteral("Sichern"));  // the download has ended
    if (vorher) vorher(angeboten.last().at(0).toString());
    emit dialog->fileSelected(ziel);
    delete dialog;
  };
  const QString ziel = tmp.path() + "/Bericht.txt";
  {
    QFile f(ziel);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("alt");
  }
  // The copy vanishes before the place is chosen: the file that was there
  // stays, and the sheet says why.
  sichernNach(ziel, [](const QString& kopie) { ASSERT_TRUE(QFile::remove(kopie)); });
  ASSERT_TRUE(warteBis([&] { return v->model()->error().has_value(); }));
  EXPECT_EQ(lies(ziel), "alt");
  EXPECT_EQ(anfragen("download"), 1);

  // Saved again: the cache's copy (fetched anew) replaces it and stays in the cache.
  QString kopie;
  sichernNach(ziel, [&](const QString& k) { kopie = k; });
  ASSERT_TRUE(warteBis([&] { return lies(ziel) == "Hallo Quillbank\n"; }));
  EXPECT_EQ(lies(kopie), "Hallo Quillbank\n");
  EXPECT_TRUE(kopie.contains(QStringLiteral("/101-v2/")));

  // Version 1 restored in this sheet: "Sichern" saves it, as version 3.
  v->seiteOeffnen(Unterseite::fassungen);
  auto* seite = v->oberstesBlatt()->findChild<FassungenSeite*>();
  const auto versionen = v->model()->versions().werte();
  const auto& erste = versionen[0].version_nr == 1 ? versionen[0] : versionen[1];
  seite->wiederherstellenFragen(erste);
  seite->rueckfrage()->findChild<QAbstractButton*>("bestaetigen")->click();
  ASSERT_TRUE(warteBis([&] { return v->aktuelleFassung() == 3; }));
  v->zurueck();
  sichernNach(ziel, [&](const QString& k) { kopie = k; });
  ASSERT_TRUE(warteBis([&] { return lies(ziel) == "Erster Entwurf\n"; }));
  EXPECT_TRUE(kopie.contains(QStringLiteral("/101-v3/")));

  // A slow download shows its progress and a second click cancels it: no dialog.
  server().inject_fault(Fault::delay("download", 1500).times(1));
  QDir(QFileInfo(kopie).absolutePath()).removeRecursively();
  sichern->click();
  EXPECT_EQ(sichern->text(), QStringLiteral("Abbrechen"));
  EXPECT_TRUE(v->findChild<QProgressBar*>("sichernFortschritt")->isVisibleTo(v));
  sichern->click();
  ASSERT_TRUE(warteBis([&] { return !v->sichertGerade(); }));
  EXPECT_EQ(sichern->text(), QStringLiteral("Sichern"));
  // The cancelled download has ended on every thread: no dialog follows it.
  ASSERT_TRUE(ruhig(*session_));
  EXPECT_FALSE(v->findChild<QFileDialog*>("ablegen"));
  qputenv("XDG_CACHE_HOME", alt);
}

// "Sichern" of an older version reads no more than the version's size and
// one byte: a longer answer is refused as one, never as a lost connection.
TEST_F(Blatt, SichernEinerFassungLiestNichtUeberIhreGroesseHinaus) {
  auto* v = zeigen(bericht(), Unterseite::fassungen);
  auto* seite = v->oberstesBlatt()->findChild<FassungenSeite*>();
  const auto erste = ersteFassung(v);
  ASSERT_TRUE(erste);
  ASSERT_EQ(erste->size, 15);  // "Erster Entwurf\n"
  const std::size_t beendet = server().control("GET", "/unannounced")["sent"].size();
  server().inject_fault(Fault::endless_body("download_version", false, std::int64_t{256} << 20));
  seite->sichern(*erste);
  nlohmann::json gesendet;
  ASSERT_TRUE(warteBis([&] {
    gesendet = server().control("GET", "/unannounced")["sent"];
    return gesendet.size() == beendet + 1;
  }, 30'000));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_EQ(v->model()->error(),
            QStringLiteral("Fassung 1 von „\u2068Bericht.txt\u2069“ lässt sich nicht sichern: Datenverarbeitungsfehler: "
                           "Die Antwort des Servers ist länger als erwartet (mehr als 15 Bytes)."));
  // Socket buffers on both sides hold some MiB beyond what was read.
  EXPECT_LT(gesendet.back().get<std::uint64_t>(), std::uint64_t{48} << 20);
  EXPECT_FALSE(v->findChild<QFileDialog*>("ablegen"));
}

// "Sichern" of a version, chosen with the keyboard on the versions page,
// that fails shows there: the page's bar runs while the version comes, then
// the model's text stands on the page, read out as it appears and a Tab
// stop; no dialog opens. The text says which version could not be saved
// and why, in one sentence, as the file actions do. The root says the same.
TEST_F(Blatt, EinFehlgeschlagenesSichernZeigtSichAufDerFassungenSeite) {
  intern(*session_).setBaseURL(basis());
  QString host = basis();
  host.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
  const QString fassung = QStringLiteral("Fassung 1 von „\u2068Bericht.txt\u2069“");
  const QString nicht = fassung + QStringLiteral(" lässt sich nicht sichern: ");
  const QString abgebrochen =
      nicht + QStringLiteral("Die Verbindung zu ") + host + QStringLiteral(" ist während der Übertragung abgebrochen.");
  struct Fall {
    const char* name;
    Fault fehler;
    QString erwartet;
  };
  const std::vector<Fall> faelle = {
      {"Serverfehler", Fault::status("download_version", 500).delay_ms(300), nicht + QStringLiteral("Server-Fehler (500).")},
      {"kein Zugriff", Fault::status("download_version", 403),
       QStringLiteral("Du hast keine Berechtigung, ") + fassung + QStringLiteral(" zu sichern.")},
      {"zu lange Antwort", Fault::endless_body("download_version", false, std::int64_t{1} << 20),
       nicht + QStringLiteral("Datenverarbeitungsfehler: Die Antwort des Servers ist länger als erwartet (mehr als 15 "
                              "Bytes).")},
      {"abgebrochen", Fault::truncate("download_version").times(10), abgebrochen},
      {"keine Antwort", Fault::close("download_version").times(10),
       fassung + QStringLiteral(" lässt sich gerade nicht laden — keine Verbindung zu ") + host + u'.'},
  };
  auto* v = zeigen(bericht(), Unterseite::fassungen);
  v->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(v));
  ASSERT_TRUE(ersteFassung(v));
  ASSERT_TRUE(beruhigt(v));
  QWidget* seite = v->oberstesBlatt();
  auto* laden = seite->findChild<QProgressBar*>("laden");
  EXPECT_TRUE(laden) << "no busy bar on the versions page";
  const auto arbeitet = [&] { return laden && laden->isVisibleTo(seite); };
  EXPECT_FALSE(arbeitet());
  // Whether the page's bar was up while a call of the model ran.
  bool lief = false;
  const auto beobachter = QObject::connect(v->model().get(), &DetailModel::busyChanged, seite, [&] {
    if (v->model()->busy()) lief = lief || arbeitet();
  });
  Mitschrift mitschrift;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name);
    server().clear_faults();
    server().inject_fault(fall.fehler);
    lief = false;
    auto* zeile = seite->findChild<QWidget*>("fassung-1");
    ASSERT_TRUE(zeile);
    zeile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(zeile, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menue = nullptr;
    ASSERT_TRUE(warteBis([&] { return (menue = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    ASSERT_EQ(menue->actions().value(0)->text(), QStringLiteral("Sichern"));
    QTest::keyClick(menue, Qt::Key_Down);
    QTest::keyClick(menue, Qt::Key_Return);
    ASSERT_TRUE(warteBis([&] { return v->model()->error().has_value() && !v->model()->busy(); }, 30'000));
    ASSERT_TRUE(beruhigt(v));
    EXPECT_TRUE(lief);
    EXPECT_FALSE(arbeitet());
    const QString text = *v->model()->error();
    EXPECT_EQ(text, fall.erwartet);
    auto* fehler = seite->findChild<QWidget*>("fehler");
    ASSERT_TRUE(fehler) << text.toStdString();
    EXPECT_TRUE(fehler->isVisible());
    EXPECT_EQ(zugang(fehler)->role(), QAccessible::Notification);
    EXPECT_EQ(zugangsName(fehler), text);
    EXPECT_EQ(zugang(fehler)->text(QAccessible::Description), QStringLiteral("Fehler"));
    EXPECT_TRUE(mitschrift.gemeldet(text)) << text.toStdString();
    const auto stopps = tabStopps(v);
    EXPECT_NE(std::find(stopps.begin(), stopps.end(), fehler), stopps.end());
    EXPECT_TRUE(tabFehler(v).empty()) << alle(tabFehler(v));
    EXPECT_FALSE(v->findChild<QFileDialog*>("ablegen"));
  }
  QObject::disconnect(beobachter);
  bild(v, "fassungen-fehler.png");
  const QString zuletzt = *v->model()->error();
  v->zurueck();
  ASSERT_TRUE(beruhigt(v));
  auto* wurzelFehler = v->oberstesBlatt()->findChild<QWidget*>("fehler");
  ASSERT_TRUE(wurzelFehler);
  EXPECT_EQ(zugangsName(wurzelFehler), zuletzt);
  EXPECT_TRUE(tabFehler(v).empty()) << alle(tabFehler(v));
  bild(v, "datei-infos-fehler.png");
}

// A restore whose version list cannot be read afterwards marks no version
// as current and says so.
TEST_F(Blatt, WiederherstellenOhneFrischeListeMarkiertNichts) {
  auto* v = zeigen(bericht(), Unterseite::fassungen);
  auto* seite = v->oberstesBlatt()->findChild<FassungenSeite*>();
  const auto erste = ersteFassung(v);
  ASSERT_TRUE(erste);
  server().inject_fault(Fault::status("versions", 500).times(1));
  seite->wiederherstellenFragen(*erste);
  seite->rueckfrage()->findChild<QAbstractButton*>("bestaetigen")->click();
  ASSERT_TRUE(warteBis([&] { return anfragen("restore_version") == 1; }));
  ASSERT_TRUE(beruhigt(v));
  ASSERT_TRUE(v->model()->error());
  EXPECT_TRUE(v->model()->error()->contains(QStringLiteral("wiederhergestellt"))) << v->model()->error()->toStdString();
  EXPECT_FALSE(v->aktuelleFassung());
  for (auto* titel : v->oberstesBlatt()->findChildren<QLabel*>("titel"))
    EXPECT_FALSE(titel->text().endsWith(QStringLiteral(" · aktuell"))) << titel->text().toStdString();
}

TEST_F(Blatt, TagSeiteWeistZuUndLegtAn) {
  auto* v = zeigen(bericht(), Unterseite::tags);
  auto* seite = v->oberstesBlatt()->findChild<TagsSeite*>();
  ASSERT_TRUE(seite);
  // "Keine Tags." does not wait for the first load.
  EXPECT_TRUE(seite->findChild<QLabel*>("keineTags"));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_FALSE(seite->findChild<QLabel*>("hinzufuegenKopf"));
  EXPECT_EQ(seite->farbe(), "#FF3B30");
  auto* name = seite->findChild<QLineEdit*>("name");
  auto* anlegen = seite->findChild<QPushButton*>("anlegen");
  name->setText(" \t ");
  EXPECT_FALSE(anlegen->isEnabled());
  seite->setFarbe("#007AFF");
  name->setText("  Projekt ");
  anlegen->click();
  EXPECT_TRUE(name->text().isEmpty());
  EXPECT_EQ(seite->farbe(), "#007AFF");
  ASSERT_TRUE(warteBis([&] { return v->model()->fileTags().size() == 1 && !v->model()->busy(); }));
  EXPECT_EQ(v->model()->fileTags()[0].name, "Projekt");
  EXPECT_EQ(v->model()->fileTags()[0].color, "#007AFF");
  ASSERT_TRUE(beruhigt(v));
  EXPECT_FALSE(seite->findChild<QLabel*>("keineTags"));
  seite->findChild<QToolButton*>("entfernen")->click();
  ASSERT_TRUE(warteBis([&] { return v->model()->fileTags().empty(); }));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_TRUE(seite->findChild<QLabel*>("hinzufuegenKopf"));
  // Back on the root, the capsules follow.
  v->zurueck();
  auto zurueck = v->model()->tagFile(v->model()->allTags()[0].id);
  lauf(std::move(zurueck));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_EQ(v->findChildren<TagKapsel*>().size(), 1);
  EXPECT_EQ(v->findChild<QToolButton*>("tagsLink")->text(), "Tags bearbeiten …");
}

TEST_F(Blatt, OeffnetAufEinerSeiteUndGehtZurueck) {
  auto* v = zeigen(bericht(), Unterseite::tags);
  EXPECT_EQ(v->unterseiten(), std::vector<Unterseite>{Unterseite::tags});
  EXPECT_TRUE(v->oberstesBlatt()->findChild<TagsSeite*>());
  kind<QToolButton>(v->oberstesBlatt(), "zurueck")->click();
  EXPECT_TRUE(v->unterseiten().empty());
  // "Fertig" on a page closes the whole sheet.
  v->seiteOeffnen(Unterseite::kommentare);
  kind<QPushButton>(v->oberstesBlatt(), "fertig")->click();
  EXPECT_FALSE(v->isVisible());
}

TEST_F(Blatt, SperrKnopfFolgtDemGeladenenZustand) {
  auto d = bericht();
  d.is_locked = true;
  auto* v = zeigen(d);
  auto* sperren = kind<QToolButton>(v, "sperren");
  // Locked by the record, no token yet: disabled.
  EXPECT_EQ(sperren->text(), "Entsperren");
  EXPECT_FALSE(sperren->isEnabled());
  ASSERT_TRUE(warteBis([&] { return v->model()->lock().has_value(); }));
  EXPECT_EQ(sperren->text(), "Sperren");
  EXPECT_TRUE(sperren->isEnabled());
  sperren->click();
  ASSERT_TRUE(warteBis([&] { return v->model()->lock() && v->model()->lock()->locked; }));
  EXPECT_EQ(sperren->text(), "Entsperren");
  EXPECT_TRUE(sperren->isEnabled());
  sperren->click();
  ASSERT_TRUE(warteBis([&] { return v->model()->lock() && !v->model()->lock()->locked; }));
  EXPECT_EQ(anfragen("unlock"), 1);
}

TEST_F(Blatt, WiederherstellenFragtZuerstUndVersetztDieMarke) {
  auto* v = zeigen(bericht(), Unterseite::fassungen);
  auto* seite = v->oberstesBlatt()->findChild<FassungenSeite*>();
  ASSERT_TRUE(seite);
  ASSERT_TRUE(warteBis([&] { return v->model()->versions().size() == 2 && !v->model()->busy(); }));
  // A desktop user is told to right-click, not to swipe.
  ASSERT_TRUE(warteBis([&] { return seite->findChild<QLabel*>("fusszeile") != nullptr; }));
  EXPECT_EQ(seite->findChild<QLabel*>("fusszeile")->text(),
            QStringLiteral("Rechtsklick oder Menütaste auf eine Fassung, um sie herunterzuladen oder wiederherzustellen."));
  // The keyboard way: a version row takes the focus, is named, and
  // Shift+F10 opens its menu.
  {
    auto* zeile = v->oberstesBlatt()->findChild<QWidget*>("fassung-1");
    ASSERT_TRUE(zeile);
    EXPECT_EQ(zeile->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(zeile)->text(QAccessible::Name).startsWith(QStringLiteral("Fassung 1, ")));
    zeile->setFocus(Qt::TabFocusReason);
    QTest::keyClick(zeile, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menue = nullptr;
    ASSERT_TRUE(warteBis([&] { return (menue = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    EXPECT_FALSE(menue->actions().isEmpty());
    menue->close();
  }
  const auto alt = v->model()->versions().werte();
  const auto& erste = alt[0].version_nr == 1 ? alt[0] : alt[1];

  seite->wiederherstellenFragen(erste);
  ASSERT_TRUE(seite->rueckfrage());
  seite->rueckfrage()->findChild<QAbstractButton*>("abbrechen")->click();
  ASSERT_TRUE(beruhigt(v));
  EXPECT_FALSE(seite->wiederherstellen());
  EXPECT_EQ(anfragen("restore_version"), 0);

  seite->wiederherstellenFragen(erste);
  seite->rueckfrage()->findChild<QAbstractButton*>("bestaetigen")->click();
  ASSERT_TRUE(warteBis([&] { return v->aktuelleFassung() == 3; }));
  EXPECT_EQ(anfragen("restore_version"), 1);
  ASSERT_TRUE(beruhigt(v));
  auto* titel = v->oberstesBlatt()->findChild<QWidget*>("fassung-3");
  ASSERT_TRUE(titel);
  EXPECT_TRUE(titel->findChild<QLabel*>("titel")->text().endsWith(" · aktuell"));
}

TEST_F(Blatt, SendenLeertDasKommentarfeld) {
  auto* v = zeigen(bericht(), Unterseite::kommentare);
  auto* seite = v->oberstesBlatt()->findChild<KommentareSeite*>();
  ASSERT_TRUE(seite);
  auto* senden = seite->findChild<QToolButton*>("senden");
  // One line of field shows no scroll arrows.
  ASSERT_TRUE(beruhigt(v));
  EXPECT_FALSE(seite->eingabe()->verticalScrollBar()->isVisible());
  seite->eingabe()->setPlainText("  \n ");
  EXPECT_FALSE(senden->isEnabled());
  seite->eingabe()->setPlainText("  Sieht gut aus \n");
  ASSERT_TRUE(senden->isEnabled());
  senden->click();
  EXPECT_TRUE(seite->eingabe()->toPlainText().isEmpty());
  ASSERT_TRUE(warteBis([&] { return !v->model()->comments().empty(); }));
  EXPECT_EQ(v->model()->comments().werte().back().body, "Sieht gut aus");

  // Deleting asks first; "Abbrechen" deletes nothing and clears the record.
  const auto c = v->model()->comments().werte().back();
  seite->loeschenFragen(c);
  ASSERT_TRUE(seite->rueckfrage());
  seite->rueckfrage()->findChild<QAbstractButton*>("abbrechen")->click();
  ASSERT_TRUE(beruhigt(v));
  EXPECT_FALSE(seite->zuLoeschen());
  EXPECT_EQ(anfragen("comment_delete"), 0);
  seite->loeschenFragen(c);
  seite->rueckfrage()->findChild<QAbstractButton*>("bestaetigen")->click();
  ASSERT_TRUE(warteBis([&] { return v->model()->comments().empty() && !v->model()->busy(); }));
  EXPECT_EQ(anfragen("comment_delete"), 1);
  ASSERT_TRUE(beruhigt(v));
  EXPECT_TRUE(seite->findChild<QLabel*>("fusszeile"));
}

// A list loaded twice at once (the page opening, a change's reload) shows
// the later load: the first load's slow answer, from before the comment was
// written, does not take the comment away again.
TEST_F(Blatt, EineAlteAntwortUeberschreibtKeineNeuere) {
  server().inject_fault(Fault::delay("comments", 1500).times(1));
  auto* v = zeigen(bericht(), Unterseite::kommentare);
  auto* seite = v->oberstesBlatt()->findChild<KommentareSeite*>();
  ASSERT_TRUE(seite);
  seite->eingabe()->setPlainText("Noch da?");
  seite->findChild<QToolButton*>("senden")->click();
  ASSERT_TRUE(warteBis([&] { return !v->model()->comments().empty(); }));
  // Every load answered, the slow one last.
  ASSERT_TRUE(warteBis([&] { return !v->model()->busy(); }));
  ASSERT_EQ(v->model()->comments().size(), 1);
  EXPECT_EQ(v->model()->comments().werte().back().body, "Noch da?");
}

TEST_F(Blatt, EinFehlgeschlagenesEntfernenTeiltKeinZweitesMal) {
  auto* v = zeigen(bericht(), Unterseite::teilen);
  auto* seite = v->oberstesBlatt()->findChild<TeilenSeite*>();
  ASSERT_TRUE(seite);
  auto teilen = v->model()->shareWithUser(2, varnelcore::SharePermission::View);
  lauf(std::move(teilen));
  ASSERT_EQ(v->model()->shares().size(), 1u);
  const auto share = v->model()->shares()[0];
  const int geteilt = anfragen("share");

  // The same permission: no call.
  seite->rechtWaehlen(share, varnelcore::SharePermission::View);
  server().inject_fault(Fault::status("unshare", 500));
  seite->rechtWaehlen(share, varnelcore::SharePermission::Edit);
  ASSERT_TRUE(warteBis([&] { return anfragen("unshare") == 1; }));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_EQ(anfragen("share"), geteilt);
  EXPECT_TRUE(v->model()->error());
  v->zurueck();
  ASSERT_TRUE(beruhigt(v));
  EXPECT_TRUE(kind(v, "fehlerText"));
}

// Whether the menu draws the entry with this title in red: its text, not
// only its symbol (the text stands right of the symbol column).
bool titelRot(QMenu* menue, const QString& titel) {
  QAction* a = nullptr;
  for (auto* x : menue->actions())
    if (x->text() == titel) a = x;
  if (!a) return false;
  if (!menue->isVisible()) menue->popup(QPoint(0, 0));
  if (!warteBis([&] { return menue->isVisible(); })) return false;
  const QImage bild = menue->grab().toImage();
  const QRect r = menue->actionGeometry(a);
  int rot = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left() + r.width() / 3; x <= r.right(); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.red() > 160 && c.green() < 110 && c.blue() < 110) ++rot;
    }
  menue->close();
  return rot > 3;
}

// A destructive entry of the pages' menus is red in its text as well as its
// symbol: removing a person's access, revoking a link, deleting a comment.
TEST_F(Blatt, ZerstoerendeEintraegeSindGanzRot) {
  auto* v = zeigen(bericht(), Unterseite::teilen);
  auto m = v->model();
  lauf(m->shareWithUser(2, varnelcore::SharePermission::View));
  lauf(m->createLink());
  lauf(m->addComment(QStringLiteral("Weg damit")));
  ASSERT_TRUE(beruhigt(v));
  auto* teilen = v->oberstesBlatt()->findChild<TeilenSeite*>();
  ASSERT_TRUE(teilen);
  const auto kontextmenue = [](QWidget* zeile) -> QMenu* {
    emit zeile->customContextMenuRequested(QPoint(4, 4));
    QMenu* menue = nullptr;
    warteBis([&] { return (menue = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
    return menue;
  };

  auto* recht = teilen->findChild<QToolButton*>("recht");
  ASSERT_TRUE(recht && recht->menu());
  EXPECT_TRUE(titelRot(recht->menu(), QStringLiteral("Zugriff entfernen")));
  auto* link = teilen->findChild<QWidget*>(QStringLiteral("link-%1").arg(m->links()[0].id));
  ASSERT_TRUE(link);
  QMenu* linkMenue = kontextmenue(link);
  ASSERT_TRUE(linkMenue);
  EXPECT_TRUE(titelRot(linkMenue, QStringLiteral("Link widerrufen")));

  v->zurueck();
  v->seiteOeffnen(Unterseite::kommentare);
  ASSERT_TRUE(beruhigt(v));
  auto* kommentare = v->oberstesBlatt()->findChild<KommentareSeite*>();
  ASSERT_TRUE(kommentare);
  auto* zeile = kommentare->findChild<QWidget*>(QStringLiteral("kommentar-%1").arg(m->comments().werte().back().id));
  ASSERT_TRUE(zeile);
  QMenu* kommentarMenue = kontextmenue(zeile);
  ASSERT_TRUE(kommentarMenue);
  EXPECT_TRUE(titelRot(kommentarMenue, QStringLiteral("Löschen")));
}

TEST_F(Blatt, SchnellesTippenSuchtEinmal) {
  auto m = DetailModel::fuerDatei(bericht(), client_);
  PersonHinzufuegen d(m);
  d.verzoegerung().setInterval(100);
  ASSERT_TRUE(warteBis([&] { return !d.verzoegerung().isActive(); }));  // the empty field's pause has run out
  EXPECT_EQ(d.findChild<QLabel*>("leerTitel")->text(), "Person suchen");
  // Three keys within the pause: each restarts it.
  for (const char* t : {"b", "be", "ben"}) d.suchfeld()->setText(t);
  ASSERT_TRUE(warteBis([&] { return !m->userResults().empty(); }));
  EXPECT_FALSE(d.verzoegerung().isActive());  // no search left to come
  EXPECT_EQ(anfragen("users"), 1);
  EXPECT_EQ(queryWert(letzte("users"), "q"), "ben");
  d.suchfeld()->setText("   ");
  ASSERT_TRUE(warteBis([&] {
    auto* titel = d.findChild<QLabel*>("leerTitel");
    return titel && titel->text() == "Niemand gefunden";
  }));
  EXPECT_TRUE(m->userResults().empty());
  EXPECT_EQ(d.findChild<QLabel*>("leerText")->text(), QStringLiteral("Keine Person passt zu „\u2068   \u2069“."));
}

TEST_F(Blatt, BearbeiterSpeicherregelUndPasswortWieGetippt) {
  auto m = DetailModel::fuerDatei(bericht(), client_);
  lauf(m->createLink());
  ASSERT_EQ(m->links().size(), 1u);
  const auto l = m->links()[0];
  std::optional<LinkAenderung> gesichert;
  PublicLinkEditor e(
      l,
      [&](std::optional<QString> pw, std::optional<QString> bis, std::optional<qint64> grenze) {
        gesichert = LinkAenderung{pw, bis.value_or(""), grenze.value_or(-1)};
      },
      {});
  EXPECT_TRUE(e.speichernKnopf()->isEnabled());
  e.passwortSchalter()->setChecked(true);
  EXPECT_FALSE(e.speichernKnopf()->isEnabled());
  e.passwortFeld()->setText(" pass wort ");
  EXPECT_TRUE(e.speichernKnopf()->isEnabled());
  e.speichernKnopf()->click();
  ASSERT_TRUE(gesichert);
  EXPECT_EQ(gesichert->passwort, QString(" pass wort "));
  EXPECT_EQ(gesichert->ablauf, "");
  EXPECT_EQ(gesichert->limit, 0);
  EXPECT_TRUE(e.passwortFeld()->text().isEmpty());

  // End to end: the typed password opens the link, a trimmed one does not.
  lauf(m->updateLink(l.id, gesichert->passwort, gesichert->ablauf, gesichert->limit));
  EXPECT_EQ(formWert(letzte("public_link_update"), "password"), " pass wort ");
  ASSERT_FALSE(m->error());
}

// The status of the public page of a link, with an optional password.
int seitenStatus(const std::string& token, std::optional<QString> passwort = std::nullopt) {
  QNetworkAccessManager netz;
  // In the query: a header would lose the blanks around the password.
  QString adresse = basis() + "/share/" + QString::fromStdString(token);
  if (passwort) adresse += "?password=" + QString::fromLatin1(QUrl::toPercentEncoding(*passwort));
  QNetworkRequest anfrage{QUrl(adresse, QUrl::StrictMode)};
  auto ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(qEnvironmentVariable("QUILLBANK_EXTRA_CA_FILE"));
  anfrage.setSslConfiguration(ssl);
  auto* antwort = netz.get(anfrage);
  warteBis([&] { return antwort->isFinished(); });
  const int status = antwort->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  delete antwort;
  return status;
}

TEST_F(Blatt, LinkPasswoerterUndAblaufDurchgehend) {
  auto* v = zeigen(bericht());
  auto m = v->model();
  lauf(m->createLink());
  ASSERT_EQ(m->links().size(), 1u);
  const auto l = m->links()[0];
  EXPECT_EQ(seitenStatus(l.token), 200);

  // Set in the editor: reaches the server as typed, blanks included.
  PublicLinkEditor e(
      l, [&](auto pw, auto bis, auto grenze) { lauf(m->updateLink(l.id, pw, bis, grenze)); }, {});
  e.passwortSchalter()->setChecked(true);
  e.passwortFeld()->setText(" pass wort ");
  e.speichern();
  ASSERT_FALSE(m->error());
  EXPECT_EQ(seitenStatus(l.token), 401);
  EXPECT_EQ(seitenStatus(l.token, "falsch"), 401);
  EXPECT_EQ(seitenStatus(l.token, "pass wort"), 401);
  EXPECT_EQ(seitenStatus(l.token, " pass wort "), 200);

  // Keep: an empty field leaves the old password working.
  PublicLinkEditor behalten(
      m->links()[0], [&](auto pw, auto bis, auto grenze) { lauf(m->updateLink(l.id, pw, bis, grenze)); }, {});
  behalten.speichern();
  EXPECT_FALSE(formWert(letzte("public_link_update"), "password"));
  EXPECT_EQ(seitenStatus(l.token, " pass wort "), 200);
  EXPECT_EQ(seitenStatus(l.token), 401);

  // Off removes it.
  PublicLinkEditor aus(
      m->links()[0], [&](auto pw, auto bis, auto grenze) { lauf(m->updateLink(l.id, pw, bis, grenze)); }, {});
  aus.passwortSchalter()->setChecked(false);
  aus.speichern();
  EXPECT_EQ(seitenStatus(l.token), 200);

  // A past expiry: the page answers 410 and the menu offers no copy.
  lauf(m->updateLink(l.id, std::nullopt, QString("2020-01-01 00:00:00"), std::nullopt));
  EXPECT_EQ(seitenStatus(l.token), 410);
  auto* menue = v->findChild<QMenu*>("teilenMenue");
  ASSERT_TRUE(menue);
  emit menue->aboutToShow();
  for (auto* a : menue->actions()) EXPECT_NE(a->text(), "Link kopieren");
  EXPECT_EQ(menue->actions().last()->text(), "Links verwalten …");

  // A usable link is copied and announced.
  lauf(m->createLink());
  emit menue->aboutToShow();
  ASSERT_EQ(menue->actions().first()->text(), "Link kopieren");
  menue->actions().first()->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), m->links()[1].url);
  ASSERT_TRUE(session_->hinweis());
  EXPECT_EQ(session_->hinweis()->text, "Link kopiert.");
}

TEST_F(Blatt, LangsameLadungenZeigenDenKreiselUndFertigSchliesstSofort) {
  for (const char* a : {"item_shares", "lock_status", "versions", "comments", "file_tags"})
    server().inject_fault(Fault::delay(a, 2000));
  auto* v = zeigen(bericht());
  auto* laden = v->findChild<QProgressBar*>("laden");
  ASSERT_TRUE(laden);
  ASSERT_TRUE(warteBis([&] { return v->model()->busy(); }));
  EXPECT_TRUE(laden->isVisibleTo(v));
  QElapsedTimer uhr;
  uhr.start();
  v->findChild<QPushButton*>("fertig")->click();
  EXPECT_FALSE(v->isVisible());
  EXPECT_LT(uhr.elapsed(), 500);
}

// However many of the model's signals arrive in one event-loop turn, the
// root's sections are built again once, after the turn.
TEST_F(Blatt, WurzelBautSichEinmalProDurchlaufNeuAuf) {
  auto* v = zeigen(bericht());
  ASSERT_TRUE(warteBis([&] { return v->model()->versions().size() == 2; }));
  ASSERT_TRUE(beruhigt(v));
  auto* infos = v->findChild<QWidget*>("infos");
  ASSERT_TRUE(infos);
  struct Zaehler : QObject {
    int aufbauten = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::ChildAdded &&
          static_cast<QChildEvent*>(e)->child()->objectName() == QStringLiteral("informationen"))
        ++aufbauten;
      return false;
    }
  } zaehler;
  infos->installEventFilter(&zaehler);
  DetailModel* m = v->model().get();
  emit m->errorChanged();
  emit m->versionsChanged();
  emit m->commentsChanged();
  emit m->sharesChanged();
  emit m->linksChanged();
  emit m->fileTagsChanged();
  emit m->lockChanged();
  EXPECT_EQ(zaehler.aufbauten, 0);
  ASSERT_TRUE(warteBis([&] { return zaehler.aufbauten > 0; }));
  ASSERT_TRUE(beruhigt(v));  // a second rebuild queued by the same turn would have run now
  EXPECT_EQ(zaehler.aufbauten, 1);
  EXPECT_TRUE(kind<QToolButton>(v, "fassungenLink"));

  // Signals of a later turn build it once more.
  emit m->versionsChanged();
  emit m->lockChanged();
  ASSERT_TRUE(warteBis([&] { return zaehler.aufbauten > 1; }));
  ASSERT_TRUE(beruhigt(v));
  EXPECT_EQ(zaehler.aufbauten, 2);
  infos->removeEventFilter(&zaehler);
}

// Pictures for the tour, from the demo data's "Bericht.txt".
class Bilder : public Blatt {
  std::string datensatz() const override { return "demo"; }
};

TEST_F(Bilder, TourBilder) {
  const auto treffer = client_->search("Bericht", 20, 0);
  std::optional<varnelcore::FileItem> bericht;
  for (const auto& f : treffer.files)
    if (f.name == "Bericht.txt") bericht = f;
  ASSERT_TRUE(bericht);
  auto* v = zeigen(*bericht);
  ASSERT_TRUE(warteBis([&] { return !v->model()->versions().empty() && !v->model()->busy(); }));
  lauf(v->model()->createLink());
  ASSERT_TRUE(beruhigt(v));
  bild(v, "detail-infos.png");
  const std::vector<std::pair<Unterseite, QString>> seiten = {
      {Unterseite::fassungen, "detail-fassungen.png"}, {Unterseite::kommentare, "detail-kommentare.png"},
      {Unterseite::teilen, "detail-teilen.png"},       {Unterseite::tags, "detail-tags.png"},
      {Unterseite::aktivitaet, "detail-aktivitaet.png"}};
  for (const auto& [seite, name] : seiten) {
    v->seiteOeffnen(seite);
    ASSERT_TRUE(beruhigt(v));
    bild(v, name);
    v->zurueck();
  }
  PublicLinkEditor e(v->model()->links()[0], {}, {});
  e.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
  bild(&e, "detail-link-bearbeiten.png");
  for (const char* n : {"detail-infos.png", "detail-fassungen.png", "detail-kommentare.png", "detail-teilen.png",
                        "detail-tags.png", "detail-aktivitaet.png", "detail-link-bearbeiten.png"}) {
    QImage i(QString::fromUtf8(VQ_SCREENSHOT_DIR) + u'/' + n);
    ASSERT_FALSE(i.isNull()) << n;
    // Not blank: more than one colour.
    const QRgb erste = i.pixel(0, 0);
    bool verschieden = false;
    for (int y = 0; y < i.height() && !verschieden; y += 7)
      for (int x = 0; x < i.width() && !verschieden; x += 7) verschieden = i.pixel(x, y) != erste;
    EXPECT_TRUE(verschieden) << n;
  }
}

}  // namespace
