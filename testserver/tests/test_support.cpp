/*
 * Drives an HTTP server from tests at three levels: whole requests through libcurl, raw bytes over
 * a loopback TCP socket, and a small WebSocket client that does its own handshake and framing.
 * During a curl transfer two callbacks fill the result's body and header map. The socket classes
 * connect in their constructors, hold the descriptor until destruction, and signal failure through
 * state or return values.
 */
#include "test_support.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace vq::testing {

namespace {

// Curl may deliver a body in several pieces, so each is appended. Returning a count other than the
// one offered would abort the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Called per header line, including the status line and the blank terminator, which lack a colon
// and are skipped. Names are lowercased so lookups ignore case: "Content-Type: text/html" is
// stored as content-type. A repeated name keeps its last value.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* out) {
  std::string line(data, size * n);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    (*static_cast<std::map<std::string, std::string>*>(out))[name] = value;
  }
  return size * n;
}

}  // namespace

HttpResult http(const HttpCall& call) {
  HttpResult r;
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& h : call.headers) headers = curl_slist_append(headers, h.c_str());
  // "Expect:" with no value stops curl from adding that header on its own, so a 100-continue wait
  // happens only on request.
  headers = curl_slist_append(headers, call.expect_continue ? "Expect: 100-continue" : "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, call.url.c_str());
  // "*" overrides proxy settings from the environment.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, call.method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, call.follow_redirects ? 1L : 0L);
  if (call.accept_gzip) curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!call.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, call.ca_file.c_str());
  if (call.body) {
    // Curl does not copy this buffer; it stays valid because `call` outlives the transfer. The
    // explicit size lets bodies contain NUL bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, call.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body->size()));
  } else if (call.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  CURLcode rc = curl_easy_perform(curl);
  // Set only for transfer failures; a 404 or 500 appears in `status` alone.
  if (rc != CURLE_OK) r.error = curl_easy_strerror(rc);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return r;
}

// Percent-encodes both sides, so {"a", "x y"} and {"b", "1&2"} give a=x%20y&b=1%262. No pairs give
// an empty string.
std::string form(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  CURL* curl = curl_easy_init();
  for (const auto& [k, v] : pairs) {
    char* ek = curl_easy_escape(curl, k.c_str(), static_cast<int>(k.size()));
    char* ev = curl_easy_escape(curl, v.c_str(), static_cast<int>(v.size()));
    if (!out.empty()) out += "&";
    out += std::string(ek) + "=" + ev;
    curl_free(ek);
    curl_free(ev);
  }
  curl_easy_cleanup(curl);
  return out;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect resets the descriptor to -1, which keeps the destructor from closing it
  // twice.
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

// Loops because a send may accept only part of the data. The five seconds limit each wait, not the
// whole call. MSG_NOSIGNAL turns a closed peer into a false return instead of SIGPIPE.
bool RawConnection::send(const std::string& bytes) {
  for (std::size_t done = 0; done < bytes.size();) {
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Returns whatever arrived once `until` appears, the peer closes, an error occurs or time runs
// out. An empty `until` reads on to one of the other endings. Bytes after the marker may be
// included.
std::string RawConnection::read_all(int timeout_ms, const std::string& until) {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!closed_ && (until.empty() || out.find(until) == std::string::npos)) {
    // Recomputed each pass so the timeout covers the whole call: after 300 of 1000 ms, poll waits
    // at most 700.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0)
      closed_ = true;
    else
      out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

WsClient::WsClient(int port, const std::string& path, const std::string& bearer) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
  std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
  if (!bearer.empty()) req += "Authorization: Bearer " + bearer + "\r\n";
  req += "\r\n";
  if (::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) < 0) return;
  std::string head;
  char c;
  // Reading single bytes stops exactly at the blank line, leaving any early frames in the socket
  // for receive().
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0 || ::recv(fd_, &c, 1, 0) != 1) return;
    head.push_back(c);
  }
  // "HTTP/1.1 " is nine characters, so "HTTP/1.1 101 ..." yields 101.
  if (head.size() > 12) status_ = std::atoi(head.c_str() + 9);
}

WsClient::~WsClient() {
  if (fd_ >= 0) close(fd_);
}

void WsClient::send(const std::string& text) {
  std::string frame;
  // Final-fragment bit plus opcode 1, text.
  frame.push_back(static_cast<char>(0x81));
  const unsigned char mask[4] = {1, 2, 3, 4};
  // The high bit marks the payload as masked, as the protocol requires of clients. Length 5 is
  // encoded as 0x85; length 300 as 0xFE 0x01 0x2C.
  if (text.size() < 126) {
    frame.push_back(static_cast<char>(0x80 | text.size()));
  } else {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(text.size() >> 8));
    frame.push_back(static_cast<char>(text.size() & 255));
  }
  frame.append(reinterpret_cast<const char*>(mask), 4);
  for (std::size_t i = 0; i < text.size(); ++i) frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
  (void)::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL);
}

// Returns the next text or binary payload, or nullopt on timeout, disconnect or a close frame. The
// timeout applies to each wait. An incomplete frame stays in `pending_`, so a later call can
// resume it.
std::optional<std::string> WsClient::receive(int timeout_ms) {
  // May read beyond `n`; the surplus remains buffered for following frames.
  auto need = [&](std::size_t n) {
    while (pending_.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char buf[65536];
      ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
      if (got <= 0) return false;
      pending_.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  };
  while (true) {
    if (!need(2)) return std::nullopt;
    unsigned op = static_cast<unsigned char>(pending_[0]) & 15;
    std::size_t len = static_cast<unsigned char>(pending_[1]) & 127;
    std::size_t header = 2;
    if (len == 126) {
      if (!need(4)) return std::nullopt;
      len = (static_cast<unsigned char>(pending_[2]) << 8) | static_cast<unsigned char>(pending_[3]);
      header = 4;
    } else if (len == 127) {
      if (!need(10)) return std::nullopt;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(pending_[2 + i]);
      header = 10;
    }
    // Server frames are unmasked, so the payload directly follows the length bytes.
    if (!need(header + len)) return std::nullopt;
    std::string payload = pending_.substr(header, len);
    // Consumed before the opcode is checked, so skipped frames such as pings do not stall the
    // loop.
    pending_.erase(0, header + len);
    if (op == 8) return std::nullopt;
    if (op == 1 || op == 2) return payload;
  }
}

}  // namespace vq::testing
