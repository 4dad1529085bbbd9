#pragma once
// One fetch of one content version, readable while it arrives: the fetch
// writes its file in order and tells how far the bytes are final; a reader
// waits only for the bytes it asks for, a whole-content waiter for the end.
// Waiters that wait too long while the fetch makes no progress are answered
// with an error (see answerStalled). Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fileprovider/progress.h"
#include "platform/fileprovider/types.h"
#include "platform/fusehost/timers.h"

namespace fusehost {

class ContentStream {
 public:
  using Clock = std::chrono::steady_clock;
  // err 0: the bytes asked for can be read from fd (or the content ends
  // before them). fd stays open as long as the stream lives.
  using ReadReady = std::function<void(int err, int fd)>;
  // err 0: the whole content is in the cache under cacheKey().
  using Complete = std::function<void(int err)>;

  ContentStream();
  ~ContentStream();
  ContentStream(const ContentStream&) = delete;
  ContentStream& operator=(const ContentStream&) = delete;

  // ---- the fetch's side
  // The cache key of the version being fetched (the fetch's name among the
  // host's running fetches).
  void setFetchKey(std::string key);
  std::string fetchKey() const;
  // The item whose content version is fetched (set again when the fetch
  // starts over for a newer one): a copy made from the bytes is of it.
  void setItem(fp::ItemPtr item);
  fp::ItemPtr item() const;
  void setProgress(fp::ProgressPtr progress);
  std::int64_t readyBytes() const;
  // The first `ready` bytes of the file are final.
  void progressed(const std::filesystem::path& file, std::int64_t ready);
  // The end: with err 0 the content is complete in `cached`, held in the
  // cache under `key`, pinned for the stream. Answers every waiter. true:
  // no one uses the stream any more, the caller drops the pin.
  bool finish(int err, const std::filesystem::path& cached, const std::string& key);
  // Cancels the fetch (running work stops after its current step).
  void cancel();

  // ---- the readers' side
  // A number for a waiter before it is added, so that it can be withdrawn
  // (interrupted) before that.
  std::uint64_t reserve();
  // fd when the bytes up to end are readable now (or the fetch ended well).
  std::optional<int> readableNow(std::int64_t end);
  // Calls ready once the bytes up to end are final or the fetch ended; at
  // once (before returning) when they are, or when the waiter was withdrawn
  // (with EINTR).
  void whenReadable(std::uint64_t id, std::int64_t end, ReadReady ready);
  void whenComplete(std::uint64_t id, Complete done);
  // Takes a waiter out unanswered. true: it was waiting, and the caller
  // answers it. A reserved waiter not added yet is answered with EINTR when
  // it is added.
  bool withdraw(std::uint64_t id);
  // Withdraws and answers with err the waiter when the fetch has made no
  // progress for `bound`; otherwise the time to look again (none: answered).
  std::optional<Clock::time_point> answerIfStalled(std::uint64_t id, Clock::duration bound, int err);
  // Running, and no progress for `bound`.
  bool stalled(Clock::duration bound) const;
  bool finished() const;
  std::string cacheKey() const;

  // Open handles and whole-content waiters; the fetch is cancelled when the
  // last one goes before it ends.
  void addUser();
  enum class Released { stillUsed, lastWhileRunning, lastAfterEnd };
  // lastAfterEnd: the stream's pin of cacheKey() is the caller's to drop.
  Released releaseUser();

 private:
  struct Reader {
    std::int64_t end;
    ReadReady ready;
  };
  mutable std::mutex mutex_;
  fp::ProgressPtr progress_;
  int fd_ = -1;
  std::int64_t ready_ = 0;
  bool done_ = false;
  int error_ = 0;
  std::string key_;
  Clock::time_point lastProgress_ = Clock::now();
  std::uint64_t nextId_ = 0;
  std::set<std::uint64_t> reserved_, withdrawn_;
  std::map<std::uint64_t, Reader> readers_;
  std::map<std::uint64_t, Complete> completes_;
  int users_ = 0;
  bool pinned_ = false;
  std::string fetchKey_;
  fp::ItemPtr item_;
};

// Runs functions at given times on a thread of its own.
class Deadlines final : public Timers {
 public:
  Deadlines();
  ~Deadlines() override;
  Deadlines(const Deadlines&) = delete;
  Deadlines& operator=(const Deadlines&) = delete;
  Clock::time_point now() const override { return Clock::now(); }
  void at(Clock::time_point when, std::function<void()> f) override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace fusehost
