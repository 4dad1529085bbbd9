#pragma once
// The seam between the connection loop and the WebSocket client. The real
// implementation (beast_connector.cpp) is the only file that sees Boost.Beast;
// tests drive the loop through a scripted one.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "net/ws/address.h"

namespace vq::net::ws {

// Messages longer than this are read and dropped piece by piece, never held
// whole: one such message must neither fill the memory nor end the channel.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{16} << 20;

// One open WebSocket connection. Used from one thread only.
class Connection {
 public:
  // TooLarge: a whole message over kMaxMessageBytes went by unread.
  enum class ReadKind { Text, Binary, TooLarge, Timeout, Closed, Failed };
  struct Frame {
    ReadKind kind = ReadKind::Failed;
    // Text and Binary: the message; TooLarge: its length in decimal;
    // Failed: a description.
    std::string payload;
  };

  virtual ~Connection() = default;
  // Waits up to `timeout` for the next message. A Timeout leaves the pending
  // read (and the part of a message read so far) in place, so the next call
  // goes on with the same message. Pings are answered inside.
  virtual Frame read(std::chrono::milliseconds timeout) = 0;
  // Sends one text frame; false on failure.
  virtual bool send_text(const std::string& text) = 0;
  // Closes the connection, ignoring every failure.
  virtual void close() = 0;
};

// The outcome of one opening handshake (no redirect is followed here).
struct Opened {
  std::unique_ptr<Connection> connection;
};
struct HttpAnswer {  // the server answered the upgrade with another status
  int status = 0;
  std::optional<std::string> location;
};
struct ConnectFailure {  // resolution, connection, TLS, time-out, broken answer
  std::string description;
};
using ConnectOutcome = std::variant<Opened, HttpAnswer, ConnectFailure>;

class Connector {
 public:
  virtual ~Connector() = default;
  // `authorization` is the complete header value, when one goes along.
  // The attempt gives up within about `poll` once `running` turns false, so
  // stopping the channel never waits for a whole `timeout`.
  virtual ConnectOutcome connect(const Address& address,
                                 const std::optional<std::string>& authorization,
                                 std::chrono::milliseconds timeout, const std::atomic<bool>& running,
                                 std::chrono::milliseconds poll) = 0;
};

// The real WebSocket client over TCP or TLS.
std::shared_ptr<Connector> make_beast_connector();

}  // namespace vq::net::ws
