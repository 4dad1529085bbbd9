/*
 * Gives a received file a fresh folder of its own below the generic cache location and later
 * removes that folder again. Each path builds on the previous one, and a failed step comes back as
 * an empty optional. Copying and removal both derive "Eingang" from the same function, so they
 * must keep agreeing on the layout.
 */
#include "VarnelQuillbankKit/model/browser/eingangs_datei.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "platform/fileprovider/paths.h"

namespace vqkit {

std::optional<QString> privatesTempVerzeichnis() {
  const QString basis = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (basis.isEmpty()) return std::nullopt;
  const QString pfad = basis + QStringLiteral("/VarnelQuillbank/tmp");
  // A failure arrives as an exception and leaves as an empty optional, which is what callers test.
  try {
    fp::paths::ensurePrivateDirectory(std::filesystem::path(pfad.toStdString()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return pfad;
}

std::optional<QString> eingangsVerzeichnis() {
  auto t = privatesTempVerzeichnis();
  if (!t) return std::nullopt;
  // Only builds the path; mkpath in eingangsDateiAus creates the folder along with the UUID
  // folder.
  return *t + QStringLiteral("/Eingang");
}

std::optional<EingangsDatei> eingangsDateiAus(const QString& quelle) {
  const auto eingang = eingangsVerzeichnis();
  if (!eingang) return std::nullopt;
  const QString ordner = *eingang + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
  if (!QDir().mkpath(ordner)) return std::nullopt;
  const QString ziel = ordner + u'/' + QFileInfo(quelle).fileName();
  if (!QFile::copy(quelle, ziel)) {
    QDir(ordner).removeRecursively();  // no empty folder is left behind
    return std::nullopt;
  }
  return EingangsDatei{QUrl::fromLocalFile(ziel)};
}

QCoro::Task<std::optional<EingangsDatei>> eingangsDateiLaden(QString quelle) {
  auto kopie = QtConcurrent::run([quelle] { return eingangsDateiAus(quelle); });
  auto r = co_await kopie;
  co_return r;
}

void eingangEntfernen(const QUrl& datei) {
  const auto eingang = eingangsVerzeichnis();
  if (!eingang || !datei.isLocalFile()) return;
  // The file's parent: for Eingang/<UUID>/foto.jpg this is the UUID folder, the candidate for
  // removal.
  const QFileInfo ordner(QFileInfo(datei.toLocalFile()).absolutePath());
  // Only a UUID folder directly under "Eingang" and no link goes.
  if (ordner.isSymLink() || QDir(ordner.absolutePath()).canonicalPath() != QDir(*eingang).canonicalPath()) return;
  if (QUuid::fromString(ordner.fileName()).isNull()) return;
  QDir(ordner.absoluteFilePath()).removeRecursively();
}

}  // namespace vqkit
