// Widgets of the browser offscreen, found by objectName; each writes its
// picture to <build>/screenshots/browser/.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include "VarnelQuillbankKit/browser/datei_bedienung.h"
#include "VarnelQuillbankKit/browser/browser_view.h"
#include "VarnelQuillbankKit/model/browser/browser_zustand.h"
#include "VarnelQuillbankKit/model/browser/datei_ablage.h"
#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/browser/datei_praesentation.h"
#include "VarnelQuillbankKit/design/kachel.h"
#include "VarnelQuillbankKit/browser/kontextmenues.h"
#include "VarnelQuillbankKit/model/browser/ordner_inhalt_model.h"
#include "VarnelQuillbankKit/browser/ordner_seite.h"
#include "VarnelQuillbankKit/browser/folder_picker.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "hilfen.h"

using namespace vqkit;
using namespace vqtest;

namespace {
using Widgets = FrischerServer;

// The menu's entries by objectName, "|" for a separator, "[name]" for a submenu.
QStringList eintraege(const QMenu* m) {
  QStringList e;
  for (QAction* a : m->actions()) {
    if (a->isSeparator())
      e << QStringLiteral("|");
    else if (a->menu())
      e << u'[' + a->menu()->objectName() + u']';
    else
      e << a->objectName();
  }
  return e;
}

varnelcore::FileItem datei(qint64 id, qint64 ordner, bool favorit, bool gesperrt) {
  varnelcore::FileItem d;
  d.id = id;
  d.folder_id = ordner;
  d.name = "Bericht.pdf";
  d.is_favorite = favorit;
  d.is_locked = gesperrt;
  return d;
}
}  // namespace

TEST_F(Widgets, Kontextmenues) {
  DateiHandlungen h;
  std::unique_ptr<QMenu> m(dateiKontextmenue(&h, datei(5, 0, false, false), {}, nullptr));
  EXPECT_EQ(eintraege(m.get()), (QStringList{"kopieren", "bewegen", "[TeilenMenue]", "|", "uebersicht", "sichernUnter", "|",
                                             "informationen", "umbenennen", "duplizieren", "neuerOrdnerMit", "|", "favorit",
                                             "sperren", "fassungen", "tags", "|", "loeschen"}));
  EXPECT_EQ(m->findChild<QAction*>("favorit")->text(), QStringLiteral("Zu Favoriten"));
  EXPECT_EQ(m->findChild<QAction*>("sperren")->text(), QStringLiteral("Sperren"));

  qint64 gezeigt = -1;
  std::unique_ptr<QMenu> mitOrdner(dateiKontextmenue(&h, datei(5, 0, true, true), [&](qint64 id) { gezeigt = id; }, nullptr));
  EXPECT_EQ(eintraege(mitOrdner.get()).mid(4, 2), (QStringList{"imOrdnerZeigen", "|"}));
  EXPECT_EQ(mitOrdner->findChild<QAction*>("favorit")->text(), QStringLiteral("Aus Favoriten entfernen"));
  EXPECT_EQ(mitOrdner->findChild<QAction*>("sperren")->text(), QStringLiteral("Entsperren"));
  mitOrdner->findChild<QAction*>("imOrdnerZeigen")->trigger();
  EXPECT_EQ(gezeigt, 0);

  // Entries write the controller's requests.
  mitOrdner->findChild<QAction*>("umbenennen")->trigger();
  ASSERT_TRUE(h.umbenennen());
  EXPECT_EQ(*h.umbenennen(), (Umbenennen{QStringLiteral("file"), 5, QStringLiteral("Bericht.pdf")}));
  EXPECT_EQ(h.neuerName(), QStringLiteral("Bericht.pdf"));
  mitOrdner->findChild<QAction*>("bewegen")->trigger();
  EXPECT_EQ(h.zielwahl()->kennung(), QStringLiteral("true-d5"));
  mitOrdner->findChild<QAction*>("tags")->trigger();
  EXPECT_EQ(h.info()->unterseite, Unterseite::tags);
  auto* teilen = mitOrdner->findChild<QMenu*>("TeilenMenue");
  EXPECT_EQ(eintraege(teilen), (QStringList{"linkKopieren", "mitPersonen", "kopieSenden"}));

  varnelcore::Folder o;
  o.id = 7;
  o.name = "Projekte";
  std::unique_ptr<QMenu> ohneEltern(ordnerKontextmenue(&h, o, nullptr));
  EXPECT_EQ(eintraege(ohneEltern.get()),
            (QStringList{"kopieren", "bewegen", "[TeilenMenue]", "|", "informationen", "umbenennen", "favorit", "|", "loeschen"}));
  o.parent_id = 3;
  std::unique_ptr<QMenu> mitEltern(ordnerKontextmenue(&h, o, nullptr));
  EXPECT_TRUE(mitEltern->findChild<QAction*>("duplizieren"));
  EXPECT_EQ(eintraege(mitEltern->findChild<QMenu*>("TeilenMenue")), (QStringList{"linkKopieren", "mitPersonen"}));
  mitEltern->findChild<QAction*>("mitPersonen")->trigger();
  EXPECT_EQ(h.info()->kennung(), QStringLiteral("o7"));
  EXPECT_EQ(h.info()->unterseite, Unterseite::teilen);
  mitEltern->resize(mitEltern->sizeHint());
  bildSichern(*mitEltern, QStringLiteral("browser-kontextmenue"));
}

namespace {
// How many pixels of the standard red the menu shows in the text part of
// an entry (the symbol column left out).
int rotImText(QMenu& m, QAction* a) {
  m.resize(m.sizeHint());
  const QImage bild = m.grab().toImage();
  const QRect r = m.actionGeometry(a);
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left() + r.width() / 4; x <= r.right(); ++x) {
      const QColor c = bild.pixelColor(x, y);
      if (c.red() > 170 && c.green() < 120 && c.blue() < 120) ++n;
    }
  return n;
}
}  // namespace

TEST_F(Widgets, LoeschenIstRot) {
  DateiHandlungen h;
  std::unique_ptr<QMenu> m(dateiKontextmenue(&h, datei(5, 0, false, false), {}, nullptr));
  EXPECT_GT(rotImText(*m, m->findChild<QAction*>("loeschen")), 10);
  EXPECT_EQ(rotImText(*m, m->findChild<QAction*>("informationen")), 0);
  bildSichern(*m, QStringLiteral("browser-kontextmenue-datei"));
}

TEST_F(Widgets, KachelOhneLeereZeileUnterEinzeiligemNamen) {
  // Where the detail line is drawn: the first row with dark-grey ink below
  // the name.
  auto zeileY = [](const QString& name) {
    Kachel k;
    k.titel = name;
    k.zeilen = {QStringLiteral("12.03.2024")};
    k.id = static_cast<qint64>(qHash(name));
    const double breite = 110;
    QImage bild(static_cast<int>(breite), static_cast<int>(kachelHoehe(k.feld, 1)) + 4, QImage::Format_ARGB32);
    bild.fill(Qt::white);
    {
      QPainter p(&bild);
      zeichneKachel(p, QRectF(0, 0, breite, bild.height()), k, nullptr, std::nullopt);
    }
    int letzte = -1;
    for (int y = static_cast<int>(k.feld) + 6; y < bild.height(); ++y)
      for (int x = 0; x < bild.width(); ++x)
        if (qGray(bild.pixel(x, y)) < 200) letzte = y;
    return letzte;
  };
  const int einzeilig = zeileY(QStringLiteral("Kurz.txt"));
  const int zweizeilig = zeileY(QStringLiteral("Ein recht langer Name für eine Datei.txt"));
  // The last ink (the date) of a one-line name sits a line higher.
  EXPECT_LT(einzeilig + 8, zweizeilig);
}

TEST_F(Widgets, PickerVorbelegungUndLadeHinweis) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  fertig(s.reloadFolder(104));
  std::optional<qint64> gewaehlt;
  FolderPicker p(&s, QStringLiteral("Bewegen"), {}, [&](qint64 id) { gewaehlt = id; });
  p.show();
  EXPECT_EQ(p.pfad(), (QList<OrdnerZiel>{{104, QStringLiteral("Bilder")}}));
  EXPECT_FALSE(p.abbrechenKnopf()->isVisible());  // only the root page offers it
  ASSERT_TRUE(warteBis([&] { return p.oben()->ordner().has_value(); }));
  EXPECT_EQ(p.oben()->leer()->text(), QStringLiteral("Keine Unterordner"));
  bildSichern(p, QStringLiteral("browser-bewegen"));
  p.bestaetigen()->click();
  EXPECT_EQ(gewaehlt, 104);

  // Folders being moved: the preset stops before them, their row is disabled.
  FolderPicker q(&s, QStringLiteral("Kopieren"), {104}, {});
  q.show();
  EXPECT_TRUE(q.pfad().isEmpty());
  ASSERT_TRUE(warteBis([&] { return q.oben()->ordner().has_value() && q.oben()->liste()->count() > 0; }));
  bool bilderGesperrt = false;
  for (int i = 0; i < q.oben()->liste()->count(); ++i) {
    auto* item = q.oben()->liste()->item(i);
    if (item->text() == QStringLiteral("Bilder")) bilderGesperrt = !(item->flags() & Qt::ItemIsEnabled);
  }
  EXPECT_TRUE(bilderGesperrt);
  // Rows are the folder rows of the lists.
  EXPECT_GE(q.oben()->liste()->sizeHintForRow(0), int(zeilenHoehe()));

  TagPicker t(&s, {});
  t.show();
  ASSERT_TRUE(warteBis([&] { return !t.leer()->isVisible() || t.liste()->count() == 0; }));
  for (int i = 0; i < t.liste()->count(); ++i) EXPECT_FALSE(t.liste()->item(i)->icon().isNull());  // the colour dot
  bildSichern(t, QStringLiteral("browser-tags"));

  LadeHinweis l;
  l.zeigen(Uebertragung{1, QStringLiteral("Bericht.pdf"), 0.5}, 1);
  EXPECT_EQ(l.name()->text(), QStringLiteral("„\u2068Bericht.pdf\u2069“"));
  EXPECT_EQ(l.status()->text(), QStringLiteral("Wird geladen … 50 % · 1 weitere"));
  EXPECT_FALSE(l.sichtbar());  // fades in after a quarter second
  ASSERT_TRUE(warteBis([&] { return l.sichtbar(); }, 2000));
  l.resize(380, l.sizeHint().height());
  bildSichern(l, QStringLiteral("browser-ladehinweis"));
}

// "Sichern unter …": the chosen place gets a copy written beside it and
// renamed over it; until then an older file there is untouched.
TEST_F(Widgets, AblageErsetztErstNachFertigerKopie) {
  SessionModel s(testUmgebung());
  DateiBedienung bedienung(&s);
  bedienung.resize(600, 400);
  bedienung.show();
  QTemporaryDir tmp;
  const auto schreibe = [](const QString& pfad, const QByteArray& inhalt) {
    QFile f(pfad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
  };
  const auto lies = [](const QString& pfad) {
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<fehlt>");
  };
  // The file mover as the user reaches it: the controller offers a local
  // copy, the save dialog opens, a place is chosen.
  const auto ablegen = [&](const QString& quelle, const QString& ziel) {
    bedienung.handlungen()->setAblegen(QUrl::fromLocalFile(quelle));
    auto* dialog = qobject_cast<QFileDialog*>(bedienung.praesentation()->offen());
    ASSERT_TRUE(dialog);
    emit dialog->fileSelected(ziel);
    dialog->close();
  };
  const QString quelle = tmp.filePath("quelle.txt");
  const QString ziel = tmp.filePath("Bericht.txt");
  schreibe(ziel, "alt");

  // The copy is gone (a second "Sichern" of the same download): the old file stays.
  ablegen(quelle, ziel);
  ASSERT_TRUE(warteBis([&] { return s.errorMessage().has_value(); }));
  EXPECT_TRUE(s.errorMessage()->contains(QStringLiteral("„\u2068Bericht.txt\u2069“"))) << s.errorMessage()->toStdString();
  EXPECT_EQ(lies(ziel), "alt");

  // A complete copy replaces it; the download's copy stays where it was.
  schreibe(quelle, "neu");
  intern(s).setErrorMessage(std::nullopt);
  ablegen(quelle, ziel);
  ASSERT_TRUE(warteBis([&] { return lies(ziel) == "neu"; }));
  EXPECT_EQ(lies(quelle), "neu");
  EXPECT_FALSE(s.errorMessage().value_or(QString()).contains(QStringLiteral("Bericht.txt")));
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList{QStringLiteral("Bericht.txt"), QStringLiteral("quelle.txt")}));  // no temporary left

  // Places that cannot take the file: the reason, nothing left behind.
  QDir(tmp.path()).mkdir(QStringLiteral("Ordner"));
  for (const QString& falsch : {tmp.filePath("Ordner"), tmp.filePath("fehlt/ziel.txt")}) {
    const auto fehler = dateiAblegen(quelle, falsch);
    ASSERT_TRUE(fehler) << falsch.toStdString();
    EXPECT_TRUE(fehler->startsWith(QStringLiteral("„\u2068") + QFileInfo(falsch).fileName() + QStringLiteral("\u2069“")));
  }
  EXPECT_TRUE(QFileInfo(tmp.filePath("Ordner")).isDir());
  EXPECT_TRUE(QDir(tmp.filePath("Ordner")).isEmpty());
  EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST_F(Widgets, OrdnerSeiteSymboleListeUndAuswahl) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  BrowserView b(&s, false, {});
  b.resize(820, 560);
  b.show();
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(warteBis([&] { return seite->modell()->rowCount() == 4 && seite->inhalt() == SeitenInhalt::kacheln; }));
  EXPECT_EQ(seite->fuss()->text(), QStringLiteral("4 Objekte"));
  // Under the count the status line: the live state or the listing's time.
  ASSERT_TRUE(seite->standZeile()->inhalt().sichtbar);
  EXPECT_TRUE(seite->standZeile()->isVisible());
  // Until the live channel is up it reads "Getrennt"; under load that can take a moment.
  EXPECT_TRUE(warteBis([&] {
    const QString text = seite->standZeile()->inhalt().text;
    return text.startsWith(QStringLiteral("Mit ")) || text.startsWith(QStringLiteral("Aktualisiert um "));
  })) << seite->standZeile()->inhalt().text.toStdString();
  QTest::qWait(50);
  bildSichern(b, QStringLiteral("browser-symbole"));

  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("liste"));
  EXPECT_EQ(seite->inhalt(), SeitenInhalt::liste);
  bildSichern(b, QStringLiteral("browser-liste"));

  // A right click on a row asks the browser for its menu, which pops up there.
  QStringList menues;
  QObject::connect(seite, &OrdnerSeite::kontextmenueAngefragt,
                   [&](const SammelEintrag& e, const QPoint&) { menues << e.kennung(); });
  auto rechtsklick = [&](int zeile) {
    const QPoint p = seite->ansicht()->visualRect(seite->modell()->index(zeile)).center();
    QContextMenuEvent e(QContextMenuEvent::Mouse, p, seite->ansicht()->viewport()->mapToGlobal(p));
    QApplication::sendEvent(seite->ansicht()->viewport(), &e);
  };
  const auto erste = seite->eintragIn(seite->modell()->index(0));
  ASSERT_TRUE(erste);
  rechtsklick(0);
  EXPECT_EQ(menues, QStringList{erste->kennung()});
  auto* offen = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(offen);
  EXPECT_EQ(offen->objectName(), erste->ordner() ? QStringLiteral("OrdnerKontextmenue") : QStringLiteral("DateiKontextmenue"));
  offen->close();

  seite->mehrMenue()->findChild<QAction*>("auswaehlen")->trigger();
  EXPECT_TRUE(seite->auswahlModus());
  seite->aktivieren(seite->modell()->index(0));
  seite->aktivieren(seite->modell()->index(3));
  EXPECT_EQ(seite->titel(), QStringLiteral("2 ausgewählt"));
  rechtsklick(0);
  EXPECT_EQ(menues.size(), 1);  // none while selecting
  EXPECT_TRUE(seite->auswahlLeiste()->isVisible());
  bildSichern(b, QStringLiteral("browser-auswahl"));
  seite->auswahlLeiste()->findChild<QToolButton*>("auswahlFertig")->click();
  EXPECT_FALSE(seite->auswahlModus());
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));

  // While a folder's first listing runs, the skeleton of the view mode shows.
  server().inject_fault(vq::testing::Fault::delay("ls", 1500).times(1));
  b.zustand()->oeffnen(Ort::ordner({104, QStringLiteral("Bilder")}));
  auto* bilder = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(warteBis([&] { return bilder->inhalt() == SeitenInhalt::laden && bilder->isVisible(); }));
  EXPECT_EQ(bilder->platzhalter()->objectName(), QStringLiteral("PlatzhalterRaster"));
  EXPECT_TRUE(bilder->platzhalter()->isVisible());
  EXPECT_EQ(bilder->platzhalter()->accessibleName(), QStringLiteral("Wird geladen"));
  bildSichern(b, QStringLiteral("browser-platzhalter"));
  ASSERT_TRUE(warteBis([&] { return s.currentFolderId() == 104 && !s.isBusy(); }));
  b.zustand()->zurueck();

  // A folder whose listing fails shows "Ordner nicht geladen"; the retry
  // reloads that folder.
  // (The page loads its folder again when it shows after a failed load, so
  // every listing fails until the retry.)
  server().inject_fault(vq::testing::Fault::status("ls", 500).times(100));
  b.zustand()->oeffnen(Ort::ordner({100, QStringLiteral("Dokumente")}));
  auto* dokumente = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(warteBis([&] { return dokumente->inhalt() == SeitenInhalt::nichtGeladen; }));
  EXPECT_TRUE(dokumente->findChild<QWidget*>("OrdnerNichtGeladen")->findChild<QWidget*>("Symbol")->isVisible());
  bildSichern(b, QStringLiteral("browser-nicht-geladen"));
  server().clear_faults();
  dokumente->findChild<QPushButton*>("ErneutVersuchen")->click();
  ASSERT_TRUE(warteBis([&] { return s.currentFolderId() == 100 && dokumente->inhalt() == SeitenInhalt::kacheln; }));
  EXPECT_EQ(dokumente->fuss()->text(), QStringLiteral("1 Objekt"));
}

// "Favorit" in the selection bar stars every selected item, also when some
// carry a star already; only a selection that is all starred loses it.
TEST_F(Widgets, FavoritDerAuswahlGibtAllenDenSternOderNimmtIhnAllen) {
  SessionModel s(testUmgebung());
  alsAnna(s);
  // "Notizen.md" carries a star, the folder "Dokumente" none.
  ASSERT_TRUE(fertig(s.toggleFavorite(QStringLiteral("file"), 107)).stern.value_or(false));
  BrowserView b(&s, false, {});
  b.resize(820, 560);
  b.show();
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  ASSERT_TRUE(warteBis([&] { return seite->modell()->rowCount() == 4 && !s.isBusy(); }));
  // The stars as the server keeps them.
  auto sterne = [&] {
    fertig(s.loadFavorites());
    QStringList k;
    for (const auto& f : s.favorites())
      k << (f.file ? QStringLiteral("d") + QString::number(f.file->id)
                   : QStringLiteral("o") + QString::number(f.folder ? f.folder->id : 0));
    k.sort();
    return k;
  };
  auto favorit = [&](const QStringList& kennungen) {
    seite->mehrMenue()->findChild<QAction*>("auswaehlen")->trigger();
    for (int i = 0; i < seite->modell()->rowCount(); ++i)
      if (kennungen.contains(seite->eintragIn(seite->modell()->index(i))->kennung()))
        seite->aktivieren(seite->modell()->index(i));
    ASSERT_EQ(seite->titel(), QStringLiteral("2 ausgewählt"));
    seite->auswahlLeiste()->findChild<QToolButton*>("auswahlFavorit")->click();
    ASSERT_TRUE(warteBis([&] { return !seite->auswahlModus() && !s.isBusy(); }));
  };
  const QStringList beide{QStringLiteral("d107"), QStringLiteral("o100")};
  favorit(beide);
  EXPECT_EQ(sterne(), beide);
  EXPECT_FALSE(s.errorMessage());
  favorit(beide);
  EXPECT_EQ(sterne(), QStringList());
}

// A name whose override would read "Rechnunghs.pdf": the tiles and rows, the
// text a screen reader gets and the trash notice show the override itself.
// A zero-width space shows as well, as the mark beside it does.
TEST_F(Widgets, EinNamenMitUeberschreibungZeigtSieSichtbar) {
  server().control(
      "POST", "/files",
      {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "Rechnung\u202efdp.sh"}, {"content", "echo"}});
  server().control(
      "POST", "/files",
      {{"owner", "anna@quillbank.test"}, {"folder_id", 0}, {"name", "Bild\u200b\u200f.png"}, {"content", "png"}});
  SessionModel s(testUmgebung());
  alsAnna(s);
  BrowserView b(&s, false, {});
  b.resize(820, 560);
  b.show();
  auto* seite = qobject_cast<OrdnerSeite*>(b.oben());
  const QString gezeigt = QStringLiteral("Rechnung\u27E8U+202E\u27E9fdp.sh");
  int zeile = -1;
  ASSERT_TRUE(warteBis([&] {
    for (int i = 0; i < seite->modell()->rowCount(); ++i)
      if (seite->modell()->index(i).data(Qt::DisplayRole).toString() == gezeigt) zeile = i;
    return zeile >= 0;
  }));
  const QModelIndex index = seite->modell()->index(zeile);
  EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().startsWith(gezeigt + QStringLiteral(", ")));
  QStringList namen;
  for (int i = 0; i < seite->modell()->rowCount(); ++i) namen << seite->modell()->index(i).data().toString();
  EXPECT_TRUE(namen.contains(QStringLiteral("Bild\u27E8U+200B\u27E9\u27E8U+200F\u27E9.png"))) << namen.join(u'|').toStdString();
  const QString vorher = AnsichtEinstellung::instanz().ansicht();
  for (const char* art : {"symbole", "liste"}) {
    AnsichtEinstellung::instanz().setAnsicht(QString::fromLatin1(art));
    QCoreApplication::sendPostedEvents();  // the layout first
    bildSichern(b, QStringLiteral("browser-ueberschreibung-") + QString::fromLatin1(art));
  }
  AnsichtEinstellung::instanz().setAnsicht(vorher);
  // "Löschen" from the row's menu: the notice names the file the same way.
  const QPoint p = seite->ansicht()->visualRect(index).center();
  QContextMenuEvent e(QContextMenuEvent::Mouse, p, seite->ansicht()->viewport()->mapToGlobal(p));
  QApplication::sendEvent(seite->ansicht()->viewport(), &e);
  auto* menue = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_TRUE(menue);
  QAction* loeschen = nullptr;
  for (QAction* a : menue->actions())
    if (a->objectName() == QStringLiteral("loeschen")) loeschen = a;
  ASSERT_TRUE(loeschen);
  loeschen->trigger();
  menue->close();
  ASSERT_TRUE(warteBis([&] { return s.hinweis().has_value(); }));
  EXPECT_EQ(s.hinweis()->text,
            QStringLiteral("\u201E\u2068") + gezeigt + QStringLiteral("\u2069\u201C liegt im Papierkorb."));
}
