// The real WebSocket client against a hand-written loopback server that
// sends messages over the size limit: they are dropped as they arrive, the
// channel stays up, and the messages after them go on as usual.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/log.h"
#include "fake_transport.h"
#include "net/ws/transport.h"

namespace vq::net::ws {
namespace {

using namespace testing;
using Kind = LiveEvent::Kind;

// One accepted connection after the opening handshake, seen from the server.
class Peer {
 public:
  // Borrows both arguments: run() closes the descriptor after the script, and the flag belongs to
  // the server, which must outlive the peer.
  Peer(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {}

  bool send_frame(int opcode, bool fin, std::string_view payload) {
    return send_header(opcode, fin, payload.size()) && send_all(payload);
  }
  bool send_text(std::string_view text) { return send_frame(1, true, text); }

  // A text message of `length` bytes of JSON-looking filler, in frames of
  // `frame` bytes, produced as it is sent.
  bool send_large(std::uint64_t length, std::uint64_t frame) {
    // One shared block of 1 MiB serves messages of any length. Server and client run in the same
    // process, so building a 128 MiB payload here would spoil the peak memory measured by the
    // test.
    static const std::string filler(1 << 20, 'x');
    std::uint64_t left = length;
    bool first = true;
    while (left > 0) {
      const std::uint64_t n = std::min(left, frame);
      // The first frame carries opcode 1 (text) and later ones opcode 0 (continuation); only the
      // last has the final bit. A length of 2 MiB + 1 in frames of 1 MiB gives three frames, the
      // last with a single byte.
      if (!send_header(first ? 1 : 0, n == left, n)) return false;
      for (std::uint64_t sent = 0; sent < n;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(n - sent, filler.size()));
        if (!send_all(std::string_view(filler).substr(0, piece))) return false;
        sent += piece;
      }
      left -= n;
      first = false;
    }
    return true;
  }

  // The next text message of the client; nothing on close or failure.
  std::optional<std::string> read_text() {
    // Loops past frames that are neither text nor close, such as pings and pongs. Their payload is
    // still read in full, or the next header would start in the middle of it.
    for (;;) {
      unsigned char h[2];
      if (!read_exact(h, 2)) return std::nullopt;
      // The low seven bits hold the length itself up to 125. The value 126 announces two more
      // bytes and 127 eight more, highest byte first: 0x01 0x2C becomes 300.
      std::uint64_t len = h[1] & 0x7F;
      if (len >= 126) {
        unsigned char ext[8];
        const std::size_t n = len == 126 ? 2 : 8;
        if (!read_exact(ext, n)) return std::nullopt;
        len = 0;
        for (std::size_t i = 0; i < n; ++i) len = (len << 8) | ext[i];
      }
      // A mask of zeros leaves the payload unchanged in the XOR below, so unmasked frames need no
      // branch of their own.
      unsigned char mask[4] = {0, 0, 0, 0};
      if ((h[1] & 0x80) != 0 && !read_exact(mask, 4)) return std::nullopt;
      std::string payload(static_cast<std::size_t>(len), '\0');
      if (!read_exact(payload.data(), payload.size())) return std::nullopt;
      for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
      const int opcode = h[0] & 0x0F;
      if (opcode == 8) return std::nullopt;
      if (opcode == 1) return payload;
    }
  }

 private:
  bool send_header(int opcode, bool fin, std::uint64_t n) {
    std::string h;
    // The top bit marks the final frame, so a complete text message starts with 0x81.
    h += static_cast<char>((fin ? 0x80 : 0) | opcode);
    // Picks the shortest length form: 125 fits in one byte, 300 becomes 126, 1, 44, and anything
    // above 65535 takes 127 and eight bytes. The mask bit stays clear, since a server sends
    // unmasked frames.
    if (n < 126) {
      h += static_cast<char>(n);
    } else if (n <= 0xFFFF) {
      h += static_cast<char>(126);
      h += static_cast<char>(n >> 8);
      h += static_cast<char>(n & 0xFF);
    } else {
      h += static_cast<char>(127);
      for (int shift = 56; shift >= 0; shift -= 8) h += static_cast<char>((n >> shift) & 0xFF);
    }
    return send_all(h);
  }
  bool send_all(std::string_view data) {
    // send() may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a
    // connection closed by the client into a false result instead of a SIGPIPE that would end the
    // test process.
    while (!data.empty()) {
      const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool read_exact(void* out, std::size_t n) {
    auto* p = static_cast<char*>(out);
    // Waits in slices of 20 ms so that a script blocked in read_text() notices the stop flag and
    // the server's destructor can join the thread.
    while (n > 0) {
      if (stop_) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 20) <= 0) continue;
      const ssize_t got = ::recv(fd_, p, n, 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }

  int fd_;
  const std::atomic<bool>& stop_;
};

// Accepts connections one after the other; each runs `script` after the
// opening handshake and is closed when the script returns.
class RawWsServer {
 public:
  explicit RawWsServer(std::function<void(Peer&, int number)> script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one; getsockname() then reports which
    // one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and port_ is set. A client that connects before
    // the first accept() waits in the backlog.
    thread_ = std::thread([this] { run(); });
  }
  ~RawWsServer() {
    // The join comes before the close, so run() never polls a descriptor that is already closed.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string live_url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  int connections() const { return connections_.load(); }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      if (handshake(fd)) {
        Peer peer(fd, stop_);
        // Scripts run on the server thread, one connection at a time. The count goes up before the
        // script starts, so numbers begin at 1 and failed handshakes are not counted.
        script_(peer, ++connections_);
      }
      ::close(fd);
    }
  }

  static bool handshake(int fd) {
    std::string request;
    char buf[4096];
    // The request may arrive in several pieces; the blank line marks its end.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string marker = "Sec-WebSocket-Key: ";
    auto at = request.find(marker);
    if (at == std::string::npos) return false;
    at += marker.size();
    // The client checks this answer: its key plus the protocol's fixed suffix, hashed with SHA-1
    // and written as Base64. A wrong value would make it give up the connection.
    const std::string key = request.substr(at, request.find("\r\n", at) - at) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    // The 20 digest bytes become 28 characters and a terminating zero. The returned length leaves
    // out the zero, which must not get into the header.
    unsigned char accept[64];
    const int n = EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
    const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                               "Sec-WebSocket-Accept: " +
                               std::string(reinterpret_cast<char*>(accept), static_cast<std::size_t>(n)) + "\r\n\r\n";
    return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(answer.size());
  }

  std::function<void(Peer&, int)> script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The value is a high-water mark that never falls, so a large buffer shows up even when it was
// freed before the call. Linux reports it in KiB.
long peak_rss_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Log records of the live channel, collected for one test.
struct LogCapture {
  // The sink can be called from the channel's thread while the test copies the list.
  std::mutex m;
  std::vector<std::string> warnings;
  LogCapture() {
    log::set_sink([this](log::Level level, std::string_view, std::string_view message) {
      std::lock_guard lock(m);
      if (level == log::Level::Warn) warnings.emplace_back(message);
    });
  }
  // The sink holds a pointer to this object, so it has to be replaced before the object goes away.
  ~LogCapture() { log::set_sink({}); }
  std::vector<std::string> copy() {
    std::lock_guard lock(m);
    return warnings;
  }
};

TEST(LiveLargeMessages, AreDroppedWhileTheChannelStaysUp) {
  constexpr std::uint64_t kHuge = std::uint64_t{128} << 20;  // one frame
  constexpr std::uint64_t kOver = kMaxMessageBytes + 1;      // in frames of 1 MiB
  // Written on the server thread. It is declared before the server, whose destructor joins that
  // thread, so the flag outlives its last use.
  std::atomic<bool> replay_asked{false};
  RawWsServer server([&](Peer& peer, int) {
    // Over the limit while the client waits for the welcome.
    if (!peer.send_large(kOver, 1 << 20) || !peer.send_text(R"({"type":"welcome"})")) return;
    // Read in this order, the two messages show that the client subscribes first and then asks for
    // a replay from the start sequence 3. A mismatch returns, which closes the connection and
    // makes the test fail.
    if (peer.read_text() != R"({"action":"subscribe","topics":["quillbank"]})") return;
    if (peer.read_text() != R"({"action":"replay","since_seq":3})") return;
    replay_asked = true;
    // The replay starts with an event that is too large; what follows moves
    // the sequence number on.
    if (!peer.send_large(kHuge, kHuge)) return;
    if (!peer.send_text(R"({"seq":5,"events":[{"type":"quillbank-renamed","data":{"item_id":9}}]})")) return;
    // Keeps the connection open until the client leaves or the server stops. Returning earlier
    // would close it and look like a lost channel.
    while (peer.read_text()) {
    }
  });
  LogCapture log;
  Recorder recorder;
  Options options = fast_options(nullptr);
  // The oversized message comes before the welcome, so the 200 ms of fast_options() could run out
  // while it is still being transferred.
  options.welcome_wait = 20s;
  options.connect_timeout = 5s;
  options.backoff_base = 10ms;
  options.backoff_max = 20ms;
  [[maybe_unused]] const long rss_before = peak_rss_kib();
  auto service = WebSocketService::start_at(
      server.base_url(), server.live_url(), [] { return std::optional<std::string>("t"); }, recorder.handler(), 3,
      options);
  ASSERT_TRUE(service.ok());

  auto change_seen = [&] {
    for (const auto& e : recorder.events())
      if (e.kind == Kind::Change) return true;
    return false;
  };
  // Running out of time is not reported here; the check on the number of events below fails
  // instead.
  for (auto end = std::chrono::steady_clock::now() + 30s; !change_seen() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  // Holding the 128 MiB message whole would raise the peak by at least that much, twice the 64 MiB
  // allowed below.
  [[maybe_unused]] const long rss_after = peak_rss_kib();
  std::this_thread::sleep_for(100ms);  // room for a wrong reconnect to show
  // Copied before stop(), which can add a Disconnected event of its own and upset the exact count.
  const auto events = recorder.events();
  service.value().stop();
  ASSERT_TRUE(recorder.wait_thread_end());

  EXPECT_TRUE(replay_asked);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::Connected);
  EXPECT_EQ(events[1].kind, Kind::Change);
  EXPECT_EQ(events[1].change.item_id, 9);
  EXPECT_EQ(events.size(), 2u) << "the channel went down";
  EXPECT_EQ(service.value().last_seq(), 5);
  EXPECT_EQ(server.connections(), 1);
  // Neither message was held whole. Sanitizer run-times keep freed memory in
  // quarantine and add shadow memory, so the bound only holds without them.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  EXPECT_LT(rss_after - rss_before, 64 * 1024) << "peak memory grew by " << (rss_after - rss_before) << " KiB";
#endif
  const auto warnings = log.copy();
  // One warning for each dropped message, in order of arrival, naming its full size in bytes. The
  // first message came in many frames, so its size has to be summed over all of them.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(std::to_string(kOver)), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[1].find(std::to_string(kHuge)), std::string::npos) << warnings[1];
}

}  // namespace
}  // namespace vq::net::ws
