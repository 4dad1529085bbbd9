#pragma once
// German sentences for the file-system errors users meet most: the system
// (and Qt's file classes) describe them in English.

#include <QString>

namespace vqkit {

// The German text for a system error number; the system's own text for
// numbers without one.
QString systemFehlerText(int fehlernummer);
// A description as QFile::errorString() gives it, in German where it is
// one of the common cases (no space, no permission, not found, name too
// long, is a folder); any other text as it is.
QString systemFehlerText(const QString& beschreibung);

}  // namespace vqkit
