/*
 * Keeps counts and a cancel flag in atomics and guards the two handlers with a mutex. Setters and
 * cancel() end in changed(); handlers run outside the lock, so they may call back into the object.
 */
#include "platform/fileprovider/progress.h"

namespace fp {

std::shared_ptr<Progress> Progress::make(std::int64_t totalUnitCount) {
  return std::make_shared<Progress>(totalUnitCount);
}

void Progress::setTotalUnitCount(std::int64_t n) {
  total_.store(n);
  changed();
}

void Progress::setCompletedUnitCount(std::int64_t n) {
  completed_.store(n);
  changed();
}

bool Progress::isFinished() const {
  const auto total = total_.load();
  return total > 0 && completed_.load() >= total;
}

void Progress::cancel() {
  // Only the first caller gets past the exchange.
  if (cancelled_.exchange(true)) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    handler = std::move(onCancel_);
    onCancel_ = nullptr;
  }
  if (handler) handler();
  changed();
}

void Progress::setCancellationHandler(std::function<void()> handler) {
  {
    std::lock_guard lock(mutex_);
    // Tested under the mutex: cancel() sets the flag before locking, so a handler is either stored
    // in time for it or run here.
    if (!cancelled_.load()) {
      onCancel_ = std::move(handler);
      return;
    }
  }
  if (handler) handler();
}

void Progress::setChangeHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onChange_ = std::move(handler);
}

void Progress::changed() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, since it is needed again.
    handler = onChange_;
  }
  if (handler) handler();
}

}  // namespace fp
