#pragma once
// The progress of one operation: unit counts that any thread may update,
// a cancel flag with its handler, and a callback on every change.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace fp {

class Progress {
 public:
  static std::shared_ptr<Progress> make(std::int64_t totalUnitCount);

  std::int64_t totalUnitCount() const { return total_.load(); }
  std::int64_t completedUnitCount() const { return completed_.load(); }
  void setTotalUnitCount(std::int64_t n);
  void setCompletedUnitCount(std::int64_t n);
  // Completed once the completed count reached a total above 0.
  bool isFinished() const;

  // Sets the flag and runs the cancellation handler once (on this thread).
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  // Runs at once when the progress is already cancelled.
  void setCancellationHandler(std::function<void()> handler);
  // Called after every change of a count or the flag, on the changing thread.
  void setChangeHandler(std::function<void()> handler);

  explicit Progress(std::int64_t total) : total_(total) {}

 private:
  void changed();

  std::atomic<std::int64_t> total_;
  std::atomic<std::int64_t> completed_{0};
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;
  std::function<void()> onCancel_;
  std::function<void()> onChange_;
};

using ProgressPtr = std::shared_ptr<Progress>;

}  // namespace fp
