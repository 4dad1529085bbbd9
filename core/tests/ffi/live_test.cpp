// The live channel across the interface: start_live slot semantics, the
// callback table, and the release of every listener exactly once.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "ffi/call.h"
#include "fixture/test_server.h"
#include "harness.h"

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;
using namespace std::chrono_literals;

// The foreign side of the callback table: records what each handle saw.
struct Recorder {
  std::mutex mutex;
  std::map<std::uint64_t, std::vector<std::string>> events;
  std::map<std::uint64_t, int> releases;
  std::uint64_t failing = 0;  // this handle answers every callback with status 2

  void add(std::uint64_t h, std::string e) {
    std::lock_guard lock(mutex);
    events[h].push_back(std::move(e));
  }
  std::vector<std::string> seen(std::uint64_t h) {
    std::lock_guard lock(mutex);
    return events[h];
  }
  int released(std::uint64_t h) {
    std::lock_guard lock(mutex);
    return releases[h];
  }
};

// Never destroyed: a channel's thread may still release its listener while
// the program exits.
Recorder& g_rec = *new Recorder;

void fail_if_asked(std::uint64_t h, FfiCallStatus* st) {
  if (h != g_rec.failing) return;
  st->code = 2;
  st->error_buf = text_arg("unbekannter Zuhörer");
}

void on_connected(std::uint64_t h, std::uint8_t*, FfiCallStatus* st) {
  g_rec.add(h, "connected");
  fail_if_asked(h, st);
}
void on_disconnected(std::uint64_t h, std::uint8_t*, FfiCallStatus* st) {
  g_rec.add(h, "disconnected");
  fail_if_asked(h, st);
}
void on_change(std::uint64_t h, FfiBuffer b, std::uint8_t*, FfiCallStatus* st) {
  auto change = take_value<vq::net::ws::WsFileChange>(b);
  g_rec.add(h, "change:" + change.event_type);
  fail_if_asked(h, st);
}
void on_error(std::uint64_t h, FfiBuffer b, std::uint8_t*, FfiCallStatus* st) {
  g_rec.add(h, "error:" + take_text(b));
  fail_if_asked(h, st);
}
void release(std::uint64_t h) {
  std::lock_guard lock(g_rec.mutex);
  ++g_rec.releases[h];
}

const FfiWsListenerVTable kTable{on_connected, on_disconnected, on_change, on_error, release};

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

bool has(const std::vector<std::string>& v, std::string_view prefix) {
  for (const auto& e : v)
    if (e.rfind(prefix, 0) == 0) return true;
  return false;
}

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    varnel_quillbank_core_fn_init_callback_vtable_wslistener(&kTable);
    server_ = vq::testing::TestServer::start();
    token_ = server_->token_for(vq::testing::accounts::anna);
  }

  // start_live as the bindings call it; returns {status code, result}.
  std::pair<int, bool> start(Client& c, std::uint64_t handle, std::int64_t seq = 0, FfiError* error = nullptr) {
    Status st;
    std::int8_t r = varnel_quillbank_core_fn_method_fficlient_start_live(c.h(), handle, seq, &st);
    int code = st.code();
    if (code == 1 && error) *error = st.error();
    return {code, r == 1};
  }

  void capabilities_answer(const std::string& body) {
    server_->inject_fault(vq::testing::Fault::status("capabilities", 200).body(body));
  }

  std::unique_ptr<vq::testing::TestServer> server_;
  std::string token_;
};

TEST_F(Live, NoLiveAddressAnswersFalseAndReleasesTheListener) {
  Client c(server_->base_url());
  c.set_token(token_);
  capabilities_answer(R"({"api_version":"1","max_file_size":1,"chunk_size":1,"version_limit":1,)"
                      R"("public_sharing_enabled":true,"totp_enabled":false})");
  auto [code, started] = start(c, 101);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(started);
  EXPECT_EQ(g_rec.released(101), 1);  // before start_live returned
}

TEST_F(Live, LiveAddressOnAnotherHostIsRefused) {
  Client c(server_->base_url());
  c.set_token(token_);
  capabilities_answer(R"({"api_version":"1","max_file_size":1,"chunk_size":1,"version_limit":1,)"
                      R"("public_sharing_enabled":true,"totp_enabled":false,"websocket_url":"ws://fremd.invalid:1/ws"})");
  FfiError e;
  auto [code, started] = start(c, 102, 0, &e);
  ASSERT_EQ(code, 1);
  EXPECT_EQ(e.kind, FfiError::Kind::Server);
  EXPECT_EQ(e.detail,
            "Der Server nennt eine Live-Adresse auf einem anderen Rechner (ws://fremd.invalid:1/ws) — abgelehnt, weil "
            "dorthin die Anmeldung mitginge.");
  EXPECT_EQ(g_rec.released(102), 1);
}

TEST_F(Live, OneChannelPerSlotAndEveryListenerReleasedOnce) {
  auto before = client_objects_alive();
  {
    Client c(server_->base_url());
    c.set_token(token_);
    auto [code, started] = start(c, 201);
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(started);
    ASSERT_TRUE(eventually([] { return has(g_rec.seen(201), "connected"); }));

    // A second start while the channel runs: true, no request, listener released at once.
    server_->clear_requests();
    auto [code2, started2] = start(c, 202);
    EXPECT_EQ(code2, 0);
    EXPECT_TRUE(started2);
    EXPECT_EQ(g_rec.released(202), 1);
    for (const auto& r : server_->requests()) EXPECT_NE(r["path"], "/api/quillbank-external/capabilities");

    // Events keep going to the first listener.
    Status st;
    take_value<models::Folder>(
        varnel_quillbank_core_fn_method_fficlient_create_folder(c.h(), text_arg("Neu"), 0, &st));
    EXPECT_TRUE(eventually([] { return has(g_rec.seen(201), "change:"); }));
    EXPECT_TRUE(g_rec.seen(202).empty());

    Status seq_st;
    EXPECT_GT(varnel_quillbank_core_fn_method_fficlient_live_last_seq(c.h(), &seq_st), 0);
    Status stop_st;
    varnel_quillbank_core_fn_method_fficlient_stop_live(c.h(), &stop_st);
    EXPECT_EQ(stop_st.code(), 0);
    Status seq_st2;
    EXPECT_EQ(varnel_quillbank_core_fn_method_fficlient_live_last_seq(c.h(), &seq_st2), 0);
    Status stop_again;
    varnel_quillbank_core_fn_method_fficlient_stop_live(c.h(), &stop_again);
    EXPECT_EQ(stop_again.code(), 0);
    // The stopped thread notices at its next read; end the read now.
    server_->control("POST", "/live/drop");
  }
  EXPECT_EQ(client_objects_alive(), before);
  // The channel's thread ends on its own and then releases its listener, once.
  EXPECT_TRUE(eventually([] { return g_rec.released(201) == 1; }));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(g_rec.released(201), 1);
  EXPECT_EQ(g_rec.released(202), 1);
}

TEST_F(Live, EndedChannelIsReplacedByTheNextStart) {
  Client c(server_->base_url());
  c.set_token(token_);
  server_->inject_fault(vq::testing::Fault::status(vq::testing::Fault::kLiveHandshake, 401));
  auto [code, started] = start(c, 301);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(started);
  // A refused sign-in is final: on_error, then on_disconnected, nothing after.
  ASSERT_TRUE(eventually([] { return g_rec.released(301) == 1; }));
  auto seen = g_rec.seen(301);
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[seen.size() - 2].rfind("error:", 0), 0u) << ::testing::PrintToString(seen);
  EXPECT_EQ(seen.back(), "disconnected");
  EXPECT_FALSE(has(seen, "connected"));

  // The slot held a channel that ended for good: the next start replaces it.
  auto [code2, started2] = start(c, 302);
  EXPECT_EQ(code2, 0);
  EXPECT_TRUE(started2);
  EXPECT_TRUE(eventually([] { return has(g_rec.seen(302), "connected"); }));
}

TEST_F(Live, FailingCallbackEndsTheChannelNotTheProcess) {
  Client c(server_->base_url());
  c.set_token(token_);
  g_rec.failing = 401;
  auto [code, started] = start(c, 401);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(started);
  EXPECT_TRUE(eventually([] { return g_rec.released(401) == 1; }));
  EXPECT_EQ(g_rec.seen(401), std::vector<std::string>{"connected"});
  g_rec.failing = 0;

  // The object stays usable, and the ended channel is replaced.
  auto [code2, started2] = start(c, 402);
  EXPECT_EQ(code2, 0);
  EXPECT_TRUE(started2);
  EXPECT_TRUE(eventually([] { return has(g_rec.seen(402), "connected"); }));
}

TEST_F(Live, MissingCallbackTableEndsTheChannelNotTheProcess) {
  Client c(server_->base_url());
  c.set_token(token_);
  std::atomic<bool> ended{false};
  vq::log::set_sink([&](vq::log::Level level, std::string_view, std::string_view message) {
    if (level == vq::log::Level::Error && message.find("table is not set") != std::string_view::npos) ended = true;
  });
  varnel_quillbank_core_fn_init_callback_vtable_wslistener(nullptr);
  auto [code, started] = start(c, 601);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(started);
  // The first callback finds no table: the channel ends and nothing is called.
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
  vq::log::set_sink({});
  varnel_quillbank_core_fn_init_callback_vtable_wslistener(&kTable);
  EXPECT_TRUE(g_rec.seen(601).empty());

  // The ended channel is replaced by the next start, now with a table.
  auto [code2, started2] = start(c, 602);
  EXPECT_EQ(code2, 0);
  EXPECT_TRUE(started2);
  EXPECT_TRUE(eventually([] { return has(g_rec.seen(602), "connected"); }));
}

TEST_F(Live, LogoutEndsTheLocalSessionEvenWhenTheServerIsGone) {
  Client c(server_->base_url());
  c.set_token(token_);
  auto [code, started] = start(c, 501, 0);
  ASSERT_TRUE(started);
  ASSERT_TRUE(eventually([] { return has(g_rec.seen(501), "connected"); }));

  server_->inject_fault(vq::testing::Fault::close("auth_logout").times(2));
  server_->clear_requests();
  Status st;
  varnel_quillbank_core_fn_method_fficlient_logout(c.h(), &st);
  EXPECT_EQ(st.error().kind, FfiError::Kind::Network) << server_->requests().dump();
  server_->control("POST", "/live/drop");
  Status seq_st;
  EXPECT_EQ(varnel_quillbank_core_fn_method_fficlient_live_last_seq(c.h(), &seq_st), 0);
  EXPECT_TRUE(eventually([] { return g_rec.released(501) == 1; }));

  // The next request goes without a token.
  server_->clear_requests();
  Status q;
  varnel_quillbank_core_fn_method_fficlient_get_quota(c.h(), &q);
  EXPECT_EQ(q.error().kind, FfiError::Kind::Unauthorized);
  auto log = server_->requests();
  ASSERT_FALSE(log.empty());
  EXPECT_FALSE(log.back()["headers"].contains("authorization"));
}

}  // namespace
}  // namespace vq::ffi
