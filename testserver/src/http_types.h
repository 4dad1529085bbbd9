// What the network layer hands to the application and gets back. Plain
// types only, so that the action handlers never see the networking library.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qbts {

struct HttpRequest {
  std::string method;
  std::string target;                                        // path and query as received
  std::string path;                                          // percent-decoded path without query
  std::string query;                                         // raw query text after "?"
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;
  bool remote_is_loopback = true;

  // First header of that name (case-insensitive), or none.
  std::optional<std::string> header(const std::string& name) const;
};

// A part of a file on disk sent as the body.
struct FileSlice {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::optional<FileSlice> file;  // replaces body when set
  // Content-Length to announce when it must differ from the bytes sent
  // (used only by injected faults).
  std::optional<std::uint64_t> announced_length;
  // A body of this many fill-pattern bytes (from the pattern's byte
  // `unannounced_from`; UINT64_MAX: without end) sent without Content-Length,
  // the connection closing after it or when the client stops reading (used
  // only by injected faults).
  std::optional<std::uint64_t> unannounced_body;
  std::uint64_t unannounced_from = 0;
  int delay_ms = 0;                   // wait before answering
  bool close_without_answer = false;  // drop the connection instead
  bool close_after = false;           // answer, then close the connection

  void set_header(const std::string& name, const std::string& value);
};

// The application's way to reach open live connections.
class LiveOutbox {
 public:
  virtual ~LiveOutbox() = default;
  virtual void send(std::uint64_t connection, const std::string& text) = 0;
  virtual void close(std::uint64_t connection) = 0;
};

// What the network layer calls. Every call happens on the server's single
// network thread, so implementations need no locks.
class Application {
 public:
  virtual ~Application() = default;
  virtual HttpResponse handle(const HttpRequest& request) = 0;
  // A WebSocket upgrade request: status 101 accepts it; any other status
  // refuses the handshake with that answer.
  virtual HttpResponse live_open(const HttpRequest& request, std::uint64_t connection) = 0;
  // Called after the handshake completed, so the first message may be sent.
  virtual void live_ready(std::uint64_t connection) = 0;
  virtual void live_message(std::uint64_t connection, const std::string& text) = 0;
  virtual void live_closed(std::uint64_t connection) = 0;
  // An unannounced body ended after `sent` bytes went out.
  virtual void unannounced_body_ended(std::uint64_t sent) = 0;
};

}  // namespace qbts
