#pragma once
// Starts a session operation from a view without waiting for it: the
// section's lists follow the session's signals.

#include <qcoro/qcorotask.h>

#include <utility>

namespace vqkit {

template <class Fn>
void starte(Fn fn) {
  [](Fn f) -> QCoro::Task<> {
    auto lauf = f();
    co_await lauf;
  }(std::move(fn));
}

}  // namespace vqkit
