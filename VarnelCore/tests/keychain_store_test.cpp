// Runs against a real Secret Service (scripts/with-keyring). Without a D-Bus
// session these tests fail: the store has no plain-text fallback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <random>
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

TEST(KeychainFehler, DescriptionNamesMessageOrStatus) {
  EXPECT_STREQ(KeychainFehler(7, "Kein Dienst").what(),
               "Der Schlüsselbund hat die Anmeldung nicht gespeichert: Kein Dienst");
  EXPECT_EQ(KeychainFehler(-25300, "").errorDescription(),
            "Der Schlüsselbund hat die Anmeldung nicht gespeichert: Status -25300");
  EXPECT_EQ(KeychainFehler(5, "x").status(), 5);
}
