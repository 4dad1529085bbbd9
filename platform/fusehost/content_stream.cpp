/*
 * Shares one arriving file among many waiters and runs timed callbacks on a thread of its own. The
 * fetch reports through progressed and finish; a waiter takes a number from reserve, then
 * registers with whenReadable or whenComplete. Callbacks are moved out under mutex_ and called
 * after it is released, so each waiter is answered once and may call back into the stream.
 * Deadlines supplies a thread on which stalled waiters can be timed out.
 */
#include "platform/fusehost/content_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fusehost {

ContentStream::ContentStream() = default;

ContentStream::~ContentStream() {
  if (fd_ >= 0) ::close(fd_);
}

void ContentStream::setFetchKey(std::string key) {
  std::lock_guard lock(mutex_);
  fetchKey_ = std::move(key);
}

std::string ContentStream::fetchKey() const {
  std::lock_guard lock(mutex_);
  return fetchKey_;
}

void ContentStream::setItem(fp::ItemPtr item) {
  std::lock_guard lock(mutex_);
  item_ = std::move(item);
}

fp::ItemPtr ContentStream::item() const {
  std::lock_guard lock(mutex_);
  return item_;
}

std::int64_t ContentStream::readyBytes() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

void ContentStream::setProgress(fp::ProgressPtr progress) {
  std::lock_guard lock(mutex_);
  progress_ = std::move(progress);
}

void ContentStream::cancel() {
  fp::ProgressPtr progress;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    progress = progress_;
  }
  // Outside the lock, since cancelling may end the fetch, and finish locks mutex_.
  if (progress) progress->cancel();
}

void ContentStream::progressed(const std::filesystem::path& file, std::int64_t ready) {
  std::vector<std::pair<ReadReady, int>> answer;
  {
    std::lock_guard lock(mutex_);
    if (done_) return;
    // Any report counts as a sign of life, even one that brings no new bytes.
    lastProgress_ = Clock::now();
    if (fd_ < 0) {
      fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return;  // read at the end instead
    }
    if (ready <= ready_) return;
    ready_ = ready;
    for (auto it = readers_.begin(); it != readers_.end();) {
      // When ready_ goes from 4096 to 8192, a reader with end 8192 is answered and one with 8193
      // waits on.
      if (it->second.end <= ready_) {
        answer.emplace_back(std::move(it->second.ready), fd_);
        it = readers_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [f, fd] : answer) f(0, fd);
}

bool ContentStream::finish(int err, const std::filesystem::path& cached, const std::string& key) {
  std::map<std::uint64_t, Reader> readers;
  std::map<std::uint64_t, Complete> completes;
  int fd = -1;
  const bool delivered = !err;
  bool callerDropsPin = false;
  {
    std::lock_guard lock(mutex_);
    // Only the first end counts. A later successful one returns true, so its caller gives back the
    // pin it has just taken.
    if (done_) return !err;
    done_ = true;
    lastProgress_ = Clock::now();
    if (!err) {
      key_ = key;
      // Readers of a file that was delivered whole read the cache's copy.
      if (fd_ < 0) fd_ = ::open(cached.c_str(), O_RDONLY | O_CLOEXEC);
      // The cache holds the file pinned although the stream now fails; delivered, set before this,
      // hands that pin back to the caller.
      if (fd_ < 0) err = errno ? errno : EIO;
    }
    error_ = err;
    fd = fd_;
    readers.swap(readers_);
    completes.swap(completes_);
    pinned_ = !error_ && users_ > 0;
    callerDropsPin = delivered && !pinned_;
  }
  for (auto& [id, r] : readers) r.ready(err, err ? -1 : fd);
  for (auto& [id, c] : completes) c(err);
  return callerDropsPin;
}

std::uint64_t ContentStream::reserve() {
  std::lock_guard lock(mutex_);
  const auto id = ++nextId_;
  reserved_.insert(id);
  return id;
}

std::optional<int> ContentStream::readableNow(std::int64_t end) {
  std::lock_guard lock(mutex_);
  // After a good end every range is readable, as a read past the end is merely short; after a
  // failed one, bytes up to ready_ still are.
  if (fd_ >= 0 && ((done_ && !error_) || end <= ready_)) return fd_;
  return std::nullopt;
}

void ContentStream::whenReadable(std::uint64_t id, std::int64_t end, ReadReady ready) {
  std::unique_lock lock(mutex_);
  reserved_.erase(id);
  if (withdrawn_.erase(id)) {
    lock.unlock();
    return ready(EINTR, -1);
  }
  // Checked under the lock that also guards the insertion below, so bytes or an end arriving just
  // now cannot leave the reader waiting unanswered.
  if (done_ || (fd_ >= 0 && end <= ready_)) {
    const int err = done_ ? error_ : 0;
    const int fd = err ? -1 : fd_;
    lock.unlock();
    return ready(err, fd);
  }
  readers_[id] = Reader{end, std::move(ready)};
}

void ContentStream::whenComplete(std::uint64_t id, Complete done) {
  std::unique_lock lock(mutex_);
  reserved_.erase(id);
  if (withdrawn_.erase(id)) {
    lock.unlock();
    return done(EINTR);
  }
  if (done_) {
    const int err = error_;
    lock.unlock();
    return done(err);
  }
  completes_[id] = std::move(done);
}

// A number that was already answered is in none of the sets, so it returns false and leaves no
// mark.
bool ContentStream::withdraw(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  if (readers_.erase(id) || completes_.erase(id)) return true;
  if (reserved_.erase(id)) withdrawn_.insert(id);
  return false;
}

std::optional<ContentStream::Clock::time_point> ContentStream::answerIfStalled(std::uint64_t id, Clock::duration bound,
                                                                               int err) {
  ReadReady reader;
  Complete complete;
  {
    std::lock_guard lock(mutex_);
    const bool waiting = readers_.count(id) || completes_.count(id) || reserved_.count(id);
    if (!waiting) return std::nullopt;
    const auto due = lastProgress_ + bound;
    if (Clock::now() < due) return due;
    if (auto r = readers_.find(id); r != readers_.end()) {
      reader = std::move(r->second.ready);
      readers_.erase(r);
    } else if (auto c = completes_.find(id); c != completes_.end()) {
      complete = std::move(c->second);
      completes_.erase(c);
    } else {
      return Clock::now() + bound;  // not added yet
    }
  }
  if (reader) reader(err, -1);
  if (complete) complete(err);
  return std::nullopt;
}

bool ContentStream::stalled(Clock::duration bound) const {
  std::lock_guard lock(mutex_);
  return !done_ && Clock::now() - lastProgress_ >= bound;
}

bool ContentStream::finished() const {
  std::lock_guard lock(mutex_);
  return done_;
}

std::string ContentStream::cacheKey() const {
  std::lock_guard lock(mutex_);
  return key_;
}

void ContentStream::addUser() {
  std::lock_guard lock(mutex_);
  ++users_;
}

ContentStream::Released ContentStream::releaseUser() {
  std::lock_guard lock(mutex_);
  if (--users_ > 0) return Released::stillUsed;
  if (!done_) return Released::lastWhileRunning;
  // No pin is held after a failed end, so the last user then has nothing to drop either.
  if (!pinned_) return Released::stillUsed;
  pinned_ = false;
  return Released::lastAfterEnd;
}

Deadlines::Deadlines() {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (due_.empty()) {
        wake_.wait(lock);
        continue;
      }
      // A copy, because the map may change while wait_until has the lock released. The loop then
      // starts over, so an earlier deadline added meanwhile goes first.
      const auto first = due_.begin()->first;
      if (std::chrono::steady_clock::now() < first) {
        wake_.wait_until(lock, first);
        continue;
      }
      auto f = std::move(due_.begin()->second);
      due_.erase(due_.begin());
      // Unlocked so that f may call at again, as watchStall does. Functions run one by one, so a
      // slow one delays the rest.
      lock.unlock();
      f();
      lock.lock();
    }
  });
}

Deadlines::~Deadlines() {
  {
    std::lock_guard lock(mutex_);
    // Functions still waiting are dropped unrun; one that is running is finished first.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Deadlines::at(std::chrono::steady_clock::time_point when, std::function<void()> f) {
  {
    std::lock_guard lock(mutex_);
    due_.emplace(when, std::move(f));
  }
  wake_.notify_all();
}

}  // namespace fusehost
