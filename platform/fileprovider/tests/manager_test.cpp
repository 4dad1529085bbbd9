// The manager against a stand-in host program that speaks the channel.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <thread>

#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/host_control.h"
#include "platform/fileprovider/manager.h"
#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/registry.h"
#include "temp_env.h"

namespace fp {
namespace {

using namespace std::chrono_literals;

// Checks the condition before the clock, so it runs at least once even with a zero bound, and a
// false result means a check failed after the deadline had passed or just before it. Polls every
// 10 ms, for states that another process changes and nothing here can be notified of.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Environment variables outlive a test within the process, so SetUp resets the host program, the
// failure text and the grace that single tests change.
class ManagerTest : public testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    ::setenv("VQ_FP_HOST_PROGRAM", VQ_FP_FAKE_HOST, 1);
    ::unsetenv("FAKE_HOST_FAIL");
    ::unsetenv("VQ_FP_REMOVE_GRACE_MS");
  }
  void TearDown() override {
    // Every host started here ends with its test.
    for (const auto& d : Manager::domains()) channel::request(d.identifier, "stop", 2s);
    // A removed domain is no longer listed while its host may still be running out its grace, so
    // both identifiers are also stopped by name.
    for (const char* id : {"vrn-a", "vrn-b"}) channel::request(id, "stop", 2s);
    // Deletes the temporary root together with the run folder that XDG_RUNTIME_DIR names, so the
    // stop requests have to come first.
    TempEnv::TearDown();
  }
  Domain domain{"vrn-a", "VARNEL Quillbank"};
};

TEST_F(ManagerTest, AddStartsTheHostAndRegisters) {
  std::promise<OptionalError> done;
  Manager::add(domain, [&](OptionalError e) { done.set_value(e); });
  auto future = done.get_future();
  // The bounded wait turns a callback that never comes into a failed test instead of a hang.
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  const auto error = future.get();
  // The streamed text is evaluated only on failure, so the optional is dereferenced only when it
  // holds an error.
  EXPECT_FALSE(error.has_value()) << error->describe();

  ASSERT_EQ(Manager::domains(), std::vector<Domain>{domain});
  const auto manager = Manager::forDomain(domain);
  ASSERT_TRUE(manager.has_value());
  const auto status = manager->status();
  EXPECT_TRUE(status.running);
  EXPECT_EQ(status.state, "mounted");
  EXPECT_EQ(status.mountPoint, "/fake/vrn-a");
  EXPECT_FALSE(Manager::forDomain({"vrn-b", ""}).has_value());

  // A second add reaches the same host.
  EXPECT_FALSE(Manager::addAndWait(domain).has_value());
  EXPECT_EQ(manager->status().pid, status.pid);

  struct stat st {};
  ASSERT_EQ(::lstat(paths::runtimeDirectory().c_str(), &st), 0);
  // The mask drops the file type bits, leaving access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second host of the same domain refuses to start.
  EXPECT_THROW(HostControl("vrn-a", {}), std::system_error);
}

// Runs with the default grace, since SetUp cleared the variable. The registration disappears at
// once while the process lives on, and the unchanged pid shows that the second add took over that
// process instead of starting another.
TEST_F(ManagerTest, RemoveThenAddWithinTheGraceKeepsTheHost) {
  ASSERT_FALSE(Manager::addAndWait(domain).has_value());
  const long pid = Manager::forDomain(domain)->status().pid;
  ASSERT_FALSE(Manager::removeAndWait(domain).has_value());
  EXPECT_FALSE(Manager::forDomain(domain).has_value());
  ASSERT_FALSE(Manager::addAndWait(domain).has_value());
  const auto status = Manager::forDomain(domain)->status();
  EXPECT_EQ(status.pid, pid);
  EXPECT_EQ(status.state, "mounted");
}

TEST_F(ManagerTest, RemoveEndsTheHostAfterTheGrace) {
  ::setenv("VQ_FP_REMOVE_GRACE_MS", "200", 1);
  ASSERT_FALSE(Manager::addAndWait(domain).has_value());
  const pid_t pid = static_cast<pid_t>(Manager::forDomain(domain)->status().pid);
  ASSERT_GT(pid, 0);
  // Taken before the removal, so the measured span covers the whole grace and a slow machine can
  // only lengthen it.
  const auto removed = std::chrono::steady_clock::now();
  ASSERT_FALSE(Manager::removeAndWait(domain).has_value());
  EXPECT_TRUE(waitFor([&] { return !channel::reachable(domain.identifier); }));
  EXPECT_GE(std::chrono::steady_clock::now() - removed, 200ms);
  EXPECT_TRUE(Manager::domains().empty());
  // Removing what is not there is fine.
  EXPECT_FALSE(Manager::removeAndWait(domain).has_value());
}

TEST_F(ManagerTest, FailuresArriveAsGermanTexts) {
  ::setenv("VQ_FP_HOST_PROGRAM", (root / "missing-program").c_str(), 1);
  auto error = Manager::addAndWait(domain);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->message.find("wurde nicht gefunden"), std::string::npos) << error->message;

  ::setenv("VQ_FP_HOST_PROGRAM", VQ_FP_FAKE_HOST, 1);
  ::setenv("FAKE_HOST_FAIL", "Der Ordner „~/VARNEL Quillbank“ ist nicht leer.", 1);
  error = Manager::addAndWait(domain);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "Der Ordner „~/VARNEL Quillbank“ ist nicht leer.");

  error = Manager::addAndWait({"../x", "bad"});
  ASSERT_TRUE(error.has_value());
  // After three failed adds one domain is listed: vrn-a stays registered although its host failed,
  // and the invalid "../x" adds nothing.
  EXPECT_TRUE(Manager::domains().size() == 1u);
}

TEST_F(ManagerTest, SignalStartsADownHostOfARegisteredDomain) {
  // Writing to the registry directly skips Manager::add, so the domain is known but has no host
  // yet.
  registry::put(domain);
  ASSERT_FALSE(channel::reachable(domain.identifier));
  const auto manager = Manager::forDomain(domain);
  ASSERT_TRUE(manager.has_value());
  std::promise<OptionalError> done;
  manager->signalEnumerator(ItemIdentifier::workingSet(), [&](OptionalError e) { done.set_value(e); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
  EXPECT_FALSE(future.get().has_value());
  EXPECT_TRUE(channel::reachable(domain.identifier));
  // Read straight after the callback without polling, so success must not be reported before the
  // host has written the line.
  std::ifstream signals(paths::stateDirectory() / "vrn-a.signals");
  std::string line;
  ASSERT_TRUE(std::getline(signals, line));
  EXPECT_EQ(line, ItemIdentifier::workingSet().rawValue());
}

TEST_F(ManagerTest, ChannelAnswersNothingForUnknownDomainsOrLongLines) {
  EXPECT_FALSE(channel::request("vrn-b", "status", 1s).has_value());
  EXPECT_FALSE(channel::request("../../etc", "status", 1s).has_value());
  EXPECT_FALSE(channel::request("vrn-b", "two\nlines", 1s).has_value());
}

}  // namespace
}  // namespace fp
