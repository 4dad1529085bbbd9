#pragma once
// The one way to start a coroutine and not wait for it: `starte(fn, args...)`
// calls `fn(args...)` and keeps `fn` and the arguments alive until the task
// it returned has ended. `fn` may be a capturing lambda; whatever it
// captures or is given lives as long as the task. The caller returns at
// once; results come back through the objects the task writes (a session's
// signals, a presenter's properties), never through a return value.
//
// A task dropped bare (`session->reloadFolder(id);`) or a coroutine lambda
// called in place (`[](...) -> QCoro::Task<> {...}(...)`) would do the same
// only as long as no capture is needed; both are replaced by this.

#include <qcoro/qcorotask.h>

#include <functional>
#include <utility>

namespace vqkit {

template <class Fn, class... Args>
void starte(Fn fn, Args... args) {
  [](Fn f, Args... a) -> QCoro::Task<> {
    auto lauf = std::invoke(f, std::move(a)...);
    co_await lauf;
  }(std::move(fn), std::move(args)...);
}

}  // namespace vqkit
