// The quick preview decides by content: nothing that can run is handed on.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QUrlQuery>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/teilen/teilen.h"
#include "platform/vorschau/vorschau.h"

using namespace vq::vorschau;

TEST(Vorschau, ArtNachInhalt) {
  QTemporaryDir tmp;
  auto schreibe = [&](const QString& name, const QByteArray& inhalt) {
    QFile f(tmp.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
    return f.fileName();
  };
  QImage bild(4, 4, QImage::Format_RGB32);
  bild.fill(Qt::red);
  const QString png = tmp.filePath("bild.png");
  ASSERT_TRUE(bild.save(png));
  EXPECT_EQ(artFuer(png), Art::bild);
  EXPECT_EQ(artFuer(schreibe("notiz.txt", "Hallo\n")), Art::text);
  EXPECT_EQ(artFuer(schreibe("doc.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")), Art::extern_);
  // A script named like a document still shows as text, never runs.
  const QString skript = schreibe("rechnung.pdf", "#!/bin/sh\necho hallo\n");
  EXPECT_TRUE(koennteAusfuehren(skript));
  EXPECT_EQ(artFuer(skript), Art::text);
  const QString eintrag = schreibe("start.desktop", "[Desktop Entry]\nType=Application\nExec=sh\n");
  EXPECT_TRUE(koennteAusfuehren(eintrag));
  EXPECT_NE(artFuer(eintrag), Art::extern_);
  QFile::copy(QStringLiteral("/bin/true"), tmp.filePath("programm"));
  EXPECT_EQ(artFuer(tmp.filePath("programm")), Art::nurName);
}

// Only types on the allow list go to another program; installers, shortcuts,
// batch files, packages and launchers show their name and size, whatever
// they are underneath (zip, XML, text).
TEST(Vorschau, NurErlaubteTypenWerdenWeitergegeben) {
  QTemporaryDir tmp;
  const QByteArray zip("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10);
  const struct {
    const char* name;
    QByteArray inhalt;
    bool weiter;
  } faelle[] = {
      {"doc.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", true},
      {"archiv.zip", zip, true},
      {"lied.mp3", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10), true},
      {"setup.msi", QByteArray("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1\x00\x00", 10), false},
      {"verknuepfung.lnk", QByteArray("L\x00\x00\x00\x01\x14\x02\x00\x00\x00", 10), false},
      {"start.bat", "@echo off\r\ndel *\r\n", false},
      {"paket.deb", "!<arch>\ndebian-binary   1342943816  0     0     100644  4         `\n2.0\n", false},
      {"paket.snap", QByteArray("hsqs\x00\x00\x00\x00\x00\x00", 10), false},
      {"erweiterung.xpi", zip, false},
      {"start.jnlp", "<?xml version=\"1.0\"?>\n<jnlp spec=\"1.0+\"></jnlp>\n", false},
      {"seite.html", "<html><script>alert(1)</script></html>\n", false},
  };
  for (const auto& f : faelle) {
    const QString pfad = tmp.filePath(QString::fromLatin1(f.name));
    QFile d(pfad);
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write(f.inhalt);
    d.close();
    EXPECT_EQ(darfWeitergeben(pfad), f.weiter) << f.name;
    if (f.weiter) {
      EXPECT_EQ(artFuer(pfad), Art::extern_) << f.name;
      continue;
    }
    // What the app shows: a dialog with name and size, without "Öffnen".
    QWidget wirt;
    VorschauDialog* dialog = zeigen(pfad, &wirt);
    ASSERT_NE(dialog, nullptr) << f.name;
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("VorschauOeffnen")), nullptr) << f.name;
    if (auto* name = dialog->findChild<QLabel*>(QStringLiteral("VorschauName"))) {
      EXPECT_EQ(name->text(), QString::fromLatin1(f.name));
      EXPECT_EQ(name->textFormat(), Qt::PlainText);
      EXPECT_NE(dialog->findChild<QLabel*>(QStringLiteral("VorschauGroesse")), nullptr) << f.name;
    }
    dialog->close();
  }
}

// A right-to-left override in a name neither turns the name around nor
// what follows it: the title shows it visibly, the name isolated.
TEST(Vorschau, TitelIsoliertDenNamen) {
  QTemporaryDir tmp;
  const QString name = QStringLiteral("Rechnung\u202efdp.sh");
  QFile d(tmp.filePath(name));
  ASSERT_TRUE(d.open(QIODevice::WriteOnly));
  d.write("echo hallo\n");
  d.close();
  VorschauDialog dialog(d.fileName(), Art::nurName);
  EXPECT_EQ(dialog.windowTitle(), QChar(0x2068) + QStringLiteral("Rechnung\u27E8U+202E\u27E9fdp.sh") + QChar(0x2069));
}

TEST(Teilen, MailtoIstKodiert) {
  const QUrl u = vq::teilen::mailtoUrl(QStringLiteral("Bericht & Plan.pdf"), QStringLiteral("https://x.test/share/a?b=1&c=2"));
  EXPECT_EQ(u.toString(QUrl::FullyEncoded),
            QStringLiteral("mailto:?subject=Bericht%20%26%20Plan.pdf&body=https%3A%2F%2Fx.test%2Fshare%2Fa%3Fb%3D1%26c%3D2"));
}

namespace {
// Catches what the share menu hands to the system's mail program.
class MailFaenger : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void oeffne(const QUrl& url) { urls << url; }
};
}  // namespace

TEST(Teilen, LinkMenueKopiertUndMailtDieKodierteForm) {
  const QUrl link(QStringLiteral("https://x.test/share/Mein%20Plan?name=a%20b"));
  auto* menue = vq::teilen::linkMenue(link, QStringLiteral("Plan"), nullptr);
  MailFaenger faenger;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &faenger, "oeffne");
  for (QAction* a : menue->actions()) a->trigger();
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.test/share/Mein%20Plan?name=a%20b"));
  ASSERT_EQ(faenger.urls.size(), 1);
  const QUrlQuery mail(faenger.urls[0]);
  EXPECT_EQ(mail.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
            QStringLiteral("https://x.test/share/Mein%20Plan?name=a%20b"));
  delete menue;
}

#include "vorschau_test.moc"
