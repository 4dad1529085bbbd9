/*
 * Tracks, per key, who holds a name and which callbacks wait for it, under one mutex. The last
 * release, the waiter's timer or the stop, whichever comes first, moves a callback out under the
 * lock, so it runs once. It is called after unlocking, so it may call back in here.
 */
#include "platform/fusehost/name_holds.h"

#include <vector>

namespace fusehost {

void NameHolds::hold(const Key& key, const void* holder) {
  std::lock_guard lock(mutex_);
  // A set: the same holder holding twice is ended by one release.
  if (!stopped_) entries_[key].holders.insert(holder);
}

void NameHolds::release(const Key& key, const void* holder) {
  std::map<std::uint64_t, std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || !it->second.holders.erase(holder) || !it->second.holders.empty()) return;
    waiting.swap(it->second.waiting);
    entries_.erase(it);
  }
  // Runs in order of arrival; a callback that holds the name anew does not change the true that
  // later ones get.
  for (auto& [id, then] : waiting) then(true);
}

bool NameHolds::held(const Key& key) const {
  std::lock_guard lock(mutex_);
  return entries_.count(key) > 0;
}

void NameHolds::whenFree(const Key& key, Clock::time_point until, std::function<void(bool)> then) {
  std::uint64_t id;
  {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(key);
    if (stopped_ || it == entries_.end()) {
      const bool free = !stopped_;
      lock.unlock();
      return then(free);
    }
    // Never reused, so a timer outliving its entry cannot take a waiter of a later entry under the
    // same key.
    id = ++next_;
    it->second.waiting.emplace(id, std::move(then));
  }
  if (until == Clock::time_point::max()) return;
  timers_.at(until, [this, key, id] {
    std::function<void(bool)> late;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(key);
      if (it == entries_.end()) return;
      auto w = it->second.waiting.find(id);
      if (w == it->second.waiting.end()) return;
      late = std::move(w->second);
      it->second.waiting.erase(w);
    }
    late(false);
  });
}

std::size_t NameHolds::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void NameHolds::stop() {
  std::vector<std::function<void(bool)>> waiting;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto& [key, entry] : entries_) {
      for (auto& [id, then] : entry.waiting) waiting.push_back(std::move(then));
    }
    entries_.clear();
  }
  for (auto& then : waiting) then(false);
}

}  // namespace fusehost
