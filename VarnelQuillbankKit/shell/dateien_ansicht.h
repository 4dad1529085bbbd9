#pragma once
// The view of the files section: the folder browser once it is there; until
// then the current folder's rows (a double click on a folder opens it).

#include <QWidget>
#include <functional>
#include <optional>

namespace vqkit {

class SessionModel;

// `sprung`: a folder to open first; `sprungGenommen` is called once the view
// has taken it up.
QWidget* dateienAnsicht(SessionModel* session, std::optional<qint64> sprung, std::function<void()> sprungGenommen,
                        QWidget* eltern);

}  // namespace vqkit
