#pragma once
// Names in the server's folders that files of the mount still hold there
// after the mount let go of them: a file removed here (or renamed over, or
// given up at the stall bound) while its creation was on its way is made
// on the server all the same, under its name, and leaves it only once the
// creation has answered. A creation, a rename or a new folder of that name
// meanwhile waits for the name, or the server would give it a numbered
// one; no wait goes past the waiter's own bound.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/fusehost/timers.h"

namespace fusehost {

class NameHolds {
 public:
  using Key = std::pair<std::string, std::string>;  // the folder's identifier, the name
  using Clock = Timers::Clock;

  explicit NameHolds(Timers& timers) : timers_(timers) {}
  NameHolds(const NameHolds&) = delete;
  NameHolds& operator=(const NameHolds&) = delete;

  // holder tells holders apart (the file that holds it). Nothing is held
  // once stopped.
  void hold(const Key& key, const void* holder);
  // The holder's hold ends; once no one holds the name, those waiting for
  // it are answered (here, without a lock held).
  void release(const Key& key, const void* holder);
  bool held(const Key& key) const;
  // then(true) once no one holds the name (at once when no one does), or
  // then(false) at `until` while it is still held, and when stopped.
  void whenFree(const Key& key, Clock::time_point until, std::function<void(bool)> then);
  // The names held (for tests).
  std::size_t size() const;
  // The host stops: every hold ends, those waiting get false, and so does
  // every later wait.
  void stop();

 private:
  struct Entry {
    std::set<const void*> holders;
    std::map<std::uint64_t, std::function<void(bool)>> waiting;
  };

  Timers& timers_;
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::uint64_t next_ = 0;
  bool stopped_ = false;
};

}  // namespace fusehost
