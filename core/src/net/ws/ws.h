#pragma once
// The live channel: a WebSocket connection to the server's live address, kept
// open on a background thread, whose messages become events for a handler.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "common/result.h"
#include "net/ws/file_change.h"

namespace vq::net::ws {

// What the background thread hands to the event handler, one at a time.
struct LiveEvent {
  enum class Kind { Connected, Disconnected, Change, Error };
  Kind kind = Kind::Disconnected;
  WsFileChange change;  // for Kind::Change
  std::string error;    // for Kind::Error: final; the thread has ended

  static LiveEvent connected() { return {Kind::Connected, {}, {}}; }
  static LiveEvent disconnected() { return {Kind::Disconnected, {}, {}}; }
  static LiveEvent changed(WsFileChange c) { return {Kind::Change, std::move(c), {}}; }
  static LiveEvent failed(std::string text) { return {Kind::Error, {}, std::move(text)}; }
};

// Yields the current bearer token, or nothing; asked anew for every attempt.
using TokenGetter = std::function<std::optional<std::string>()>;
// Runs on the background thread; must not block for long.
using EventHandler = std::function<void(const LiveEvent&)>;

class Connector;  // the transport seam (transport.h)

// Timings of the connection loop. The defaults are the production values;
// tests shorten them.
struct Options {
  std::chrono::milliseconds welcome_wait{10'000};      // after the handshake
  std::chrono::milliseconds welcome_read_timeout{2'000};
  std::chrono::milliseconds live_read_timeout{20'000};
  std::chrono::milliseconds backoff_base{3'000};       // first reconnect pause
  std::chrono::milliseconds backoff_max{60'000};
  std::chrono::milliseconds stable_after{30'000};      // resets the back-off
  std::chrono::milliseconds stop_poll{100};            // how often `running` is tested
  std::chrono::milliseconds connect_timeout{20'000};   // connect plus handshake
  // How long stop() waits for the thread to end. Every wait of the loop is
  // cut into `stop_poll` slices, and the closing handshake is bounded, so a
  // thread normally ends well within this.
  std::chrono::milliseconds stop_wait{3'000};
  int max_redirects = 3;
  // The transport; empty means the real WebSocket client.
  std::shared_ptr<Connector> connector;
};

// Handle of one running live channel. stop(), and dropping the handle, end
// the channel and wait (up to `Options::stop_wait`) for its thread to end.
// A stop from the channel's own thread (inside the event handler) cannot wait
// for itself: the thread then ends after the handler returns and is joined
// later. At process exit every channel still running is stopped and waited
// for before the libraries it uses are torn down.
class WebSocketService {
 public:
  // Starts the background thread and returns at once. `base_url` is the
  // server's base address: a "ws://" live address is used only with an
  // "http://" base, so the token never travels in clear to an HTTPS server.
  // Fails (with the system's reason) only when no thread can be created.
  static vq::Result<WebSocketService, std::string> start_at(
      std::string base_url, std::string live_url, TokenGetter token_getter,
      EventHandler handler, int64_t start_seq, Options options = {});
  static vq::Result<WebSocketService, std::string> start(
      std::string base_url, std::string live_url, TokenGetter token_getter,
      EventHandler handler, Options options = {});

  WebSocketService(WebSocketService&&) noexcept = default;
  WebSocketService& operator=(WebSocketService&& other) noexcept;
  WebSocketService(const WebSocketService&) = delete;
  WebSocketService& operator=(const WebSocketService&) = delete;
  ~WebSocketService();

  void stop();
  bool running() const;
  int64_t last_seq() const;

  struct Shared {
    std::atomic<bool> running{true};
    std::atomic<int64_t> last_seq{0};
    std::chrono::milliseconds stop_wait{0};
    // Guarded by the lock of the process-wide list of channel threads.
    std::thread thread;     // joinable until someone has joined it
    bool finished = false;  // the thread has left the loop for good
  };

 private:
  explicit WebSocketService(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace vq::net::ws
