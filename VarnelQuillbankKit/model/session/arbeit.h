#pragma once
// How the session runs blocking work: every core call is one job on a thread
// pool, awaited from a coroutine on the GUI thread. The job catches whatever
// it throws, so nothing escapes a pool thread; the coroutine resumes on the
// GUI thread (QCoro's QFuture awaiter resumes from a watcher living there).

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrent>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

// A failure of a job: the core's error, or the description of any other.
struct Fehler {
  std::optional<varnelcore::FfiError> ffi;
  std::string beschreibung;  // what() of a non-core error

  // The sentence for the user: for a core error its diagnosis goes to the
  // log first, then its German text; for anything else its description.
  QString nutzerText() const;
  bool istKern(varnelcore::FfiError::Kind kind) const { return ffi && ffi->kind == kind; }
};

// The outcome of one job: its value (std::monostate for void calls) or a Fehler.
template <class T>
class Ergebnis {
 public:
  Ergebnis() : v_(Fehler{std::nullopt, "keine Antwort"}) {}
  Ergebnis(T wert) : v_(std::move(wert)) {}         // NOLINT: implicit on purpose
  Ergebnis(Fehler fehler) : v_(std::move(fehler)) {} // NOLINT: implicit on purpose

  bool ok() const noexcept { return v_.index() == 0; }
  T& wert() { return std::get<0>(v_); }
  const T& wert() const { return std::get<0>(v_); }
  const Fehler& fehler() const { return std::get<1>(v_); }

 private:
  std::variant<T, Fehler> v_;
};

// Queue priorities of the session's pool (higher runs first).
enum class Vorrang : int {
  hintergrund = -2,  // push registration, token refresh
  nebenbei = -1,     // live start, domain signal
  normal = 0,
  nutzer = 1,        // discovery and sign-in: the user waits
};

// Pool threads run below the GUI thread's priority, so that a burst of
// background work (say, many listings decoded at once) never starves the
// thread that draws the window. Called once per thread by every job.
void alsHintergrundFaden() noexcept;

template <class Fn>
using JobWert = std::conditional_t<std::is_void_v<std::invoke_result_t<Fn>>, std::monostate,
                                   std::invoke_result_t<Fn>>;

// Runs fn once on the pool; never throws on the pool thread.
template <class Fn>
QFuture<Ergebnis<JobWert<Fn>>> starteJob(QThreadPool& pool, Vorrang vorrang, Fn fn) {
  using W = JobWert<Fn>;
  return QtConcurrent::task([fn = std::move(fn)]() mutable noexcept -> Ergebnis<W> {
           alsHintergrundFaden();
           try {
             if constexpr (std::is_void_v<std::invoke_result_t<Fn>>) {
               fn();
               return Ergebnis<W>(std::monostate{});
             } else {
               return Ergebnis<W>(fn());
             }
           } catch (const varnelcore::FfiError& e) {
             return Ergebnis<W>(Fehler{e, e.what()});
           } catch (const std::exception& e) {
             return Ergebnis<W>(Fehler{std::nullopt, e.what()});
           } catch (...) {
             return Ergebnis<W>(Fehler{std::nullopt, "Unbekannter Fehler"});
           }
         })
      .onThreadPool(pool)
      .withPriority(static_cast<int>(vorrang))
      .spawn();
}

// The same, to be awaited on the GUI thread. This compiler destroys
// temporaries of a co_await expression twice, so a coroutine takes the
// future into a named variable first and awaits that:
//   auto job = imPool(pool, Vorrang::normal, [c] { return c->getQuota(); });
//   auto r = co_await job;
// (likewise for calls of other coroutines: no temporary with a destructor
// inside a co_await expression).
template <class Fn>
QFuture<Ergebnis<JobWert<Fn>>> imPool(QThreadPool& pool, Vorrang vorrang, Fn fn) {
  return starteJob(pool, vorrang, std::move(fn));
}

}  // namespace vqkit
