// The folder page's rows against the real session and the test server: a
// new listing changes the rows in ranges, a large folder shows its first
// page at once, and a listing that a newer one replaced shows nothing.
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/model/session/session_intern.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;
using vq::testing::Fault;

namespace {

using OrdnerInhalt = FrischerServer;

QStringList namen(const OrdnerInhaltModel& m) {
  QStringList n;
  for (int i = 0; i < m.rowCount(); ++i) n << m.index(i).data().toString();
  return n;
}

// What the model announced.
struct Meldungen {
  explicit Meldungen(QAbstractItemModel* m)
      : reset(m, &QAbstractItemModel::modelReset),
        eingefuegt(m, &QAbstractItemModel::rowsInserted),
        entfernt(m, &QAbstractItemModel::rowsRemoved),
        umgestellt(m, &QAbstractItemModel::layoutChanged),
        geaendert(m, &QAbstractItemModel::dataChanged) {}
  void leeren() {
    for (QSignalSpy* s : {&reset, &eingefuegt, &entfernt, &umgestellt, &geaendert}) s->clear();
  }
  QSignalSpy reset, eingefuegt, entfernt, umgestellt, geaendert;
};

void neuLaden(SessionModel& s, qint64 ordner) { fertig(s.reloadFolder(ordner)); }

QString fussText(OrdnerSeite& seite) {
  auto* fuss = seite.findChild<QLabel*>(QStringLiteral("OrdnerFuss"));
  return fuss && fuss->isVisibleTo(&seite) ? fuss->text() : QString();
}

}  // namespace

// Each change of the listing reaches the rows as the ranges it is: one new
// file one inserted row, a file gone one removed row, a rename and another
// order one layout change in which a kept index follows its record.
TEST_F(OrdnerInhalt, EineAenderungAendertNurIhreZeilen) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  intern(s).stopLive();
  BrowserView b(&s, false, BrowserView::pfadAus(s));
  b.resize(700, 500);
  b.show();
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(seite);
  OrdnerInhaltModel* m = seite->modell();
  QAbstractItemModelTester pruefer(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(warteBis([&] { return m->rowCount() == 4 && !s.isBusy(); }));
  Meldungen mel(m);
  const QStringList vorher = namen(*m);

  // Another device adds a file.
  server().add_file({.name = "Anfang.txt", .size = 3});
  neuLaden(s, 0);
  ASSERT_TRUE(warteBis([&] { return m->rowCount() == 5; }));
  EXPECT_EQ(namen(*m), (QStringList{"Bilder", "Dokumente", "Gemeinsam", "Anfang.txt", "Notizen.md"}));
  ASSERT_EQ(mel.eingefuegt.count(), 1);
  EXPECT_EQ(mel.eingefuegt[0][1].toInt(), 3);
  EXPECT_EQ(mel.eingefuegt[0][2].toInt(), 3);
  EXPECT_EQ(mel.reset.count(), 0);
  EXPECT_EQ(mel.entfernt.count(), 0);
  EXPECT_EQ(mel.umgestellt.count(), 0);
  EXPECT_EQ(fussText(*seite), QStringLiteral("5 Objekte"));

  // A rename that moves the file below another: the kept index follows it.
  mel.leeren();
  QPersistentModelIndex anfang(m->index(3));
  const qint64 id = anfang.data(OrdnerInhaltModel::IdRolle).toLongLong();
  fertig(s.rename(QStringLiteral("file"), id, QStringLiteral("Zettel.txt")));
  ASSERT_TRUE(warteBis([&] { return namen(*m).last() == QStringLiteral("Zettel.txt"); }));
  EXPECT_EQ(mel.reset.count(), 0);
  EXPECT_EQ(mel.eingefuegt.count(), 0);
  EXPECT_EQ(mel.umgestellt.count(), 1);
  EXPECT_GE(mel.geaendert.count(), 1);
  ASSERT_TRUE(anfang.isValid());
  EXPECT_EQ(anfang.row(), 4);
  EXPECT_EQ(anfang.data().toString(), QStringLiteral("Zettel.txt"));

  // The file goes to the trash: one removed row.
  mel.leeren();
  fertig(s.moveToTrash({SessionModel::Auswahl{false, id}}));
  ASSERT_TRUE(warteBis([&] { return m->rowCount() == 4; }));
  EXPECT_EQ(namen(*m), vorher);
  ASSERT_EQ(mel.entfernt.count(), 1);
  EXPECT_EQ(mel.entfernt[0][1].toInt(), 4);
  EXPECT_EQ(mel.reset.count(), 0);
  EXPECT_EQ(fussText(*seite), QStringLiteral("4 Objekte"));

  // Another order: one layout change, the rows reversed within each kind.
  mel.leeren();
  QPersistentModelIndex bilder(m->index(0));
  fertig(s.setSort(SessionModel::Sortierung::name, false));
  ASSERT_TRUE(warteBis([&] { return namen(*m).first() == QStringLiteral("Gemeinsam"); }));
  EXPECT_EQ(namen(*m), (QStringList{"Gemeinsam", "Dokumente", "Bilder", "Notizen.md"}));
  EXPECT_EQ(mel.reset.count(), 0);
  EXPECT_EQ(mel.umgestellt.count(), 1);
  EXPECT_EQ(bilder.row(), 2);
}

// A large folder shows its first page as soon as it is in, without the
// count, and the whole folder in one more step when the last page is in.
// A later page that fails brings back the folder shown before.
TEST_F(OrdnerInhalt, GrosserOrdnerZeigtDieErsteSeiteSofort) {
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 100}, {"name", "Blatt {n}.txt"},
                    {"content", "x"}, {"count", 1200}});
  SessionModel s(testUmgebung());
  alsAnna(s);
  intern(s).stopLive();
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  BrowserView b(&s, false, BrowserView::pfadAus(s));
  b.resize(700, 500);
  b.show();
  auto* wurzel = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(warteBis([&] { return wurzel->modell()->rowCount() == 4; }));

  // The second page comes late: the first shows meanwhile.
  server().inject_fault(Fault::delay("ls", 1));
  server().inject_fault(Fault::delay("ls", 1500));
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_NE(seite, wurzel);
  OrdnerInhaltModel* m = seite->modell();
  QAbstractItemModelTester pruefer(m, QAbstractItemModelTester::FailureReportingMode::Fatal);
  Meldungen mel(m);
  struct Stand {
    int zeilen;
    bool ersteSeite, beschaeftigt;
    QString fuss;
  };
  std::vector<Stand> staende;
  QObject::connect(m, &QAbstractItemModel::rowsInserted, seite, [&] {
    staende.push_back({m->rowCount(), s.nurErsteSeite(), s.isBusy(), fussText(*seite)});
  });
  ASSERT_TRUE(warteBis([&] { return m->rowCount() == 1201 && !s.isBusy(); }, 20'000));
  ASSERT_EQ(staende.size(), 2u);
  EXPECT_EQ(staende[0].zeilen, 500);
  EXPECT_TRUE(staende[0].ersteSeite);
  EXPECT_TRUE(staende[0].beschaeftigt);
  EXPECT_EQ(staende[0].fuss, QString());
  EXPECT_EQ(staende[1].zeilen, 1201);
  EXPECT_EQ(mel.reset.count(), 0);
  EXPECT_FALSE(s.nurErsteSeite());
  EXPECT_EQ(fussText(*seite), QStringLiteral("1201 Objekte"));
  // In the server's order, first page and rest alike.
  QStringList erwartet;
  for (const auto& d : s.files()) erwartet << OrdnerInhaltModel::kennung(false, d.id);
  EXPECT_EQ(m->kennungen(), erwartet);

  // Back at the root, then into the folder again with its second page failing.
  b.zurueck();
  ASSERT_TRUE(warteBis([&] { return s.currentFolderId() == 0 && !s.isBusy(); }));
  server().inject_fault(Fault::delay("ls", 1));
  server().inject_fault(Fault::status("ls", 500));
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value() && !s.isBusy(); }));
  EXPECT_EQ(s.currentFolderId(), 0);
  EXPECT_FALSE(s.nurErsteSeite());
  EXPECT_EQ(s.files().size() + s.folders().size(), 4u);
  EXPECT_EQ(wurzel->modell()->rowCount(), 4);
}

// A listing that a newer one replaced before its first page came shows
// nothing and asks for no further page.
TEST_F(OrdnerInhalt, EineUeberholteListeZeigtNichts) {
  server().control("POST", "/files",
                   {{"owner", "anna@quillbank.test"}, {"folder_id", 100}, {"name", "Blatt {n}.txt"},
                    {"content", "x"}, {"count", 1200}});
  SessionModel s(testUmgebung());
  alsAnna(s);
  intern(s).stopLive();
  ASSERT_TRUE(warteBis([&] { return !s.isBusy(); }));
  QList<qint64> ordner;
  QObject::connect(&s, &SessionModel::currentFolderIdChanged, &s, [&] { ordner << s.currentFolderId(); });
  QSignalSpy dateien(&s, &SessionModel::filesChanged);
  server().clear_requests();
  server().inject_fault(Fault::delay("ls", 800));
  bool ersteFertig = false;
  [](SessionModel& s, bool& f) -> QCoro::Task<> {
    auto t = s.reloadFolder(100);
    co_await t;
    f = true;
  }(s, ersteFertig);
  ASSERT_TRUE(warteBis([&] { return anfragen("ls") == 1; }));
  neuLaden(s, 104);
  ASSERT_TRUE(warteBis([&] { return ersteFertig && !s.isBusy(); }));
  EXPECT_EQ(ordner, QList<qint64>{104});
  EXPECT_EQ(s.currentFolderId(), 104);
  EXPECT_LE(dateien.count(), 1);
  for (const auto& d : s.files()) EXPECT_FALSE(d.name.starts_with("Blatt")) << d.name;
  int inDokumente = 0;
  for (const auto& a : anfragenListe("ls"))
    if (a.value("query", std::string()).find("folder_id=100") != std::string::npos) ++inDokumente;
  EXPECT_EQ(inDokumente, 1);
}
