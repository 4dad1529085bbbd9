// The bindings against the real core library and the local test server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VarnelCore/error_texts.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"

using namespace varnelcore;
using K = FfiError::Kind;

namespace {

// Fixture with one TLS server for the whole suite, reset before each test so that a test doesn't
// see the data of an earlier one. Clients are made per test, either signed in through signedIn or
// left without a token on purpose.
class EndToEnd : public ::testing::Test {
 protected:
  // The core speaks TLS only: the server runs under a throwaway authority
  // that the core trusts as an extra root.
  static void SetUpTestSuite() {
    // The raw pointer owns the server until TearDownTestSuite deletes it. The server has to run
    // before the variable below is set, since the path of its authority file comes from it.
    server_ = vq::testing::TestServer::start({.tls = true}).release();
    ::setenv("QUILLBANK_EXTRA_CA_FILE", server_->ca_file().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->reset(); }

  // Logs in with the account's password and hands the returned token to the client explicitly;
  // login's result is what carries the token. Both optional login arguments stay empty. A refused
  // login throws out of here and fails the test.
  std::unique_ptr<FfiClient> signedIn(const vq::testing::SampleAccount& account) {
    auto client = std::make_unique<FfiClient>(normalizeServerUrl(server_->base_url()));
    auto login = client->login(std::string(account.email), std::string(account.password), std::nullopt, std::nullopt);
    client->setToken(login.token);
    return client;
  }

  static vq::testing::TestServer* server_;
};
vq::testing::TestServer* EndToEnd::server_ = nullptr;

// Runs the call and returns the FfiError it throws. If nothing is thrown, the test is marked as
// failed but goes on with a placeholder error; an exception of another type passes through to the
// test.
FfiError errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FfiError& e) {
    return e;
  }
  ADD_FAILURE() << "no FfiError";
  return FfiError(K::Server, "none");
}

// Turns the listener's callbacks into text lines that a test can wait for. The list is guarded by
// the mutex because callbacks may come in while the test thread is waiting.
struct Recorder : WsListener {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> events;
  void add(std::string e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // Waits up to 20 seconds for an event that begins with the prefix. The whole list is searched
  // and nothing is removed from it, so an event that came before the wait still counts, and a
  // second wait for the same prefix succeeds at once.
  bool waitFor(const std::string& prefix) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] {
      for (const auto& e : events)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  void onConnected() override { add("connected"); }
  void onDisconnected() override { add("disconnected"); }
  void onChange(const WsFileChange& c) override { add("change " + c.event_type + " " + c.name.value_or("")); }
  void onError(const std::string& grund) override { add("error " + grund); }
};

}  // namespace

TEST_F(EndToEnd, FreeFunctions) {
  EXPECT_EQ(loginPollIntervalMs(), 2000u);
  EXPECT_THAT(loginAttemptNew(), ::testing::MatchesRegex("[0-9a-f]{32}"));
  auto qr = loginQr("varnel-ostrova://approve?id=1");
  ASSERT_TRUE(qr);
  // One entry per module of a square code, so a size of 25 would need 625 entries. The product is
  // formed in size_t.
  EXPECT_EQ(qr->dark.size(), std::size_t{qr->size} * qr->size);
  EXPECT_FALSE(loginTexts("de").waiting.empty());
  EXPECT_NE(loginTexts("de").waiting, loginTexts("en").waiting);
  FileItem file;
  // Without a checksum there is no etag; with one it is the checksum, a colon and the version.
  EXPECT_EQ(fileEtag(file), std::nullopt);
  file.checksum_sha256 = "abc";
  file.current_version = 3;
  EXPECT_EQ(fileEtag(file), "abc:3");
}

TEST_F(EndToEnd, OperationsReturnRecordsAndThrowCoreErrors) {
  auto client = signedIn(vq::testing::accounts::anna);
  auto root = client->listFolder(0, 50, 0, "name", "asc");
  std::vector<std::string> names;
  for (const auto& f : root.folders) names.push_back(f.name);
  EXPECT_THAT(names, ::testing::Contains("Dokumente"));

  auto folder = client->createFolder("Neu", 0);
  EXPECT_EQ(folder.name, "Neu");
  Bytes content{{'H', 'a', 'l', 'l', 'o'}};
  auto upload = client->uploadFile(folder.id, "gruss.txt", "text/plain", content, std::nullopt, std::nullopt);
  EXPECT_EQ(upload.file.name, "gruss.txt");
  const ByteView got = client->downloadFile(upload.file.id);
  EXPECT_EQ(std::vector<std::uint8_t>(got.data(), got.data() + got.size()), content.data);
  ASSERT_TRUE(upload.file.checksum_sha256);
  EXPECT_EQ(fileEtag(upload.file), *upload.file.checksum_sha256 + ":" + std::to_string(upload.file.current_version));

  // One id that exists and one that should not. The sum only requires that both items are
  // accounted for as success or failure, not which is which.
  auto result = client->batchDelete({FfiBatchItem{"file", upload.file.id}, FfiBatchItem{"file", 999999}});
  EXPECT_EQ(result.total, 2u);
  EXPECT_EQ(result.success_count + result.failures.size(), 2u);

  const FfiError missing = errorOf([&] { client->getItemInfo("file", 999999); });
  EXPECT_EQ(missing.kind, K::NotFound);
  EXPECT_EQ(missing.userDescription(), "Nicht gefunden.");

  FfiClient other(normalizeServerUrl(server_->base_url()));
  const FfiError refused = errorOf([&] { other.login(std::string(vq::testing::accounts::anna.email), "falsch", std::nullopt, std::nullopt); });
  EXPECT_EQ(refused.kind, K::InvalidCredentials);
  // This client never received a token, as its only login was refused, so a call that needs an
  // account must ask for a new sign-in.
  const FfiError anonymous = errorOf([&] { other.getQuota(); });
  EXPECT_TRUE(anonymous.requiresReauthentication());
}

TEST_F(EndToEnd, PhoneApprovalStateArrivesUnwrapped) {
  FfiClient client(normalizeServerUrl(server_->base_url()));
  const std::string attempt = loginAttemptNew();
  const FfiError e = errorOf([&] { client.login(std::string(vq::testing::accounts::handy.email),
                                                   std::string(vq::testing::accounts::handy.password), std::nullopt,
                                                   attempt); });
  // Both checks are fatal because the approval fields read below belong to this state.
  ASSERT_EQ(e.kind, K::Freigabe);
  ASSERT_EQ(e.state.kind, FfiFreigabe::Kind::ApprovalRequired);
  EXPECT_EQ(e.state.approval.poll_code, "APR" + e.state.approval.id);
  EXPECT_EQ(e.userDescription(), loginTexts("de").number_hint);
  EXPECT_EQ(e.code(), "second-factor");
}

TEST_F(EndToEnd, LiveEventsReachTheListener) {
  auto client = signedIn(vq::testing::accounts::anna);
  auto listener = std::make_shared<Recorder>();
  ASSERT_TRUE(client->startLive(listener, 0));
  ASSERT_TRUE(listener->waitFor("connected"));
  // The map counts listeners handed to the core, so the exact number also requires that no channel
  // from another test is still registered.
  EXPECT_EQ(FfiConverterCallbackInterfaceWsListener::handleMap().size(), 1u);

  // The change comes from a second client of the same account, so the event has to travel through
  // the server to the first client's channel.
  auto writer = signedIn(vq::testing::accounts::anna);
  writer->createFolder("Live", 0);
  EXPECT_TRUE(listener->waitFor("change"));

  // A channel runs already: the core takes the new listener and releases
  // it before the call returns.
  auto second = std::make_shared<Recorder>();
  EXPECT_TRUE(client->startLive(second, 0));
  EXPECT_EQ(FfiConverterCallbackInterfaceWsListener::handleMap().size(), 1u);
  // Only the local pointer is left, which shows that the bindings dropped their reference to the
  // refused listener.
  EXPECT_EQ(second.use_count(), 1);
  client->stopLive();
}
