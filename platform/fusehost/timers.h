#pragma once
// Time as the host's parts see it: a clock and functions run at given
// times. The host's is the steady clock with a thread of its own
// (Deadlines, content_stream.h); tests of the parts drive a clock of their
// own.

#include <chrono>
#include <functional>

namespace fusehost {

class Timers {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~Timers() = default;
  virtual Clock::time_point now() const = 0;
  // Runs f at `when` (or soon after), on a thread that must not wait long.
  virtual void at(Clock::time_point when, std::function<void()> f) = 0;
};

}  // namespace fusehost
