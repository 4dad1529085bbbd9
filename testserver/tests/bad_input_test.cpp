// The test server under bad input: nothing a client sends may end it, hold
// memory it has not sent, or keep a connection open forever.
#include "fixture/test_server.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace vq::testing {
namespace {

using namespace std::chrono_literals;

// A fresh request that needs no token, used after bad input to tell a lost connection from a lost
// server. A transfer that fails outright has no status 200 and so counts as not serving.
bool serving(TestServer& server) {
  HttpCall c;
  c.url = server.base_url() + "/api/quillbank-external/server_info";
  return http(c).status == 200;
}

// Reads the VmRSS line of /proc, so it works on Linux. stol skips the blanks before the number and
// stops at the unit; -1 means no figure was found, for example because the process is gone.
long resident_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// The given fields must each end in CRLF, since only the blank line that closes the head is added
// here.
std::string head(const std::string& target, const std::string& fields) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

TEST(BadInput, OversizedHeadsAndTrailersEndOnlyTheirConnection) {
  auto server = TestServer::start();
  const std::string me = "/api/quillbank-external/me";
  struct Case {
    const char* what;
    std::string request;
  };
  // The first two values are just under 65,536 bytes, but with the eight bytes of "X-Lang: " in
  // front their lines pass it: 65,533 + 8 = 65,541.
  std::vector<Case> cases;
  for (std::size_t n : {65'533u, 65'534u, 70'000u, 300'000u})
    cases.push_back({"trailer field", head(me, "Transfer-Encoding: chunked\r\n") +
                                          "5\r\nhallo\r\n0\r\nX-Lang: " + std::string(n, 'a') + "\r\n\r\n"});
  cases.push_back({"header field", head(me, "X-Lang: " + std::string(70'000, 'a') + "\r\nContent-Length: 0\r\n")});
  // More hex digits than the 16 that a 64-bit size can hold, so a plain conversion would overflow.
  cases.push_back({"chunk size", head(me, "Transfer-Encoding: chunked\r\n") + "ffffffffffffffffff\r\n"});
  // 0x900000 is 9 MiB, exactly what follows, so the framing is right and just the total size is at
  // fault.
  cases.push_back({"chunked body", head(me, "Transfer-Encoding: chunked\r\n") + "900000\r\n" +
                                       std::string(9u << 20, 'a') + "\r\n0\r\n\r\n"});
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.connected());
    conn.send(c.request);  // the server may stop reading part-way
    std::string answer = conn.read_all(10'000);
    EXPECT_TRUE(conn.closed()) << c.what;
    // An empty answer passes, because a close with unread input can discard the reply. That the
    // connection ended is what counts.
    if (!answer.empty()) {
      EXPECT_TRUE(answer.rfind("HTTP/1.1 413", 0) == 0 || answer.rfind("HTTP/1.1 400", 0) == 0)
          << c.what << ": " << answer.substr(0, 40);
    }
    ASSERT_TRUE(serving(*server)) << "after a long " << c.what;
  }
}

TEST(BadInput, AnnouncedBodiesCostOnlyTheBytesThatArrive) {
  auto server = TestServer::start();
  const long before = resident_kib(server->pid());
  // Without a real baseline the growth computed below would mean nothing.
  ASSERT_GT(before, 0);
  // Each announces the largest body the server takes for a plain action
  // and sends a little of it.
  std::vector<std::unique_ptr<RawConnection>> conns;
  // 32 connections announce 8 MiB each, 256 MiB together, but send about 32 KB of body. The 32 MiB
  // bound below lies far from both. The vector keeps them open while memory is measured.
  for (int i = 0; i < 32; ++i) {
    conns.push_back(std::make_unique<RawConnection>(server->port()));
    ASSERT_TRUE(conns.back()->send(
        head("/api/quillbank-external/mkdir", "Content-Length: " + std::to_string(8u << 20) + "\r\n") +
        std::string(1000, 'a')));
  }
  ASSERT_TRUE(serving(*server));  // every announcement has been read by now
  const long grown_mib = (resident_kib(server->pid()) - before) / 1024;
  EXPECT_LT(grown_mib, 32) << "the server holds what was announced, not what arrived";
}

TEST(BadInput, ConnectionsAndIdleTimeAreCapped) {
  auto server = TestServer::start({.max_connections = 4, .idle_timeout_ms = 300});
  {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<RawConnection>(server->port()));
    // Let the server take all four before the next one knocks.
    std::this_thread::sleep_for(100ms);
    RawConnection extra(server->port());
    extra.read_all(2'000);
    EXPECT_TRUE(extra.closed()) << "a connection past the cap is refused at once";
    // The idle ones end after the idle limit, and a new client is served.
    for (auto& c : idle) {
      c->read_all(3'000);
      EXPECT_TRUE(c->closed());
    }
    EXPECT_TRUE(serving(*server));
  }
  struct Case {
    const char* what;
    std::string start;
    std::string trickle;  // sent a byte at a time, every 50 ms
  };
  // The trickle of 100 bytes at 50 ms takes about 5 s. A limit that restarted with each byte would
  // let it run past the 2.5 s allowed below.
  const std::vector<Case> cases = {
      {"a head sent slowly", "GET /api/quillbank-external/server_info HTTP/1.1\r\n", std::string(100, 'X')},
      {"a body that stalls", head("/api/quillbank-external/mkdir", "Content-Length: 5000\r\n") + "name=", ""},
      {"a chunked body that stalls", head("/api/quillbank-external/mkdir", "Transfer-Encoding: chunked\r\n") + "10\r\n",
       ""},
      {"a kept-alive connection", "GET /api/quillbank-external/server_info HTTP/1.1\r\nHost: x\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    RawConnection conn(server->port());
    ASSERT_TRUE(conn.send(c.start));
    auto started = std::chrono::steady_clock::now();
    for (char ch : c.trickle) {
      // read_all serves as the 50 ms pause and also notices that the server has closed.
      if (!conn.send(std::string(1, ch))) break;
      conn.read_all(50);
      if (conn.closed()) break;
    }
    conn.read_all(3'000);
    EXPECT_TRUE(conn.closed()) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms) << c.what;
  }

  // A download whose client stops reading is cut off too.
  constexpr std::int64_t kSize = 64 << 20;
  auto file = server->add_file({.name = "Gross.bin", .size = kSize});
  RawConnection reader(server->port());
  ASSERT_TRUE(reader.send("GET /api/quillbank-external/download?file_id=" + std::to_string(file["id"].get<int>()) +
                          " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + server->token_for(accounts::anna) +
                          "\r\n\r\n"));
  // Longer than the 300 ms idle limit with nothing read, so the socket buffers fill and the
  // server's sending stalls.
  std::this_thread::sleep_for(1s);
  std::string received = reader.read_all(5'000);
  EXPECT_TRUE(reader.closed());
  EXPECT_LT(static_cast<std::int64_t>(received.size()), kSize);
}

TEST(BadInput, UploadBlocksMayBeLargerThanOtherBodies) {
  auto server = TestServer::start();
  const std::string token = server->token_for(accounts::anna);
  // Sends just a head with "Expect: 100-continue", so the first answer line shows the verdict on
  // the announced length before any body exists.
  auto announce = [&](const std::string& action, std::size_t length) {
    RawConnection conn(server->port());
    conn.send(head("/api/quillbank-external/" + action, "Authorization: Bearer " + token +
                                                            "\r\nContent-Type: application/octet-stream\r\n"
                                                            "Expect: 100-continue\r\nContent-Length: " +
                                                            std::to_string(length) + "\r\n"));
    std::string answer = conn.read_all(5'000, "\r\n\r\n");
    return answer.substr(0, answer.find("\r\n"));
  };
  EXPECT_EQ(announce("mkdir", (8u << 20) + 1), "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(announce("upload_chunk", 9u << 20), "HTTP/1.1 100 Continue");
  EXPECT_EQ(announce("upload_chunk", 96u << 20), "HTTP/1.1 100 Continue");
  EXPECT_EQ(announce("upload_chunk", (96u << 20) + 1), "HTTP/1.1 413 Payload Too Large");
  // The upload action's name stands in the query here and must not raise the limit of mkdir.
  EXPECT_EQ(announce("mkdir?x=/upload_chunk", 9u << 20), "HTTP/1.1 413 Payload Too Large");
}

TEST(BadInput, LiveMessagesKeepTheRequestLogBounded) {
  auto server = TestServer::start();
  WsClient ws(server->port(), "/ws", server->token_for(accounts::anna));
  ASSERT_EQ(ws.status(), 101);
  // 2100 messages exceed the 2000 entries allowed below. The ping comes last, so its pong shows
  // that the server has got through the others before the log is counted.
  for (int i = 0; i < 2100; ++i) ws.send("kaputt");
  ws.send(R"({"action":"ping"})");
  bool pong = false;
  for (int i = 0; i < 2200 && !pong; ++i) {
    auto m = ws.receive();
    if (!m) break;
    pong = m->find("pong") != std::string::npos;
  }
  ASSERT_TRUE(pong);
  EXPECT_LE(server->requests().size(), 2000u);
}

}  // namespace
}  // namespace vq::testing
