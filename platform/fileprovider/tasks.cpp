#include "platform/fileprovider/tasks.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/fileprovider/paths.h"

namespace fp {
namespace {

// A worker is started whenever more jobs wait than workers are idle, up to
// maxWorkers; idle workers wait for the next job. The pools live for the
// whole process (never destroyed, so no worker outlives its pool).
class GrowingPool final : public TaskQueue {
 public:
  explicit GrowingPool(std::size_t maxWorkers) : max_(maxWorkers) {}

  void run(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(job));
    if (queue_.size() > idle_ && workers_ < max_) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    } else {
      wake_.notify_one();
    }
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      auto job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job must not take the process down; its own completion handled
        // whatever it could.
      }
      lock.lock();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

}  // namespace

TaskQueue& tasks() {
  static auto* pool = new GrowingPool(64);
  return *pool;
}

TaskQueue& utilityQueue() {
  static auto* pool = new GrowingPool(2);
  return *pool;
}

std::filesystem::path temporaryDirectory() {
  const auto base = paths::cacheDirectory();
  paths::ensurePrivateDirectory(base);
  const auto dir = base / "tmp";
  paths::ensurePrivateDirectory(dir);
  return dir;
}

}  // namespace fp
