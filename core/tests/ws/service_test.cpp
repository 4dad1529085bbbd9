// The connection loop driven through a scripted transport: handshake order,
// replay, event delivery, final errors, redirects, reconnects and stop.

#include <gtest/gtest.h>

#include "fake_transport.h"
#include "net/ws/backoff.h"

namespace vq::net::ws {
namespace {

using namespace testing;
using Kind = LiveEvent::Kind;
using ReadKind = Connection::ReadKind;

// Compared as exact text with what the service sends, so key order and spacing count.
const std::string kSubscribe = R"({"action":"subscribe","topics":["quillbank"]})";
const std::string kBase = "https://cloud.example";
const std::string kLive = "wss://cloud.example/ws";

// One channel with its script and its record. The service is declared last and so destroyed first,
// while the recorder its handler reports to still exists. Tests script the connector and fill the
// wires before start(), because the channel's thread may connect at once.
struct Channel {
  std::shared_ptr<ScriptedConnector> connector = std::make_shared<ScriptedConnector>();
  Recorder recorder;
  std::optional<WebSocketService> service;

  // Options without a connector are replaced as a whole by the fast ones. A test with timings of
  // its own must therefore begin with fast_options(connector) and change that, or its values are
  // lost. A failed ASSERT leaves just this helper, with the service still empty.
  void start(int64_t seq = 0, std::optional<std::string> token = "tok", std::string live = kLive,
             std::string base = kBase, Options options = {}) {
    if (!options.connector) options = fast_options(connector);
    auto started = WebSocketService::start_at(
        base, live, [token] { return token; }, recorder.handler(), seq, options);
    ASSERT_TRUE(started.ok());
    service.emplace(std::move(started).value());
  }
  // Stops the service and waits until its thread has ended.
  void finish() {
    // The service is empty after a failed start, hence the check. Once the thread has ended, no
    // further event can arrive, so the record can be compared as a whole.
    if (service) service->stop();
    ASSERT_TRUE(recorder.wait_thread_end());
  }
};

// A replay is requested for a positive sequence alone. A start of -5 is raised to 0, while a seq
// in the welcome replaces the start value as it is: 42 becomes 100 and is replayed from there, or
// becomes -3, which last_seq() reports but no replay asks for.
TEST(LiveLoop, HandshakeSubscribesAndReplaysFromTheRightSequence) {
  struct Case {
    int64_t start_seq;
    std::string welcome;
    std::vector<std::string> sent;
    int64_t last_seq;
  } cases[] = {
      {-5, R"({"type":"welcome"})", {kSubscribe}, 0},
      {0, R"({"type":"welcome"})", {kSubscribe}, 0},
      {42, R"({"type":"welcome"})", {kSubscribe, R"({"action":"replay","since_seq":42})"}, 42},
      {42, R"({"type":"welcome","seq":100})", {kSubscribe, R"({"action":"replay","since_seq":100})"}, 100},
      {42, R"({"type":"welcome","seq":-3})", {kSubscribe}, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.welcome + " from " + std::to_string(c.start_seq));
    Channel run;
    auto wire = std::make_shared<Wire>();
    run.connector->then_open(wire);
    wire->text(c.welcome);
    run.start(c.start_seq);
    // The sent texts are compared right after this without another wait, so subscribe and replay
    // must both go out before Connected is reported.
    ASSERT_TRUE(run.recorder.wait_count(1));
    EXPECT_EQ(run.recorder.kinds(), std::vector<Kind>{Kind::Connected});
    EXPECT_EQ(wire->sent_copy(), c.sent);
    EXPECT_EQ(run.service->last_seq(), c.last_seq);
    run.finish();
    // A stop while connected still closes and reports the disconnection.
    EXPECT_EQ(run.recorder.kinds(), (std::vector<Kind>{Kind::Connected, Kind::Disconnected}));
    EXPECT_TRUE(wire->closed);
    ASSERT_EQ(run.connector->attempts().size(), 1u);
    EXPECT_EQ(run.connector->attempts()[0].authorization, "Bearer tok");
  }
}

// No token means no header, but an empty token still gives "Bearer ". A tab may stand in a header
// value. A line break would start a new header line, so such a token, like one with a DEL
// character, is left out as a whole and the attempt goes ahead without it.
TEST(LiveLoop, AuthorizationOnlyForAUsableToken) {
  struct Case {
    std::optional<std::string> token;
    std::optional<std::string> header;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", "Bearer "},
      {"a\tb", "Bearer a\tb"},
      {"bad\r\nX-Evil: 1", std::nullopt},
      {std::string("del\x7f"), std::nullopt},
  };
  for (const auto& c : cases) {
    Channel run;
    // No outcome is scripted: the header is noted with the attempt, whatever becomes of the
    // connection.
    run.start(0, c.token);
    ASSERT_TRUE(run.connector->wait_attempts(1));
    run.finish();
    EXPECT_EQ(run.connector->attempts()[0].authorization, c.header);
  }
}

// The sequence runs 0, 5, 9. The welcome has no seq and keeps 5, the 7 comes without events, and
// the binary frame sets 9 because its bytes are valid UTF-8 and are read like a text. The last
// message has a textual seq, yet its two usable events are delivered. That makes four changes and
// one Connected.
TEST(LiveLoop, EventsAreDeliveredInOrderAndMoveTheSequence) {
  Channel run;
  auto wire = std::make_shared<Wire>();
  run.connector->then_open(wire);
  // Events may come before the welcome; they are delivered before Connected.
  wire->text(R"({"seq":5,"events":[{"type":"early","data":{"file_id":1}}]})");
  wire->text(R"({"type":"welcome"})");
  wire->text(R"({"seq":7})");                              // no events: seq ignored
  wire->text("not json");
  wire->push(ReadKind::Binary, "\xff\xfe");                 // not UTF-8: ignored
  wire->push(ReadKind::Binary, R"({"seq":9,"events":[{"type":"bin"}]})");
  wire->text(R"({"seq":"11","events":[{"type":"t1"},{"data":{}},{"type":"t2"}]})");
  run.start();
  // The fifth event is t2 from the last message, so by now the whole script has been read and
  // last_seq() is settled.
  ASSERT_TRUE(run.recorder.wait_count(5));
  auto events = run.recorder.events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Kind::Change);
  EXPECT_EQ(events[0].change.event_type, "early");
  EXPECT_EQ(events[0].change.item_type, "file");
  EXPECT_EQ(events[1].kind, Kind::Connected);
  EXPECT_EQ(events[2].change.event_type, "bin");
  EXPECT_EQ(events[3].change.event_type, "t1");
  EXPECT_EQ(events[4].change.event_type, "t2");
  EXPECT_EQ(run.service->last_seq(), 9);  // "11" is a text, no sequence number
  // The welcome came after seq 5, so the replay asked for 5.
  EXPECT_EQ(wire->sent_copy().back(), R"({"action":"replay","since_seq":5})");
  run.finish();
}

// A refusal is reported as one Error, with neither Connected nor Disconnected around it, and there
// is no second attempt.
TEST(LiveLoop, RefusedSignInIsFinal) {
  for (int status : {401, 403}) {
    Channel run;
    run.connector->then_status(status);
    run.start();
    // Nobody calls stop() here: the thread has to end by itself.
    ASSERT_TRUE(run.recorder.wait_thread_end());
    auto events = run.recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Error);
    std::string expected = status == 401 ? "401 Unauthorized" : "403 Forbidden";
    EXPECT_EQ(events[0].error, "Der Live-Kanal hat die Anmeldung abgelehnt (" + expected +
                                   "). Das Token ist abgelaufen oder widerrufen — bitte neu anmelden.");
    EXPECT_EQ(run.connector->attempts().size(), 1u);
  }
}

// An address that cannot be parsed is quoted in the message. One that parses but has an unsuitable
// scheme gets the shorter text. The row with HTTPS in capitals shows that the scheme of the base
// address is compared without regard to case.
TEST(LiveLoop, UnusableAddressesEndTheChannel) {
  struct Case {
    std::string base, live, error_prefix;
  } cases[] = {
      {kBase, "kein uri", "Die Live-Adresse „kein uri\" ist unbrauchbar: "},
      {kBase, "wss:///pfad", "Die Live-Adresse „wss:///pfad\" ist unbrauchbar: "},
      {kBase, "ftp://cloud.example/x", "Die Live-Adresse ist unbrauchbar: "},
      // The sign-in must not travel in clear to a server reached over HTTPS.
      {"https://cloud.example", "ws://cloud.example/ws", "Die Live-Adresse ist unbrauchbar: "},
      {"HTTPS://cloud.example", "ws://cloud.example/ws", "Die Live-Adresse ist unbrauchbar: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base + " " + c.live);
    Channel run;
    run.start(0, "tok", c.live, c.base);
    ASSERT_TRUE(run.recorder.wait_thread_end());
    auto events = run.recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Kind::Error);
    // Searching backwards from position 0 can match at the very start only, so this tests for a
    // prefix. The next check demands that a reason follows it.
    EXPECT_EQ(events[0].error.rfind(c.error_prefix, 0), 0u) << events[0].error;
    EXPECT_GT(events[0].error.size(), c.error_prefix.size());
    // The address is judged before the connector is asked, so not even one attempt is recorded.
    EXPECT_TRUE(run.connector->attempts().empty());
  }
}

// The counterpart to the refused pairs: a plain http base accepts ws as well as wss, an https base
// needs wss.
TEST(LiveLoop, AcceptedSchemePairsConnect) {
  struct Case {
    std::string base, live;
  } cases[] = {
      {"http://h", "ws://h/ws"},
      {"http://h", "wss://h/ws"},
      {"https://h", "wss://h/ws"},
  };
  for (const auto& c : cases) {
    Channel run;
    run.start(0, "tok", c.live, c.base);
    ASSERT_TRUE(run.connector->wait_attempts(1));
    run.finish();
    // Disconnected may well occur, as no outcome is scripted. What must not appear is an Error,
    // which would mean that the pair was refused.
    for (const auto& e : run.recorder.events()) EXPECT_NE(e.kind, Kind::Error);
  }
}

// All three redirects are followed within one round of connecting: four attempts reach the
// connector, yet Connected is the only event and no Disconnected comes between. Once a hop has
// left the origin the header is gone for the rest of the round, even if a later hop returns.
TEST(LiveLoop, RedirectsCarryTheSignInOnlyWithinTheSameOrigin) {
  Channel run;
  auto wire = std::make_shared<Wire>();
  run.connector->then_status(302, "/ws2");                          // same origin
  run.connector->then_status(307, "wss://cloud.example:8443/ws3");  // other port
  run.connector->then_status(301, "wss://cloud.example/ws4");       // back, but dropped stays dropped
  run.connector->then_open(wire);
  wire->text(R"({"type":"welcome"})");
  run.start();
  ASSERT_TRUE(run.recorder.wait_count(1));
  auto attempts = run.connector->attempts();
  ASSERT_EQ(attempts.size(), 4u);
  EXPECT_EQ(attempts[0].authorization, "Bearer tok");
  // A Location holding just a path is resolved against the address that sent it.
  EXPECT_EQ(attempts[1].address.target, "/ws2");
  EXPECT_EQ(attempts[1].authorization, "Bearer tok");
  // Without a port wss means 443, so 8443 is another origin although the host is the same.
  EXPECT_EQ(attempts[2].address.port, "8443");
  EXPECT_EQ(attempts[2].authorization, std::nullopt);
  EXPECT_EQ(attempts[3].authorization, std::nullopt);
  EXPECT_EQ(run.recorder.kinds(), std::vector<Kind>{Kind::Connected});
  run.finish();
}

// From wss a redirect leads to wss only: the channel does not follow one to
// ws (a plain leg could feed it anything) and tries again later.
TEST(LiveLoop, RedirectsFromWssToWsAreRefused) {
  Channel run;
  run.connector->then_status(302, "ws://cloud.example/ws");
  auto wire = std::make_shared<Wire>();
  run.connector->then_open(wire);
  wire->text(R"({"type":"welcome"})");
  run.start();
  ASSERT_TRUE(run.recorder.wait_count(2));
  auto attempts = run.connector->attempts();
  ASSERT_EQ(attempts.size(), 2u);
  // The ws address never reached the connector: the second attempt is the new round after the
  // Disconnected, again over TLS.
  for (const auto& a : attempts) EXPECT_TRUE(a.address.tls);
  EXPECT_EQ(run.recorder.kinds(), (std::vector<Kind>{Kind::Disconnected, Kind::Connected}));
  run.finish();
}

TEST(LiveLoop, FailedAttemptsReconnect) {
  // Four redirects are one too many; a redirect without Location, another
  // status, a transport failure and a missing welcome all count as failures.
  Channel run;
  // These four answers use up one round: the first attempt and three followed redirects. The
  // fourth redirect is not followed, and the round ends with a single Disconnected.
  for (int i = 0; i < 4; ++i) run.connector->then_status(302, "/again");
  run.connector->then_status(302);
  run.connector->then_status(500);
  run.connector->then_fail();
  auto silent = std::make_shared<Wire>();
  run.connector->then_open(silent);
  auto closing = std::make_shared<Wire>();
  run.connector->then_open(closing);
  closing->text(R"({"type":"welcome"})");
  closing->push(ReadKind::Closed);
  auto good = std::make_shared<Wire>();
  run.connector->then_open(good);
  good->text(R"({"type":"welcome"})");
  run.start();
  // Five failed rounds give five Disconnected, the closing wire gives Connected and Disconnected,
  // and the good one Connected: eight. The ninth comes from finish().
  ASSERT_TRUE(run.recorder.wait_count(8));
  run.finish();
  EXPECT_EQ(run.recorder.kinds(),
            (std::vector<Kind>{Kind::Disconnected, Kind::Disconnected, Kind::Disconnected, Kind::Disconnected,
                               Kind::Disconnected, Kind::Connected, Kind::Disconnected, Kind::Connected,
                               Kind::Disconnected}));
  // Without a welcome the channel gives up on the connection and closes it, and it has not
  // subscribed either: subscribing waits for the welcome.
  EXPECT_TRUE(silent->closed);
  EXPECT_TRUE(silent->sent_copy().empty());
}

// With a pause of ten minutes the test can pass only if stop() wakes the sleeping thread. The
// Disconnected belongs to the failed attempt; stopping during the pause adds none.
TEST(LiveLoop, StopDuringAPauseEndsTheThreadWithoutFurtherEvents) {
  Channel run;
  Options options = fast_options(run.connector);
  options.backoff_base = std::chrono::minutes(10);
  options.backoff_max = std::chrono::minutes(10);
  run.connector->then_fail();
  run.start(0, "tok", kLive, kBase, options);
  ASSERT_TRUE(run.recorder.wait_count(1));
  run.service->stop();
  EXPECT_FALSE(run.service->running());
  ASSERT_TRUE(run.recorder.wait_thread_end());
  EXPECT_EQ(run.recorder.kinds(), std::vector<Kind>{Kind::Disconnected});
  EXPECT_EQ(run.connector->attempts().size(), 1u);
}

// Destroying the service does what stop() does: the open connection is still reported as
// Disconnected, and that event arrives before the destructor returns.
TEST(LiveLoop, DroppingTheHandleStopsTheChannel) {
  Channel run;
  auto wire = std::make_shared<Wire>();
  run.connector->then_open(wire);
  wire->text(R"({"type":"welcome"})");
  run.start();
  ASSERT_TRUE(run.recorder.wait_count(1));
  run.service.reset();
  ASSERT_TRUE(run.recorder.wait_thread_end(0ms));  // the drop waited for the thread
  EXPECT_EQ(run.recorder.kinds(), (std::vector<Kind>{Kind::Connected, Kind::Disconnected}));
}

TEST(LiveLoop, AFailingHandlerEndsOnlyTheThread) {
  auto connector = std::make_shared<ScriptedConnector>();
  auto wire = std::make_shared<Wire>();
  connector->then_open(wire);
  wire->text(R"({"type":"welcome"})");
  // The handler holds a copy of this pointer, so its use count tells when the thread has dropped
  // the handler. Back at 1, the thread is done, although the service handle in started is still
  // alive.
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto started = WebSocketService::start(
      kBase, kLive, [] { return std::optional<std::string>("t"); },
      [calls](const LiveEvent&) {
        ++*calls;
        throw std::runtime_error("listener gone");
      },
      fast_options(connector));
  ASSERT_TRUE(started.ok());
  auto end = std::chrono::steady_clock::now() + 10s;
  while (calls.use_count() > 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(calls.use_count(), 1);
  // The exception from Connected ends the loop for good: no Disconnected is passed to the handler,
  // and no reconnect follows.
  EXPECT_EQ(calls->load(), 1);
  EXPECT_EQ(connector->attempts().size(), 1u);
}

TEST(LiveBackoff, DoublesUpToTheLimitAndResetsAfterAStableConnection) {
  using std::chrono::seconds;
  // The first pause is 3 s, the limit 60 s, and a connection counts as stable against the mark of
  // 30 s. Doubling gives 3, 6, 12, 24, 48; the next would be 96 and is cut to 60.
  Backoff b(seconds(3), seconds(60), seconds(30));
  std::vector<long> pauses;
  for (int i = 0; i < 7; ++i) pauses.push_back(std::chrono::duration_cast<seconds>(b.next_pause()).count());
  EXPECT_EQ(pauses, (std::vector<long>{3, 6, 12, 24, 48, 60, 60}));
  // One second short of the mark, so the long pause stays. The 60 s connection below passes it and
  // brings the pause back to 3.
  b.connection_ended(seconds(29));
  EXPECT_EQ(b.next_pause(), seconds(60));
  b.connection_ended(seconds(60));
  EXPECT_EQ(b.next_pause(), seconds(3));
  for (int i = 0; i < 100; ++i) b.next_pause();  // no overflow however long it fails
  EXPECT_EQ(b.next_pause(), seconds(60));
}

}  // namespace
}  // namespace vq::net::ws
