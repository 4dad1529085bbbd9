// Small clients for the server tests: HTTP through libcurl and a minimal
// WebSocket client over a plain socket (enough for the live channel).
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vq::testing {

struct HttpResult {
  long status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string error;  // transport failure, empty when an answer came

  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  std::string ca_file;  // for https
  bool follow_redirects = false;
  bool accept_gzip = false;      // ask for and decode gzip
  bool expect_continue = false;  // announce the body with "Expect: 100-continue"
};

HttpResult http(const HttpCall& call);

// Form body "a=1&b=2" from ordered pairs, percent-encoded.
std::string form(const std::vector<std::pair<std::string, std::string>>& pairs);

// A bare TCP connection to 127.0.0.1:port, for requests no HTTP library sends.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  // False when the peer refused the bytes (closed or reset).
  bool send(const std::string& bytes);
  // Reads until the peer closes, the text has `until` or timeout_ms passes;
  // closed() tells whether the peer closed.
  std::string read_all(int timeout_ms, const std::string& until = {});
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

class WsClient {
 public:
  // Connects to 127.0.0.1:port and performs the upgrade to path; status is
  // the handshake's HTTP status (101 on success).
  WsClient(int port, const std::string& path, const std::string& bearer);
  ~WsClient();
  int status() const { return status_; }
  void send(const std::string& text);
  // Next text message, or none after timeout_ms or a closed connection.
  std::optional<std::string> receive(int timeout_ms = 5000);

 private:
  int fd_ = -1;
  int status_ = 0;
  std::string pending_;
};

}  // namespace vq::testing
