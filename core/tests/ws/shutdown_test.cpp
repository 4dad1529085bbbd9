// Ending the live channel while it is still connecting: stop() waits for the
// thread without waiting out the connect time, a stop from the channel's own
// handler does not wait for itself, and the process exits cleanly with a
// channel still hanging in its TLS handshake.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "fake_transport.h"

namespace vq::net::ws {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// A TCP port on 127.0.0.1 that accepts connections and never answers, so a
// client hangs in its TLS handshake.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      std::abort();
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string live_url() const { return "wss://127.0.0.1:" + std::to_string(port_) + "/ws"; }

  // Waits for the client's connection and holds it open, unanswered.
  bool accept_one(std::chrono::milliseconds timeout = 10s) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) != 1) return false;
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return false;
    clients_.push_back(c);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> clients_;
};

// The real transport with the production timings: a 20 s connect time.
WebSocketService start_hanging(const SilentServer& server, Recorder& recorder) {
  auto started = WebSocketService::start(
      server.base_url(), server.live_url(), [] { return std::optional<std::string>("t"); }, recorder.handler());
  if (!started.ok()) std::abort();
  return std::move(started).value();
}

TEST(LiveShutdown, StopDuringTheTlsHandshakeEndsTheThreadBeforeReturning) {
  SilentServer server;
  Recorder recorder;
  auto service = start_hanging(server, recorder);
  ASSERT_TRUE(server.accept_one());
  std::this_thread::sleep_for(150ms);  // the client hello is out, no answer comes
  auto before = Clock::now();
  service.stop();
  EXPECT_LT(Clock::now() - before, 2s);
  // Joined: the thread has dropped its handler already.
  EXPECT_TRUE(recorder.wait_thread_end(0ms));
}

TEST(LiveShutdown, AStopFromTheChannelsOwnHandlerDoesNotWaitForItself) {
  auto connector = std::make_shared<ScriptedConnector>();
  connector->then_fail();
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    WebSocketService* service = nullptr;
    bool stopped = false;
  };
  auto slot = std::make_shared<Slot>();
  Recorder recorder;
  Options options = fast_options(connector);
  options.stop_wait = 30s;  // a wait for itself would show as a hang
  auto started = WebSocketService::start(
      "https://cloud.example", "wss://cloud.example/ws", [] { return std::optional<std::string>("t"); },
      [slot, record = recorder.handler()](const LiveEvent& e) {
        std::unique_lock lock(slot->m);
        slot->cv.wait(lock, [&] { return slot->service != nullptr; });
        if (!slot->stopped) {
          slot->service->stop();
          slot->stopped = true;
        }
        record(e);
      },
      options);
  ASSERT_TRUE(started.ok());
  WebSocketService service = std::move(started).value();
  {
    std::lock_guard lock(slot->m);
    slot->service = &service;
    slot->cv.notify_all();
  }
  ASSERT_TRUE(recorder.wait_thread_end());
  EXPECT_FALSE(service.running());
  EXPECT_EQ(connector->attempts().size(), 1u);
  auto before = Clock::now();
  service.stop();  // joins the ended thread
  EXPECT_LT(Clock::now() - before, 1s);
}

// Reachable from a global, so a leak checker does not count it.
WebSocketService* g_kept = nullptr;

// The process ends through std::exit, running the exit handlers (OpenSSL's
// among them), while a channel is connecting: at once after the start (the
// thread sets up TLS), and hanging in the handshake with its handle dropped
// or still alive at exit.
TEST(LiveShutdown, ExitWhileAChannelIsConnectingIsClean) {
  enum class When { AtOnce, HandleDropped, HandleAlive };
  for (When when : {When::AtOnce, When::HandleDropped, When::HandleAlive}) {
    SCOPED_TRACE(int(when));
    EXPECT_EXIT(
        {
          ::alarm(30);  // an exit that hangs fails instead of stalling the run
          SilentServer server;
          Recorder recorder;
          g_kept = new WebSocketService(start_hanging(server, recorder));
          if (when != When::AtOnce) {
            if (!server.accept_one()) std::_Exit(3);
            std::this_thread::sleep_for(150ms);
          }
          if (when == When::HandleDropped) {
            delete g_kept;
            g_kept = nullptr;
          }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Hands each attempt to the real transport and counts those that came back.
class CountingConnector final : public Connector {
 public:
  ConnectOutcome connect(const Address& address, const std::optional<std::string>& authorization,
                         std::chrono::milliseconds timeout, const std::atomic<bool>& running,
                         std::chrono::milliseconds poll) override {
    auto outcome = inner_->connect(address, authorization, timeout, running, poll);
    returned.fetch_add(1);
    return outcome;
  }
  std::atomic<int> returned{0};

 private:
  std::shared_ptr<Connector> inner_ = make_beast_connector();
};

CountingConnector* g_counting = nullptr;

// An exit handler of the program, registered between the first start of a
// channel and the first TLS attempt: it holds the exit until the channel has
// tried twice more, while the objects made after it are gone already.
void let_the_channel_retry() {
  const int from = g_counting->returned.load();
  const auto end = Clock::now() + 10s;
  while (g_counting->returned.load() < from + 2 && Clock::now() < end) std::this_thread::sleep_for(1ms);
}

// The first channel of the process needs no TLS (its transport is another),
// so what the TLS attempts of a later channel use is set up only after the
// channel's exit handler. At exit that channel is still trying, again and
// again, against a port that refuses; the process must end cleanly all the
// same, whatever of it was set up late.
TEST(LiveShutdown, ExitIsCleanWhateverTheFirstChannelOfTheProcessWas) {
  // A process of its own, so that no earlier test has set anything up.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(30);
        {
          auto scripted = std::make_shared<ScriptedConnector>();
          scripted->then_fail();
          auto first = WebSocketService::start("https://cloud.example", "wss://cloud.example/ws", {}, {},
                                               fast_options(scripted));
          if (!first.ok()) std::_Exit(3);
        }  // stopped and joined
        if (std::atexit(let_the_channel_retry) != 0) std::_Exit(4);

        // Bound but not listening: every connection is refused at once.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
          std::_Exit(5);
        const std::string port = std::to_string(ntohs(addr.sin_port));

        auto counting = std::make_shared<CountingConnector>();
        g_counting = counting.get();
        auto started = WebSocketService::start("https://127.0.0.1:" + port, "wss://127.0.0.1:" + port + "/ws",
                                               {}, {}, fast_options(counting));
        if (!started.ok()) std::_Exit(6);
        g_kept = new WebSocketService(std::move(started).value());
        while (g_counting->returned.load() < 1) std::this_thread::sleep_for(1ms);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vq::net::ws
