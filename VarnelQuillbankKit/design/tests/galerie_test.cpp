// Pictures of the shared elements for review: banners, the notice capsule,
// skeletons, rows at both text sizes, tiles and the list, light and dark.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"
#include "VarnelQuillbankKit/design/datei_sammlung.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/merkmale.h"
#include "VarnelQuillbankKit/design/status.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/design/zeilen.h"
#include "galerie.h"

using namespace vqkit;

namespace {

// Most values follow from the id: id 2 gives 2469134 bytes and a change two days ago. With
// merkmale set, only odd ids are locked, so the gallery shows badge rows with and without the
// lock.
varnelcore::FileItem beispiel(qint64 id, const char* name, const char* mime, bool merkmale) {
  varnelcore::FileItem d;
  d.id = id;
  d.name = name;
  d.mime_type = mime;
  d.size = 1234567 * id;
  d.updated_at = QDateTime::currentDateTimeUtc().addDays(-(id % 4)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  d.is_favorite = merkmale;
  d.is_shared = merkmale;
  d.is_locked = merkmale && id % 2;
  // Four tags are one more than the dots on show, so the "+1" appears as well. The third colour is
  // not hex text and gives the grey dot.
  if (merkmale) d.tags = std::vector<varnelcore::Tag>{{1, "rot", "#E5403A"}, {2, "blau", "#1F74E8"}, {3, "x", "kaputt"}, {4, "y", "#00AA00"}};
  return d;
}

// Mixes a folder, a very long name, an entry with an extra note and names with several kinds of
// ending, so that one picture covers the cases that strain the layout.
QList<SammelGruppe> beispielGruppen() {
  QList<SammelEintrag> heute, frueher;
  varnelcore::Folder o;
  o.id = 1;
  o.name = "Projekte 2024";
  o.is_favorite = true;
  o.updated_at = "2024-03-05 10:00:00";
  heute << SammelEintrag{o, std::nullopt};
  heute << SammelEintrag{beispiel(2, "Quartalsbericht_2024-final-Version-mit-Anmerkungen-der-Geschaeftsfuehrung.pdf", "application/pdf", true), std::nullopt};
  heute << SammelEintrag{beispiel(3, "Urlaub.jpg", "image/jpeg", false), QStringLiteral("von Anna")};
  heute << SammelEintrag{beispiel(4, "Tabelle.xlsx", "", false), std::nullopt};
  frueher << SammelEintrag{beispiel(5, "notizen.md", "text/markdown", false), std::nullopt};
  frueher << SammelEintrag{beispiel(6, "archiv.tar.gz", "", true), std::nullopt};
  frueher << SammelEintrag{beispiel(7, "Präsentation.key", "", false), std::nullopt};
  return {{QStringLiteral("Heute"), QStringLiteral("Heute"), heute}, {QStringLiteral("Früher"), QStringLiteral("Früher"), frueher}};
}

// The font applies to the whole application and is put back right after f returns, so f has to
// finish its drawing before then. A size in pixels keeps the pictures independent of the screen's
// resolution.
void mitTextgroesse(int px, const std::function<void()>& f) {
  const QFont vorher = QApplication::font();
  QFont neu = vorher;
  neu.setPixelSize(px);
  QApplication::setFont(neu);
  f();
  QApplication::setFont(vorher);
}

// Showing the widget and handling pending events lets the layout settle. grab() then renders the
// widget itself rather than copying the screen, so the result of the wait is not needed.
QImage bildVon(QWidget& w) {
  w.show();
  (void)QTest::qWaitForWindowExposed(&w);
  QApplication::processEvents();
  return w.grab().toImage();
}

}  // namespace

TEST(Galerie, MeldungenUndPlatzhalter) {
  // The page is built inside the callback, once for each scheme, so each widget starts out with
  // the palette in force.
  test::inBeidenSchemen(QStringLiteral("meldungen"), [] {
    QWidget seite;
    seite.setAutoFillBackground(true);
    // The layout makes seite the parent of the widgets added to it, so they are deleted with the
    // page when the callback returns. The grabbed image is a separate value.
    auto* spalte = new QVBoxLayout(&seite);
    spalte->addWidget(new Banner(QStringLiteral("Die Verbindung zum Server ist unterbrochen. Änderungen werden gesendet, sobald sie wieder steht."), Banner::Art::fehler));
    spalte->addWidget(new Banner(QStringLiteral("Neue Version verfügbar."), Banner::Art::hinweis));
    // A page's failure line, naming a long address it cannot break at spaces.
    spalte->addWidget(new Fehlerzeile(QStringLiteral(
        "Der Server leitet weiter — bitte die Adresse anpassen: "
        "https://speicher.abteilung-forschung-und-entwicklung.beispiel-unternehmen-gmbh.example:8443")));
    spalte->addWidget(new HinweisKapsel(Hinweis(QStringLiteral("„Bericht.pdf“ in den Papierkorb gelegt"), QStringLiteral("Rückgängig"), [] {})));
    auto* knoepfe = new QHBoxLayout;
    knoepfe->addWidget(new Hauptknopf(QStringLiteral("Anmelden"), false));
    knoepfe->addWidget(new LoeschKnopf(QStringLiteral("Löschen"), QStringLiteral("trash")));
    spalte->addLayout(knoepfe);
    auto* stand = new StandZeile(nullptr);
    // The error text takes precedence over the other arguments, so this shows the orange line with
    // its time.
    stand->zeigen(standZeileInhalt(QStringLiteral("Zeitüberschreitung"), false, true, true, QDateTime::currentDateTimeUtc(), {}));
    spalte->addWidget(stand);
    auto* speicher = new SpeicherAnzeige(nullptr);
    // 93 percent lies above the limit of 90, which puts the orange bar in the picture.
    speicher->zeigen(speicherAnzeigeInhalt(varnelcore::UserQuota{9300000000, 10000000000, 93}));
    spalte->addWidget(speicher);
    seite.resize(520, 480);
    return bildVon(seite);
  });
  test::inBeidenSchemen(QStringLiteral("platzhalter"), [] {
    QImage bild(700, 420, QImage::Format_ARGB32_Premultiplied);
    // The background is read inside the callback, so it follows the scheme being drawn.
    bild.fill(fensterHintergrund());
    QPainter p(&bild);
    zeichnePlatzhalterListe(p, QRectF(0, 0, 350, 420), 5);
    zeichnePlatzhalterRaster(p, QRectF(350, 0, 350, 420), 84, 104, 6);
    QImage app(64, 64, QImage::Format_ARGB32_Premultiplied);
    zeichneAppSymbol(p, QRectF(10, 360, 48, 48));
    return bild;
  });
}

// Two text sizes in two schemes give four row pictures, and two views on top of that give eight
// collection pictures. Scheme, size and view are all part of the file name, as in
// sammlung-liste-gross-dunkel.png, so none overwrites another.
TEST(Galerie, ZeilenKachelnUndListe) {
  for (int px : {13, 18}) {
    mitTextgroesse(px, [px] {
      const QString groesse = px == 13 ? QStringLiteral("standard") : QStringLiteral("gross");
      test::inBeidenSchemen(QStringLiteral("zeilen-") + groesse, [] {
        // Asked for here, after the font has been set; the image is exactly four rows high.
        const double h = zeilenHoehe();
        QImage bild(640, static_cast<int>(4 * h), QImage::Format_ARGB32_Premultiplied);
        bild.fill(fensterHintergrund());
        QPainter p(&bild);
        const QDateTime jetzt = QDateTime::currentDateTimeUtc();
        ZeilenZustand z;
        zeichneDateiZeile(p, QRectF(0, 0, 640, h), beispiel(2, "Quartalsbericht_2024-final-Version-mit-Anmerkungen-der-Geschaeftsfuehrung.pdf", "application/pdf", true), std::nullopt, jetzt, z);
        z.anteil = 0.4;
        zeichneDateiZeile(p, QRectF(0, h, 640, h), beispiel(3, "Urlaub.jpg", "image/jpeg", false), QStringLiteral("von Anna"), jetzt, z);
        // Resets the state so that the 0.4 from the row above does not carry over into the folder
        // rows.
        z = {};
        z.mitPfeil = true;
        zeichneOrdnerZeile(p, QRectF(0, 2 * h, 640, h), 1, QStringLiteral("Projekte"), QStringLiteral("Gestern, 14:03"), true, z);
        zeichneOrdnerZeile(p, QRectF(0, 3 * h, 640, h), 2, QStringLiteral("Ohne Zusatz"), std::nullopt, false, {});
        return bild;
      });
      for (const char* ansicht : {"symbole", "liste"}) {
        // The view is a setting shared by the process and has to be chosen before the collection
        // is built.
        AnsichtEinstellung::instanz().setAnsicht(QString::fromLatin1(ansicht));
        test::inBeidenSchemen(QStringLiteral("sammlung-") + QLatin1String(ansicht) + u'-' + groesse, [] {
          SessionModel sitzung;
          QWidget bedienung;  // the area around the collection, with its controller
  DateiHandlungen handlungen(&bedienung);
  handlungen.setSession(&sitzung);
          auto* spalte = new QVBoxLayout(&bedienung);
          spalte->setContentsMargins(0, 0, 0, 0);
          auto* sammlung = new DateiSammlung(beispielGruppen(), QStringLiteral("Zuletzt geöffnet"));
          sammlung->setHandlungen(&handlungen);
          spalte->addWidget(sammlung);
          bedienung.setAutoFillBackground(true);
          bedienung.resize(820, 760);
          return bildVon(bedienung);
        });
      }
    });
  }
  // Puts the shared setting on a fixed value, so that later tests do not inherit the list view
  // from the last pass.
  AnsichtEinstellung::instanz().setAnsicht(QStringLiteral("symbole"));
  // speichern ignores the result of save, so one file is read back from disk. A missing file loads
  // as a null image with 0 visible pixels and fails here.
  EXPECT_GT(test::sichtbarePixel(QImage(QString::fromUtf8(VQ_SCREENSHOT_DIR) + QStringLiteral("/zeilen-standard-hell.png"))), 0);
}

// Tests the gallery's own check: null, transparent and single-coloured images count as blank, and
// one differing pixel is enough to pass.
TEST(Galerie, LeereBilderFallenAuf) {
  QImage durchsichtig(40, 30, QImage::Format_ARGB32_Premultiplied);
  durchsichtig.fill(Qt::transparent);
  QImage einfarbig(40, 30, QImage::Format_ARGB32_Premultiplied);
  einfarbig.fill(fensterHintergrund());
  QImage gemalt = einfarbig;
  // Writing a pixel detaches this copy from einfarbig, which stays one colour for the checks
  // below.
  gemalt.setPixel(3, 4, qRgb(0x6E, 0x5B, 0xE8));
  QImage halb = durchsichtig;  // one colour on a transparent ground
  // Opaque black and full transparency differ only in alpha here, so this passes only if the
  // comparison includes alpha.
  halb.setPixel(1, 1, qRgb(0, 0, 0));
  EXPECT_FALSE(test::hatInhalt(QImage()));
  EXPECT_FALSE(test::hatInhalt(durchsichtig));
  EXPECT_FALSE(test::hatInhalt(einfarbig));
  EXPECT_TRUE(test::hatInhalt(halb));
  EXPECT_TRUE(test::hatInhalt(gemalt));
}
