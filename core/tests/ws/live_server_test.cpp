// The live channel over real WebSocket connections to the local test server,
// plain and over TLS.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fake_transport.h"
#include "fixture/test_server.h"
#include "fixture/throwaway_ca.h"
#include "net/api_client/api_client.h"

namespace vq::net::ws {
namespace {

using namespace testing;
using nlohmann::json;
using vq::testing::Fault;
using Kind = LiveEvent::Kind;

// Waits are generous because real handshakes take time, while read timeouts and backoff are short
// so that stops and retries finish quickly.
Options quick() {
  Options o;
  o.welcome_wait = 5s;
  o.welcome_read_timeout = 50ms;
  o.live_read_timeout = 50ms;
  o.backoff_base = 20ms;
  o.backoff_max = 40ms;
  o.stop_poll = 10ms;
  o.connect_timeout = 5s;
  return o;
}

// Index of the first event of `kind` at or after `from`, or -1.
int find(const std::vector<LiveEvent>& events, Kind kind, size_t from = 0) {
  // Callers first wait for the kind they look up, so the -1 is never turned into an index.
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].kind == kind) return int(i);
  return -1;
}

// Counts over the whole recording, not from the time of the call: waiting for a second Connected
// includes the first one. The events are checked before the clock, so one that arrives during the
// last sleep still counts.
bool wait_for(Recorder& r, Kind kind, size_t count = 1, std::chrono::milliseconds timeout = 10s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto events = r.events();
    size_t n = 0;
    for (auto& e : events) n += e.kind == kind;
    if (n >= count) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

class LiveServer : public ::testing::Test {
 protected:
  // One server serves the whole suite. The static pointer owns it from here until
  // TearDownTestSuite() deletes it.
  static void SetUpTestSuite() { server_ = vq::testing::TestServer::start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    server_->reset();
    // Fetched after the reset, so the token belongs to the state the test runs against.
    token_ = server_->token_for("anna@quillbank.test", "anna-passwort");
  }
  void TearDown() override {
    // The loop thread must be told to stop before the wait, or it would keep its handler and the
    // wait would time out. A test may already have stopped the service, so stop() has to bear a
    // second call. Without any handler made from recorder_, the wait returns at once.
    if (service_) service_->stop();
    EXPECT_TRUE(recorder_.wait_thread_end());
  }

  // Without a token the fixture's own is used, and "-" stands for no sign-in at all. An empty url
  // means the server's own live address.
  void start(int64_t seq = 0, std::optional<std::string> token = std::nullopt, std::string url = {}) {
    if (!token) token = token_;
    if (*token == "-") token.reset();
    auto started = WebSocketService::start_at(server_->base_url(), url.empty() ? server_->ws_url() : url,
                                              [token] { return token; }, recorder_.handler(), seq, quick());
    ASSERT_TRUE(started.ok());
    // Kept in the fixture so that TearDown() can stop the channel even when an assertion ends the
    // test early.
    service_.emplace(std::move(started).value());
  }
  // The live messages and handshakes in the server's log.
  std::vector<json> live_log() {
    std::vector<json> out;
    for (const auto& r : server_->requests())
      if (r.value("path", "") == "/ws") out.push_back(r);
    return out;
  }
  std::vector<std::string> sent_messages() {
    std::vector<std::string> out;
    // The log marks messages sent over the socket with the method "WS" and keeps their text in
    // "body"; handshakes appear as "GET".
    for (const auto& r : live_log())
      if (r["method"] == "WS") out.push_back(r["body"]);
    return out;
  }

  static vq::testing::TestServer* server_;
  std::string token_;
  Recorder recorder_;
  std::optional<WebSocketService> service_;
};
vq::testing::TestServer* LiveServer::server_ = nullptr;

TEST_F(LiveServer, SignsInSubscribesAndDeliversChanges) {
  start();
  ASSERT_TRUE(wait_for(recorder_, Kind::Connected));
  auto handshake = live_log().at(0);
  EXPECT_EQ(handshake["method"], "GET");
  EXPECT_EQ(handshake["headers"]["authorization"], "Bearer " + token_);

  // The change is made through the ordinary HTTP client, so the event must travel through the
  // server and come back over the live channel.
  ApiClient client(server_->base_url(), [t = token_] { return std::optional<std::string>(t); });
  auto folder = client.create_folder("Neu", 0);
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(wait_for(recorder_, Kind::Change));
  auto events = recorder_.events();
  const auto& change = events[size_t(find(events, Kind::Change))].change;
  EXPECT_FALSE(change.event_type.empty());
  EXPECT_EQ(change.item_id, folder->id);
  EXPECT_GT(service_->last_seq(), 0);
  EXPECT_EQ(sent_messages().at(0), R"({"action":"subscribe","topics":["quillbank"]})");
}

TEST_F(LiveServer, ReplaysFromTheLastSequence) {
  struct Case {
    json welcome_seq;
    int64_t start_seq;
    // The sequence the replay should start from, or nothing when no replay is expected. With
    // "none" the start sequence decides: 0 and -5 ask for nothing, 42 asks from 42. A welcome with
    // 100 takes the place of a start at 42.
    std::optional<int64_t> since;
  } cases[] = {
      {"none", 0, std::nullopt},
      {"none", -5, std::nullopt},
      {"none", 42, 42},
      {100, 42, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.welcome_seq.dump() + " from " + std::to_string(c.start_seq));
    server_->control("POST", "/config", {{"welcome_seq", c.welcome_seq}});
    // Drops the messages of the previous row, since sent_messages() returns everything in the log.
    server_->clear_requests();
    // Each row has its own recorder and service outside the fixture, so it must also stop the
    // service and wait for the thread itself.
    Recorder recorder;
    auto started = WebSocketService::start_at(server_->base_url(), server_->ws_url(),
                                              [t = token_] { return std::optional<std::string>(t); },
                                              recorder.handler(), c.start_seq, quick());
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(wait_for(recorder, Kind::Connected));
    // The server logs a message once it has read it; subscribe comes first.
    std::vector<std::string> expected = {R"({"action":"subscribe","topics":["quillbank"]})"};
    if (c.since) expected.push_back(R"({"action":"replay","since_seq":)" + std::to_string(*c.since) + "}");
    auto end = std::chrono::steady_clock::now() + 5s;
    while (sent_messages().size() < expected.size() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(10ms);
    // In rows without a replay the loop above ends as soon as the subscription is logged. This
    // pause gives an unwanted replay time to show up before the exact comparison.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(sent_messages(), expected);
    started->stop();
    ASSERT_TRUE(recorder.wait_thread_end());
  }
}

TEST_F(LiveServer, RefusedSignInEndsTheChannel) {
  struct Case {
    bool with_token;
    std::optional<Fault> fault;
    std::string named;
    // Whether the final handshake carried the authorization header. It differs from with_token in
    // the redirect row, where the sign-in is left behind on the way.
    bool last_handshake_signed_in;
  } cases[] = {
      {false, std::nullopt, "401 Unauthorized", false},
      {true, Fault::status(Fault::kLiveHandshake, 403), "403 Forbidden", true},
      // A redirect to another origin loses the sign-in, which the server then refuses.
      {true, Fault::redirect(Fault::kLiveHandshake), "401 Unauthorized", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    server_->reset();
    std::string token = server_->token_for("anna@quillbank.test", "anna-passwort");
    if (c.fault) server_->inject_fault(*c.fault);
    Recorder recorder;
    auto started = WebSocketService::start(server_->base_url(), server_->ws_url(),
                                           [&] { return c.with_token ? std::optional<std::string>(token) : std::nullopt; },
                                           recorder.handler(), quick());
    ASSERT_TRUE(started.ok());
    // There is no stop() here on purpose: the thread has to end by itself, which shows that a
    // refused sign-in is not retried.
    ASSERT_TRUE(recorder.wait_thread_end());
    auto events = recorder.events();
    // Exactly one event: the Error comes without a Disconnected before or after it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Error);
    EXPECT_NE(events[0].error.find("(" + c.named + ")"), std::string::npos) << events[0].error;
    auto handshakes = live_log();
    ASSERT_FALSE(handshakes.empty());
    // The last entry matters because the redirect row makes a signed-in handshake before the one
    // that is refused.
    EXPECT_EQ(handshakes.back()["headers"].contains("authorization"), c.last_handshake_signed_in);
  }
}

TEST_F(LiveServer, RedirectWithinTheOriginKeepsTheSignIn) {
  // The redirect points back to the same address. The second handshake gets through because the
  // fault has been used up by then.
  server_->inject_fault(Fault::redirect(Fault::kLiveHandshake, 307, server_->ws_url()));
  start();
  ASSERT_TRUE(wait_for(recorder_, Kind::Connected));
  auto handshakes = live_log();
  ASSERT_GE(handshakes.size(), 2u);
  // Both legs are checked: the handshake that was redirected and the one that followed it.
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(handshakes[i]["headers"]["authorization"], "Bearer " + token_);
}

TEST_F(LiveServer, ReconnectsAfterLosingTheConnection) {
  // The first handshake is cut off, so the recording starts with Disconnected before any
  // Connected. The drop further down adds the second pair.
  server_->inject_fault(Fault::close(Fault::kLiveHandshake));
  start();
  ASSERT_TRUE(wait_for(recorder_, Kind::Connected));
  server_->control("POST", "/live/drop");
  ASSERT_TRUE(wait_for(recorder_, Kind::Connected, 2));
  auto kinds = recorder_.kinds();
  EXPECT_EQ(std::vector<Kind>(kinds.begin(), kinds.begin() + 4),
            (std::vector<Kind>{Kind::Disconnected, Kind::Connected, Kind::Disconnected, Kind::Connected}));
  service_->stop();
  ASSERT_TRUE(recorder_.wait_thread_end());
  // A requested stop of a connected channel is also reported as Disconnected, and nothing follows
  // it.
  EXPECT_EQ(recorder_.kinds().back(), Kind::Disconnected);
}

TEST_F(LiveServer, NoWelcomeMeansDisconnectedAndRetry) {
  server_->control("POST", "/config", {{"welcome_seq", "never"}});
  Options o = quick();
  // Shortened from 5 s so that two full rounds of waiting fit well within the 10 s limit of
  // wait_for().
  o.welcome_wait = 200ms;
  auto started = WebSocketService::start(server_->base_url(), server_->ws_url(),
                                         [t = token_] { return std::optional<std::string>(t); },
                                         recorder_.handler(), o);
  ASSERT_TRUE(started.ok());
  service_.emplace(std::move(started).value());
  ASSERT_TRUE(wait_for(recorder_, Kind::Disconnected, 2));
  // An accepted handshake alone is not reported as Connected; that takes the welcome.
  for (const auto& e : recorder_.events()) EXPECT_EQ(e.kind, Kind::Disconnected);
  EXPECT_TRUE(sent_messages().empty());  // no subscription without a welcome
  size_t handshakes = 0;
  for (const auto& r : live_log()) handshakes += r["method"] == "GET";
  // Shows that the two Disconnected events came from separate attempts and not from one connection
  // reported twice.
  EXPECT_GE(handshakes, 2u);
}

TEST_F(LiveServer, RawMessagesFromTheServer) {
  start();
  ASSERT_TRUE(wait_for(recorder_, Kind::Connected));
  // Text that is not JSON must not keep the change sent after it from being delivered.
  server_->control("POST", "/live/send", {{"message", "kein json"}});
  server_->control("POST", "/live/send",
                   {{"message", {{"seq", 77}, {"events", json::array({{{"type", "quillbank-uploaded"},
                                                                        {"data", {{"file_id", "12"},
                                                                                  {"folder_id", 3},
                                                                                  {"file_name", "a.txt"}}}}})}}}});
  ASSERT_TRUE(wait_for(recorder_, Kind::Change));
  auto events = recorder_.events();
  // The file_id was sent as the string "12" and arrives as the number 12, while folder_id was a
  // number from the start. The sequence checked below comes from the envelope around the events.
  EXPECT_EQ(events[size_t(find(events, Kind::Change))].change,
            (WsFileChange{"quillbank-uploaded", "file", 12, "a.txt", 3}));
  EXPECT_EQ(service_->last_seq(), 77);
}

TEST_F(LiveServer, NobodyListeningMeansRetries) {
  // A port that was just free: connections are refused.
  int port;
  {
    auto probe = vq::testing::TestServer::start();
    port = probe->port();
  }
  start(0, std::nullopt, "ws://127.0.0.1:" + std::to_string(port) + "/ws");
  // Three in a row show that a refused connection is retried, unlike a refused sign-in, which ends
  // the channel.
  ASSERT_TRUE(wait_for(recorder_, Kind::Disconnected, 3));
  for (const auto& e : recorder_.events()) EXPECT_EQ(e.kind, Kind::Disconnected);
}

// TLS: the server's certificate names only "localhost" and is trusted as an
// extra root.
class LiveTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("vq-live-tls-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    // The client side learns of the CA file through the environment variable set next, while
    // certificate and key go to the server through its options.
    vq::testing::TlsFiles files = vq::testing::make_throwaway_ca(dir_->string(), {.names = "DNS:localhost"});
    ::setenv("QUILLBANK_EXTRA_CA_FILE", files.ca_file.c_str(), 1);
    vq::testing::TestServerOptions options;
    options.cert_file = files.cert_file;
    options.key_file = files.key_file;
    server_ = vq::testing::TestServer::start(options).release();
  }
  static void TearDownTestSuite() {
    // The server goes first, as its certificate and key files lie in the directory removed next.
    delete server_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static vq::testing::TestServer* server_;
  static std::filesystem::path* dir_;
};
vq::testing::TestServer* LiveTls::server_ = nullptr;
std::filesystem::path* LiveTls::dir_ = nullptr;

TEST_F(LiveTls, VerifiesTheServersName) {
  std::string token = server_->token_for("anna@quillbank.test", "anna-passwort");
  std::string port = std::to_string(server_->port());
  struct Case {
    std::string url;
    bool connects;
  } cases[] = {
      {"wss://localhost:" + port + "/ws", true},
      {"wss://127.0.0.1:" + port + "/ws", false},  // the certificate does not name this address
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Recorder recorder;
    auto started = WebSocketService::start("https://localhost:" + port, c.url,
                                           [token] { return std::optional<std::string>(token); },
                                           recorder.handler(), quick());
    ASSERT_TRUE(started.ok());
    ASSERT_TRUE(recorder.wait_count(1));
    // A failed name check counts as a lost connection, so the channel reports Disconnected and not
    // Error.
    EXPECT_EQ(recorder.events()[0].kind, c.connects ? Kind::Connected : Kind::Disconnected);
    // Needed in the failing row too, where the channel would otherwise go on retrying.
    started->stop();
    ASSERT_TRUE(recorder.wait_thread_end());
  }
}

// A redirect from wss leads to wss only: a plain leg could feed the channel
// changes that never happened.
TEST_F(LiveTls, RedirectsStayOnWss) {
  auto plain = vq::testing::TestServer::start();
  std::string token = server_->token_for("anna@quillbank.test", "anna-passwort");
  std::string port = std::to_string(server_->port());
  // Repeated 100 times because the channel retries after 20 to 40 ms; a fault that ran out would
  // let a later attempt connect normally.
  server_->inject_fault(Fault::redirect(Fault::kLiveHandshake, 302, plain->ws_url()).times(100));
  Recorder recorder;
  auto started = WebSocketService::start("https://localhost:" + port, "wss://localhost:" + port + "/ws",
                                         [token] { return std::optional<std::string>(token); }, recorder.handler(),
                                         quick());
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(recorder.wait_count(1));
  EXPECT_NE(recorder.events()[0].kind, Kind::Connected);
  started->stop();
  ASSERT_TRUE(recorder.wait_thread_end());
  // The server is shared by the suite, so redirects left over here would reach the next test.
  server_->clear_faults();
  // The event above only shows that the channel did not connect. The empty trace in the plain
  // server's log shows that the redirect was not even tried.
  for (const auto& r : plain->requests()) EXPECT_NE(r.value("path", ""), "/ws");
}

}  // namespace
}  // namespace vq::net::ws
