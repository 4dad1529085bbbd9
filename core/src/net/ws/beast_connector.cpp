// The real WebSocket client. This is the only file that includes Boost.Beast
// (it is by far the slowest file of the core to compile); everything else
// talks to it through transport.h.
//
// Every operation runs on a private io_context that is driven for a bounded
// time. A read that runs past its time slice is left pending, never
// cancelled: a cancelled WebSocket read leaves the stream unusable.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/multi_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>

#include "net/tls/roots.h"
#include "net/ws/transport.h"

namespace vq::net::ws {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using beast::error_code;

// Bounds the closing handshake, which a stop of the channel waits for.
constexpr std::chrono::milliseconds kCloseTimeout{1000};
constexpr std::chrono::milliseconds kDrainTimeout{2000};
// A message is read in pieces of this size, so one over the limit can be
// dropped as it arrives.
constexpr size_t kPiece = 64 * 1024;

using PlainStream = websocket::stream<tcp::socket>;
using TlsStream = websocket::stream<asio::ssl::stream<tcp::socket>>;

template <class WsStream>
class BeastConnection final : public Connection {
 public:
  // The io_context is declared first so that it outlives the stream.
  std::unique_ptr<asio::io_context> ioc;
  std::shared_ptr<asio::ssl::context> tls;  // kept alive for a TLS stream
  std::unique_ptr<WsStream> ws;
  // The current message so far. Pieces are added without moving what came
  // before, so the memory needed stays that of the message.
  beast::multi_buffer buffer;
  bool read_pending = false;
  bool read_done = false;
  error_code read_ec;
  bool skipping = false;      // the current message is over the limit
  std::uint64_t skipped = 0;  // its bytes dropped so far
  bool closed = false;
  std::chrono::milliseconds write_timeout{20'000};
  // While connecting: the channel's run flag, tested every `poll`, so that a
  // stop ends the attempt early. Unset once the connection is open: reads
  // are bounded by their callers, and the closing handshake is bounded.
  const std::atomic<bool>* running = nullptr;
  std::chrono::milliseconds poll{100};

  ~BeastConnection() override { close(); }

  // Drives the io_context until `done` or the deadline; false on time-out
  // or, while connecting, once the channel is stopped.
  bool run_until(const bool& done, Clock::time_point deadline) {
    while (!done) {
      if (running && !running->load()) return false;
      auto now = Clock::now();
      if (now >= deadline) return false;
      Clock::duration slice = deadline - now;
      if (running) slice = std::min<Clock::duration>(slice, poll);
      ioc->restart();
      ioc->run_for(slice);
    }
    return true;
  }

  void shut_socket() {
    error_code ignored;
    beast::get_lowest_layer(*ws).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(*ws).close(ignored);
  }

  // Lets every pending handler finish (with an error, once the socket is shut).
  void drain() {
    ioc->restart();
    ioc->run_for(kDrainTimeout);
  }

  Frame read(std::chrono::milliseconds timeout) override {
    if (closed) return {ReadKind::Failed, "Verbindung geschlossen"};
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (!read_pending) {
        read_done = false;
        read_pending = true;
        ws->async_read_some(buffer, kPiece, [this](error_code ec, size_t) {
          read_ec = ec;
          read_done = true;
        });
      }
      if (!run_until(read_done, deadline)) return {ReadKind::Timeout, {}};
      read_pending = false;
      if (read_ec == websocket::error::closed) return {ReadKind::Closed, {}};
      if (read_ec) return {ReadKind::Failed, read_ec.message()};
      if (skipping || buffer.size() > kMaxMessageBytes) {
        skipped += buffer.size();
        buffer.clear();
        if (!skipping) buffer.shrink_to_fit();  // from here on one piece at a time
        skipping = true;
      }
      if (!ws->is_message_done()) continue;
      if (skipping) {
        const std::uint64_t length = skipped;
        skipping = false;
        skipped = 0;
        buffer.shrink_to_fit();
        return {ReadKind::TooLarge, std::to_string(length)};
      }
      Frame f{ws->got_text() ? ReadKind::Text : ReadKind::Binary, beast::buffers_to_string(buffer.data())};
      buffer.clear();
      if (buffer.capacity() > 16 * kPiece) buffer.shrink_to_fit();
      return f;
    }
  }

  bool send_text(const std::string& text) override {
    if (closed) return false;
    bool done = false;
    error_code ec;
    ws->text(true);
    ws->async_write(asio::buffer(text), [&](error_code e, size_t) {
      ec = e;
      done = true;
    });
    if (!run_until(done, Clock::now() + write_timeout)) {
      shut_socket();
      drain();
      closed = true;
      return false;
    }
    return !ec;
  }

  void close() override {
    if (closed) return;
    closed = true;
    if (ws->is_open()) {
      bool done = false;
      ws->async_close(websocket::close_code::normal, [&](error_code) { done = true; });
      run_until(done, Clock::now() + kCloseTimeout);
      shut_socket();
      drain();
    } else {
      shut_socket();
      drain();
    }
  }
};

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::string describe(const char* step, const error_code& ec) {
  return std::string(step) + ": " + ec.message();
}

template <class WsStream>
ConnectOutcome open(std::unique_ptr<BeastConnection<WsStream>> conn, const Address& address,
                    const std::optional<std::string>& authorization, std::chrono::milliseconds timeout,
                    const std::atomic<bool>& running, std::chrono::milliseconds poll) {
  auto deadline = Clock::now() + timeout;
  auto& ioc = *conn->ioc;
  auto& ws = *conn->ws;
  conn->running = &running;
  conn->poll = poll;
  auto fail = [&](std::string description) -> ConnectOutcome {
    conn->shut_socket();
    conn->drain();
    conn->closed = true;
    return ConnectFailure{running.load() ? std::move(description) : std::string("Verbindungsaufbau abgebrochen")};
  };

  // Name resolution.
  tcp::resolver resolver(ioc);
  bool done = false;
  error_code ec;
  tcp::resolver::results_type endpoints;
  resolver.async_resolve(address.host, address.port,
                         [&](error_code e, tcp::resolver::results_type r) {
                           ec = e;
                           endpoints = std::move(r);
                           done = true;
                         });
  if (!conn->run_until(done, deadline)) {
    resolver.cancel();
    conn->drain();
    return fail("Zeitüberschreitung bei der Namensauflösung von " + address.host);
  }
  if (ec) return fail(describe("Namensauflösung", ec));

  // TCP connection.
  done = false;
  asio::async_connect(beast::get_lowest_layer(ws), endpoints,
                      [&](error_code e, const tcp::endpoint&) {
                        ec = e;
                        done = true;
                      });
  if (!conn->run_until(done, deadline)) return fail("Zeitüberschreitung beim Verbindungsaufbau");
  if (ec) return fail(describe("Verbindung", ec));

  // TLS, with SNI and verification of the host name.
  if constexpr (std::is_same_v<WsStream, TlsStream>) {
    auto& tls = ws.next_layer();
    if (!is_ip_literal(address.host) &&
        !SSL_set_tlsext_host_name(tls.native_handle(), address.host.c_str()))
      return fail("TLS: Servername kann nicht gesetzt werden");
    tls.set_verify_mode(asio::ssl::verify_peer);
    tls.set_verify_callback(asio::ssl::host_name_verification(address.host));
    done = false;
    tls.async_handshake(asio::ssl::stream_base::client, [&](error_code e) {
      ec = e;
      done = true;
    });
    if (!conn->run_until(done, deadline)) return fail("Zeitüberschreitung beim TLS-Handshake");
    if (ec) return fail(describe("TLS", ec));
  }

  // WebSocket upgrade. The message limit is kept by the reads themselves,
  // which drop a longer message instead of failing the connection.
  ws.read_message_max(0);
  ws.set_option(websocket::stream_base::decorator([authorization](websocket::request_type& req) {
    if (authorization) req.set(http::field::authorization, *authorization);
  }));
  websocket::response_type response;
  done = false;
  ws.async_handshake(response, address.host_header(), address.target, [&](error_code e) {
    ec = e;
    done = true;
  });
  if (!conn->run_until(done, deadline)) return fail("Zeitüberschreitung beim WebSocket-Handshake");
  if (ec == websocket::error::upgrade_declined) {
    HttpAnswer answer;
    answer.status = int(response.result_int());
    if (auto it = response.find(http::field::location); it != response.end())
      answer.location = std::string(it->value());
    conn->shut_socket();
    conn->drain();
    conn->closed = true;
    return answer;
  }
  if (ec) return fail(describe("WebSocket-Handshake", ec));
  conn->write_timeout = timeout;
  conn->running = nullptr;
  return Opened{std::move(conn)};
}

class BeastConnector final : public Connector {
 public:
  ConnectOutcome connect(const Address& address, const std::optional<std::string>& authorization,
                         std::chrono::milliseconds timeout, const std::atomic<bool>& running,
                         std::chrono::milliseconds poll) override {
    if (address.tls) {
      auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
      SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
      if (!vq::net::tls::add_trusted_roots(ctx->native_handle()))
        return ConnectFailure{"TLS: keine vertrauenswürdigen Stammzertifikate"};
      auto conn = std::make_unique<BeastConnection<TlsStream>>();
      conn->ioc = std::make_unique<asio::io_context>(1);
      conn->tls = ctx;
      conn->ws = std::make_unique<TlsStream>(*conn->ioc, *ctx);
      return open(std::move(conn), address, authorization, timeout, running, poll);
    }
    auto conn = std::make_unique<BeastConnection<PlainStream>>();
    conn->ioc = std::make_unique<asio::io_context>(1);
    conn->ws = std::make_unique<PlainStream>(*conn->ioc);
    return open(std::move(conn), address, authorization, timeout, running, poll);
  }
};

}  // namespace

std::shared_ptr<Connector> make_beast_connector() { return std::make_shared<BeastConnector>(); }

}  // namespace vq::net::ws
