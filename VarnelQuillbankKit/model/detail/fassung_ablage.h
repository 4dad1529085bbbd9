#pragma once
// Where a saved version goes: the app's private temporary folder (the one
// received files use), in it one folder per file and version ("812-v3"), in
// that the file under its own name. Blocking file work: call it off the GUI
// thread.

#include <QByteArray>
#include <QString>
#include <optional>

namespace vqkit {

// The file name a version is saved under: the item's local name
// (varnelcore::lokalerName: the last path component, cut to fit the disk).
QString fassungsDateiname(const QString& name, qint64 fileId);

struct FassungAbgelegt {
  std::optional<QString> pfad;  // set on success
  QString fehler;               // the reason otherwise, for the user
};

// Writes the bytes to <private temp>/<fileId>-v<versionNr>/<file name>. An older
// file at the target is replaced; a folder there is kept (and refused), and
// no link on the way is followed.
FassungAbgelegt fassungAblegen(qint64 fileId, qint64 versionNr, const QString& name, const QByteArray& bytes);

}  // namespace vqkit
