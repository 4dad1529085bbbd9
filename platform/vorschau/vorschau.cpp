#include "platform/vorschau/vorschau.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace vq::vorschau {

namespace {
QMimeType typVon(const QString& pfad) { return QMimeDatabase().mimeTypeForFile(pfad, QMimeDatabase::MatchContent); }

bool erbtVon(const QMimeType& t, std::initializer_list<const char*> namen) {
  for (const char* n : namen)
    if (t.inherits(QString::fromLatin1(n))) return true;
  return false;
}
}  // namespace

bool koennteAusfuehren(const QString& pfad) {
  const QMimeType t = typVon(pfad);
  const QMimeType nachName = QMimeDatabase().mimeTypeForFile(pfad, QMimeDatabase::MatchExtension);
  for (const QMimeType& m : {t, nachName}) {
    if (erbtVon(m, {"application/x-executable", "application/x-sharedlib", "application/x-pie-executable",
                    "application/x-shellscript", "application/x-desktop", "application/x-msdownload",
                    "application/x-ms-dos-executable", "application/x-perl", "application/x-python",
                    "text/x-python", "application/x-ruby", "application/javascript", "application/x-java-archive",
                    "application/vnd.appimage", "application/x-executable-script", "application/x-sh"}))
      return true;
  }
  return QFileInfo(pfad).isExecutable();
}

Art artFuer(const QString& pfad) {
  const QMimeType t = typVon(pfad);
  if (t.name().startsWith(QLatin1String("image/")) && !QImageReader::imageFormat(pfad).isEmpty()) return Art::bild;
  if (koennteAusfuehren(pfad)) return t.inherits(QStringLiteral("text/plain")) ? Art::text : Art::nurName;
  if (t.inherits(QStringLiteral("text/plain"))) return Art::text;
  return Art::extern_;
}

VorschauDialog::VorschauDialog(const QString& pfad, Art art, QWidget* eltern) : QDialog(eltern), pfad_(pfad) {
  setObjectName(QStringLiteral("Vorschau"));
  setWindowTitle(QFileInfo(pfad).fileName());
  auto* spalte = new QVBoxLayout(this);
  if (art == Art::bild) {
    auto* flaeche = new QScrollArea(this);
    auto* bild = new QLabel(flaeche);
    QImageReader leser(pfad);
    leser.setAutoTransform(true);
    bild->setPixmap(QPixmap::fromImage(leser.read()));
    bild->setAlignment(Qt::AlignCenter);
    flaeche->setWidget(bild);
    flaeche->setWidgetResizable(true);
    spalte->addWidget(flaeche);
  } else if (art == Art::text) {
    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("VorschauText"));
    text->setReadOnly(true);
    QFile f(pfad);
    if (f.open(QIODevice::ReadOnly)) text->setPlainText(QString::fromUtf8(f.read(kTextGrenze)));
    spalte->addWidget(text);
  } else {
    auto* name = new QLabel(QFileInfo(pfad).fileName(), this);
    name->setAlignment(Qt::AlignCenter);
    spalte->addWidget(name);
  }
  auto* knoepfe = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // A file that could run code is never handed to another program from here.
  if (!koennteAusfuehren(pfad)) {
    auto* oeffnen = knoepfe->addButton(QStringLiteral("Öffnen"), QDialogButtonBox::ActionRole);
    oeffnen->setObjectName(QStringLiteral("VorschauOeffnen"));
    connect(oeffnen, &QPushButton::clicked, this, [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(pfad_)); });
  }
  connect(knoepfe, &QDialogButtonBox::rejected, this, &QDialog::reject);
  spalte->addWidget(knoepfe);
  resize(720, 540);
}

VorschauDialog* zeigen(const QString& pfad, QWidget* eltern) {
  const Art art = artFuer(pfad);
  if (art == Art::extern_) {
    // QDesktopServices hands the URL to xdg-open as one argument, no shell.
    QDesktopServices::openUrl(QUrl::fromLocalFile(pfad));
    return nullptr;
  }
  auto* d = new VorschauDialog(pfad, art, eltern);
  d->setAttribute(Qt::WA_DeleteOnClose);
  d->open();
  return d;
}

}  // namespace vq::vorschau
