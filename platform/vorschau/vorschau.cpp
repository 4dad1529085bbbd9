#include "platform/vorschau/vorschau.h"

#include "VarnelCore/sichtbarer_name.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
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
// The types another program may open: pictures, plain text, PDF, office
// documents, audio, video and archives, each named exactly (an installer,
// an extension package or a shortcut is often a zip or XML underneath, so
// what they inherit from does not count).
bool harmloserTyp(const QMimeType& t) {
  static const QStringList genau = {
      QStringLiteral("text/plain"), QStringLiteral("text/markdown"), QStringLiteral("text/csv"),
      QStringLiteral("application/pdf"), QStringLiteral("application/rtf"), QStringLiteral("application/msword"),
      QStringLiteral("application/vnd.ms-excel"), QStringLiteral("application/vnd.ms-powerpoint"),
      QStringLiteral("application/zip"), QStringLiteral("application/x-tar"), QStringLiteral("application/gzip"),
      QStringLiteral("application/x-compressed-tar"), QStringLiteral("application/x-bzip2"),
      QStringLiteral("application/x-bzip2-compressed-tar"), QStringLiteral("application/x-bzip"),
      QStringLiteral("application/x-xz"), QStringLiteral("application/x-xz-compressed-tar"),
      QStringLiteral("application/x-7z-compressed"), QStringLiteral("application/vnd.rar"),
      QStringLiteral("application/zstd"), QStringLiteral("application/x-zstd-compressed-tar")};
  static const QStringList anfaenge = {
      QStringLiteral("image/"), QStringLiteral("audio/"), QStringLiteral("video/"),
      QStringLiteral("application/vnd.oasis.opendocument."),
      QStringLiteral("application/vnd.openxmlformats-officedocument.")};
  const QString name = t.name();
  // Pictures that carry script or markup are no plain pictures.
  if (name == QLatin1String("image/svg+xml") || name == QLatin1String("image/svg+xml-compressed")) return false;
  if (genau.contains(name)) return true;
  for (const QString& a : anfaenge)
    if (name.startsWith(a)) return true;
  return false;
}
}  // namespace

bool darfWeitergeben(const QString& pfad) {
  if (koennteAusfuehren(pfad)) return false;
  // Both readings must be harmless: the content's and the name's, which is
  // what the default application goes by.
  for (const QMimeType& m : {typVon(pfad), QMimeDatabase().mimeTypeForFile(pfad, QMimeDatabase::MatchExtension)})
    if (!harmloserTyp(m)) return false;
  return true;
}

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
  return darfWeitergeben(pfad) ? Art::extern_ : Art::nurName;
}

VorschauDialog::VorschauDialog(const QString& pfad, Art art, QWidget* eltern) : QDialog(eltern), pfad_(pfad) {
  setObjectName(QStringLiteral("Vorschau"));
  // Isolated, so that direction marks in the name end with it.
  // The name as the app shows every name: isolated, its controls and
  // direction characters visible.
  setWindowTitle(QChar(0x2068) + varnelcore::sichtbarerName(QFileInfo(pfad).fileName()) + QChar(0x2069));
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
    // Name and size only.
    const QFileInfo info(pfad);
    auto* name = new QLabel(varnelcore::sichtbarerName(info.fileName()), this);
    name->setObjectName(QStringLiteral("VorschauName"));
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setMinimumWidth(1);
    spalte->addWidget(name);
    auto* groesse = new QLabel(QLocale(QLocale::German).formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat), this);
    groesse->setObjectName(QStringLiteral("VorschauGroesse"));
    groesse->setAlignment(Qt::AlignCenter);
    spalte->addWidget(groesse);
  }
  auto* knoepfe = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Only a type on the allow list is ever handed to another program.
  if (darfWeitergeben(pfad)) {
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
