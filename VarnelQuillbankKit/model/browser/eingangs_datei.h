#pragma once
// A received photo or video as a temporary file of its own: copied into
// <private temporary folder>/Eingang/<new UUID>/<name>, so two files of the
// same name never collide. The copy runs off the GUI thread.

#include <QString>
#include <QUrl>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vqkit {

struct EingangsDatei {
  QUrl url;
};

// The user's private temporary folder of the app (made with mode 0700 and
// checked to be the user's own); nothing when it cannot be made safely.
std::optional<QString> privatesTempVerzeichnis();
// The folder that holds the received files: <private temp>/Eingang.
std::optional<QString> eingangsVerzeichnis();

// Copies the file into a new UUID folder under "Eingang" (blocking).
std::optional<EingangsDatei> eingangsDateiAus(const QString& quelle);
// The same on the global thread pool.
QCoro::Task<std::optional<EingangsDatei>> eingangsDateiLaden(QString quelle);
// Removes the UUID folder that holds the file, and only such a folder
// directly under "Eingang".
void eingangEntfernen(const QUrl& datei);

}  // namespace vqkit
