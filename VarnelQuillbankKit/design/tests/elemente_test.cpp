// Status line, storage gauge, badges, notices, buttons, banner and the
// brand logo's narrow loading.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QImage>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <limits>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/fremd_text.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/marken_logo.h"
#include "VarnelQuillbankKit/design/meldungen.h"
#include "VarnelQuillbankKit/design/merkmale.h"
#include "VarnelQuillbankKit/design/status.h"

using namespace vqkit;

// The rows together give the order of the rules: an error text wins over everything; a live
// channel with a current list reads as synchronised; no live channel where one is offered reads as
// disconnected; after that a known time gives "Aktualisiert um", and with no time the result stays
// empty.
TEST(StandZeile, ErsteZutreffendeRegel) {
  using F = StandZeileInhalt::Farbe;
  // 5 March lies before the switch to summer time, so Berlin is one hour ahead of UTC. A July date
  // would turn 13:05 into 15:05, and the expected texts would no longer match.
  const QDateTime stand(QDate(2024, 3, 5), QTime(13, 5), QTimeZone::utc());  // 14:05 in Berlin
  const QString fehler = QStringLiteral("Verbindung abgebrochen");
  struct Fall {
    std::optional<QString> liveFehler;
    bool isLive;
    bool listeAktuell;
    // Three states matter here: true makes a missing live channel read as "Getrennt", while false
    // falls through to the time of the last update.
    std::optional<bool> angeboten;
    std::optional<QDateTime> stand;
    StandZeileInhalt erwartet;
  };
  const Fall faelle[] = {
      {fehler, true, true, true, stand,
       {true, QStringLiteral("Live-Verbindung gestört · Stand 14:05"), QStringLiteral("exclamationmark.icloud"), F::orange, fehler}},
      {fehler, false, true, std::nullopt, std::nullopt,
       {true, QStringLiteral("Live-Verbindung gestört"), QStringLiteral("exclamationmark.icloud"), F::orange, fehler}},
      {std::nullopt, true, true, true, stand, {true, QStringLiteral("Mit Acme synchronisiert"), {}, F::sekundaer, {}}},
      {std::nullopt, false, true, true, stand,
       {true, QStringLiteral("Getrennt · Stand 14:05"), QStringLiteral("icloud.slash"), F::orange, {}}},
      {std::nullopt, false, true, true, std::nullopt, {true, QStringLiteral("Getrennt"), QStringLiteral("icloud.slash"), F::orange, {}}},
      {std::nullopt, false, true, false, stand, {true, QStringLiteral("Aktualisiert um 14:05"), {}, F::sekundaer, {}}},
      {std::nullopt, false, true, std::nullopt, std::nullopt, {}},
      // The rows on display are older than a failed listing: the live
      // channel works, but they are as of the last listing.
      {std::nullopt, true, false, true, stand, {true, QStringLiteral("Aktualisiert um 14:05"), {}, F::sekundaer, {}}},
      {std::nullopt, false, false, true, stand,
       {true, QStringLiteral("Getrennt · Stand 14:05"), QStringLiteral("icloud.slash"), F::orange, {}}},
      {fehler, true, false, true, stand,
       {true, QStringLiteral("Live-Verbindung gestört · Stand 14:05"), QStringLiteral("exclamationmark.icloud"), F::orange, fehler}},
  };
  for (const auto& f : faelle) {
    // The arguments follow the order of the fields in Fall. Only the name "Acme" is fixed, and it
    // shows up in the synchronised text alone.
    const auto i = standZeileInhalt(f.liveFehler, f.isLive, f.listeAktuell, f.angeboten, f.stand, QStringLiteral("Acme"));
    EXPECT_EQ(i, f.erwartet) << i.text.toStdString();
  }
  StandZeile zeile(nullptr);
  zeile.zeigen(standZeileInhalt(fehler, false, true, std::nullopt, stand, {}));
  EXPECT_EQ(zeile.toolTip(), tipText(fehler));  // escaped: the error is the server's text
  // The description is expected unescaped, unlike the tooltip: Qt may read a tooltip as rich text,
  // so only that one goes through tipText.
  EXPECT_EQ(zeile.accessibleDescription(), fehler);
}

// One widget lives through both palettes, so the test fails if the line keeps a colour it picked
// when it was built or first drawn.
TEST(StandZeile, FolgtDemWechselZwischenHellUndDunkel) {
  // Drawn before and after a switch: the text takes the new scheme's colour.
  const QPalette vorher = QApplication::palette();
  // Returns the darkest and the brightest grey of the drawn widget. Text is the extreme opposite
  // its ground: dark text pulls the first value down, light text pushes the second one up.
  auto tinte = [](QWidget& w) {
    const QImage bild = w.grab().toImage();
    int hellste = 0;
    int dunkelste = 255;
    for (int y = 0; y < bild.height(); ++y)
      for (int x = 0; x < bild.width(); ++x) {
        hellste = std::max(hellste, qGray(bild.pixel(x, y)));
        dunkelste = std::min(dunkelste, qGray(bild.pixel(x, y)));
      }
    return std::pair{dunkelste, hellste};
  };
  auto palette = [&](bool dunkel) {
    QPalette p = vorher;
    p.setColor(QPalette::Window, dunkel ? QColor(20, 20, 24) : QColor(246, 246, 246));
    // Both text roles get the same colour, so the result does not depend on which of them the line
    // draws with.
    for (auto r : {QPalette::Text, QPalette::WindowText}) p.setColor(r, dunkel ? QColor(240, 240, 240) : QColor(10, 10, 10));
    return p;
  };
  QApplication::setPalette(palette(false));
  QCoreApplication::processEvents();
  StandZeile zeile(nullptr);
  // Fills the ground from the palette's Window role, which gives the greys a known background.
  zeile.setAutoFillBackground(true);
  zeile.zeigen(standZeileInhalt(std::nullopt, false, true, false, QDateTime::currentDateTime(), {}));
  zeile.resize(300, 30);
  // Secondary text has an opacity of 0.55, so its darkest pixel is near 0.55 * 10 + 0.45 * 246 =
  // 116, not far below the limit of 128.
  EXPECT_LT(tinte(zeile).first, 128);  // dark text on light
  QApplication::setPalette(palette(true));
  QCoreApplication::processEvents();
  // The same sum for the dark scheme: 0.55 * 240 + 0.45 * 21 is about 141.
  EXPECT_GT(tinte(zeile).second, 128);  // light text on dark
  // The palette belongs to the whole process, so later tests would run in the dark scheme without
  // this.
  QApplication::setPalette(vorher);
  QCoreApplication::processEvents();
}

// The bar follows the given percent, not used / total: 1 of 1000 bytes at 150 percent is a full
// bar. Percent is clamped to 0..100, with NaN counted as 0, and orange starts at exactly 90. A
// total of 0 leaves only the text, and negative use is written as 0 bytes.
TEST(SpeicherAnzeige, BalkenNachProzent) {
  auto quota = [](qint64 used, qint64 total, double percent) {
    return std::optional(varnelcore::UserQuota{used, total, percent});
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Fall {
    std::optional<varnelcore::UserQuota> q;
    SpeicherAnzeigeInhalt erwartet;
  };
  const Fall faelle[] = {
      {std::nullopt, {}},
      {quota(1200000000, 0, 50), {true, false, 0, false, QStringLiteral("1,2 GB belegt")}},
      {quota(900, 1000, 90), {true, true, 0.9, true, QStringLiteral("900 Byte von 1 KB belegt")}},
      {quota(899, 1000, 89.9), {true, true, 0.899, false, QStringLiteral("899 Byte von 1 KB belegt")}},
      {quota(1, 1000, 150), {true, true, 1, true, QStringLiteral("1 Byte von 1 KB belegt")}},
      {quota(1, 1000, -5), {true, true, 0, false, QStringLiteral("1 Byte von 1 KB belegt")}},
      {quota(1, 1000, std::nan("")), {true, true, 0, false, QStringLiteral("1 Byte von 1 KB belegt")}},
      {quota(1, 1000, inf), {true, true, 1, true, QStringLiteral("1 Byte von 1 KB belegt")}},
      {quota(1, 1000, -inf), {true, true, 0, false, QStringLiteral("1 Byte von 1 KB belegt")}},
      {quota(-7, 1000, 1), {true, true, 0.01, false, QStringLiteral("0 Byte von 1 KB belegt")}},
  };
  for (const auto& f : faelle) {
    const auto i = speicherAnzeigeInhalt(f.q);
    EXPECT_EQ(i.sichtbar, f.erwartet.sichtbar);
    EXPECT_EQ(i.balken, f.erwartet.balken);
    // The share is compared with a tolerance because percent / 100 need not hit the literal
    // exactly, as with 89.9 and 0.899. That is why the members are checked one by one here.
    EXPECT_NEAR(i.wert, f.erwartet.wert, 1e-12);
    EXPECT_EQ(i.orange, f.erwartet.orange) << i.text.toStdString();
    EXPECT_EQ(i.text, f.erwartet.text);
  }
}

// Badges come in a fixed order. At most three tags become dots and the rest is counted: five tags
// give three dots and "+2", while the label still names all five.
TEST(DateiMerkmale, AbzeichenUndTags) {
  varnelcore::FileItem d;
  EXPECT_TRUE(dateiMerkmale(d).leer());
  d.is_favorite = d.is_shared = d.is_locked = true;
  auto tags = [](int n, const char* farbe) {
    std::vector<varnelcore::Tag> t;
    for (int i = 0; i < n; ++i) t.push_back({i, "t" + std::to_string(i), farbe});
    return t;
  };
  d.tags = tags(5, "#FF0000");
  auto i = dateiMerkmale(d);
  // Stops the test on a wrong count, since the next lines index into the list.
  ASSERT_EQ(i.merkmale.size(), 3);
  EXPECT_EQ(i.merkmale[0].label, QStringLiteral("Favorit"));
  EXPECT_EQ(i.merkmale[1].label, QStringLiteral("Geteilt"));
  EXPECT_EQ(i.merkmale[2].label, QStringLiteral("Gesperrt"));
  EXPECT_EQ(i.punkte.size(), 3);
  EXPECT_EQ(i.mehr, QStringLiteral("+2"));
  EXPECT_EQ(i.tagLabel, QStringLiteral("Tags: t0, t1, t2, t3, t4"));
  // Three tags are the boundary: all of them fit as dots, so no remainder text may appear.
  d.tags = tags(3, "#00FF00");
  i = dateiMerkmale(d);
  EXPECT_EQ(i.punkte.size(), 3);
  EXPECT_TRUE(i.mehr.isEmpty());
  d.tags = tags(1000, "red");
  EXPECT_EQ(dateiMerkmale(d).mehr, QStringLiteral("+997"));
  // A colour that cannot be read must not drop the tag; it gets a grey dot. value(0) returns an
  // invalid colour for an empty list, so a missing dot fails the comparison instead of reading out
  // of range.
  for (const char* schlecht : {"", "red", "#12345"}) {
    d.tags = tags(1, schlecht);
    EXPECT_EQ(dateiMerkmale(d).punkte.value(0), standardFarbe(Standardfarbe::grau)) << schlecht;
  }
  d.tags = std::vector<varnelcore::Tag>{};
  EXPECT_TRUE(dateiMerkmale(d).punkte.isEmpty());
}

namespace {
// The session's notice slot as the overlay sees it.
struct HinweisHalter {
  std::optional<Hinweis> hinweis;
  // Logs each id handed to the remover in call order, including ids that are no longer on display.
  QList<QUuid> entfernt;
  // Must be set before setzen is called. It is filled in afterwards because the overlay's
  // constructor already needs the remover made by this holder.
  HinweisUeberlagerung* ueberlagerung = nullptr;
  // Changes go through here in both directions, so the stored notice and the one on the overlay
  // stay in step.
  void setzen(std::optional<Hinweis> h) {
    hinweis = std::move(h);
    ueberlagerung->zeigen(hinweis);
  }
  // The callback captures this, so the holder has to stay in place for as long as the overlay may
  // call it.
  std::function<void(const QUuid&)> entferner() {
    return [this](const QUuid& id) {
      entfernt << id;
      // Clears the slot only when the id is still the current one. A late call for notice a, made
      // while b is shown, is logged but leaves b alone.
      if (hinweis && hinweis->id == id) setzen(std::nullopt);
    };
  }
};
}  // namespace

// Notice b replaces a at once, yet a's own clock still reports a. The test then expects b to be on
// display until its own time is up.
TEST(Hinweise, NeuererUeberlebtDieUhrDesAlten) {
  QWidget flaeche;
  flaeche.resize(600, 400);
  HinweisHalter halter;
  halter.ueberlagerung = new HinweisUeberlagerung(&flaeche, halter.entferner(), HinweisDauern{300, 100});
  const Hinweis a(QStringLiteral("A gelöscht"));
  const Hinweis b(QStringLiteral("B gelöscht"), QStringLiteral("Rückgängig"), [] {});
  halter.setzen(a);
  halter.setzen(b);
  // qWaitFor runs the event loop, which the timers need, and returns as soon as the condition
  // holds. The 5000 ms are only the upper limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return halter.entfernt.contains(a.id); }, 5000));
  // A's timer ran out while B was shown: B stays with its own full time.
  ASSERT_TRUE(halter.hinweis);
  EXPECT_EQ(halter.hinweis->id, b.id);
  ASSERT_TRUE(halter.ueberlagerung->kapsel());
  EXPECT_EQ(halter.ueberlagerung->kapsel()->hinweis().id, b.id);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !halter.hinweis; }, 5000));
  // Comparing the whole list also shows that each id was reported exactly once, a before b.
  EXPECT_EQ(halter.entfernt, (QList<QUuid>{a.id, b.id}));
}

TEST(Hinweise, AktionLaeuftUndEntferntDenHinweis) {
  QWidget flaeche;
  flaeche.resize(600, 400);
  HinweisHalter halter;
  // With durations this long no timer interferes, so the removal checked below comes from the
  // click.
  halter.ueberlagerung = new HinweisUeberlagerung(&flaeche, halter.entferner(), HinweisDauern{60000, 60000});
  int gelaufen = 0;
  halter.setzen(Hinweis(QStringLiteral("Datei gelöscht"), QStringLiteral("Rückgängig"), [&] { ++gelaufen; }));
  ASSERT_TRUE(halter.ueberlagerung->kapsel());
  ASSERT_TRUE(halter.ueberlagerung->kapsel()->aktionKnopf());
  // The action and the removal are expected to be done when click() returns; no event loop runs
  // before the checks.
  halter.ueberlagerung->kapsel()->aktionKnopf()->click();
  EXPECT_EQ(gelaufen, 1);
  EXPECT_FALSE(halter.hinweis);
  // Without an action (or without its title) there is no button.
  EXPECT_FALSE(HinweisKapsel(Hinweis(QStringLiteral("x"), QStringLiteral("Titel"))).aktionKnopf());
  EXPECT_FALSE(HinweisKapsel(Hinweis(QStringLiteral("x"), std::nullopt, [] {})).aktionKnopf());
  // Feedback belongs to a notice that appears: going from none to one gives erfolg, going from one
  // to none gives nothing.
  EXPECT_EQ(hinweisRueckmeldung(std::nullopt, Hinweis()), Rueckmeldung::Art::erfolg);
  EXPECT_EQ(hinweisRueckmeldung(Hinweis(), std::nullopt), std::nullopt);
}

TEST(Knoepfe, AbstandUndBanner) {
  EXPECT_EQ(hauptknopfAbstand(false), QMargins(8, 4, 8, 4));
  // With the flag set the side margins drop from 8 to 0, while top and bottom stay at 4.
  EXPECT_EQ(hauptknopfAbstand(true), QMargins(0, 4, 0, 4));
  EXPECT_EQ(Hauptknopf(QStringLiteral("Anmelden"), true).sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  Banner fehler(QStringLiteral("Kaputt"), Banner::Art::fehler);
  EXPECT_EQ(fehler.symbol(), QStringLiteral("exclamationmark.triangle.fill"));
  EXPECT_EQ(fehler.farbe(), standardFarbe(Standardfarbe::rot));
  Banner hinweis(QStringLiteral("Zur Info"), Banner::Art::hinweis);
  EXPECT_EQ(hinweis.symbol(), QStringLiteral("info.circle.fill"));
  EXPECT_EQ(hinweis.farbe(), sekundaerFarbe());
  // The spy counts only signals sent after it is attached, so it has to come before the click.
  QSignalSpy zu(&hinweis, &Banner::geschlossen);
  EXPECT_EQ(hinweis.schliessenKnopf()->accessibleName(), QStringLiteral("Meldung schliessen"));
  hinweis.schliessenKnopf()->click();
  EXPECT_EQ(zu.count(), 1);
}

namespace {
// A loopback web server with one fixed answer per run; it records the
// request it got.
class EinAntwortServer : public QTcpServer {
 public:
  explicit EinAntwortServer(std::function<void(QTcpSocket*)> antworten) : antworten_(std::move(antworten)) {
    // Port 0 lets the system pick a free port, which url() reads back through serverPort().
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
      QTcpSocket* s = nextPendingConnection();
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        // A request may arrive in pieces, so they are collected until the blank line that ends the
        // HTTP header. The buffer is not reset, so use a new server for each answer.
        anfrage += s->readAll();
        if (anfrage.contains("\r\n\r\n")) antworten_(s);
      });
    });
  }
  QUrl url(const char* pfad = "/logo.png") const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(pfad)));
  }
  QByteArray anfrage;

 private:
  std::function<void(QTcpSocket*)> antworten_;
};

// Builds a small picture in memory, so the test needs no file on disk. The buffer must be open for
// writing before save is called.
QByteArray png() {
  QImage bild(40, 20, QImage::Format_ARGB32);
  bild.fill(Qt::red);
  QByteArray daten;
  QBuffer b(&daten);
  b.open(QIODevice::WriteOnly);
  bild.save(&b, "PNG");
  return daten;
}

// The result of the wait is dropped on purpose: after a time-out the state is still laedt, and the
// caller's comparison fails on it. The wait also runs the event loop that the server in this
// thread depends on.
MarkenLogo::Zustand ende(MarkenLogo& logo) {
  (void)QTest::qWaitFor([&] { return logo.zustand() != MarkenLogo::Zustand::laedt; }, 10000);
  return logo.zustand();
}
}  // namespace

// The last constructor argument decides whether the name stands in for a missing logo. Without it
// the widget takes up no space.
TEST(MarkenLogo, OhneAdresseNameOderNichts) {
  MarkenLogo nichts(std::nullopt, QStringLiteral("Acme"), 40, false);
  EXPECT_FALSE(nichts.zeigtNamen());
  EXPECT_EQ(nichts.sizeHint(), QSize(0, 0));
  MarkenLogo name(std::nullopt, QStringLiteral("Acme"), 40, true);
  EXPECT_TRUE(name.zeigtNamen());
  MarkenLogo datei(QUrl(QStringLiteral("file:///etc/passwd")), QStringLiteral("Acme"), 40, true);
  // A file address is turned down in the constructor already, so there is nothing to wait for.
  EXPECT_EQ(datei.zustand(), MarkenLogo::Zustand::fehlgeschlagen);
  EXPECT_TRUE(datei.zeigtNamen());
}

// One answer has to load and three have to fail: a redirect to a local file, a body that never
// ends, and a page that is not a picture.
TEST(MarkenLogo, LaedtEngGefuehrt) {
  const QByteArray bild = png();
  EinAntwortServer gut([&](QTcpSocket* s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(bild.size()) +
             "\r\nSet-Cookie: a=b\r\nConnection: close\r\n\r\n" + bild);
    s->disconnectFromHost();
  });
  MarkenLogo logo(gut.url(), QStringLiteral("Acme"), 40, true);
  // Nothing can arrive before the event loop runs, so the state right after construction is still
  // laedt.
  EXPECT_EQ(logo.zustand(), MarkenLogo::Zustand::laedt);
  EXPECT_FALSE(logo.zeigtNamen());  // while loading: an empty area
  EXPECT_EQ(ende(logo), MarkenLogo::Zustand::geladen);
  // Header names ignore case, hence toLower. The search covers the request only, so the Set-Cookie
  // in the answer cannot trip the next check.
  EXPECT_FALSE(gut.anfrage.toLower().contains("authorization"));
  EXPECT_FALSE(gut.anfrage.toLower().contains("cookie"));

  EinAntwortServer umleitung([](QTcpSocket* s) {
    s->write("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
  });
  MarkenLogo umgeleitet(umleitung.url(), QStringLiteral("Acme"), 40, true);
  EXPECT_EQ(ende(umgeleitet), MarkenLogo::Zustand::fehlgeschlagen);
  EXPECT_TRUE(umgeleitet.zeigtNamen());

  EinAntwortServer endlos([](QTcpSocket* s) {
    // No Content-Length is sent, so the loader cannot learn the size from the header; it has to
    // give up by itself within the ten seconds of ende.
    s->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n");
    auto* takt = new QTimer(s);
    QObject::connect(takt, &QTimer::timeout, s, [s] {
      // Each tick adds 262144 bytes, but only while less than 1 MiB is waiting to be sent. This
      // keeps the test's own memory bounded when the client reads slowly or stops.
      if (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)) s->write(QByteArray(1 << 18, 'x'));
    });
    takt->start(1);
  });
  MarkenLogo riesig(endlos.url(), QStringLiteral("Acme"), 40, false);
  EXPECT_EQ(ende(riesig), MarkenLogo::Zustand::fehlgeschlagen);
  EXPECT_FALSE(riesig.zeigtNamen());

  EinAntwortServer html([](QTcpSocket* s) {
    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 13\r\nConnection: close\r\n\r\n<html></html>");
    s->disconnectFromHost();
  });
  MarkenLogo keinBild(html.url(), QStringLiteral("Acme"), 40, true);
  EXPECT_EQ(ende(keinBild), MarkenLogo::Zustand::fehlgeschlagen);
}

TEST(Farbschema, FolgtDerPalette) {
  const QPalette vorher = QApplication::palette();
  QSignalSpy spion(&Farbschema::instanz(), &Farbschema::geaendert);
  const bool anfangs = Farbschema::instanz().dunkel();
  QPalette p = vorher;
  // Picks the opposite of the scheme found at the start, so the test works on light and dark
  // desktops alike.
  p.setColor(QPalette::Window, anfangs ? QColor(240, 240, 240) : QColor(20, 20, 24));
  QApplication::setPalette(p);
  QCoreApplication::processEvents();
  EXPECT_EQ(Farbschema::instanz().dunkel(), !anfangs);
  // Counted before the old palette returns, since that is a second change of scheme.
  EXPECT_EQ(spion.count(), 1);
  QApplication::setPalette(vorher);
  QCoreApplication::processEvents();
  EXPECT_EQ(Farbschema::instanz().dunkel(), anfangs);
  // Secondary and the others are the text colour at fixed opacities.
  EXPECT_EQ(sekundaerFarbe().rgb(), primaerFarbe().rgb());
  EXPECT_NEAR(sekundaerFarbe().alphaF(), 0.55, 0.01);
  EXPECT_NEAR(tertiaerFarbe().alphaF(), 0.30, 0.01);
  EXPECT_NEAR(quartaerFarbe().alphaF(), 0.15, 0.01);
}

// The list is drawn into the left half and the grid into the right, so one untouched image covers
// both functions.
TEST(Platzhalter, KeineOderNegativeAnzahlZeichnetNichts) {
  for (int anzahl : {0, -3}) {
    QImage bild(400, 300, QImage::Format_ARGB32_Premultiplied);
    bild.fill(Qt::transparent);
    QPainter p(&bild);
    zeichnePlatzhalterListe(p, QRectF(0, 0, 200, 300), anzahl);
    zeichnePlatzhalterRaster(p, QRectF(200, 0, 200, 300), 84, 104, anzahl);
    p.end();
    EXPECT_EQ(bild, [] {
      QImage leer(400, 300, QImage::Format_ARGB32_Premultiplied);
      leer.fill(Qt::transparent);
      return leer;
    }());
  }
  // (100 - 32 + 12) / 116 is below 1, but one column is the minimum.
  EXPECT_EQ(rasterSpalten(100, 104), 1);
  EXPECT_EQ(rasterSpalten(1000, 104), 8);  // (1000 - 32 + 12) / 116
}
