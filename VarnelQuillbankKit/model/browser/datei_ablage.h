#pragma once
// Putting a local file (a downloaded copy) at the place the user chose. The
// copy is written beside the target under a temporary name and then takes
// the target's name in one rename(2): a file already there stays untouched
// until the new one is complete, and nothing is lost when the copy fails.
// The source stays where it is (the download cache keeps its copy).

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vqkit {

// Blocking file work. The error text for the user, or nothing on success.
std::optional<QString> dateiAblegen(const QString& quelle, const QString& ziel);

// The same off the GUI thread; resumes on the caller's thread.
QCoro::Task<std::optional<QString>> dateiAblegenImHintergrund(QString quelle, QString ziel);

}  // namespace vqkit
