#pragma once
// A scripted transport for the live channel's connection loop, and a
// recorder of the events it hands on.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/ws/transport.h"
#include "net/ws/ws.h"

namespace vq::net::ws::testing {

using namespace std::chrono_literals;

// What one connection sees and does; shared between test and loop thread.
struct Wire {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Connection::Frame> inbox;
  std::vector<std::string> sent;
  bool closed = false;

  void push(Connection::ReadKind kind, std::string payload = {}) {
    std::lock_guard lock(m);
    inbox.push_back({kind, std::move(payload)});
    cv.notify_all();
  }
  void text(std::string t) { push(Connection::ReadKind::Text, std::move(t)); }
  std::vector<std::string> sent_copy() {
    std::lock_guard lock(m);
    return sent;
  }
};

class FakeConnection final : public Connection {
 public:
  explicit FakeConnection(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}
  Frame read(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(wire_->m);
    if (!wire_->cv.wait_for(lock, timeout, [&] { return !wire_->inbox.empty(); })) return {ReadKind::Timeout, {}};
    Frame f = std::move(wire_->inbox.front());
    wire_->inbox.pop_front();
    return f;
  }
  bool send_text(const std::string& text) override {
    std::lock_guard lock(wire_->m);
    wire_->sent.push_back(text);
    return true;
  }
  void close() override {
    std::lock_guard lock(wire_->m);
    wire_->closed = true;
  }

 private:
  std::shared_ptr<Wire> wire_;
};

struct Attempt {
  Address address;
  std::optional<std::string> authorization;
};

// Answers each connect with the next scripted outcome; once the script is
// used up, every further attempt fails.
class ScriptedConnector final : public Connector {
 public:
  using Step = std::function<ConnectOutcome()>;

  void then_open(std::shared_ptr<Wire> wire) {
    add([wire] { return ConnectOutcome(Opened{std::make_unique<FakeConnection>(wire)}); });
  }
  void then_status(int status, std::optional<std::string> location = {}) {
    add([=] { return ConnectOutcome(HttpAnswer{status, location}); });
  }
  void then_fail() {
    add([] { return ConnectOutcome(ConnectFailure{"refused"}); });
  }

  ConnectOutcome connect(const Address& address, const std::optional<std::string>& authorization,
                         std::chrono::milliseconds, const std::atomic<bool>&, std::chrono::milliseconds) override {
    Step step;
    {
      std::lock_guard lock(m_);
      attempts_.push_back({address, authorization});
      cv_.notify_all();
      if (!script_.empty()) {
        step = std::move(script_.front());
        script_.pop_front();
      }
    }
    return step ? step() : ConnectOutcome(ConnectFailure{"no more"});
  }

  std::vector<Attempt> attempts() {
    std::lock_guard lock(m_);
    return attempts_;
  }
  bool wait_attempts(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return attempts_.size() >= n; });
  }

 private:
  void add(Step s) {
    std::lock_guard lock(m_);
    script_.push_back(std::move(s));
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Step> script_;
  std::vector<Attempt> attempts_;
};

// Collects events. The handler it makes shares the recorder's state, so a
// loop thread that outlives a test never touches freed memory, and the
// state's use count tells when the thread has ended and dropped its handler.
class Recorder {
 public:
  EventHandler handler() {
    return [state = state_](const LiveEvent& e) {
      std::lock_guard lock(state->m);
      state->events.push_back(e);
      state->cv.notify_all();
    };
  }
  bool wait_thread_end(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (state_.use_count() > 1) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  bool wait_count(size_t n, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, timeout, [&] { return state_->events.size() >= n; });
  }
  std::vector<LiveEvent> events() {
    std::lock_guard lock(state_->m);
    return state_->events;
  }
  std::vector<LiveEvent::Kind> kinds() {
    std::vector<LiveEvent::Kind> out;
    for (auto& e : events()) out.push_back(e.kind);
    return out;
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::vector<LiveEvent> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Timings short enough for tests; the pause is long unless a test shortens it.
inline Options fast_options(std::shared_ptr<Connector> connector) {
  Options o;
  o.welcome_wait = 200ms;
  o.welcome_read_timeout = 20ms;
  o.live_read_timeout = 20ms;
  o.backoff_base = 1ms;
  o.backoff_max = 2ms;
  o.stable_after = 10min;
  o.stop_poll = 5ms;
  o.connect_timeout = 1s;
  o.connector = std::move(connector);
  return o;
}

}  // namespace vq::net::ws::testing
