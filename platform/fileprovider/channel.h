#pragma once
// The channel between the programs that manage a domain (the app, the
// command line) and the domain's host: a Unix socket per domain in the
// user's runtime folder (mode 0700), one request line and one answer line
// per connection. Both ends check that the other runs as the same user.
//
// Requests:   add | remove | signal <container> | status | stop
// Answers:    mounted <mount point> | error <text> | ok | running <pid> <state> <mount point>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace fp::channel {

// Sends one request and waits for the answer line. Nothing when no host
// answers on the socket (none listening, another user's, closed early or
// no answer within the timeout).
std::optional<std::string> request(const std::string& domain, const std::string& line,
                                   std::chrono::milliseconds timeout);

// True when a host of this user listens on the domain's socket.
bool reachable(const std::string& domain);

// The answer end of one accepted request; sends at most one line. Safe to
// keep and answer from any thread, also after the server stopped.
class Reply {
 public:
  explicit Reply(int fd) : fd_(fd) {}
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void send(const std::string& line);

 private:
  int fd_;
  bool sent_ = false;
};

using Handler = std::function<void(const std::string& command, const std::string& argument, std::shared_ptr<Reply>)>;

// Listens on the domain's socket until destroyed. Throws std::system_error
// when the socket cannot be made, or with EADDRINUSE when another host
// already answers there. A stale socket file (nobody listening) is replaced.
class Server {
 public:
  Server(const std::string& domain, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  void loop();
  static void serve(const Handler& handler, int fd);

  std::string path_;
  // Shared with the threads that read requests, which may outlive the server.
  std::shared_ptr<Handler> handler_;
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace fp::channel
