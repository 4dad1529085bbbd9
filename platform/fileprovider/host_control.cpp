/*
 * Keeps the host's life cycle as a small state machine that socket requests and the host's own
 * calls both drive. Requests arrive on channel threads and change Shared under its mutex, while
 * waitUntilDone() sleeps on the condition variable until done is set or endAt passes. A change to
 * done or endAt must therefore notify, or the waiter sleeps on with the old deadline.
 */
#include "platform/fileprovider/host_control.h"

#include <unistd.h>

#include "platform/fileprovider/manager.h"
#include "platform/fileprovider/with_number.h"


namespace fp {
namespace {
constexpr auto kFailureLinger = std::chrono::seconds(5);
}

struct HostControl::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::string state = "mounting";
  std::string mountPoint;
  std::string failure;
  bool done = false;
  // When the pending removal ends the host, or the failed host stops.
  std::optional<std::chrono::steady_clock::time_point> endAt;
  // Adds that arrived while mounting; their connections stay open until mounted() or failed()
  // answers them.
  std::vector<std::shared_ptr<channel::Reply>> waitingAdds;
  Actions actions;

  // Called with the lock held.
  void answerAdds() {
    for (auto& r : waitingAdds) r->send(state == "failed" ? "error " + failure : "mounted " + mountPoint);
    waitingAdds.clear();
  }

  void handle(const std::string& command, const std::string& argument, std::shared_ptr<channel::Reply> reply) {
    std::unique_lock lock(mutex);
    if (command == "add") {
      if (state == "removing") {
        state = "mounted";
        // Clearing the deadline calls off the pending removal; the notify makes the waiter drop
        // its old one.
        endAt.reset();
        changed.notify_all();
      }
      if (state == "mounting") {
        waitingAdds.push_back(std::move(reply));
      } else if (state == "failed") {
        reply->send("error " + failure);
      } else if (done) {
        return;  // closes without an answer: the manager starts a new host
      } else {
        reply->send("mounted " + mountPoint);
      }
    } else if (command == "remove") {
      if (state == "mounted" || state == "mounting") {
        state = "removing";
        endAt = std::chrono::steady_clock::now() + removeGrace();
        changed.notify_all();
      }
      reply->send("ok");
    } else if (command == "stop") {
      done = true;
      changed.notify_all();
      reply->send("ok");
    } else if (command == "signal") {
      // The callback runs unlocked, so a slow one does not block other requests and one that calls
      // back into this object does not deadlock.
      lock.unlock();
      if (actions.signal) actions.signal(ItemIdentifier(argument.empty() ? ItemIdentifier::workingSet().rawValue() : argument));
      reply->send("ok");
    } else if (command == "status") {
      reply->send(fp::withNumber("running ", ::getpid()) + " " + state + " " + mountPoint);
    } else {
      reply->send("error ?");
    }
  }
};

HostControl::HostControl(std::string domain, Actions actions) : shared_(std::make_shared<Shared>()) {
  shared_->actions = std::move(actions);
  // The lambda holds Shared rather than this, because a request thread may still run after the
  // object is gone.
  server_ = std::make_unique<channel::Server>(
      domain, [shared = shared_](const std::string& c, const std::string& a, std::shared_ptr<channel::Reply> r) {
        shared->handle(c, a, std::move(r));
      });
}

HostControl::~HostControl() {
  server_.reset();
  std::lock_guard lock(shared_->mutex);
  shared_->waitingAdds.clear();
}

void HostControl::mounted(const std::string& mountPoint) {
  std::lock_guard lock(shared_->mutex);
  shared_->mountPoint = mountPoint;
  // A remove received while mounting has already set "removing"; that state is kept so the removal
  // still takes place.
  if (shared_->state == "mounting") shared_->state = "mounted";
  shared_->answerAdds();
  shared_->changed.notify_all();
}

void HostControl::failed(const std::string& text) {
  std::lock_guard lock(shared_->mutex);
  shared_->state = "failed";
  shared_->failure = text;
  // The failed host lingers so that an add arriving shortly afterwards still gets the error text.
  shared_->endAt = std::chrono::steady_clock::now() + kFailureLinger;
  shared_->answerAdds();
  shared_->changed.notify_all();
}

void HostControl::finish() {
  std::lock_guard lock(shared_->mutex);
  shared_->done = true;
  shared_->changed.notify_all();
}

void HostControl::waitUntilDone() {
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    if (shared_->done) return;
    if (shared_->endAt) {
      // The lock is released during the wait, so endAt may have been cleared or moved by the time
      // it times out; both are checked again before ending.
      if (shared_->changed.wait_until(lock, *shared_->endAt) == std::cv_status::timeout && shared_->endAt &&
          std::chrono::steady_clock::now() >= *shared_->endAt) {
        shared_->done = true;
        shared_->answerAdds();
        return;
      }
    } else {
      shared_->changed.wait(lock);
    }
  }
}

bool HostControl::done() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->done;
}

std::string HostControl::state() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state;
}

}  // namespace fp
