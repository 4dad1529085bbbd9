#pragma once
// Locking and unlocking a file: the one way every entry point takes (the
// context menus through `DateiHandlungen::sperrenUmschalten`, the detail
// sheet's button).

#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>

namespace vqkit {

class DetailModel;
class SessionModel;

// Unlocks the file of `modell` when `entsperren`, else locks it for an hour
// (each of which loads the lock state afterwards), then lists the session's
// current folder again and says how it went: a failure in the session's
// error message, else a notice. An unlock reads the lock state first only
// when `modell` holds no token yet (a model made for this call); that the
// file is unlocked afterwards is read from the state the unlock loaded, so
// one click asks the server nothing beyond that. Nothing happens without the
// session or its client; results of an earlier sign-in are dropped.
QCoro::Task<> sperreUmschalten(QPointer<SessionModel> session, std::shared_ptr<DetailModel> modell, bool entsperren);

}  // namespace vqkit
