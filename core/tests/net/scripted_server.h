#pragma once
// A loopback HTTP/1.1 server for tests whose answers a test scripts request
// by request, including broken ones: no answer, a stall, a reset in the
// middle of the body, any raw bytes. Records what the client sent.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vq::testing {

struct Recorded {
  std::string method;
  std::string target;  // path with query, as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // number of the connection it came on, from 1

  // Value of the first header of that name (any case), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const;
};

struct Reply {
  enum class Mode {
    Normal,              // answer and keep the connection
    CloseAfter,          // answer, then close the connection
    CloseWithoutAnswer,  // close at once
    ResetWithoutAnswer,  // reset the connection at once
    Stall,               // never answer (until the server stops)
    ResetMidBody,        // headers and `partial` bytes of the body, then a reset
  };
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Mode mode = Mode::Normal;
  std::size_t partial = 0;
  bool add_length = true;  // add Content-Length of `body`

  static Reply json(std::string body, int status = 200) {
    Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = std::move(body);
    return r;
  }
  static Reply of(Mode mode) {
    Reply r;
    r.mode = mode;
    return r;
  }
};

class ScriptedServer {
 public:
  using Handler = std::function<Reply(const Recorded&)>;

  explicit ScriptedServer(Handler handler);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Recorded> requests() const;
  int connections() const { return connections_.load(); }
  // Bytes sent on every new connection before anything is read (a server
  // that does not speak the protocol the client expects).
  void set_greeting(std::string bytes) {
    std::lock_guard lock(mutex_);
    greeting_ = std::move(bytes);
  }

 private:
  void accept_loop();
  void serve(int fd, int number);

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<Recorded> requests_;
  std::string greeting_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace vq::testing
