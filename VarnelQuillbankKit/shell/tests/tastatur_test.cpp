// The sidebar and the folder tree with the keyboard alone and as a screen
// reader meets them, in the signed-in window against the test server.
#include <gtest/gtest.h>

#include <QAccessible>
#include <algorithm>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/marken_logo.h"
#include "VarnelQuillbankKit/model/session/tests/test_umgebung.h"
#include "VarnelQuillbankKit/shell/main_view.h"
#include "VarnelQuillbankKit/shell/folder_tree_view.h"
#include "VarnelQuillbankKit/shell/root_view.h"
#include "VarnelQuillbankKit/shell/tests/mit_fenster.h"

using namespace vqkit;
using namespace vqtest;

namespace {

QAccessibleInterface* zugang(QObject* o) { return QAccessible::queryAccessibleInterface(o); }

QStringList aktionen(QAccessibleInterface* i) {
  return i && i->actionInterface() ? i->actionInterface()->actionNames() : QStringList();
}

// Whether the server was asked for the sub-folders of that folder.
bool unterordnerGeladen(qint64 id) {
  for (const auto& r : anfragenListe("ls"))
    for (const auto& paar : r.value("query_pairs", nlohmann::json::array()))
      if (paar.is_array() && paar.size() == 2 && paar[0] == "folder_id" && paar[1] == std::to_string(id)) return true;
  return false;
}

class Tastatur : public MitFenster {
 protected:
  void SetUp() override {
    MitFenster::SetUp();
    if (HasFatalFailure()) return;
    haupt = alsAnnaAngemeldet();
    ASSERT_TRUE(haupt);
    ASSERT_TRUE(warteBis([&] { return haupt->isVisible(); }));
  }

  // The folder tree, shown, loaded and focused as Tab leaves it.
  FolderTreeView* baumMitFokus() {
    haupt->setSection(AppSection::ordner);
    auto* baum = qobject_cast<FolderTreeView*>(haupt->abschnittsAnsicht());
    if (!baum || !warteBis([&] { return !baum->modell()->nodes().empty(); })) return nullptr;
    baum->liste()->setFocus(Qt::TabFocusReason);
    if (!warteBis([&] { return baum->liste()->hasFocus() && baum->liste()->currentIndex().isValid(); })) return nullptr;
    return baum;
  }
  static int zeile(FolderTreeView* baum, const QString& name) {
    const auto& n = baum->modell()->nodes();
    for (std::size_t z = 0; z < n.size(); ++z)
      if (n[z].name == name) return int(z);
    return -1;
  }
  static QString aktuell(FolderTreeView* baum) {
    return baum->liste()->currentIndex().data(Qt::DisplayRole).toString();
  }
  // Down or Up until the row of that name is the current one.
  static bool geheZu(FolderTreeView* baum, const QString& name) {
    for (int k = 0; k < 20 && aktuell(baum) != name; ++k)
      QTest::keyClick(baum->liste(), zeile(baum, name) > baum->liste()->currentIndex().row() ? Qt::Key_Down : Qt::Key_Up);
    return aktuell(baum) == name;
  }

  MacHaupt* haupt = nullptr;
};

}  // namespace

TEST_F(Tastatur, SeitenleisteGehtVonAbschnittZuAbschnittUndStrgZifferWaehlt) {
  Seitenleiste* leiste = haupt->seitenleiste();
  QListView* liste = leiste->liste();
  SeitenleisteModel* m = leiste->modell();

  // A named list: the logo is a picture, the group titles are headings and
  // no stops, the sections are its selectable items.
  QAccessibleInterface* l = zugang(liste);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->text(QAccessible::Name), QStringLiteral("Seitenleiste"));
  ASSERT_EQ(l->childCount(), m->rowCount());
  EXPECT_EQ(l->child(0)->role(), QAccessible::Graphic);
  EXPECT_EQ(l->child(0)->text(QAccessible::Name), liste->findChild<MarkenLogo*>()->accessibleName());
  QStringList ueberschriften;
  for (int z = 0; z < m->rowCount(); ++z) {
    QAccessibleInterface* k = l->child(z);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(l->indexOfChild(k), z);
    if (k->role() == QAccessible::Heading) ueberschriften << k->text(QAccessible::Name);
    const bool abschnitt = m->abschnitt(z).has_value();
    EXPECT_EQ(k->state().focusable, abschnitt) << z;
    EXPECT_EQ(k->state().selectable, abschnitt) << z;
    if (abschnitt) {
      EXPECT_EQ(k->role(), QAccessible::ListItem) << z;
      EXPECT_EQ(k->text(QAccessible::Name), m->index(z).data().toString());
      EXPECT_EQ(k->state().selected, m->abschnitt(z) == haupt->section()) << z;
      const auto reihe = m->abschnitte();
      const auto nummer = std::find(reihe.begin(), reihe.end(), *m->abschnitt(z)) - reihe.begin() + 1;
      EXPECT_EQ(k->text(QAccessible::Accelerator), QStringLiteral("Strg+%1").arg(nummer));
    }
  }
  EXPECT_EQ(ueberschriften, (QStringList{QStringLiteral("Ablage"), QStringLiteral("Verwaltung")}));

  // Down from the files to the end: every step a section, in sidebar order,
  // past the heading "Verwaltung"; Up at the top stays.
  std::vector<std::optional<AppSection>> gezeigt;
  QObject::connect(haupt, &MacHaupt::ansichtGewechselt, [&] { gezeigt.push_back(haupt->section()); });
  liste->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(zugang(liste)->child(m->zeileVon(AppSection::dateien))->state().focused);
  QTest::keyClick(liste, Qt::Key_Up);
  EXPECT_TRUE(gezeigt.empty());
  EXPECT_EQ(haupt->section(), AppSection::dateien);
  const auto reihe = m->abschnitte();
  for (std::size_t k = 1; k < reihe.size(); ++k) QTest::keyClick(liste, Qt::Key_Down);
  QTest::keyClick(liste, Qt::Key_Down);
  EXPECT_EQ(gezeigt, (std::vector<std::optional<AppSection>>(reihe.begin() + 1, reihe.end())));
  gezeigt.clear();
  QTest::keyClick(liste, Qt::Key_Up);
  QTest::keyClick(liste, Qt::Key_Home);
  EXPECT_EQ(gezeigt, (std::vector<std::optional<AppSection>>{reihe[reihe.size() - 2], reihe[0]}));
  // Typing the first letter of a heading ("Ablage", "Verwaltung") goes to a
  // section of that letter, never to the heading.
  for (auto [taste, buchstabe] : {std::pair{Qt::Key_A, u'A'}, std::pair{Qt::Key_A, u'A'}, std::pair{Qt::Key_V, u'V'},
                                   std::pair{Qt::Key_V, u'V'}}) {
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(liste, taste);
    ASSERT_TRUE(haupt->section().has_value()) << char(buchstabe);
    EXPECT_TRUE(m->index(m->zeileVon(*haupt->section())).data().toString().startsWith(QChar(buchstabe)));
  }

  // Ctrl+1 … Ctrl+8 from anywhere in the window, the sidebar following.
  for (std::size_t k = reihe.size(); k-- > 0;) {
    QWidget* fokus = QApplication::focusWidget() ? QApplication::focusWidget() : root.get();
    QTest::keyClick(fokus, Qt::Key(Qt::Key_1 + int(k)), Qt::ControlModifier);
    EXPECT_EQ(haupt->section(), reihe[k]) << k;
    EXPECT_EQ(liste->currentIndex().row(), m->zeileVon(reihe[k])) << k;
    EXPECT_EQ(liste->selectionModel()->selectedIndexes().value(0).row(), m->zeileVon(reihe[k])) << k;
  }

  // A screen reader opens a section by the item's action.
  QAccessibleInterface* papierkorb = zugang(liste)->child(m->zeileVon(AppSection::papierkorb));
  ASSERT_TRUE(aktionen(papierkorb).contains(QAccessibleActionInterface::pressAction()));
  papierkorb->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(haupt->section(), AppSection::papierkorb);
  EXPECT_TRUE(papierkorb->state().selected);
}

TEST_F(Tastatur, OrdnerbaumKlapptMitPfeilenPlusMinusUndOeffnetMitEingabe) {
  // Dokumente/{Protokolle/2026, Verträge} beside Bilder and Gemeinsam.
  qint64 dokumenteId = -1;
  ASSERT_TRUE(warteBis([&] {
    for (const auto& f : session->folders())
      if (f.name == "Dokumente") dokumenteId = f.id;
    return dokumenteId >= 0 && !session->isBusy();
  }));
  const auto protokolle = fertig(session->createFolder(QStringLiteral("Protokolle"), dokumenteId));
  ASSERT_TRUE(protokolle.has_value());
  ASSERT_TRUE(fertig(session->createFolder(QStringLiteral("Verträge"), dokumenteId)).has_value());
  ASSERT_TRUE(fertig(session->createFolder(QStringLiteral("2026"), protokolle->id)).has_value());
  server().clear_requests();

  FolderTreeView* baum = baumMitFokus();
  ASSERT_NE(baum, nullptr);
  QListView* liste = baum->liste();
  QAccessibleInterface* l = zugang(liste);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->role(), QAccessible::Tree);
  EXPECT_EQ(l->text(QAccessible::Name), QStringLiteral("Ordner"));
  auto knoten = [&](const QString& name) { return l->child(zeile(baum, name)); };
  auto id = [&](const QString& name) { return baum->modell()->nodes()[std::size_t(zeile(baum, name))].id; };

  ASSERT_TRUE(geheZu(baum, QStringLiteral("Dokumente")));
  QAccessibleInterface* dokumente = knoten(QStringLiteral("Dokumente"));
  ASSERT_NE(dokumente, nullptr);
  EXPECT_EQ(dokumente->role(), QAccessible::TreeItem);
  EXPECT_EQ(dokumente->text(QAccessible::Name), QStringLiteral("Dokumente"));
  EXPECT_TRUE(dokumente->state().focused);
  EXPECT_TRUE(dokumente->state().expandable);
  EXPECT_FALSE(dokumente->state().expanded);
  EXPECT_EQ(aktionen(dokumente), (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Aufklappen")}));
  EXPECT_EQ(dokumente->actionInterface()->localizedActionName(QAccessibleActionInterface::pressAction()),
            QStringLiteral("Öffnen"));

  // The focus mark: a ring in the accent colour at the row's edge.
  liste->repaint();
  const QRect rechteck = liste->visualRect(liste->currentIndex());
  const QColor rand = liste->viewport()->grab().toImage().pixelColor(rechteck.left() + 2, rechteck.center().y());
  const QColor akzent = Gestaltung::instanz().akzent();
  EXPECT_LT(std::abs(rand.red() - akzent.red()) + std::abs(rand.green() - akzent.green()) +
                std::abs(rand.blue() - akzent.blue()),
            60)
      << rand.name().toStdString();

  // Right expands (loading the children from the server), Right again goes
  // to the first child; plus and minus expand and collapse it; Left on a
  // collapsed child goes to the parent, and Left there collapses.
  QTest::keyClick(liste, Qt::Key_Right);
  ASSERT_TRUE(warteBis([&] { return zeile(baum, QStringLiteral("Protokolle")) > 0; }));
  EXPECT_TRUE(unterordnerGeladen(id(QStringLiteral("Dokumente"))));
  EXPECT_TRUE(dokumente->state().expanded);
  EXPECT_TRUE(aktionen(dokumente).contains(QStringLiteral("Zuklappen")));
  QTest::keyClick(liste, Qt::Key_Right);
  EXPECT_EQ(liste->currentIndex().row(), zeile(baum, QStringLiteral("Dokumente")) + 1);
  ASSERT_TRUE(geheZu(baum, QStringLiteral("Protokolle")));
  QTest::keyClick(liste, Qt::Key_Plus);
  ASSERT_TRUE(warteBis([&] { return zeile(baum, QStringLiteral("2026")) > 0; }));
  EXPECT_TRUE(knoten(QStringLiteral("Protokolle"))->state().expanded);
  QTest::keyClick(liste, Qt::Key_Minus);
  EXPECT_EQ(zeile(baum, QStringLiteral("2026")), -1);
  EXPECT_EQ(aktuell(baum), QStringLiteral("Protokolle"));
  QTest::keyClick(liste, Qt::Key_Left);
  EXPECT_EQ(aktuell(baum), QStringLiteral("Dokumente"));
  QTest::keyClick(liste, Qt::Key_Left);
  EXPECT_EQ(zeile(baum, QStringLiteral("Protokolle")), -1);
  EXPECT_FALSE(dokumente->state().expanded);
  EXPECT_EQ(aktuell(baum), QStringLiteral("Dokumente"));

  // The chevron's actions for a screen reader.
  dokumente->actionInterface()->doAction(QStringLiteral("Aufklappen"));
  ASSERT_TRUE(warteBis([&] { return zeile(baum, QStringLiteral("Verträge")) > 0; }));
  knoten(QStringLiteral("Dokumente"))->actionInterface()->doAction(QStringLiteral("Zuklappen"));
  EXPECT_EQ(zeile(baum, QStringLiteral("Verträge")), -1);

  // Return, Enter and Space open the folder, as a click on the row does.
  for (auto [taste, name] : {std::pair{Qt::Key_Return, "Dokumente"}, std::pair{Qt::Key_Enter, "Bilder"},
                             std::pair{Qt::Key_Space, "Gemeinsam"}}) {
    baum = baumMitFokus();
    ASSERT_NE(baum, nullptr) << name;
    ASSERT_TRUE(geheZu(baum, QString::fromUtf8(name))) << name;
    const qint64 ziel = baum->modell()->nodes()[std::size_t(zeile(baum, QString::fromUtf8(name)))].id;
    QTest::keyClick(baum->liste(), taste);
    EXPECT_EQ(haupt->section(), AppSection::dateien) << name;
    EXPECT_TRUE(warteBis([&] { return session->currentFolderId() == ziel; })) << name;
  }
}
