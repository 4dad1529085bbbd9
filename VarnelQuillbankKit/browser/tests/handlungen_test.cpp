// The file-action controller against the real session and the test server.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QStandardPaths>

#include <QMenu>
#include <QToolButton>
#include <map>

#include "VarnelQuillbankKit/browser/kontextmenues.h"
#include "VarnelQuillbankKit/detail/file_detail_view.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/model/detail/detail_model.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {
class Handlungen : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    alsAnna(s);
    // Live changes (a lock, an upload) list the folder again, and a listing
    // clears the error text these tests read.
    stillLegen(s);
    h.setSession(&s);
  }
  varnelcore::FileItem datei(std::int64_t n, const std::string& name) {
    return dateiImWurzelordner(s, n, name);
  }
  // Whether a partial file is left anywhere in the download cache.
  static bool teilReste() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDirIterator it(cache, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
      if (it.next().endsWith(QLatin1String(".teil"))) return true;
    return false;
  }
  SessionModel s{testUmgebung()};
  DateiHandlungen h;
};
}  // namespace

TEST_F(Handlungen, KleineUndGrosseDateiZweitesOeffnenUndCache) {
  const auto klein = datei(100, "klein.bin");
  const auto gross = datei(12 * 1024 * 1024, "gross.bin");
  QStringList fertigListe;
  QList<double> anteile;
  QObject::connect(&h, &DateiHandlungen::anteilGeaendert, &h, [&](qint64 id) {
    if (id == gross.id && h.anteil(id)) anteile << *h.anteil(id);
  });
  h.oeffnen(klein, [&](const QString& p) { fertigListe << p; });
  h.oeffnen(gross, [&](const QString& p) { fertigListe << p; });
  EXPECT_EQ(h.zuletzt(), gross.id);
  // The small file runs at 0, or (on an answer quicker than this line) is done.
  EXPECT_TRUE(h.anteil(klein.id) == 0.0 || !fertigListe.isEmpty());
  int zweite = 0;
  h.oeffnen(gross, [&](const QString&) { ++zweite; });  // ignored while it runs
  ASSERT_TRUE(warteBis([&] { return fertigListe.size() == 2; }, 30'000));
  EXPECT_EQ(zweite, 0);
  EXPECT_TRUE(h.laufend().isEmpty());
  EXPECT_FALSE(h.zuletzt());
  EXPECT_FALSE(h.hatAufgabe(gross.id));
  EXPECT_GE(anteile.size(), 2);  // the fraction grew in steps
  EXPECT_TRUE(std::is_sorted(anteile.begin(), anteile.end()));
  for (const QString& p : fertigListe) EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
  EXPECT_EQ(QFileInfo(fertigListe.last()).size(), 12 * 1024 * 1024);

  // A cached copy completes without another transfer.
  server().clear_requests();
  std::optional<QString> wieder;
  h.oeffnen(gross, [&](const QString& p) { wieder = p; });
  ASSERT_TRUE(warteBis([&] { return wieder.has_value(); }));
  EXPECT_EQ(anfragen("download"), 0);
  EXPECT_FALSE(s.errorMessage());
}

TEST_F(Handlungen, AbbrechenMeldetNichtsUndLaesstKeinTeil) {
  const auto gross = datei(12 * 1024 * 1024, "gross.bin");
  intern(s).setErrorMessage(QStringLiteral("älterer Fehler"));
  server().inject_fault(Fault::delay("download", 400).times(20));
  server().clear_requests();
  int gerufen = 0;
  h.oeffnen(gross, [&](const QString&) { ++gerufen; });
  // Cancelled while its first block is on its way.
  ASSERT_TRUE(warteBis([&] { return anfragen("download") >= 1; }));
  h.abbrechen(gross.id);
  ASSERT_TRUE(warteBis([&] { return h.laufend().isEmpty(); }, 30'000));
  EXPECT_EQ(gerufen, 0);
  EXPECT_EQ(s.errorMessage(), QStringLiteral("älterer Fehler"));
  EXPECT_FALSE(h.zuletzt());
  EXPECT_FALSE(teilReste());
}

TEST_F(Handlungen, FehlschlaegeWerdenZuSaetzen) {
  const auto f = datei(100, "Bericht.bin");
  const QString host = basis().remove(QStringLiteral("https://"));
  struct Fall {
    Fault fehler;
    QString erwartet;  // a prefix
  };
  const Fall faelle[] = {
      {Fault::status("download", 403), QStringLiteral("Du hast keine Berechtigung, „\u2068Bericht.bin\u2069“ zu öffnen.")},
      {Fault::status("download", 404), QStringLiteral("„\u2068Bericht.bin\u2069“ ist auf dem Server nicht mehr vorhanden.")},
      {Fault::status("download", 423), QStringLiteral("„\u2068Bericht.bin\u2069“ ist gesperrt: ")},
      {Fault::close("download").times(10),
       QStringLiteral("„\u2068Bericht.bin\u2069“ lässt sich gerade nicht laden — keine Verbindung zu ") + host + u'.'},
      // Sent elsewhere: refused, and said so.
      {Fault::redirect("download").times(10),
       QStringLiteral("„\u2068Bericht.bin\u2069“ lässt sich nicht öffnen: Der Server leitet weiter — bitte die Adresse "
                      "anpassen: https://localhost:") +
           QString::number(server().port())},
  };
  for (const auto& fall : faelle) {
    intern(s).setErrorMessage(std::nullopt);
    server().inject_fault(fall.fehler);
    int gerufen = 0;
    h.oeffnen(f, [&](const QString&) { ++gerufen; });
    ASSERT_TRUE(warteBis([&] { return h.laufend().isEmpty(); }, 30'000));
    EXPECT_EQ(gerufen, 0);
    ASSERT_TRUE(s.errorMessage()) << fall.erwartet.toStdString();
    EXPECT_TRUE(s.errorMessage()->startsWith(fall.erwartet)) << s.errorMessage()->toStdString();
    server().clear_faults();
  }
}

// A failed download names what the user chose it for, from the file's
// context menu and its share menu alike: the download's own failure (a body
// without end), the server's refusal, and a connection that broke off once
// the server had answered (its length announced, half of 3 MiB sent).
TEST_F(Handlungen, FehlschlagNenntWasDerNutzerWollte) {
  const auto f = datei(100, "Bericht.bin");
  const auto gross = datei(3 * 1024 * 1024, "Gross.bin");
  const QString zitiert = QStringLiteral("„\u2068Bericht.bin\u2069“");
  QString host = s.baseURL();
  host.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
  const std::pair<QString, QString> eintraege[] = {{QStringLiteral("uebersicht"), QStringLiteral("öffnen")},
                                                   {QStringLiteral("sichernUnter"), QStringLiteral("sichern")},
                                                   {QStringLiteral("kopieSenden"), QStringLiteral("senden")}};
  for (const auto& [eintrag, handlung] : eintraege) {
    SCOPED_TRACE(eintrag.toStdString());
    struct Fall {
      Fault fehler;
      varnelcore::FileItem datei;
      QString erwartet;
    };
    const Fall faelle[] = {
        {Fault::endless_body("download", false, std::int64_t{256} << 20), f,
         zitiert + QStringLiteral(" lässt sich nicht ") + handlung +
             QStringLiteral(": Datenverarbeitungsfehler: Die Antwort des Servers ist länger als erwartet (mehr als "
                            "100 Bytes).")},
        {Fault::status("download", 403), f,
         QStringLiteral("Du hast keine Berechtigung, ") + zitiert + QStringLiteral(" zu ") + handlung + u'.'},
        {Fault::truncate("download").times(20), gross,
         QStringLiteral("„\u2068Gross.bin\u2069“ lässt sich nicht ") + handlung + QStringLiteral(": Die Verbindung zu ") +
             host + QStringLiteral(" ist während der Übertragung abgebrochen.")},
    };
    for (const auto& fall : faelle) {
      intern(s).setErrorMessage(std::nullopt);
      server().inject_fault(fall.fehler);
      std::unique_ptr<QMenu> m(dateiKontextmenue(&h, fall.datei, {}, nullptr));
      auto* a = m->findChild<QAction*>(eintrag);  // also in the share menu, a child of this one
      ASSERT_TRUE(a);
      a->trigger();
      ASSERT_TRUE(warteBis([&] { return h.laufend().isEmpty() && s.errorMessage(); }, 30'000));
      EXPECT_EQ(s.errorMessage(), fall.erwartet);
      EXPECT_FALSE(h.vorschau() || h.ablegen() || h.teilen());
      server().clear_faults();
    }
  }
}

TEST_F(Handlungen, AbgeschnitteneUebertragungLaesstKeinTeil) {
  const auto gross = datei(12 * 1024 * 1024, "gross.bin");
  server().inject_fault(Fault::truncate("download").times(20));
  int gerufen = 0;
  h.oeffnen(gross, [&](const QString&) { ++gerufen; });
  ASSERT_TRUE(warteBis([&] { return h.laufend().isEmpty(); }, 30'000));
  EXPECT_EQ(gerufen, 0);
  ASSERT_TRUE(s.errorMessage());
  // The core reports a cut connection as a network failure: the sentence names the file.
  EXPECT_TRUE(s.errorMessage()->startsWith(QStringLiteral("„\u2068gross.bin\u2069“ lässt sich"))) << s.errorMessage()->toStdString();
  EXPECT_FALSE(teilReste());
}

TEST_F(Handlungen, NeuerOrdnerUmObjekteOeffnetUmbenennen) {
  QSignalSpy umbenennen(&h, &DateiHandlungen::umbenennenChanged);
  h.neuerOrdnerMit({{false, 107}}, 0);
  ASSERT_TRUE(warteBis([&] { return h.umbenennen().has_value(); }));
  EXPECT_EQ(h.umbenennen()->art, QStringLiteral("folder"));
  EXPECT_EQ(h.umbenennen()->name, QStringLiteral("Neuer Ordner"));
  EXPECT_EQ(h.neuerName(), QStringLiteral("Neuer Ordner"));
  EXPECT_EQ(umbenennen.count(), 1);
  // Every assignment of a request signals, the same value too.
  h.setUmbenennen(h.umbenennen());
  EXPECT_EQ(umbenennen.count(), 2);
}

TEST_F(Handlungen, SperreVonBenAufheben_LinkOhneTeilen) {
  // Ben locks his shared file "Plan.txt" (110).
  SessionModel ben(testUmgebung());
  anmelden(ben, QStringLiteral("ben@quillbank.test"), QStringLiteral("ben-passwort"));
  fertig(ben.reloadFolder(109));
  ASSERT_FALSE(ben.files().empty());
  const varnelcore::FileItem plan = ben.files()[0];
  auto bens = DetailModel::fuerDatei(plan, ben.client());
  fertig(bens->lockFile());
  ASSERT_FALSE(bens->error());

  // Anna's list says locked. Only the holder learns the token that lifts a
  // lock, so Ben's lock stays and Anna reads who holds it; no notice.
  fertig(s.reloadFolder(109));
  varnelcore::FileItem gesperrt = s.files()[0];
  ASSERT_EQ(gesperrt.id, plan.id);
  gesperrt.is_locked = true;
  intern(s).setErrorMessage(std::nullopt);
  h.sperrenUmschalten(gesperrt);
  ASSERT_TRUE(warteBis([&] { return s.hinweis().has_value() || s.errorMessage().has_value(); }));
  EXPECT_FALSE(s.hinweis());
  EXPECT_EQ(s.errorMessage(), QStringLiteral("„\u2068Plan.txt\u2069“ ist weiter von \u2068Ben Keller\u2069 gesperrt."));
  EXPECT_EQ(anfragen("unlock"), 0);
  fertig(bens->loadLockStatus());
  ASSERT_TRUE(bens->lock());
  EXPECT_TRUE(bens->lock()->locked);

  // Ben lifts his own lock from the same controller kind: the notice comes
  // once the reloaded status says unlocked.
  DateiHandlungen bensHandlungen;
  bensHandlungen.setSession(&ben);
  varnelcore::FileItem bensPlan = plan;
  bensPlan.is_locked = true;
  bensHandlungen.sperrenUmschalten(bensPlan);
  ASSERT_TRUE(warteBis([&] { return ben.hinweis().has_value() || ben.errorMessage().has_value(); }));
  EXPECT_FALSE(ben.errorMessage());
  EXPECT_EQ(ben.hinweis()->text, QStringLiteral("„\u2068Plan.txt\u2069“ ist entsperrt."));
  fertig(bens->loadLockStatus());
  ASSERT_TRUE(bens->lock());
  EXPECT_FALSE(bens->lock()->locked);

  // No public link on Anna's note: the sheet opens on its sharing page.
  fertig(s.reloadFolder(0));
  varnelcore::FileItem notizen;
  for (const auto& f : s.files())
    if (f.id == 107) notizen = f;
  h.linkKopieren(notizen, std::nullopt);
  ASSERT_TRUE(warteBis([&] { return h.info().has_value(); }));
  EXPECT_EQ(h.info()->kennung(), QStringLiteral("d107"));
  EXPECT_EQ(h.info()->unterseite, Unterseite::teilen);
}

// The actions of the requests the server got since its log was cleared.
static std::map<std::string, int> anfrageArten() {
  std::map<std::string, int> arten;
  const std::string api = "/api/quillbank-external/";
  for (const auto& r : server().requests()) {
    const std::string pfad = r.value("path", std::string());
    if (pfad.rfind(api, 0) == 0) ++arten[pfad.substr(api.size())];
  }
  return arten;
}

// "Sperren" and "Entsperren" take one way from the context menu and from the
// detail sheet: one click asks for the lock change, the lock state and the
// folder's listing (the sheet, which holds the lock's token already, reads no
// state before unlocking), and each says how it went.
TEST_F(Handlungen, SperrenUndEntsperrenNehmenEinenWegVomMenueWieVomBlatt) {
  for (const bool ausDemBlatt : {false, true}) {
    SCOPED_TRACE(ausDemBlatt ? "detail sheet" : "context menu");
    const std::string name = ausDemBlatt ? "blatt.txt" : "menue.txt";
    const auto datei = dateiImWurzelordner(s, 3, name);
    const QString zitiert = QStringLiteral("„\u2068") + QString::fromStdString(name) + QStringLiteral("\u2069“");
    std::unique_ptr<FileDetailView> blatt;
    if (ausDemBlatt) {
      blatt.reset(detailZeigen(&s, datei, nullptr));
      ASSERT_TRUE(warteBis([&] { return blatt->model()->lock().has_value(); }));
    }
    // The list's own record, as the menu gets it.
    const auto eintrag = [&] {
      for (const auto& f : s.files())
        if (f.id == datei.id) return f;
      return datei;
    };
    const auto klicken = [&] {
      if (blatt) {
        auto* knopf = blatt->findChild<QToolButton*>(QStringLiteral("sperren"));
        ASSERT_TRUE(knopf);
        ASSERT_TRUE(warteBis([&] { return knopf->isEnabled(); }));
        knopf->click();
        return;
      }
      std::unique_ptr<QMenu> m(dateiKontextmenue(&h, eintrag(), {}, nullptr));
      auto* a = m->findChild<QAction*>(QStringLiteral("sperren"));
      ASSERT_TRUE(a);
      a->trigger();
    };
    struct Schritt {
      QString hinweis;
      std::map<std::string, int> anfragen;
    };
    const std::vector<Schritt> schritte = {
        {zitiert + QStringLiteral(" ist eine Stunde lang für andere gesperrt."), {{"lock", 1}, {"lock_status", 1}, {"ls", 1}}},
        {zitiert + QStringLiteral(" ist entsperrt."),
         {{"unlock", 1}, {"lock_status", ausDemBlatt ? 1 : 2}, {"ls", 1}}},
    };
    for (const auto& schritt : schritte) {
      ASSERT_TRUE(ruhig(s));
      intern(s).setHinweis(std::nullopt);
      server().clear_requests();
      klicken();
      ASSERT_TRUE(warteBis([&] { return s.hinweis().has_value() || s.errorMessage().has_value(); }));
      EXPECT_FALSE(s.errorMessage()) << s.errorMessage()->toStdString();
      EXPECT_EQ(s.hinweis() ? s.hinweis()->text : QString(), schritt.hinweis);
      ASSERT_TRUE(ruhig(s));
      EXPECT_EQ(anfrageArten(), schritt.anfragen);
    }
    EXPECT_FALSE(eintrag().is_locked);
  }
}
