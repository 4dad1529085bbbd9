#pragma once
// The view of the files section: the folder browser, opened at the session's
// folder, with the favourites and trash pages of this shell.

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
