/*
 * Runs a small HTTP/1.1 server on the loopback interface whose answers, including stalls, resets
 * and truncated bodies, come from a handler the test supplies. One thread accepts connections and
 * gives each a thread of its own, which reads a request, records it, asks the handler and sends
 * the reply, over and over on the same connection. The record and the greeting are shared under a
 * mutex; the handler runs outside it, so it may be called from several connections at once. All
 * waits are short and watch a stop flag, which lets the destructor join every thread.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vq::testing {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> Recorded::header(std::string_view name) const {
  const std::string wanted = lower(name);
  for (const auto& [n, v] : headers)
    if (lower(n) == wanted) return v;
  return std::nullopt;
}

std::string Recorded::query() const {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname reads back below, so servers can run
  // side by side.
  addr.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listen_fd_, 64);
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  // The acceptor is joined first because it adds to threads_; only then can the list be walked.
  // The listening socket is closed last, as the acceptor polls it until it ends.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

std::vector<Recorded> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedServer::accept_loop() {
  while (!stop_) {
    pollfd p{listen_fd_, POLLIN, 0};
    // Wakes every 20 ms to look at the stop flag, since a plain accept could block forever.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    const int number = ++connections_;
    threads_.emplace_back([this, fd, number] { serve(fd, number); });
  }
}

void ScriptedServer::serve(int fd, int number) {
  std::string greeting;
  {
    std::lock_guard lock(mutex_);
    greeting = greeting_;
  }
  if (!greeting.empty()) send_all(fd, greeting);
  std::string buffer;
  char chunk[65536];
  auto read_more = [&]() -> bool {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, 20);
      if (r == 0) continue;
      if (r < 0) return false;
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  };
  while (!stop_) {
    std::size_t end;
    // The buffer may already hold the start of the next request, so it is searched before anything
    // more is read.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!read_more()) {
        ::close(fd);
        return;
      }
    Recorded req;
    req.connection = number;
    std::string_view head(buffer.data(), end);
    std::size_t line_end = head.find("\r\n");
    std::string_view first = head.substr(0, line_end);
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    req.method = std::string(first.substr(0, sp1));
    req.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t content_length = 0;
    // line_end stands on the CRLF before the next header. For the last header find returns npos,
    // which takes the rest of the head and ends the loop.
    while (line_end != std::string_view::npos && line_end < head.size()) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string_view line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string value(line.substr(colon + 1));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      req.headers.emplace_back(std::string(line.substr(0, colon)), value);
      if (lower(line.substr(0, colon)) == "content-length") content_length = std::stoul(value);
    }
    buffer.erase(0, end + 4);
    while (buffer.size() < content_length)
      if (!read_more()) {
        ::close(fd);
        return;
      }
    req.body = buffer.substr(0, content_length);
    // Removes just this request's body; bytes behind it belong to the next one.
    buffer.erase(0, content_length);
    {
      // Recorded before the handler runs, so a test that has its answer also finds the request in
      // the list.
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    const Reply reply = handler_(req);
    using M = Reply::Mode;
    if (reply.mode == M::CloseWithoutAnswer) break;
    if (reply.mode == M::ResetWithoutAnswer) {
      // Lingering with a timeout of 0 makes close send a reset instead of an orderly end.
      linger lg{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      break;
    }
    if (reply.mode == M::Stall) {
      while (!stop_) ::usleep(10000);
      break;
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [n, v] : reply.headers) out += n + ": " + v + "\r\n";
    // Uses the full body size even when only part is sent, so the client knows that bytes are
    // missing.
    if (reply.add_length) out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    out += "\r\n";
    if (reply.mode == M::ResetMidBody) {
      out += reply.body.substr(0, reply.partial);
      send_all(fd, out);
      ::usleep(50000);
      linger lg{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      break;
    }
    out += reply.body;
    if (!send_all(fd, out) || reply.mode == M::CloseAfter) break;
  }
  ::close(fd);
}

}  // namespace vq::testing
