/*
 * Carries one request line and one answer line over a per-domain Unix socket. The client side
 * connects, checks the peer's user, writes the line and reads until a newline or the deadline. The
 * server side runs one accept thread, which hands each connection to a detached thread that reads
 * the request, splits it and calls the handler with a shared Reply. That Reply owns the
 * connection, so dropping its last reference closes it. Detached threads share ownership of the
 * handler and are not joined when the server is destroyed.
 */
#include "platform/fileprovider/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/types.h"

namespace fp::channel {
namespace {

constexpr std::size_t kMaxLine = 4096;
// Bounds how long a detached thread stays with a client that connects but never completes a line.
constexpr auto kRequestReadTimeout = std::chrono::seconds(5);

bool addressOf(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with a 108-byte sun_path, 107 characters pass and 108 are
  // refused rather than cut to another socket's name.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so the peer cannot state a different user in the
  // protocol.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::geteuid();
}

// Connects to the domain's socket; -1 when nobody of this user listens.
int connectTo(const std::string& domain) {
  if (!isValidDomainIdentifier(domain)) return -1;
  try {
    paths::ensureRuntimeDirectory();
  } catch (const std::system_error&) {
    return -1;
  }
  sockaddr_un addr{};
  if (!addressOf(paths::socketFile(domain).string(), addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !peerIsSameUser(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // MSG_NOSIGNAL turns a peer that has already closed into an error return; without it SIGPIPE
    // could end the whole process. A send may also take only part of the text, hence the loop.
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the first newline within the deadline.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
  // One fixed deadline covers the whole line, so a peer sending a byte at a time cannot extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  char buf[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Must come before poll, where a negative timeout would mean waiting forever.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    line.append(buf, static_cast<std::size_t>(n));
    if (const auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    // Checked only after the newline search, so it bounds the buffer rather than the exact line
    // length: 4096 bytes without a newline still allow one more read of up to 512.
    if (line.size() > kMaxLine) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> request(const std::string& domain, const std::string& line,
                                   std::chrono::milliseconds timeout) {
  const int fd = connectTo(domain);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> answer;
  // A line with an embedded newline is not sent, since the server would read only its first part.
  // The timeout covers reading the answer, not connecting or writing.
  if (line.find('\n') == std::string::npos && writeAll(fd, line + "\n")) answer = readLine(fd, timeout);
  ::close(fd);
  return answer;
}

bool reachable(const std::string& domain) {
  const int fd = connectTo(domain);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

Reply::~Reply() { ::close(fd_); }

void Reply::send(const std::string& line) {
  if (sent_) return;
  sent_ = true;
  std::string clean = line;
  for (char& c : clean) {
    // The client stops at the first newline, so a multi-line error text has to be flattened to
    // arrive whole.
    if (c == '\n' || c == '\r') c = ' ';
  }
  writeAll(fd_, clean + "\n");
}

Server::Server(const std::string& domain, Handler handler)
    : handler_(std::make_shared<Handler>(std::move(handler))) {
  if (!isValidDomainIdentifier(domain)) throw std::system_error(EINVAL, std::generic_category(), "domain");
  paths::ensureRuntimeDirectory();
  path_ = paths::socketFile(domain).string();
  sockaddr_un addr{};
  if (!addressOf(path_, addr)) throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
  // Probing comes before the unlink: removing the file of a live host would leave it listening on
  // a name nobody can reach.
  if (reachable(domain)) throw std::system_error(EADDRINUSE, std::generic_category(), path_);
  ::unlink(path_.c_str());
  listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // The folder is private; the socket itself is the owner's only as well.
  const int rc = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  const int bindErr = errno;
  if (rc == 0) ::chmod(path_.c_str(), 0600);
  if (rc != 0 || ::listen(listenFd_, 16) != 0 || ::pipe2(wakeFds_, O_CLOEXEC) != 0) {
    const int e = rc != 0 ? bindErr : errno;
    ::close(listenFd_);
    throw std::system_error(e, std::generic_category(), "bind " + path_);
  }
  // Started last, because loop() uses the listening socket and the wake pipe at once.
  thread_ = std::thread([this] { loop(); });
}

Server::~Server() {
  const char b = 1;
  // The byte wakes poll in loop(); the descriptors are closed only after the join, so the thread
  // never polls a closed or reused number.
  [[maybe_unused]] auto n = ::write(wakeFds_[1], &b, 1);
  thread_.join();
  ::close(listenFd_);
  ::close(wakeFds_[0]);
  ::close(wakeFds_[1]);
  // Remove the socket file unless a successor already answers on it.
  sockaddr_un addr{};
  addressOf(path_, addr);
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    if (::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::unlink(path_.c_str());
    ::close(probe);
  }
}

void Server::loop() {
  for (;;) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    // The wake pipe is looked at before the listener, so stopping wins over connections still
    // queued.
    if (r < 0 || (p[1].revents & POLLIN)) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!peerIsSameUser(fd)) {
      ::close(fd);
      continue;
    }
    // Reading the request may wait on a slow client: not on this thread.
    std::thread([handler = handler_, fd] { serve(*handler, fd); }).detach();
  }
}

void Server::serve(const Handler& handler, int fd) {
  // Takes ownership of fd first, so the early return below closes the connection as well.
  auto reply = std::make_shared<Reply>(fd);
  const auto line = readLine(fd, std::chrono::duration_cast<std::chrono::milliseconds>(kRequestReadTimeout));
  if (!line) return;
  // Splits at the first space only: "signal a b" gives "signal" and "a b", while "status" gives an
  // empty argument.
  const auto space = line->find(' ');
  const std::string command = line->substr(0, space);
  const std::string argument = space == std::string::npos ? std::string() : line->substr(space + 1);
  handler(command, argument, reply);
}

}  // namespace fp::channel
