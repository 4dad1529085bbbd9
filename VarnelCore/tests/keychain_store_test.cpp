// Runs against a real Secret Service (scripts/with-keyring). Without a D-Bus
// session these tests fail: the store has no plain-text fallback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/keychain_store.h"
#include "VarnelCore/settings.h"

using namespace varnelcore;

namespace {

class KeychainStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "no D-Bus session: run under scripts/with-keyring";
    // A service of its own per test, so parallel runs never meet.
    std::random_device rd;
    setenv(settings::kBundleIdentifierEnv, ("test.quillbank." + std::to_string(rd())).c_str(), 1);
  }
  void TearDown() override { unsetenv(settings::kBundleIdentifierEnv); }
};

}  // namespace

TEST_F(KeychainStoreTest, SaveReplaceReadDelete) {
  const std::string account = "https://cloud.example/";
  EXPECT_EQ(KeychainStore::token(account), std::nullopt);
  KeychainStore::saveToken("first", account);
  KeychainStore::saveToken("zweites-Töken-ß-😀", account);
  EXPECT_EQ(KeychainStore::token(account), "zweites-Töken-ß-😀");
  // Accounts are exact texts.
  EXPECT_EQ(KeychainStore::token("https://cloud.example"), std::nullopt);
  KeychainStore::deleteToken(account);
  EXPECT_EQ(KeychainStore::token(account), std::nullopt);
  KeychainStore::deleteToken(account);  // nothing there: no effect, no error
}

TEST_F(KeychainStoreTest, AccountsWithSlashesStayApart) {
  KeychainStore::saveToken("one", "https://a/");
  KeychainStore::saveToken("two", "https://a//b");
  EXPECT_EQ(KeychainStore::token("https://a/"), "one");
  EXPECT_EQ(KeychainStore::token("https://a//b"), "two");
  KeychainStore::deleteToken("https://a/");
  EXPECT_EQ(KeychainStore::token("https://a//b"), "two");
  KeychainStore::deleteToken("https://a//b");
}

TEST_F(KeychainStoreTest, UsableFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::optional<std::string>> results(6);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([i, &results] {
      const std::string account = "https://t" + std::to_string(i) + "/";
      KeychainStore::saveToken("tok" + std::to_string(i), account);
      results[static_cast<size_t>(i)] = KeychainStore::token(account);
      KeychainStore::deleteToken(account);
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(results[static_cast<size_t>(i)], "tok" + std::to_string(i));
}

// The app's case: a QCoreApplication runs its loop on the main thread while
// another thread uses the store; then the main thread uses it directly.
int useBesideHostApplication() {
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::optional<std::string> read;
  std::thread worker([&] {
    KeychainStore::saveToken("host-token", "https://host/");
    read = KeychainStore::token("https://host/");
    KeychainStore::deleteToken("https://host/");
    QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
  app.exec();
  worker.join();
  KeychainStore::saveToken("main", "https://main/");
  const bool ok = read == "host-token" && KeychainStore::token("https://main/") == "main";
  KeychainStore::deleteToken("https://main/");
  return ok ? 0 : 1;
}

TEST_F(KeychainStoreTest, WorksBesideTheHostsApplicationObject) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(useBesideHostApplication()), ::testing::ExitedWithCode(0), "");
}

// Without a reachable Secret Service nothing is stored anywhere else.
int saveWithoutSecretService() {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  try {
    KeychainStore::saveToken("geheim", "https://nowhere/");
    return 1;
  } catch (const KeychainFehler& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return KeychainStore::token("https://nowhere/") ? 2 : 0;
}

TEST_F(KeychainStoreTest, WithoutSecretServiceSavingFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(saveWithoutSecretService()), ::testing::ExitedWithCode(0),
              "Der Schlüsselbund hat die Anmeldung nicht gespeichert: ");
}

// Another process that saves a token through the store (the test below runs
// this program so): token, account and shared folder from the environment.
TEST(KeychainStoreProcess, DISABLED_SavesTheGivenToken) {
  const char* token = std::getenv("VQ_TEST_TOKEN");
  const char* account = std::getenv("VQ_TEST_ACCOUNT");
  ASSERT_TRUE(token && account);
  KeychainStore::saveToken(token, account);
}

static int saveInAnotherProcess(const std::string& token, const std::string& account, const std::string& folder) {
  const std::string command = "VQ_TEST_TOKEN='" + token + "' VQ_TEST_ACCOUNT='" + account + "' " +
                              settings::kAppGroupDirEnv + "='" + folder +
                              "' /proc/" + std::to_string(::getpid()) +
                              "/exe --gtest_also_run_disabled_tests"
                              " --gtest_filter=KeychainStoreProcess.DISABLED_SavesTheGivenToken > /dev/null";
  return std::system(command.c_str());
}

TEST_F(KeychainStoreTest, ReadsTheKeychainAgainOnlyAfterAChangeThroughTheStore) {
  // Each read from the Secret Service keeps memory in its library: a token
  // found is kept until a change through the store, in any process, renews
  // the stand beside the shared settings.
  const std::string account = "https://stand.example/";
  KeychainStore::saveToken("erstes", account);
  EXPECT_EQ(KeychainStore::token(account), "erstes");
  char other[] = "/tmp/vq-keychain-test-XXXXXX";
  ASSERT_NE(::mkdtemp(other), nullptr);
  // Changed by a process with other shared settings: this stand stays.
  EXPECT_EQ(saveInAnotherProcess("zweites", account, other), 0);
  EXPECT_EQ(KeychainStore::token(account), "erstes");
  // Changed by a process that shares them: read again.
  EXPECT_EQ(saveInAnotherProcess("drittes", account, settings::appGroupDirectory()), 0);
  EXPECT_EQ(KeychainStore::token(account), "drittes");
  KeychainStore::deleteToken(account);
  EXPECT_EQ(KeychainStore::token(account), std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(other, ec);
}

// Qt's hooks for tools (QHooks, qhooks_p.h): callbacks on every QObject
// made and deleted.
extern quintptr qtHookData[];
namespace {
std::atomic<long> liveObjects{0};
void objectAdded(QObject*) { ++liveObjects; }
void objectRemoved(QObject*) { --liveObjects; }
}  // namespace

TEST_F(KeychainStoreTest, FinishedJobsAreDeleted) {
  // The jobs run on a thread without an event loop of Qt's, where
  // deleteLater() alone deletes nothing.
  constexpr int kAddQObject = 3, kRemoveQObject = 4;
  const std::string account = "https://jobs.example/";
  // A first save and removal set up what the store keeps for good (the
  // removal's look at the Secret Service opens the session bus).
  KeychainStore::saveToken("warm", account);
  KeychainStore::deleteToken(account);
  KeychainStore::saveToken("warm", account);
  liveObjects = 0;
  qtHookData[kAddQObject] = reinterpret_cast<quintptr>(&objectAdded);
  qtHookData[kRemoveQObject] = reinterpret_cast<quintptr>(&objectRemoved);
  for (int i = 0; i < 20; ++i) KeychainStore::saveToken("t" + std::to_string(i), account);
  KeychainStore::deleteToken(account);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (liveObjects > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  qtHookData[kAddQObject] = 0;
  qtHookData[kRemoveQObject] = 0;
  EXPECT_LE(liveObjects, 0);
}

// The user reads why in German; the keychain's own message (its library's
// English) is only the detail for the log.
TEST(KeychainFehler, SaysWhyInGermanWithTheKeychainsMessageAsDetail) {
  const std::pair<int32_t, std::string> faelle[] = {
      {KeychainFehler::kKeineAntwort, "Er hat nicht rechtzeitig geantwortet."},
      {4, "Er ist gesperrt oder verweigert den Zugriff."},
      {5, "Er ist auf diesem Computer nicht erreichbar."},
      {7, "Er meldet einen Fehler."},
      {-25300, "Er meldet einen Fehler (Status -25300)."},
  };
  for (const auto& [status, grund] : faelle) {
    const KeychainFehler fehler(status, "Timeout was reached");
    EXPECT_EQ(fehler.errorDescription(), "Der Schlüsselbund hat die Anmeldung nicht gespeichert: " + grund);
    EXPECT_EQ(fehler.status(), status);
    EXPECT_EQ(fehler.detail(), "Timeout was reached");
  }
  EXPECT_STREQ(KeychainFehler(KeychainFehler::kKeineAntwort, "", KeychainFehler::Schritt::entfernen).what(),
               "Der Schlüsselbund hat die Anmeldung nicht entfernt: Er hat nicht rechtzeitig geantwortet.");
}
