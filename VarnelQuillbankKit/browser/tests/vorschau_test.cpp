// The quick preview decides by content: nothing that can run is handed on.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QUrlQuery>
#include <QImage>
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
