// Adding content to a folder page against the session and the test server.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"
#include "VarnelQuillbankKit/browser/ordner_hinzufuegen.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {
// Exercises the upload paths of a folder page: a drop, a direct batch and a list of photo paths.
// The helper lokal supplies real files on disk, OrdnerHinzufuegen sends them through the logged-in
// session, and namenIn asks the server where they landed. Success is read from the session's
// notice and failure from its error text, so the session has to be quiet before a test starts.
class Hochladen : public ::testing::Test {
 protected:
  void SetUp() override {
    server().reset();
    alsAnna(s);
    // Live changes of the uploads list the folder again, and a listing
    // clears the error text these tests read.
    stillLegen(s);
  }
  // The QFile closes when this returns, which flushes the content before a test uploads it. EXPECT
  // rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  QUrl lokal(const QString& name, const QByteArray& inhalt) {
    const QString pfad = tmp.filePath(name);
    QFile f(pfad);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
    return QUrl::fromLocalFile(pfad);
  }
  // Names of the account's files in a folder, as the server stores them.
  QStringList namenIn(qint64 ordner) {
    QStringList n;
    const auto alles = server().control("GET", "/files");
    for (const auto& f : alles["files"]) {
      // A folder_id that is not a number counts as folder 0, so namenIn(0) lists the root.
      const qint64 in = f["folder_id"].is_number() ? f["folder_id"].get<qint64>() : 0;
      if (in == ordner && !f.value("in_trash", false)) n << QString::fromStdString(f["name"].get<std::string>());
    }
    return n;
  }
  // The tests' local OrdnerHinzufuegen dies before these members, so its pointers to s and seite
  // stay valid for its whole life.
  SessionModel s{testUmgebung()};
  QWidget seite;
  QTemporaryDir tmp;
};
}  // namespace

TEST_F(Hochladen, DreiAblagenLandenImStartordner) {
  OrdnerHinzufuegen h(&s, &seite);
  h.setGeladen(true);
  // Holds back the start of the three uploads by 300 ms, so that they are still running when
  // folder 100 opens below.
  server().inject_fault(Fault::delay("upload_init", 300).times(3));
  const QList<QUrl> urls{lokal("a.txt", "a"), lokal("b.txt", "b"), lokal("c.txt", "c")};
  EXPECT_TRUE(h.ablageAnnehmen(urls));
  // Another folder is opened while the uploads run.
  fertig(s.reloadFolder(100));
  ASSERT_TRUE(warteBis([&] { return s.hinweis() && s.hinweis()->text == QStringLiteral("3 Dateien hochgeladen."); }, 20'000));
  // The target is settled when the drop is taken: folder 100 is current by now, yet the files
  // belong in the root.
  const QStringList wurzel = namenIn(0);
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_TRUE(wurzel.contains(QString::fromLatin1(n))) << n;
  EXPECT_FALSE(namenIn(100).contains(QStringLiteral("a.txt")));
}

TEST_F(Hochladen, FehlerImStapelBleibtOhneZusammenfassung) {
  OrdnerHinzufuegen h(&s, &seite);
  h.setGeladen(true);
  QDir(tmp.path()).mkdir(QStringLiteral("ordner"));
  // A link to a target that does not exist: the name is there, but nothing can be read. It sits in
  // the middle of the batch, so zwei.txt proves that the batch goes on after a failure.
  QFile::link(tmp.filePath("nirgends"), tmp.filePath("kaputt.txt"));
  const QList<QUrl> urls{lokal("eins.txt", "1"), QUrl::fromLocalFile(tmp.filePath("kaputt.txt")), lokal("zwei.txt", "2")};
  fertig(h.hochladenAlle(urls, false));
  const QStringList wurzel = namenIn(0);
  EXPECT_TRUE(wurzel.contains(QStringLiteral("eins.txt")));
  EXPECT_TRUE(wurzel.contains(QStringLiteral("zwei.txt")));
  ASSERT_TRUE(s.errorMessage());  // the failure stays, though the last upload succeeded
  EXPECT_TRUE(s.errorMessage()->startsWith(QStringLiteral("kaputt.txt"))) << s.errorMessage()->toStdString();
  EXPECT_FALSE(s.hinweis() && s.hinweis()->text.endsWith(QStringLiteral("Dateien hochgeladen.")));
}

TEST_F(Hochladen, AblagenNurLokalerDateienAufGeladeneSeiten) {
  OrdnerHinzufuegen h(&s, &seite);
  QDir(tmp.path()).mkdir(QStringLiteral("ordner"));
  const QUrl datei = lokal("x.txt", "x");
  EXPECT_FALSE(h.ablageAnnehmen({datei}));  // page not loaded
  h.setGeladen(true);
  // The page is loaded from here on, so these refusals come from the lists themselves: empty,
  // remote, or only a directory.
  EXPECT_FALSE(h.ablageAnnehmen({}));
  EXPECT_FALSE(h.ablageAnnehmen({QUrl(QStringLiteral("https://example.org/x.txt"))}));
  EXPECT_FALSE(h.ablageAnnehmen({QUrl::fromLocalFile(tmp.filePath("ordner"))}));
  // A mixed list is filtered, not refused. /dev/null exists but is no regular file, so of three
  // entries only x.txt stays.
  EXPECT_EQ(ablageDateien({datei, QUrl::fromLocalFile(tmp.filePath("ordner")), QUrl::fromLocalFile("/dev/null")}),
            (QList<QUrl>{datei}));
}

TEST_F(Hochladen, FotosWerdenKopiertHochgeladenUndAufgeraeumt) {
  OrdnerHinzufuegen h(&s, &seite);
  h.setGeladen(true);
  // Two files exist and fehlt.jpg does not, hence the count of 2 in the notice.
  const QStringList fotos{lokal("bild.png", "png").toLocalFile(), lokal("film.mp4", "mp4").toLocalFile(),
                          tmp.filePath("fehlt.jpg")};
  fertig(h.fotosUebernehmen(fotos));
  ASSERT_TRUE(s.hinweis());
  EXPECT_EQ(s.hinweis()->text, QStringLiteral("2 Dateien hochgeladen."));
  const auto eingang = eingangsVerzeichnis();
  ASSERT_TRUE(eingang);
  // The copies must be gone once the uploads are through.
  EXPECT_TRUE(QDir(*eingang).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_EQ(QFileInfo(*privatesTempVerzeichnis()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  // Removal takes only UUID folders under "Eingang".
  const QUrl fremd = lokal("bleibt.txt", "b");
  eingangEntfernen(fremd);
  EXPECT_TRUE(QFileInfo::exists(fremd.toLocalFile()));
  EXPECT_FALSE(fotoFilter().filter(QStringLiteral("*.png")).isEmpty());
  EXPECT_FALSE(fotoFilter().filter(QStringLiteral("*.mp4")).isEmpty());
}
