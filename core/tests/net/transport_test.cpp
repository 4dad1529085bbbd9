// The request layer against a scripted loopback server: headers, connection
// reuse and the idle rules, token lifetime, the answer rule, redirects, stale
// connections, transport failure classes and answer limits.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <thread>

#include "net_test_util.h"
#include "scripted_server.h"

namespace {

using namespace vq::net;
using vq::testing::FakeClock;
using vq::testing::make_client;
using vq::testing::Recorded;
using vq::testing::Reply;
using vq::testing::ScriptedServer;
using K = ApiError::Kind;

Reply quota_reply() { return Reply::json(R"({"used_bytes":1,"quota_bytes":2,"percent":50.0})"); }

// The handler gives every path the same quota body, so the test looks only at what the client
// sent. Both calls and the POST after them must share one agent and one connection.
TEST(Transport, HeadersAndConnectionReuse) {
  ScriptedServer server([](const Recorded&) { return quota_reply(); });
  auto api = make_client(server.base_url(), "tok-1");
  ASSERT_TRUE(api->get_quota().ok());
  ASSERT_TRUE(api->get_quota().ok());
  EXPECT_TRUE(api->post_action("empty_trash", {}).ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/api/quillbank-external/quota");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(reqs[0].header("Accept-Language"), "de");
  EXPECT_NE(reqs[0].header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);
  // A form without fields still announces its content type, although the body is empty.
  EXPECT_EQ(reqs[2].method, "POST");
  EXPECT_EQ(reqs[2].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[2].body, "");
  // Three requests on one connection, and a generation still at its starting value of 1, show that
  // nothing was rebuilt between them.
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(api->agent_generation(), 1u);
}

// An empty token and no token are different cases: the first still sends an Authorization header,
// the second sends none.
TEST(Transport, TokenGetterDecidesAuthorization) {
  ScriptedServer server([](const Recorded&) { return quota_reply(); });
  ASSERT_TRUE(make_client(server.base_url(), "")->get_quota().ok());
  ASSERT_TRUE(make_client(server.base_url(), std::nullopt)->get_quota().ok());
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Just the scheme is compared, so the check does not depend on whether the blank after "Bearer"
  // survives in the recorded value.
  ASSERT_TRUE(reqs[0].header("Authorization"));
  EXPECT_EQ(reqs[0].header("Authorization")->substr(0, 6), "Bearer");
  EXPECT_FALSE(reqs[1].header("Authorization"));
}

// Drives the idle rules with a fake clock, so no real time has to pass. A rebuild shows as a
// generation raised by one.
TEST(Transport, IdleRulesRebuildTheAgent) {
  ScriptedServer server([](const Recorded&) { return quota_reply(); });
  FakeClock clock;
  auto api = make_client(server.base_url(), "t", &clock);
  // ASSERT_TRUE returns from the function it stands in, so these lambdas must return void. A
  // failure in one ends that lambda and not the test.
  auto get = [&] { ASSERT_TRUE(api->get_quota().ok()); };
  auto post = [&] { ASSERT_TRUE(api->post_action("empty_trash", {}).ok()); };

  get();
  EXPECT_EQ(api->agent_generation(), 1u);
  struct Step {
    std::int64_t after_ms;
    bool is_get;
    bool rebuilds;
  };
  // Each time counts from the step before. A POST still reuses the agent after 2000 ms but not
  // after 2500; a GET does so after 10000 ms but not after 10500. The last step sets the clock
  // back by 1 ms, which rebuilds even for a GET. The order matters, as each step starts from the
  // agent and time the previous one left.
  const Step steps[] = {
      {1500, false, false}, {2500, true, false}, {2500, false, true}, {10000, true, false},
      {10500, true, true},  {2000, false, false}, {-1, true, true},
  };
  std::uint64_t generation = api->agent_generation();
  for (const Step& s : steps) {
    clock.advance(s.after_ms);
    s.is_get ? get() : post();
    // The expected value adds up over the steps, so a rebuild too many or too few shows at the
    // step that caused it.
    generation += s.rebuilds ? 1 : 0;
    EXPECT_EQ(api->agent_generation(), generation) << s.after_ms << (s.is_get ? " GET" : " POST");
  }
}

TEST(Transport, TokenLifetimeHeader) {
  // The handler reads both variables by reference on the server's side. They change only between
  // calls, when no request is under way.
  std::string next_value;
  int next_status = 200;
  ScriptedServer server([&](const Recorded&) {
    Reply r = next_status == 200 ? quota_reply() : Reply::json(R"({"error":"expired"})", next_status);
    // A 200 carries the header even with an empty value, so the "" case tests an empty header and
    // not a missing one.
    if (!next_value.empty() || next_status == 200) r.headers.emplace_back("X-Token-Expires-In", next_value);
    return r;
  });
  auto api = make_client(server.base_url(), "t");
  // All cases run on one client, in this order. "+7" sets 7; "12s", "", "+" and the number too
  // large for 64 bits do not parse and must leave that 7 in place. The final "0" shows that zero
  // is a value of its own and not taken for a missing one.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"3600", 3600}, {"-5", -5}, {"+7", 7}, {"12s", 7}, {"", 7}, {"+", 7}, {"99999999999999999999", 7}, {"0", 0},
  };
  for (const auto& [value, expected] : cases) {
    next_value = value;
    ASSERT_TRUE(api->get_quota().ok());
    EXPECT_EQ(api->token_expires_in(), expected) << value;
  }
  next_status = 401;
  // The lifetime is read from error answers too: the 401 replaces the 0 left by the last case.
  next_value = "2591999";
  auto r = api->get_quota();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, K::Unauthorized);
  EXPECT_EQ(api->token_expires_in(), 2591999);
  EXPECT_TRUE(api->should_refresh_token());
}

TEST(Transport, AnswerRule) {
  std::string body;
  ScriptedServer server([&](const Recorded&) { return Reply::json(body); });
  auto api = make_client(server.base_url(), "t");
  struct Case {
    std::string body;
    // Nothing in either field means that the call must succeed.
    std::optional<K> data_error;    // get_quota
    std::optional<K> action_error;  // rename_item
  };
  // An error text fails both calls despite status 200, while an empty one counts as no error. A
  // body that is empty, not JSON or of the wrong type fails just get_quota, which needs its data;
  // rename_item needs no result and succeeds.
  const Case cases[] = {
      {R"({"error":"Ordner voll"})", K::Server, K::Server},
      {R"({"error":"","used_bytes":5,"quota_bytes":9,"percent":1.5})", std::nullopt, std::nullopt},
      {"", K::Decoding, std::nullopt},
      {"<html>ok</html>", K::Decoding, std::nullopt},
      {R"({"used_bytes":"many"})", K::Decoding, std::nullopt},
  };
  for (const Case& c : cases) {
    body = c.body;
    auto data = api->get_quota();
    auto action = api->rename_item("file", 1, "x");
    // Success becomes an empty optional, so one comparison covers both whether the call failed and
    // with which kind.
    EXPECT_EQ(data.ok() ? std::nullopt : std::optional<K>(data.error().kind), c.data_error) << c.body;
    EXPECT_EQ(action.ok() ? std::nullopt : std::optional<K>(action.error().kind), c.action_error) << c.body;
    if (c.data_error == K::Server) {
      EXPECT_EQ(data.error().text(), "Ordner voll");
    }
    if (c.data_error == K::Decoding) {
      EXPECT_EQ(data.error().text().rfind("Datenverarbeitungsfehler: ", 0), 0u);
    }
  }
  body = R"({"error":"","used_bytes":5,"quota_bytes":9,"percent":1.5})";
  EXPECT_EQ(api->get_quota().value().used_bytes, 5);
}

TEST(Transport, RedirectsOfRequestsWithABodyAreRefused) {
  ScriptedServer elsewhere([](const Recorded&) { return quota_reply(); });
  // Three roads: quota without a query goes to itself with moved=1, which is then answered; me
  // goes to the other server's /x; everything else, here the login, goes to the other server's
  // landing page.
  ScriptedServer server([&](const Recorded& r) {
    Reply reply;
    reply.status = 302;
    const bool same_origin = r.path().ends_with("/quota") && r.query() == "";
    reply.headers = {{"Location", same_origin ? "/api/quillbank-external/quota?moved=1"
                                              : elsewhere.base_url() + "/landing/page?x=1"}};
    if (r.query() == "moved=1") return quota_reply();
    if (r.path().ends_with("/me")) reply.headers = {{"Location", elsewhere.base_url() + "/x"}};
    return reply;
  });
  auto api = make_client(server.base_url(), "secret-token");

  auto post = api->login("a@b.c", "pw", std::nullopt, std::nullopt);
  ASSERT_FALSE(post.ok());
  EXPECT_EQ(post.error().kind, K::Server);
  // The message names only the origin of the target, without "/landing/page?x=1". The other server
  // must not have seen the login form at all.
  EXPECT_EQ(post.error().text(), "Der Server leitet weiter — bitte die Adresse anpassen: " + elsewhere.base_url());
  EXPECT_TRUE(elsewhere.requests().empty());

  // A GET follows; the token goes along only to the same origin.
  ASSERT_TRUE(api->get_quota().ok());
  const auto own = server.requests();
  ASSERT_EQ(own.back().query(), "moved=1");
  EXPECT_EQ(own.back().header("Authorization"), "Bearer secret-token");

  // The GET is followed to another port, which is another origin, so the request arrives there
  // without the token.
  auto me = api->get_me();
  EXPECT_FALSE(me.ok());  // the other server answers no profile
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));
}

TEST(Transport, StaleConnections) {
  // The server drops every connection after one answer without saying so.
  int served = 0;
  // Odd requests are answered and even ones dropped. The first call is request 1; the second call
  // is request 2, which is dropped, and its repeat is request 3, which is answered.
  ScriptedServer dropping([&](const Recorded&) {
    ++served;
    return served % 2 == 1 ? quota_reply() : Reply::of(Reply::Mode::CloseWithoutAnswer);
  });
  auto api = make_client(dropping.base_url(), "t");
  ASSERT_TRUE(api->get_quota().ok());
  auto again = api->get_quota();  // meets the dropped connection, sent once more
  ASSERT_TRUE(again.ok()) << again.error().diagnose;

  // A connection that never answers: a GET is sent twice and no more, a POST once.
  ScriptedServer mute([](const Recorded&) { return Reply::of(Reply::Mode::CloseWithoutAnswer); });
  auto api2 = make_client(mute.base_url(), "t");
  auto get = api2->get_quota();
  ASSERT_FALSE(get.ok());
  EXPECT_EQ(get.error().kind, K::Network);
  EXPECT_EQ(get.error().klasse, Netzfehler::Unterbrochen);
  EXPECT_EQ(mute.requests().size(), 2u);
  // The failed POST adds one request to the GET's two, making three, and raises the generation by
  // exactly one.
  const auto generation = api2->agent_generation();
  auto post = api2->post_action("empty_trash", {});
  ASSERT_FALSE(post.ok());
  EXPECT_EQ(post.error().text(), "Verbindung zum Server unterbrochen. Bitte erneut versuchen.");
  EXPECT_EQ(mute.requests().size(), 3u);
  EXPECT_EQ(api2->agent_generation(), generation + 1);
}

// A server that takes in a whole request and then drops the connection
// without a word, on a connection the client has just used: a request with
// a body may have been carried out and is never sent again; a GET is sent
// once more and no further.
void expect_sent_once_after(Reply::Mode drop) {
  ScriptedServer server([drop](const Recorded& r) {
    return r.path().ends_with("/quota") ? quota_reply() : Reply::of(drop);
  });
  auto api = make_client(server.base_url(), "t");
  // Gives upload_chunk a body of 200000 bytes, so the rule is also checked for a large request and
  // not just for short forms.
  const std::string block(200000, 'b');
  struct Case {
    const char* action;
    std::function<bool()> send;  // true when the call reported success
  };
  const Case cases[] = {
      {"comment_add", [&] { return api->add_comment(7, "Hallo").ok(); }},
      {"batch", [&] { return api->batch({{"copy", std::map<std::string, std::string>{{"id", "1"}}}}).ok(); }},
      {"mkdir", [&] { return api->create_folder("Neu", 0).ok(); }},
      {"rm", [&] { return api->delete_item("file", 3).ok(); }},
      {"empty_trash", [&] { return api->post_action("empty_trash", {}).ok(); }},
      {"upload_chunk",
       [&] {
         return api->upload_chunk("u1", 0, std::string(64, 'a'),
                                  {reinterpret_cast<const std::uint8_t*>(block.data()), block.size()})
             .ok();
       }},
      {"batch_check_exists", [&] { return api->batch_check_exists({std::string(64, 'c')}).ok(); }},
  };
  // Counts over the server's whole life. The slash in front and the match at the end of the path
  // keep "batch" from counting "batch_check_exists".
  auto count = [&](std::string_view action) {
    int n = 0;
    for (const Recorded& r : server.requests()) n += r.path().ends_with("/" + std::string(action)) ? 1 : 0;
    return n;
  };
  for (const Case& c : cases) {
    // A fatal failure here leaves only this helper, so the caller's other variant still runs.
    ASSERT_TRUE(api->get_quota().ok());  // the connection the request then goes out on
    // Read after get_quota, so that a rebuild during that call is not mistaken for the one the
    // failed request causes.
    const auto generation = api->agent_generation();
    const int used = server.requests().back().connection;
    EXPECT_FALSE(c.send()) << c.action;
    EXPECT_EQ(count(c.action), 1) << c.action;
    // The same connection number shows that the request really met the drop on a reused
    // connection, the case in which a silent repeat would be tempting.
    EXPECT_EQ(server.requests().back().connection, used) << c.action << " went out on a new connection";
    EXPECT_EQ(api->agent_generation(), generation + 1) << c.action;
  }
  // The class of the failure: the transfer was interrupted.
  ASSERT_TRUE(api->get_quota().ok());
  // Sends rm a second time, so it has to come after the loop, which expects a count of one for it.
  auto r = api->post_action("rm", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, K::Network);
  EXPECT_EQ(r.error().klasse, Netzfehler::Unterbrochen);

  // A GET and a byte fetch are repeated once, on a fresh connection.
  ASSERT_TRUE(api->get_quota().ok());
  EXPECT_FALSE(api->list_folder(0, 10, 0, "name", "asc").ok());
  // The first attempt and its single repeat make two, and the call still fails because the repeat
  // is dropped as well.
  EXPECT_EQ(count("ls"), 2);
  ASSERT_TRUE(api->get_quota().ok());
  EXPECT_FALSE(api->download_bytes(5).ok());
  EXPECT_EQ(count("download"), 2);
}

TEST(Transport, ARequestWithABodyIsNeverSentTwice) {
  {
    // Both variants fail at the same lines of the helper, so the trace tells them apart. The
    // braces end it before the next one begins.
    SCOPED_TRACE("closed");
    expect_sent_once_after(Reply::Mode::CloseWithoutAnswer);
  }
  {
    SCOPED_TRACE("reset");
    expect_sent_once_after(Reply::Mode::ResetWithoutAnswer);
  }
}

// Returns a loopback port on which nobody listens. Binding to port 0 lets the system pick a free
// one, getsockname reads which, and closing the socket leaves connections to it refused.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // getsockname reads the buffer size from here before it writes the actual length back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(Transport, FailureClasses) {
  ScriptedServer stalling([](const Recorded&) { return Reply::of(Reply::Mode::Stall); });
  ScriptedServer resetting([](const Recorded&) {
    Reply r = quota_reply();
    // Blanks before JSON are allowed, so the body itself is valid. They make it longer than the
    // 100 bytes sent before the reset, and only the broken transfer can fail the call.
    r.body = std::string(5000, ' ') + r.body;
    r.mode = Reply::Mode::ResetMidBody;
    r.partial = 100;
    return r;
  });
  ScriptedServer plain([](const Recorded&) { return quota_reply(); });
  // The client expects a TLS handshake and gets plain HTTP bytes at once, so the handshake fails.
  plain.set_greeting("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  const std::string tls_to_plain = "https://127.0.0.1:" + std::to_string(plain.port());
  ScriptedServer babbling([](const Recorded&) { return Reply::of(Reply::Mode::Stall); });
  // Here the client speaks plain HTTP, but the first line it reads is no HTTP status line. The
  // handler stalls, so no proper answer follows the greeting.
  babbling.set_greeting("SSH-2.0-OpenSSH_9.2\r\n\r\n");

  struct Case {
    std::string base;
    Netzfehler klasse;
  };
  // Names under .invalid are reserved and never resolve, so the first case needs no outside
  // server. The others stay on the loopback address.
  const Case cases[] = {
      {"http://quillbank-test.invalid", Netzfehler::ServerNichtGefunden},
      {"http://127.0.0.1:" + std::to_string(closed_port()), Netzfehler::NichtErreichbar},
      {stalling.base_url(), Netzfehler::Zeitueberschreitung},
      {tls_to_plain, Netzfehler::KeineSichereVerbindung},
      {resetting.base_url(), Netzfehler::Unterbrochen},
      {babbling.base_url(), Netzfehler::Fehlgeschlagen},
  };
  for (const Case& c : cases) {
    auto api = make_client(c.base, "t", nullptr, std::chrono::seconds(1));
    auto r = api->get_quota();
    ASSERT_FALSE(r.ok()) << c.base;
    EXPECT_EQ(r.error().kind, K::Network) << c.base;
    EXPECT_EQ(r.error().klasse, c.klasse) << c.base << ": " << r.error().diagnose;
    EXPECT_NE(r.error().diagnose.find(c.base), std::string::npos) << r.error().diagnose;
  }
  // The reset came after the answer's headers: a failed body read.
  auto api = make_client(resetting.base_url(), "t");
  EXPECT_NE(api->get_quota().error().diagnose.find(": Antwort lesen: "), std::string::npos);
}

TEST(Transport, InvalidAddressesSendNothing) {
  // In order: a scheme other than http or https, no host, an empty host before a path, a blank
  // inside the host, and nothing at all.
  for (const char* base : {"ftp://127.0.0.1", "https://", "https:///x", "http://bad host", ""}) {
    auto api = make_client(base, "t");
    auto r = api->get_quota();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, K::InvalidUrl) << base;
    EXPECT_EQ(api->download_bytes(1).error().kind, K::InvalidUrl) << base;
  }
  ScriptedServer server([](const Recorded&) { return quota_reply(); });
  auto spaced = make_client("  " + server.base_url() + "  ", "t");
  auto r = spaced->get_quota();
  EXPECT_FALSE(r.ok());  // checked trimmed, but the address itself keeps its blanks
  EXPECT_TRUE(server.requests().empty());
}

TEST(Transport, AnswerLimitsAndBadText) {
  // One byte over the limit, the smallest answer that has to be refused.
  const std::string huge(ApiClient::kMaxTextAnswer + 1, 'x');
  std::string body;
  int status = 200;
  ScriptedServer server([&](const Recorded&) { return Reply::json(body, status); });
  auto api = make_client(server.base_url(), "t");

  body = huge;
  auto big = api->get_quota();
  ASSERT_FALSE(big.ok());
  // A broken answer, not a lost connection.
  EXPECT_EQ(big.error().kind, K::Decoding);
  EXPECT_EQ(big.error().text(), "Datenverarbeitungsfehler: Die Antwort des Servers ist zu groß (mehr als 10 MiB).");
  // The body is still the oversized one. With an error status the status decides the message, not
  // the size.
  status = 500;
  EXPECT_EQ(api->get_quota().error().text(), "Server-Fehler (500).");

  status = 409;
  // The byte FF can never occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
  // rest of the server's message is kept.
  body = "{\"error\":\"Name \xFF belegt\"}";
  EXPECT_EQ(api->get_quota().error().text(), "Name \xEF\xBF\xBD belegt");
  status = 200;
  // Deeply nested arrays that are never closed must end as an ordinary decoding error.
  body = "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[";
  EXPECT_EQ(api->get_quota().error().kind, K::Decoding);
}

}  // namespace

namespace {

// Many threads on one client while the agent is rebuilt under them.
TEST(Transport, ConcurrentRequestsShareTheAgent) {
  ScriptedServer server([](const Recorded& r) {
    return r.path().ends_with("/quota") ? quota_reply() : Reply::json("{}");
  });
  FakeClock clock;
  auto api = make_client(server.base_url(), "t", &clock);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Thread 0 moves the clock at i = 0, 5, up to 35, eight times in all. 3000 ms is past the
        // idle time a POST accepts but within that of a GET.
        if (t == 0 && i % 5 == 0) clock.advance(3000);  // forces rebuilds before POSTs
        // Adding t shifts the pattern, so the threads mix GETs and POSTs at the same moment.
        const bool ok = (i + t) % 3 == 0 ? api->post_action("empty_trash", {}).ok() : api->get_quota().ok();
        if (!ok) ++failures;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // 8 threads with 40 calls each make 320. A higher count would mean that a request was repeated
  // because its agent was replaced under it.
  EXPECT_EQ(server.requests().size(), 320u);
  // How many rebuilds happen depends on how the threads interleave, so the test asks only for at
  // least one.
  EXPECT_GT(api->agent_generation(), 1u);
}

}  // namespace
