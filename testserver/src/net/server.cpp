// The only translation unit of the test server that includes Boost.Beast and
// Asio. It parses requests, hands them to the application as plain values and
// writes the answers; file bodies go out with sendfile (plain TCP) or in
// large blocks (TLS), never through an in-memory copy of the whole file.
#include "net/server.h"

#include "fixture/fill_pattern.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <utility>

namespace qbts {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr std::size_t kDefaultBodyLimit = 8u << 20;
constexpr std::size_t kUploadBodyLimit = 96u << 20;
constexpr std::size_t kFileBlock = 1u << 20;
constexpr std::size_t kFirstBodyStep = 64u << 10;
// Twice the plain limit: string growth may double past the body size.
constexpr std::size_t kKeptBodyCapacity = 2 * kDefaultBodyLimit;
constexpr std::size_t kHeaderLimit = 32u << 10;
// The read buffer also bounds what the parser may hold at once, trailer
// fields of a chunked body included (the parser applies no other limit there).
constexpr std::size_t kReadBufferLimit = kHeaderLimit + (16u << 10);

class LiveSessionBase {
 public:
  virtual ~LiveSessionBase() = default;
  virtual void queue(std::string text) = 0;
  virtual void drop() = 0;
};

class Hub : public LiveOutbox {
 public:
  Hub(asio::io_context& ioc, Application& app) : ioc(ioc), app(app) {}

  void send(std::uint64_t connection, const std::string& text) override {
    auto it = sessions.find(connection);
    if (it == sessions.end()) return;
    if (auto s = it->second.lock()) s->queue(text);
  }
  void close(std::uint64_t connection) override {
    auto it = sessions.find(connection);
    if (it == sessions.end()) return;
    if (auto s = it->second.lock()) s->drop();
  }

  asio::io_context& ioc;
  Application& app;
  std::optional<ssl::context> tls;
  std::size_t open_connections = 0;
  std::size_t max_connections = kDefaultMaxConnections;
  std::chrono::milliseconds idle{kDefaultIdleTimeoutMs};
  std::unordered_map<std::uint64_t, std::weak_ptr<LiveSessionBase>> sessions;
  std::uint64_t next_connection = 1;
};

template <class Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

using RequestParser = http::request_parser<http::string_body>;

// The Content-Length of a parsed head. Kept out of line: inlined, GCC takes
// the parser's boost::optional for uninitialised when sanitizers are on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
[[gnu::noinline]] std::optional<std::uint64_t> announced_length(const RequestParser& parser) {
  auto length = parser.content_length();
  if (!length) return std::nullopt;
  return *length;
}
#pragma GCC diagnostic pop

// One counted connection; it passes from the HTTP session to the live
// session on an upgrade and frees its place when the last owner goes.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(Hub& hub) : hub(&hub) { ++hub.open_connections; }
  ConnectionSlot(ConnectionSlot&& other) noexcept : hub(std::exchange(other.hub, nullptr)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (hub) --hub->open_connections;
  }

 private:
  Hub* hub;
};

// Takes the body over; the request keeps its start line and header fields.
HttpRequest to_plain(http::request<http::string_body>& req, bool loopback) {
  HttpRequest out;
  out.method = std::string(req.method_string());
  out.target = std::string(req.target());
  auto q = out.target.find('?');
  std::string raw_path = out.target.substr(0, q);
  out.query = q == std::string::npos ? "" : out.target.substr(q + 1);
  // Paths are decoded once; "+" stays a plus in a path.
  std::string path;
  for (std::size_t i = 0; i < raw_path.size(); ++i) {
    if (raw_path[i] == '%' && i + 2 < raw_path.size() && std::isxdigit(static_cast<unsigned char>(raw_path[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(raw_path[i + 2]))) {
      path.push_back(static_cast<char>(std::stoi(raw_path.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      path.push_back(raw_path[i]);
    }
  }
  out.path = path;
  for (const auto& field : req) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  out.body = std::move(req.body());
  out.remote_is_loopback = loopback;
  return out;
}

std::string status_line(int status) {
  auto reason = http::obsolete_reason(static_cast<http::status>(status));
  std::string r(reason.data(), reason.size());
  if (r.empty() || r == "<unknown-status>") r = "Status";
  return "HTTP/1.1 " + std::to_string(status) + " " + r + "\r\n";
}

template <class Stream>
class LiveSession : public LiveSessionBase, public std::enable_shared_from_this<LiveSession<Stream>> {
 public:
  LiveSession(Hub& hub, Stream&& stream, std::uint64_t id, ConnectionSlot slot)
      : hub(hub), ws(std::move(stream)), id(id), slot(std::move(slot)) {}

  void start(http::request<http::string_body> req) {
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(1u << 20);
    upgrade = std::move(req);
    ws.async_accept(upgrade, [self = this->shared_from_this()](error_code ec) {
      if (ec) return;
      self->hub.sessions[self->id] = self;
      self->hub.app.live_ready(self->id);
      self->read();
    });
  }

  void queue(std::string text) override {
    if (closed) return;
    out.push_back(std::move(text));
    if (!writing) write_next();
  }

  void drop() override {
    if (closed) return;
    closed = true;
    error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

 private:
  void read() {
    ws.async_read(buffer, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) {
        self->finish();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer.data());
      self->buffer.consume(self->buffer.size());
      self->hub.app.live_message(self->id, text);
      self->read();
    });
  }

  void write_next() {
    if (out.empty() || closed) {
      writing = false;
      return;
    }
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(out.front()), [self = this->shared_from_this()](error_code ec, std::size_t) {
      self->out.pop_front();
      if (ec) {
        self->writing = false;
        return;
      }
      self->write_next();
    });
  }

  void finish() {
    if (!finished) {
      finished = true;
      closed = true;
      hub.sessions.erase(id);
      hub.app.live_closed(id);
    }
  }

  Hub& hub;
  websocket::stream<Stream> ws;
  std::uint64_t id;
  ConnectionSlot slot;
  http::request<http::string_body> upgrade;
  beast::flat_buffer buffer;
  std::deque<std::string> out;
  bool writing = false;
  bool closed = false;
  bool finished = false;
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Hub& hub, Stream&& stream, bool loopback)
      : hub(hub), slot(hub), stream(std::move(stream)), loopback(loopback), timer(hub.ioc) {}

  void run() {
    if constexpr (kIsTls<Stream>) {
      beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(30));
      stream.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
        if (ec) return;
        self->read();
      });
    } else {
      read();
    }
  }

 private:
  // Waits for the next request; an idle kept-alive connection and a
  // request head that does not arrive in time both end the connection.
  void read() {
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    // The parser would check a announced length against its limit while
    // reading the head, before the target is known; the limit that fits
    // the target is applied in on_header.
    parser->body_limit(kUploadBodyLimit);
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    http::async_read_header(stream, buffer, *parser,
                            [self = this->shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    if (ec) return on_error(ec);
    auto target = parser->get().target();
    auto path = target.substr(0, target.find('?'));
    bool upload = path.ends_with("/upload_chunk");
    body_limit = upload ? kUploadBodyLimit : kDefaultBodyLimit;
    parser->body_limit(body_limit);
    if (auto length = announced_length(*parser); length && *length > body_limit)
      return on_error(http::error::body_limit);
    // Clients that announce a large body wait for this before sending it.
    auto expect = parser->get()[http::field::expect];
    if (beast::iequals(expect, "100-continue") && !parser->is_done()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream, asio::buffer(kContinue), [self = this->shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  void read_body() {
    // Bodies with a known length (upload blocks above all) are read
    // straight into their final string in big reads instead of through
    // the parser. The string grows with what arrives, never to the
    // announced length ahead of the bytes.
    auto length = announced_length(*parser);
    if (length && *length > 0 && !parser->chunked()) {
      if (*length > body_limit) return on_error(http::error::body_limit);
      direct_total = static_cast<std::size_t>(*length);
      std::size_t have = std::min(buffer.size(), direct_total);
      direct_body.clear();
      direct_body.append(static_cast<const char*>(buffer.data().data()), have);  // one flat piece
      buffer.consume(have);
      return read_direct();
    }
    read_parsed();
  }

  void read_direct() {
    std::size_t got = direct_body.size();
    if (got == direct_total) {
      auto req = parser->release();
      req.body() = std::move(direct_body);
      return on_message(std::move(req));
    }
    // At most doubles what came so far, so memory stays within twice
    // the bytes received.
    std::size_t step = std::min(direct_total - got, std::max(kFirstBodyStep, got));
    direct_body.resize(got + step);
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    asio::async_read(stream, asio::buffer(direct_body.data() + got, step),
                     [self = this->shared_from_this(), got](error_code ec, std::size_t n) {
                       if (ec) return self->close();
                       self->direct_body.resize(got + n);
                       self->read_direct();
                     });
  }

  // Chunked bodies go through the parser piece by piece, so that each
  // piece gets the idle limit rather than the whole body one deadline.
  void read_parsed() {
    if (parser->is_done()) return on_request({});
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    http::async_read_some(stream, buffer, *parser, [self = this->shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->on_request(ec);
      self->read_parsed();
    });
  }

  void on_error(error_code ec) {
    if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == beast::error::timeout || ec == asio::error::operation_aborted)
      return close();
    HttpResponse r;
    bool too_large =
        ec == http::error::body_limit || ec == http::error::header_limit || ec == http::error::buffer_overflow;
    r.status = too_large ? 413 : 400;
    r.set_header("Content-Type", "application/json");
    r.body = too_large ? "{\"error\":\"Anfrage zu gross.\"}" : "{\"error\":\"Fehlerhafte Anfrage.\"}";
    r.close_after = true;
    keep_alive = false;
    // The client may still be sending the refused body; closing at once
    // would reset the connection before it reads the answer.
    linger = true;
    write(std::move(r));
  }

  void on_request(error_code ec) {
    if (ec) return on_error(ec);
    on_message(parser->release());
  }

  void on_message(http::request<http::string_body> req) {
    keep_alive = req.keep_alive();
    head_only = req.method() == http::verb::head;
    if (websocket::is_upgrade(req)) return upgrade(std::move(req));
    HttpRequest plain = to_plain(req, loopback);
    HttpResponse r = hub.app.handle(plain);
    // The next body on this connection (the next upload block) reuses
    // the memory, already mapped, instead of growing a fresh string.
    if (plain.body.capacity() <= kKeptBodyCapacity) {
      direct_body = std::move(plain.body);
      direct_body.clear();
    }
    respond(std::move(r));
  }

  void upgrade(http::request<http::string_body> req) {
    std::uint64_t id = hub.next_connection++;
    HttpResponse r = hub.app.live_open(to_plain(req, loopback), id);
    if (r.status != 101) {
      r.close_after = true;
      return respond(std::move(r));
    }
    auto live = std::make_shared<LiveSession<Stream>>(hub, std::move(stream), id, std::move(slot));
    live->start(std::move(req));
  }

  void respond(HttpResponse r) {
    if (r.delay_ms > 0) {
      int delay = r.delay_ms;
      r.delay_ms = 0;
      beast::get_lowest_layer(stream).expires_never();
      timer.expires_after(std::chrono::milliseconds(delay));
      timer.async_wait(
          [self = this->shared_from_this(), r = std::move(r)](error_code) mutable { self->respond(std::move(r)); });
      return;
    }
    write(std::move(r));
  }

  void write(HttpResponse r) {
    if (r.close_without_answer) return close();
    response = std::move(r);
    if (response.close_after) keep_alive = false;
    std::uint64_t length = response.file ? response.file->length : response.body.size();
    std::uint64_t announced = response.announced_length.value_or(length);
    if (announced > length) keep_alive = false;  // the client sees a cut-off body
    const bool unannounced = response.unannounced_body && !head_only;
    if (response.unannounced_body) keep_alive = false;  // the body ends with the connection
    head = status_line(response.status);
    for (const auto& [k, v] : response.headers) head += k + ": " + v + "\r\n";
    if (!response.unannounced_body) head += "Content-Length: " + std::to_string(announced) + "\r\n";
    head += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    std::vector<asio::const_buffer> bufs{asio::buffer(head)};
    bool send_file = response.file && !head_only && response.file->length > 0;
    if (!response.file && !head_only && !unannounced) bufs.push_back(asio::buffer(response.body));
    asio::async_write(stream, bufs,
                      [self = this->shared_from_this(), send_file, unannounced](error_code ec, std::size_t) {
                        if (ec) return self->close();
                        if (send_file) return self->send_file();
                        if (unannounced) {
                          self->unannounced_sent = 0;
                          return self->unannounced_block();
                        }
                        self->done();
                      });
  }

  // The next block of an unannounced body, until its end or until the
  // client stops reading; then the application learns how much went out.
  void unannounced_block() {
    const std::uint64_t left = *response.unannounced_body - unannounced_sent;
    if (left == 0) return unannounced_done();
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFileBlock));
    block.resize(n);
    vq::testing::fill(block.data(), n, response.unannounced_from + unannounced_sent);
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    asio::async_write(stream, asio::buffer(block.data(), n),
                      [self = this->shared_from_this()](error_code ec, std::size_t written) {
                        self->unannounced_sent += written;
                        if (ec) return self->unannounced_done();
                        self->unannounced_block();
                      });
  }

  void unannounced_done() {
    hub.app.unannounced_body_ended(unannounced_sent);
    close();
  }

  void send_file() {
    fd = ::open(response.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return close();
    file_offset = static_cast<off_t>(response.file->offset);
    remaining = response.file->length;
    if constexpr (kIsTls<Stream>) {
      block.resize(kFileBlock);
      tls_block();
    } else {
      auto& sock = beast::get_lowest_layer(stream).socket();
      error_code ignored;
      sock.set_option(asio::socket_base::send_buffer_size(4 << 20), ignored);
      sock.native_non_blocking(true);
      plain_block();
    }
  }

  void plain_block() {
    auto& sock = beast::get_lowest_layer(stream).socket();
    while (remaining > 0) {
      ssize_t n = ::sendfile(sock.native_handle(), fd, &file_offset,
                             static_cast<std::size_t>(std::min<std::uint64_t>(remaining, 1u << 30)));
      if (n > 0) {
        remaining -= static_cast<std::uint64_t>(n);
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A client that stops reading is dropped after the idle
        // limit; the stream's own deadline does not cover this wait.
        // The generation keeps a timer that fired just as the
        // socket became ready from cancelling the next wait.
        std::uint64_t generation = ++write_waits;
        timer.expires_after(hub.idle);
        timer.async_wait([self = this->shared_from_this(), generation](error_code ec) {
          if (ec || generation != self->write_waits) return;
          error_code ignored;
          beast::get_lowest_layer(self->stream).socket().cancel(ignored);
        });
        sock.async_wait(tcp::socket::wait_write, [self = this->shared_from_this()](error_code ec) {
          ++self->write_waits;
          self->timer.cancel();
          if (ec) return self->file_failed();
          self->plain_block();
        });
        return;
      }
      if (n < 0 && errno == EINTR) continue;
      return file_failed();  // error, or the file shrank
    }
    file_done();
  }

  void tls_block() {
    if (remaining == 0) return file_done();
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, block.size()));
    ssize_t n = ::pread(fd, block.data(), want, file_offset);
    if (n <= 0) return file_failed();
    file_offset += n;
    remaining -= static_cast<std::uint64_t>(n);
    beast::get_lowest_layer(stream).expires_after(hub.idle);
    asio::async_write(stream, asio::buffer(block.data(), static_cast<std::size_t>(n)),
                      [self = this->shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->file_failed();
                        self->tls_block();
                      });
  }

  void file_done() {
    ::close(fd);
    fd = -1;
    done();
  }
  void file_failed() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    close();
  }

  void done() {
    if (!keep_alive) return close();
    read();
  }

  void close() {
    if (linger) {
      linger = false;
      return drain();
    }
    error_code ignored;
    if constexpr (kIsTls<Stream>) {
      beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
    } else {
      stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
    beast::get_lowest_layer(stream).socket().close(ignored);
  }

  // Half-closes, then reads and drops what the client still sends, for a
  // few seconds at most, before closing.
  void drain() {
    error_code ignored;
    if constexpr (!kIsTls<Stream>) stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
    block.resize(kFileBlock);
    drain_more();
  }

  void drain_more() {
    beast::get_lowest_layer(stream).async_read_some(asio::buffer(block),
                                                    [self = this->shared_from_this()](error_code ec, std::size_t n) {
                                                      self->drained += n;
                                                      if (ec || self->drained > kUploadBodyLimit) return self->close();
                                                      self->drain_more();
                                                    });
  }

  Hub& hub;
  ConnectionSlot slot;
  Stream stream;
  bool loopback;
  bool linger = false;
  std::size_t drained = 0;
  asio::steady_timer timer;
  beast::flat_buffer buffer{kReadBufferLimit};
  std::optional<RequestParser> parser;
  bool keep_alive = true;
  bool head_only = false;
  HttpResponse response;
  std::string head;
  int fd = -1;
  off_t file_offset = 0;
  std::uint64_t remaining = 0;
  std::uint64_t unannounced_sent = 0;
  std::vector<char> block;
  std::string direct_body;
  std::size_t direct_total = 0;
  std::uint64_t write_waits = 0;
  std::size_t body_limit = kDefaultBodyLimit;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Hub& hub, tcp::acceptor acceptor) : hub(hub), acceptor(std::move(acceptor)) {}

  void accept() {
    acceptor.async_accept(hub.ioc, [self = shared_from_this()](error_code ec, tcp::socket s) {
      if (!ec) self->start(std::move(s));
      if (self->acceptor.is_open()) self->accept();
    });
  }

 private:
  void start(tcp::socket s) {
    error_code ec;
    if (hub.open_connections >= hub.max_connections) {
      // Refused at once rather than queued: a client that holds every
      // place must not make the others wait for the idle limit.
      s.close(ec);
      return;
    }
    auto remote = s.remote_endpoint(ec);
    bool loopback = !ec && remote.address().is_loopback();
    s.set_option(tcp::no_delay(true), ec);
    if (hub.tls) {
      std::make_shared<HttpSession<TlsStream>>(hub, TlsStream(std::move(s), *hub.tls), loopback)->run();
    } else {
      std::make_shared<HttpSession<PlainStream>>(hub, PlainStream(std::move(s)), loopback)->run();
    }
  }

  Hub& hub;
  tcp::acceptor acceptor;
};

}  // namespace

int run_server(const ServerOptions& options, Application& app,
               const std::function<void(LiveOutbox&, int port)>& on_listening) {
  std::signal(SIGPIPE, SIG_IGN);
  asio::io_context ioc(1);
  Hub hub(ioc, app);
  if (options.max_connections > 0) hub.max_connections = static_cast<std::size_t>(options.max_connections);
  if (options.idle_timeout_ms > 0) hub.idle = std::chrono::milliseconds(options.idle_timeout_ms);
  if (!options.cert_file.empty() || !options.key_file.empty()) {
    hub.tls.emplace(ssl::context::tls_server);
    try {
      hub.tls->use_certificate_chain_file(options.cert_file);
      hub.tls->use_private_key_file(options.key_file, ssl::context::pem);
    } catch (const std::exception& e) {
      std::cerr << "quillbank-testserver: TLS certificate or key unusable: " << e.what() << "\n";
      return 2;
    }
  }

  tcp::acceptor acceptor(ioc);
  error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "quillbank-testserver: cannot listen on 127.0.0.1:" << options.port << ": " << ec.message() << "\n";
    return 1;
  }
  int port = acceptor.local_endpoint().port();
  auto listener = std::make_shared<Listener>(hub, std::move(acceptor));
  listener->accept();

  asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](error_code, int) { ioc.stop(); });

  // Stop when the process that started us goes away.
  pid_t parent = ::getppid();
  asio::steady_timer watchdog(ioc);
  std::function<void()> watch = [&] {
    watchdog.expires_after(std::chrono::milliseconds(500));
    watchdog.async_wait([&](error_code e) {
      if (e) return;
      if (::getppid() != parent) return ioc.stop();
      watch();
    });
  };
  watch();

  on_listening(hub, port);
  // No input may end the server: whatever a handler throws ends only the
  // connection it belongs to (its handler and with it the session are
  // destroyed on the way out), and serving goes on.
  for (;;) {
    try {
      ioc.run();
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "quillbank-testserver: connection dropped: " << e.what() << "\n";
    }
  }
}

}  // namespace qbts
