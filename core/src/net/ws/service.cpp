// The connection loop of the live channel, run on one background thread per
// started service: connect, wait for the welcome, subscribe, replay, read
// events, and reconnect with a growing pause.

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/ssl.h>

#include "common/log.h"
#include "net/ws/address.h"
#include "net/ws/backoff.h"
#include "net/ws/messages.h"
#include "net/ws/transport.h"
#include "net/ws/ws.h"

namespace vq::net::ws {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::string_view kLogTarget = "varnel_quillbank_core::ws";

// Thrown out of `emit` when the handler itself failed, so that the thread's
// top does not call the failing handler once more.
struct HandlerFailed {
  std::string what;
};

const char* reason_phrase(int status) {
  switch (status) {
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    default: return "";
  }
}

// A header value may hold tab and the bytes from space upwards except DEL.
bool valid_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7f);
  });
}

class Loop {
 public:
  Loop(std::shared_ptr<WebSocketService::Shared> shared, std::string base_url, std::string live_url,
       TokenGetter token_getter, EventHandler handler, Options options)
      : shared_(std::move(shared)),
        base_url_(std::move(base_url)),
        live_url_(std::move(live_url)),
        token_getter_(std::move(token_getter)),
        handler_(std::move(handler)),
        options_(std::move(options)) {
    if (!options_.connector) options_.connector = make_beast_connector();
  }

  // The thread's top: nothing escapes from here.
  void run() noexcept {
    try {
      loop();
    } catch (const HandlerFailed& f) {
      log::write(log::Level::Error, kLogTarget, "event handler failed: " + f.what);
    } catch (const std::exception& e) {
      final_error(std::string("Der Live-Kanal ist ausgefallen: ") + e.what());
    } catch (...) {
      final_error("Der Live-Kanal ist ausgefallen.");
    }
  }

 private:
  bool running() const { return shared_->running.load(); }

  void emit(const LiveEvent& event) {
    if (!handler_) return;
    try {
      handler_(event);
    } catch (const std::exception& e) {
      throw HandlerFailed{e.what()};
    } catch (...) {
      throw HandlerFailed{"unknown failure"};
    }
  }

  void final_error(std::string text) noexcept {
    try {
      log::write(log::Level::Error, kLogTarget, text);
      emit(LiveEvent::failed(std::move(text)));
    } catch (...) {
    }
  }

  void loop() {
    Backoff backoff(options_.backoff_base, options_.backoff_max, options_.stable_after);
    while (running()) {
      ParsedAddress parsed = parse_address(live_url_);
      if (!parsed.address) {
        if (parsed.error.no_request)
          final_error("Die Live-Adresse „" + live_url_ + "\" ist unbrauchbar: " + parsed.error.description);
        else
          final_error("Die Live-Adresse ist unbrauchbar: " + parsed.error.description);
        return;
      }
      if (auto refusal = scheme_pair_refusal(*parsed.address, base_url_)) {
        final_error("Die Live-Adresse ist unbrauchbar: " + *refusal);
        return;
      }

      std::optional<std::string> authorization;
      if (token_getter_) {
        if (auto token = token_getter_(); token && valid_header_value(*token))
          authorization = "Bearer " + *token;
      }

      std::unique_ptr<Connection> conn;
      int refused_status = 0;
      open(*parsed.address, authorization, conn, refused_status);
      if (refused_status != 0) {
        final_error("Der Live-Kanal hat die Anmeldung abgelehnt (" + std::to_string(refused_status) + " " +
                    reason_phrase(refused_status) +
                    "). Das Token ist abgelaufen oder widerrufen — bitte neu anmelden.");
        return;
      }
      if (conn) {
        auto established = Clock::now();
        serve(*conn);
        conn->close();
        conn.reset();
        emit(LiveEvent::disconnected());
        backoff.connection_ended(Clock::now() - established);
      } else {
        emit(LiveEvent::disconnected());
      }

      if (!running()) return;
      auto end = Clock::now() + backoff.next_pause();
      for (;;) {
        if (!running()) return;
        auto now = Clock::now();
        if (now >= end) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(options_.stop_poll, end - now));
      }
    }
  }

  // Connects, following up to `max_redirects` redirects. Leaves `conn` empty
  // on failure; sets `refused_status` when the server refused the sign-in.
  void open(Address address, const std::optional<std::string>& authorization,
            std::unique_ptr<Connection>& conn, int& refused_status) {
    const Address live = address;
    bool send_auth = true;
    for (int redirects = 0;; ++redirects) {
      ConnectOutcome outcome = options_.connector->connect(address, send_auth ? authorization : std::nullopt,
                                                           options_.connect_timeout, shared_->running,
                                                           options_.stop_poll);
      if (auto* opened = std::get_if<Opened>(&outcome)) {
        conn = std::move(opened->connection);
        return;
      }
      if (auto* failure = std::get_if<ConnectFailure>(&outcome)) {
        log::write(log::Level::Debug, kLogTarget, "connection failed: " + failure->description);
        return;
      }
      const auto& answer = std::get<HttpAnswer>(outcome);
      if (answer.status == 401 || answer.status == 403) {
        refused_status = answer.status;
        return;
      }
      if (answer.status < 300 || answer.status > 399 || !answer.location || redirects >= options_.max_redirects) {
        log::write(log::Level::Debug, kLogTarget, "handshake answered " + std::to_string(answer.status));
        return;
      }
      auto next = redirect_target(address, *answer.location);
      // From wss only to wss: a plain leg could feed the channel anything.
      if (!next || (live.tls && !next->tls)) return;
      // The sign-in goes along only while scheme, host and port stay those
      // of the live address.
      if (!same_origin(live, *next)) send_auth = false;
      address = std::move(*next);
    }
  }

  // Hands one text to the handler; true when it was a welcome. A message
  // over the size limit was dropped unread: it is logged and the channel
  // goes on. Its sequence number stays unknown, so a later replay may bring
  // it once more, to be dropped again, while the messages after it move the
  // sequence number on.
  bool dispatch(const Connection::Frame& frame) {
    if (frame.kind == Connection::ReadKind::TooLarge) {
      log::write(log::Level::Warn, kLogTarget,
                 "message of " + frame.payload + " bytes skipped: longer than " + std::to_string(kMaxMessageBytes));
      return false;
    }
    if (frame.kind == Connection::ReadKind::Binary && !valid_utf8(frame.payload)) return false;
    HandledText handled = handle_text(frame.payload, shared_->last_seq);
    for (auto& change : handled.changes) emit(LiveEvent::changed(std::move(change)));
    return handled.welcome;
  }

  static bool ends_connection(Connection::ReadKind kind) {
    return kind == Connection::ReadKind::Closed || kind == Connection::ReadKind::Failed;
  }
  static bool is_message(Connection::ReadKind kind) {
    return kind == Connection::ReadKind::Text || kind == Connection::ReadKind::Binary ||
           kind == Connection::ReadKind::TooLarge;
  }

  // From the handshake to the end of the connection.
  void serve(Connection& conn) {
    auto deadline = Clock::now() + options_.welcome_wait;
    bool welcomed = false;
    while (!welcomed && running()) {
      auto now = Clock::now();
      if (now >= deadline) break;
      // Short slices: a pending read survives its slice, so this only lets a
      // stop take effect within the stop poll instead of a whole read time-out.
      auto slice = std::min<milliseconds>({options_.welcome_read_timeout, options_.stop_poll,
                                           std::chrono::ceil<milliseconds>(deadline - now)});
      Connection::Frame frame = conn.read(slice);
      if (ends_connection(frame.kind)) return;
      if (is_message(frame.kind)) welcomed = dispatch(frame);
    }
    if (!welcomed) return;

    if (!conn.send_text(subscribe_message())) return;
    if (int64_t seq = shared_->last_seq.load(); seq > 0 && !conn.send_text(replay_message(seq))) return;
    emit(LiveEvent::connected());

    while (running()) {
      Connection::Frame frame = conn.read(std::min<milliseconds>(options_.live_read_timeout, options_.stop_poll));
      if (ends_connection(frame.kind)) return;
      if (is_message(frame.kind)) dispatch(frame);
    }
  }

  std::shared_ptr<WebSocketService::Shared> shared_;
  std::string base_url_;
  std::string live_url_;
  TokenGetter token_getter_;
  EventHandler handler_;
  Options options_;
};

// Every channel thread not joined yet. Created once and never destroyed: the
// exit handler and threads that are just ending use it while static objects
// are being torn down.
struct Threads {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::shared_ptr<WebSocketService::Shared>> open;
};

Threads& threads() {
  static Threads* const instance = new Threads;
  return *instance;
}

// How long process exit waits for channels that are still running.
constexpr milliseconds kExitWait{3'000};

// Moves the finished threads, except the calling one, out of the list; the
// caller joins them once the lock is released. A finished thread only has
// its return left, so joining it is quick.
std::vector<std::thread> take_finished(Threads& reg) {
  std::vector<std::thread> done;
  const auto self = std::this_thread::get_id();
  std::erase_if(reg.open, [&](const std::shared_ptr<WebSocketService::Shared>& s) {
    if (!s->finished || s->thread.get_id() == self) return false;
    done.push_back(std::move(s->thread));
    return true;
  });
  return done;
}

void join_all(std::vector<std::thread>& done) {
  for (auto& t : done)
    if (t.joinable()) t.join();
}

// Runs from std::exit before the exit handlers registered earlier (OpenSSL's
// among them) and before the static objects constructed earlier go away.
void end_all_at_exit() {
  auto& reg = threads();
  std::vector<std::thread> done;
  {
    std::unique_lock lock(reg.m);
    for (auto& s : reg.open) s->running.store(false);
    const auto self = std::this_thread::get_id();
    reg.cv.wait_for(lock, kExitWait, [&] {
      return std::all_of(reg.open.begin(), reg.open.end(),
                         [&](const auto& s) { return s->finished || s->thread.get_id() == self; });
    });
    done = take_finished(reg);
    // A thread still running here is stuck in a call that ignores the stop
    // (a handler that does not return, a name lookup); it stays listed and
    // is never joined, as the process is ending anyway.
  }
  join_all(done);
}

// Ends the thread of a stopped channel, waiting for it within its bound.
void end_thread(const std::shared_ptr<WebSocketService::Shared>& shared) {
  auto& reg = threads();
  std::thread thread;
  {
    std::unique_lock lock(reg.m);
    if (!shared->thread.joinable()) return;  // joined already
    // The handler stopping its own channel: the thread leaves the loop when
    // the handler returns and is joined by the next start or at exit.
    if (shared->thread.get_id() == std::this_thread::get_id()) return;
    if (!reg.cv.wait_for(lock, shared->stop_wait, [&] { return shared->finished; })) {
      try {
        log::write(log::Level::Warn, kLogTarget, "live channel thread still running after the stop; left to end by itself");
      } catch (...) {
      }
      return;
    }
    thread = std::move(shared->thread);
    std::erase(reg.open, shared);
  }
  thread.join();
}

}  // namespace

vq::Result<WebSocketService, std::string> WebSocketService::start_at(std::string base_url, std::string live_url,
                                                                      TokenGetter token_getter, EventHandler handler,
                                                                      int64_t start_seq, Options options) {
  auto shared = std::make_shared<Shared>();
  shared->last_seq.store(std::max<int64_t>(start_seq, 0));
  shared->stop_wait = options.stop_wait;
  auto& reg = threads();
  try {
    auto loop = std::make_shared<Loop>(shared, std::move(base_url), std::move(live_url), std::move(token_getter),
                                       std::move(handler), std::move(options));
    // Exit handlers and static objects go in reverse order: OpenSSL is set
    // up before ours is registered, so the channels end before it is torn
    // down. The other shared objects a channel's thread uses (the list of
    // threads, the trusted roots) are never destroyed, as they may be made
    // only after this registration: by a later channel, or on the thread.
    static const bool at_exit_registered = OPENSSL_init_ssl(0, nullptr) == 1 && std::atexit(end_all_at_exit) == 0;
    if (!at_exit_registered) return vq::err(std::string("cannot register the live channel's exit handler"));
    {
      std::vector<std::thread> done;
      {
        std::lock_guard lock(reg.m);
        done = take_finished(reg);  // channels stopped from their own handler
      }
      join_all(done);
    }
    {
      std::lock_guard lock(reg.m);
      reg.open.push_back(shared);
      try {
        shared->thread = std::thread([loop, shared]() mutable {
          loop->run();
          loop.reset();  // drops the getter and the handler on this thread
          auto& r = threads();
          std::lock_guard done_lock(r.m);
          shared->finished = true;
          r.cv.notify_all();
        });
      } catch (...) {
        reg.open.pop_back();
        throw;
      }
    }
  } catch (const std::exception& e) {
    return vq::err(std::string(e.what()));
  }
  return WebSocketService(std::move(shared));
}

vq::Result<WebSocketService, std::string> WebSocketService::start(std::string base_url, std::string live_url,
                                                                   TokenGetter token_getter, EventHandler handler,
                                                                   Options options) {
  return start_at(std::move(base_url), std::move(live_url), std::move(token_getter), std::move(handler), 0,
                  std::move(options));
}

WebSocketService& WebSocketService::operator=(WebSocketService&& other) noexcept {
  if (this != &other) {
    stop();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

WebSocketService::~WebSocketService() { stop(); }

void WebSocketService::stop() {
  if (!shared_) return;
  shared_->running.store(false);
  end_thread(shared_);
}

bool WebSocketService::running() const { return shared_ && shared_->running.load(); }

int64_t WebSocketService::last_seq() const { return shared_ ? shared_->last_seq.load() : 0; }

}  // namespace vq::net::ws
