// Upload of local files and download into the cache.
#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>
#include <cstring>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/system_fehler.h"
#include "ops_umgebung.h"

using namespace vqkit;
using namespace vqtest;
using A = SessionModel::DownloadAusgang;
using vq::testing::Fault;

namespace {

class Uebertragung : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    QDir(cacheOrdner()).removeRecursively();
    annaAngemeldet(s);
    // Live changes list the folder again, and a listing clears the error
    // texts these tests read.
    stillLegen(s);
  }
  // A file of n fill-pattern bytes in the root, as the listing gives it.
  varnelcore::FileItem datei(std::int64_t n, const std::string& name = "Datei.bin") {
    return dateiImWurzelordner(s, n, name);
  }
  int uploads() { return anfragen("upload_init") + anfragen("upload_file") + anfragen("upload_finalize"); }
  QString lokal(const QString& name, const QByteArray& inhalt) {
    const QString pfad = tmp.filePath(name);
    QFile f(pfad);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
    return pfad;
  }
  SessionModel s{testUmgebung()};
  QTemporaryDir tmp;
};
using Hochladevorgang = Uebertragung;
using Herunterladen = Uebertragung;

bool gleichFuellmuster(const QString& pfad, std::int64_t n) {
  QFile f(pfad);
  if (!f.open(QIODevice::ReadOnly) || f.size() != n) return false;
  const QByteArray alles = f.readAll();
  for (std::int64_t i = 0; i < n; ++i)
    if (static_cast<std::uint8_t>(alles[static_cast<qsizetype>(i)]) != vq::testing::fill_byte(static_cast<std::uint64_t>(i))) return false;
  return true;
}

}  // namespace

TEST_F(Hochladevorgang, DieAntwortDesServersWirdZumHinweis) {
  const QUrl url = QUrl::fromLocalFile(lokal(QStringLiteral("x.txt"), "eins"));
  EXPECT_TRUE(fertig(s.upload(url)));
  EXPECT_FALSE(s.hinweis());
  EXPECT_TRUE(fertig(s.upload(url)));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("„\u2068x.txt\u2069“ lag schon da — nichts übertragen."));
  lokal(QStringLiteral("x.txt"), "zwei");
  EXPECT_TRUE(fertig(s.upload(url)));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("Abgelegt als „\u2068x (1).txt\u2069“ — „\u2068x.txt\u2069“ gab es schon."));
  EXPECT_FALSE(s.hinweis()->aktionTitel);
}

TEST_F(Hochladevorgang, UnlesbareDateienWerdenNichtGesendet) {
  server().clear_requests();
  EXPECT_FALSE(fertig(s.upload(QUrl::fromLocalFile(tmp.filePath(QStringLiteral("weg.txt"))))));
  ASSERT_TRUE(s.errorMessage());
  // The system's reason in German.
  EXPECT_EQ(s.errorMessage(), QStringLiteral("weg.txt lässt sich nicht lesen: Datei oder Ordner nicht gefunden."));
  // Larger than the interface carries: refused before anything is read.
  const QString gross = tmp.filePath(QStringLiteral("gross.bin"));
  {
    QFile f(gross);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(qint64{2} * 1024 * 1024 * 1024 + 1));  // sparse
  }
  EXPECT_FALSE(fertig(s.upload(QUrl::fromLocalFile(gross))));
  EXPECT_EQ(s.errorMessage(), QStringLiteral("gross.bin lässt sich nicht lesen: Die Datei ist größer als 2 GiB."));
  EXPECT_EQ(uploads(), 0);
  // Without a client nothing happens at all.
  s.signOut();
  server().clear_requests();
  EXPECT_FALSE(fertig(s.upload(QUrl::fromLocalFile(lokal(QStringLiteral("y.txt"), "y")))));
  EXPECT_FALSE(s.errorMessage());
  EXPECT_EQ(uploads(), 0);
}

TEST_F(Hochladevorgang, EinOrdnerwechselWaehrendDesHochladensBehaeltDenStartordner) {
  ASSERT_FALSE(s.folders().empty());
  const qint64 anderer = s.folders()[0].id;
  server().inject_fault(Fault::delay("*", 500).times(1));
  bool fertigGeladen = false;
  bool gespeichert = false;
  [](SessionModel& s, QUrl url, bool& f, bool& g) -> QCoro::Task<> {
    auto t = s.upload(url);
    g = co_await t;
    f = true;
  }(s, QUrl::fromLocalFile(lokal(QStringLiteral("start.txt"), "s")), fertigGeladen, gespeichert);
  fertig(s.reloadFolder(anderer));
  ASSERT_TRUE(warteBis([&] { return fertigGeladen; }));
  EXPECT_TRUE(gespeichert);
  fertig(s.reloadFolder(0));
  bool imStart = false;
  for (const auto& f : s.files()) imStart |= f.name == "start.txt";
  EXPECT_TRUE(imStart);
}

// Signed out while a block is on its way: the upload sends nothing more,
// neither its next block nor an abort (which would go without a token).
TEST_F(Hochladevorgang, NachDerAbmeldungGehtNichtsMehrHinaus) {
  server().control("POST", "/config", {{"chunk_size", 4096}});
  server().inject_fault(Fault::delay("upload_chunk", 700));
  server().clear_requests();
  std::optional<bool> gespeichert;
  [](SessionModel& s, QUrl url, std::optional<bool>& g) -> QCoro::Task<> {
    auto t = s.upload(url);
    g = co_await t;
  }(s, QUrl::fromLocalFile(lokal(QStringLiteral("drei.bin"), QByteArray(3 * 4096, 'x'))), gespeichert);
  ASSERT_TRUE(warteBis([] { return anfragen("upload_chunk") == 1; }));
  s.signOut();
  ASSERT_TRUE(warteBis([&] { return gespeichert.has_value(); }));
  EXPECT_FALSE(*gespeichert);
  ASSERT_TRUE(warteBis([] { return anfragen("auth_logout") == 1; }));
  std::vector<std::string> danach;
  bool abgemeldet = false;
  for (const auto& a : server().requests()) {
    const std::string pfad = a.value("path", std::string());
    if (abgemeldet) danach.push_back(pfad.substr(pfad.rfind('/') + 1));
    abgemeldet |= pfad.ends_with("/auth_logout");
  }
  EXPECT_EQ(danach, std::vector<std::string>{});
  EXPECT_EQ(anfragen("upload_chunk"), 1);
  EXPECT_EQ(anfragen("upload_abort"), 0);
  EXPECT_FALSE(s.errorMessage());
}

TEST_F(Herunterladen, GroessenEntscheidenZwischenEinerAnfrageUndBloecken) {
  struct Fall {
    std::int64_t groesse;
    std::vector<std::string> ranges;  // "" for a whole-file request
    std::vector<double> fortschritt;
  };
  const std::vector<Fall> faelle = {
      // A whole file is asked for with one byte more than its record gives;
      // (the core asks for an empty file again from its start, then without
      // a range).
      {0, {"bytes=0-0", "bytes=0-", ""}, {1.0}},
      {4'194'304, {"bytes=0-4194304"}, {1.0}},
      {4'194'305, {"bytes=0-4194303", "bytes=4194304-4194304"}, {4'194'304.0 / 4'194'305.0, 1.0, 1.0}},
      {10'000'000,
       {"bytes=0-4194303", "bytes=4194304-8388607", "bytes=8388608-9999999"},
       {0.4194304, 0.8388608, 1.0, 1.0}},
  };
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.groesse);
    auto f = datei(fall.groesse, "d" + std::to_string(fall.groesse) + ".bin");
    server().clear_requests();
    std::vector<double> fortschritt;
    auto r = fertig(s.download(f, [&](double x) { fortschritt.push_back(x); }));
    ASSERT_EQ(r.ausgang, A::fertig);
    std::vector<std::string> ranges;
    for (const auto& a : anfragenListe("download")) ranges.push_back(a["headers"].value("range", std::string()));
    EXPECT_EQ(ranges, fall.ranges);
    ASSERT_EQ(fortschritt.size(), fall.fortschritt.size());
    for (std::size_t i = 0; i < fortschritt.size(); ++i) EXPECT_DOUBLE_EQ(fortschritt[i], fall.fortschritt[i]);
    EXPECT_TRUE(gleichFuellmuster(r.url->toLocalFile(), fall.groesse));
    EXPECT_EQ(r.url->toLocalFile(), cacheOrdner() + QStringLiteral("/%1-v%2/d%3.bin")
                                                        .arg(f.id)
                                                        .arg(f.current_version)
                                                        .arg(fall.groesse));
    // The complete copy is used again without a request.
    fortschritt.clear();
    auto wieder = fertig(s.download(f, [&](double x) { fortschritt.push_back(x); }));
    EXPECT_EQ(wieder.url, r.url);
    EXPECT_EQ(fortschritt, std::vector<double>{1.0});
    EXPECT_EQ(anfragen("download"), static_cast<int>(fall.ranges.size()));
  }
}

TEST_F(Herunterladen, EinUebrigesTeilWirdErsetztUndAbgeschnitteneBloeckeLassenKeinTeil) {
  auto f = datei(4'194'305);
  const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(f.id).arg(f.current_version);
  QDir().mkpath(ordner);
  {
    QFile alt(ordner + QStringLiteral("/Datei.bin.teil"));
    ASSERT_TRUE(alt.open(QIODevice::WriteOnly));
    alt.write("altes zeug");
  }
  auto r = fertig(s.download(f));
  ASSERT_EQ(r.ausgang, A::fertig);
  EXPECT_TRUE(gleichFuellmuster(r.url->toLocalFile(), 4'194'305));
  EXPECT_FALSE(QFile::exists(ordner + QStringLiteral("/Datei.bin.teil")));

  // Cut answers: the core fetches a capped range again and reports a short
  // body; a file shorter than its record promised is caught here.
  struct Fall {
    Fault fehler;
    std::int64_t groesse;
    std::int64_t meldeGroesse;
    std::optional<QString> text;  // nothing: the download succeeds
  };
  const std::vector<Fall> faelle = {
      {Fault::cap_range("download", 1000), 4'194'305, 4'194'305, std::nullopt},
      {Fault::short_body("download", 5), 4'194'306, 4'194'306,
       QStringLiteral("Verbindung zum Server unterbrochen. Bitte erneut versuchen.")},
      {Fault::delay("ls", 0), 4'194'305, 4'194'310, QStringLiteral("Die Übertragung brach ab (1 statt 6 Bytes).")},
      {Fault::delay("ls", 0), 100, 110, QStringLiteral("Die Übertragung brach ab (100 statt 110 Bytes).")},
      // Longer than the record says: refused too, or every open fetches it
      // again; an answer that arrived is no connection fault.
      {Fault::delay("ls", 0), 100, 90,
       QStringLiteral(
           "Datenverarbeitungsfehler: Die Antwort des Servers ist länger als erwartet (mehr als 90 Bytes).")},
      // Bodies without end stop being read once the wanted bytes are in.
      {Fault::endless_body("download", false, std::int64_t{256} << 20), 100, 100,
       QStringLiteral(
           "Datenverarbeitungsfehler: Die Antwort des Servers ist länger als erwartet (mehr als 100 Bytes).")},
      {Fault::endless_body("download", true, std::int64_t{256} << 20), 4'194'305, 4'194'305,
       QStringLiteral(
           "Datenverarbeitungsfehler: Die Antwort des Servers ist länger als erwartet (mehr als 4194304 Bytes).")},
      {Fault::status("download", 200).header("Content-Length", "-5"), 100, 100,
       QStringLiteral("Datenverarbeitungsfehler: Die Antwort des Servers lässt sich nicht lesen (ungültiger Kopf).")},
      {Fault::delay("ls", 0), 100, -5,
       QStringLiteral("Datenverarbeitungsfehler: Der Server nennt für die Datei eine ungültige Größe (-5 Bytes).")},
  };
  int n = 0;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.text ? fall.text->toStdString() : "ok");
    auto g = datei(fall.groesse, "k" + std::to_string(++n) + ".bin");
    g.size = fall.meldeGroesse;
    intern(s).setErrorMessage(std::nullopt);
    server().inject_fault(fall.fehler);
    auto k = fertig(s.download(g));
    const QString o = cacheOrdner() + QStringLiteral("/%1-v%2").arg(g.id).arg(g.current_version);
    if (!fall.text) {
      ASSERT_EQ(k.ausgang, A::fertig);
      EXPECT_TRUE(gleichFuellmuster(k.url->toLocalFile(), fall.groesse));
      EXPECT_EQ(QDir(o).entryList(QDir::Files), QStringList{QStringLiteral("k1.bin")});
      continue;
    }
    EXPECT_EQ(k.ausgang, A::fehlgeschlagen);
    EXPECT_EQ(s.errorMessage(), fall.text);
    EXPECT_TRUE(QDir(o).entryList(QDir::Files).isEmpty());
  }
}

int modus(const QString& pfad) {
  struct stat st {};
  return ::lstat(QFile::encodeName(pfad).constData(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Another account on this computer reads nothing of a download: the cache
// and each version's folder are 0700 (also when an older run left them
// open), the copy is 0600. Names too long for the disk (with ".teil") are
// cut, their extension kept.
TEST_F(Herunterladen, KopienSindPrivatUndLangeNamenPassen) {
  ASSERT_TRUE(QDir().mkpath(cacheOrdner()));
  ::chmod(QFile::encodeName(cacheOrdner()).constData(), 0755);
  const struct {
    std::string name;
    QString lokal;
  } faelle[] = {
      {"privat.bin", QStringLiteral("privat.bin")},
      {std::string(249, 'a') + ".bin", QString(246, u'a') + QStringLiteral(".bin")},
      {std::string(300, 'b') + ".pdf", QString(246, u'b') + QStringLiteral(".pdf")},
  };
  int n = 0;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.name.substr(0, 20));
    // The test server takes names up to 255 bytes; a hostile one sends any.
    auto f = datei(5000, "lang" + std::to_string(++n) + ".bin");
    f.name = fall.name;
    auto r = fertig(s.download(f));
    ASSERT_EQ(r.ausgang, A::fertig) << s.errorMessage().value_or(QString()).toStdString();
    const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(f.id).arg(f.current_version);
    EXPECT_EQ(r.url->toLocalFile(), ordner + u'/' + fall.lokal);
    EXPECT_TRUE(gleichFuellmuster(r.url->toLocalFile(), 5000));
    EXPECT_EQ(modus(cacheOrdner()), 0700);
    EXPECT_EQ(modus(ordner), 0700);
    EXPECT_EQ(modus(r.url->toLocalFile()), 0600);
  }
  // A version's folder of another user is not written into.
  if (::geteuid() == 0) {
    auto g = datei(100, "fremd.bin");
    const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(g.id).arg(g.current_version);
    ASSERT_TRUE(QDir().mkpath(ordner));
    ASSERT_EQ(::chown(QFile::encodeName(ordner).constData(), 65534, 65534), 0);
    intern(s).setErrorMessage(std::nullopt);
    EXPECT_EQ(fertig(s.download(g)).ausgang, A::fehlgeschlagen);
    EXPECT_EQ(s.errorMessage(), QStringLiteral("Der Ordner für Downloads lässt sich nicht anlegen: ") + ordner);
    EXPECT_TRUE(QDir(ordner).entryList(QDir::Files).isEmpty());
  }
}

// The settings name servers and the company: this user's only.
TEST(AppEinstellungen, DateiIstPrivat) {
  {
    auto e = appEinstellungen();
    e->setValue(QStringLiteral("probe"), 1);
    e->sync();
    EXPECT_EQ(modus(e->fileName()), 0600);
    ::chmod(QFile::encodeName(e->fileName()).constData(), 0644);
  }
  auto e = appEinstellungen();
  e->remove(QStringLiteral("probe"));
  e->sync();
  EXPECT_EQ(modus(e->fileName()), 0600);
}

TEST(LokalerName, ServerNamenWerdenEinLokalerName) {
  const std::vector<std::pair<std::string, QString>> faelle = {
      {"a/b", QStringLiteral("b")}, {"", QStringLiteral("42")},      {".", QStringLiteral("42")},
      {"..", QStringLiteral("42")}, {"x/..", QStringLiteral("42")}, {std::string("a\0b", 3), QStringLiteral("42")},
      {"ok.txt", QStringLiteral("ok.txt")}, {"a/", QStringLiteral("42")}};
  for (const auto& [name, lokal] : faelle) {
    varnelcore::FileItem f;
    f.id = 42;
    f.name = name;
    EXPECT_EQ(SessionModel::downloadName(f), lokal) << name;
  }
}

TEST_F(Herunterladen, AbbruchGleichzeitigkeitUndAbmeldung) {
  auto f = datei(10'000'000);
  // Cancelled after the first block: no copy, no partial, no message.
  auto abbrechen = std::make_shared<std::atomic<bool>>(false);
  server().clear_requests();
  auto r = fertig(s.download(f, [&](double) { abbrechen->store(true); }, abbrechen));
  EXPECT_EQ(r.ausgang, A::abgebrochen);
  EXPECT_EQ(anfragen("download"), 1);
  EXPECT_FALSE(s.errorMessage());
  const QString o = cacheOrdner() + QStringLiteral("/%1-v%2").arg(f.id).arg(f.current_version);
  EXPECT_TRUE(QDir(o).entryList(QDir::Files).isEmpty());

  // Two calls for the same version: one transfer, the same copy.
  server().clear_requests();
  server().inject_fault(Fault::delay("download", 300));
  std::optional<SessionModel::DownloadErgebnis> erster;
  [](SessionModel& s, varnelcore::FileItem f, std::optional<SessionModel::DownloadErgebnis>& aus) -> QCoro::Task<> {
    auto t = s.download(f);
    aus = co_await t;
  }(s, f, erster);
  auto zweiter = fertig(s.download(f));
  ASSERT_TRUE(warteBis([&] { return erster.has_value(); }));
  EXPECT_EQ(erster->ausgang, A::fertig);
  EXPECT_EQ(zweiter.url, erster->url);
  EXPECT_EQ(anfragen("download"), 3);

  // Signed out while a block is on its way: nothing lands in the cache.
  auto g = datei(10'000'000, "zwei.bin");
  server().inject_fault(Fault::delay("download", 500));
  const int geladen = anfragen("download");
  std::optional<SessionModel::DownloadErgebnis> dritter;
  [](SessionModel& s, varnelcore::FileItem f, std::optional<SessionModel::DownloadErgebnis>& aus) -> QCoro::Task<> {
    auto t = s.download(f);
    aus = co_await t;
  }(s, g, dritter);
  ASSERT_TRUE(warteBis([&] { return anfragen("download") > geladen; }));
  s.signOut();
  ASSERT_TRUE(warteBis([&] { return dritter.has_value(); }));
  EXPECT_NE(dritter->ausgang, A::fertig);
  EXPECT_FALSE(QDir(cacheOrdner()).exists());
  EXPECT_FALSE(s.errorMessage());
  // No client: nothing.
  EXPECT_EQ(fertig(s.download(g)).ausgang, A::ohneClient);
}

TEST_F(Herunterladen, DateisystemFehlerWerdenGemeldet) {
  auto f = datei(10);
  // The cache folder is a plain file.
  QDir().mkpath(QFileInfo(cacheOrdner()).path());
  {
    QFile sperre(cacheOrdner());
    ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
  }
  auto r = fertig(s.download(f));
  EXPECT_EQ(r.ausgang, A::fehlgeschlagen);
  ASSERT_TRUE(s.errorMessage());
  QFile::remove(cacheOrdner());
  // A name that would be too long once ".teil" is added is cut to fit.
  auto lang = datei(10, std::string(252, 'n') + ".x");
  intern(s).setErrorMessage(std::nullopt);
  auto l = fertig(s.download(lang));
  EXPECT_EQ(l.ausgang, A::fertig);
  EXPECT_FALSE(s.errorMessage());
  ASSERT_TRUE(l.url);
  EXPECT_EQ(QFileInfo(l.url->toLocalFile()).fileName(), QString(248, u'n') + QStringLiteral(".x"));
}

TEST_F(Herunterladen, FehlertexteNennenDieDateiWieSieDerNutzerKennt) {
  // A hostile name: the override would show "Rechnunghs.pdf".
  const std::string roh = "Rechnung\u202efdp.sh";
  const QString genannt = QStringLiteral("\u201E\u2068Rechnung\u27E8U+202E\u27E9fdp.sh\u2069\u201C");
  const struct {
    const char* was;
    QString endung;  // where a folder stands in the way
  } faelle[] = {
      {"an old partial file", QStringLiteral(".teil")},
      {"an old copy", QString()},
  };
  int n = 0;
  for (const auto& fall : faelle) {
    SCOPED_TRACE(fall.was);
    auto f = datei(10, "hindernis" + std::to_string(++n) + ".bin");
    f.name = roh;
    const QString ordner = cacheOrdner() + QStringLiteral("/%1-v%2").arg(f.id).arg(f.current_version);
    const QString ziel = ordner + QStringLiteral("/Rechnung\u27E8U+202E\u27E9fdp.sh");
    ASSERT_TRUE(QDir().mkpath(ziel + fall.endung + QStringLiteral("/drin")));
    intern(s).setErrorMessage(std::nullopt);
    EXPECT_EQ(fertig(s.download(f)).ausgang, A::fehlgeschlagen);
    ASSERT_TRUE(s.errorMessage());
    EXPECT_EQ(*s.errorMessage(), genannt + QStringLiteral(" lässt sich nicht ersetzen."));
    EXPECT_FALSE(s.errorMessage()->contains(cacheOrdner()));
  }
  // Stored under the mapped name, as the mounted folder shows it.
  auto f = datei(10, "frei.bin");
  f.name = roh;
  intern(s).setErrorMessage(std::nullopt);
  auto r = fertig(s.download(f));
  ASSERT_EQ(r.ausgang, A::fertig) << s.errorMessage().value_or(QString()).toStdString();
  EXPECT_EQ(QFileInfo(r.url->toLocalFile()).fileName(), QStringLiteral("Rechnung\u27E8U+202E\u27E9fdp.sh"));
}

TEST_F(Herunterladen, JederAufruferEinesLaufendenDownloadsHatEigenenAbbruchUndAusgang) {
  auto f = datei(10'000'000);
  const QString o = cacheOrdner() + QStringLiteral("/%1-v%2").arg(f.id).arg(f.current_version);
  using Ergebnis = std::optional<SessionModel::DownloadErgebnis>;
  auto starte = [this](varnelcore::FileItem f, std::shared_ptr<std::atomic<bool>> abbrechen,
                       std::vector<double>* fortschritt, Ergebnis& aus) {
    [](SessionModel& s, varnelcore::FileItem f, std::shared_ptr<std::atomic<bool>> abbrechen,
       std::vector<double>* fortschritt, Ergebnis& aus) -> QCoro::Task<> {
      auto t = s.download(f, [fortschritt](double x) { if (fortschritt) fortschritt->push_back(x); }, abbrechen);
      aus = co_await t;
    }(s, std::move(f), std::move(abbrechen), fortschritt, aus);
  };
  // The browser starts the download, the sheet asks for the same file, then
  // the browser's transfer is cancelled: the sheet still gets the file.
  server().inject_fault(Fault::delay("download", 500));
  auto browser = std::make_shared<std::atomic<bool>>(false);
  auto blatt = std::make_shared<std::atomic<bool>>(false);
  Ergebnis b, d;
  std::vector<double> blattFortschritt;
  starte(f, browser, nullptr, b);
  starte(f, blatt, &blattFortschritt, d);
  browser->store(true);
  ASSERT_TRUE(warteBis([&] { return b && d; }));
  EXPECT_EQ(b->ausgang, A::abgebrochen);
  EXPECT_FALSE(b->url);
  ASSERT_EQ(d->ausgang, A::fertig);
  EXPECT_TRUE(gleichFuellmuster(d->url->toLocalFile(), 10'000'000));
  ASSERT_FALSE(blattFortschritt.empty());
  EXPECT_EQ(blattFortschritt.back(), 1.0);
  EXPECT_FALSE(s.errorMessage());

  // When every caller cancels, the transfer ends and leaves nothing.
  auto g = datei(10'000'000, "zwei.bin");
  const QString og = cacheOrdner() + QStringLiteral("/%1-v%2").arg(g.id).arg(g.current_version);
  server().clear_requests();
  server().inject_fault(Fault::delay("download", 500));
  auto eins = std::make_shared<std::atomic<bool>>(false);
  auto zwei = std::make_shared<std::atomic<bool>>(false);
  Ergebnis e1, e2;
  starte(g, eins, nullptr, e1);
  starte(g, zwei, nullptr, e2);
  eins->store(true);
  zwei->store(true);
  ASSERT_TRUE(warteBis([&] { return e1 && e2; }));
  EXPECT_EQ(e1->ausgang, A::abgebrochen);
  EXPECT_EQ(e2->ausgang, A::abgebrochen);
  EXPECT_EQ(anfragen("download"), 1);
  EXPECT_TRUE(QDir(og).entryList(QDir::Files).isEmpty());
}

TEST(SystemFehler, GaengigeSystemfehlerLesenSichDeutsch) {
  const std::vector<std::pair<int, QString>> faelle = {
      {ENOSPC, QStringLiteral("Auf dem Datenträger ist kein Platz mehr frei.")},
      {EACCES, QStringLiteral("Keine Berechtigung.")},
      {ENOENT, QStringLiteral("Datei oder Ordner nicht gefunden.")},
      {ENAMETOOLONG, QStringLiteral("Der Name ist zu lang.")},
      {EISDIR, QStringLiteral("Das ist ein Ordner.")},
  };
  for (const auto& [nummer, text] : faelle) {
    EXPECT_EQ(systemFehlerText(nummer), text);
    // As Qt's file classes hand the system's text on.
    EXPECT_EQ(systemFehlerText(QString::fromLocal8Bit(std::strerror(nummer))), text);
  }
  EXPECT_EQ(systemFehlerText(QStringLiteral("Etwas anderes")), QStringLiteral("Etwas anderes"));
}
