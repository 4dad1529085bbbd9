// The mount after a new login: the host program registers a server as a
// user does (`add`), the session ends and takes the host with it, and the
// autostart entry's command brings the mount back. Runs the built programs
// against the test server, below its own temporary folder (VQ_TEST_TMPDIR);
// without FUSE the mounted case fails unless VQ_SKIP_FUSE=1.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/keychain_store.h"
#include "fixture/test_server.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/manager.h"
#include "platform/fusehost/fuse_host.h"
#include "platform/fusehost/tests/mount_helpers.h"

extern char** environ;

namespace {

using namespace vq::mounttest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The content of a file, or "" when it cannot be read.
std::string readText(const fs::path& file) { return readAll(file).first; }

struct Run {
  int status = -1;  // exit status, -1 when it did not end normally
  std::string out, err;
};

// Runs a program with the test's environment, the text on its standard
// input, and waits for it.
Run run(const std::vector<std::string>& args, const fs::path& scratch, const std::string& input = {}) {
  std::ofstream(scratch / "in", std::ios::trunc) << input;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, (scratch / "in").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, (scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Run result;
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&files);
  result.out = readText(scratch / "out");
  result.err = readText(scratch / "err");
  return result;
}

// The command of a desktop entry's Exec line, for sh: the string value's
// escapes undone; the line's quoting is that of sh's double quotes.
std::string execCommand(const std::string& entry) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Exec=", 0) != 0) continue;
    std::string value;
    for (std::size_t i = 5; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char c = line[++i];
        value += c == 's' ? ' ' : c;
      } else {
        value += line[i];
      }
    }
    return value;
  }
  return {};
}

class LoginTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { server = vq::testing::TestServer::start().release(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

 protected:
  void SetUp() override {
    server->reset("default");
    const char* base = std::getenv("VQ_TEST_TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vq-login-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ::setenv("VQ_FP_STATE_DIR", (root / "state").c_str(), 1);
    ::setenv("VQ_MOUNT_BASE", (root / "mnt").c_str(), 1);
    ::setenv("VQ_APP_GROUP_DIR", (root / "group").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("VQ_FP_POLL_SECONDS", "3600", 1);
    ::setenv("VQ_FP_REMOVE_GRACE_MS", "0", 1);
    // The programs find each other as installed: side by side.
    ::unsetenv("VQ_FP_HOST_PROGRAM");
    fs::create_directories(root / "mnt");
    fs::create_directories(root / "run");
    fs::create_directories(root / "scratch");
    baseUrl = server->base_url();
    domain = {fp::domainIdentifier(baseUrl), fp::kDomainDisplayName};
  }

  void TearDown() override {
    if (root.empty()) return;
    // The host goes and the mount with it, also after a failed test.
    run({VQ_FP_HOST, "remove", baseUrl}, root / "scratch");
    if (hostPid > 0) eventually([&] { return ::kill(hostPid, 0) != 0; }, 10s);
    if (const auto status = currentHost(); status.pid > 0) {
      ::kill(static_cast<pid_t>(status.pid), SIGTERM);
      eventually([&] { return ::kill(static_cast<pid_t>(status.pid), 0) != 0; }, 10s);
    }
    if (!mp.empty()) {
      if (mounted(mp)) fusehost::lazyUnmount(mp);
      EXPECT_FALSE(mounted(mp));
    }
    varnelcore::KeychainStore::deleteToken(baseUrl);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  fp::HostStatus currentHost() const {
    const auto manager = fp::Manager::forDomain(domain);
    return manager ? manager->status() : fp::HostStatus{};
  }

  fs::path entry() const { return root / "config" / "autostart" / "quillbank-fileprovider.desktop"; }

  static inline vq::testing::TestServer* server = nullptr;
  fs::path root, mp;
  std::string baseUrl;
  fp::Domain domain;
  pid_t hostPid = 0;
};

TEST_F(LoginTest, ServeAllWithNothingRegisteredIsQuiet) {
  const auto r = run({VQ_FP_HOST, "serve-all"}, root / "scratch");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(LoginTest, TheAutostartCommandMountsTheServerAgain) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    if (std::getenv("VQ_SKIP_FUSE") && std::string(std::getenv("VQ_SKIP_FUSE")) == "1") GTEST_SKIP() << "no FUSE";
    FAIL() << "FUSE is not available (/dev/fuse); set VQ_SKIP_FUSE=1 to skip";
  }
  const std::set<std::string> serverFiles{"Bilder", "Dokumente", "Gemeinsam", "Notizen.md"};

  // Registered as a user does it.
  const auto added = run({VQ_FP_HOST, "add", baseUrl, "--token-stdin"}, root / "scratch",
                         server->token_for("anna@quillbank.test", "anna-passwort") + "\n");
  ASSERT_EQ(added.status, 0) << added.err;
  mp = added.out.substr(0, added.out.find('\n'));
  ASSERT_EQ(mp, root / "mnt" / fp::kDomainDisplayName);
  ASSERT_TRUE(mounted(mp));
  EXPECT_EQ(names(mp), serverFiles);
  ASSERT_TRUE(fs::exists(entry()));
  const std::string command = execCommand(readText(entry()));
  ASSERT_EQ(command, std::string(VQ_FP_HOST) + " serve-all");

  // Logging out ends the session's processes, the host among them, and
  // empties the runtime folder.
  hostPid = static_cast<pid_t>(currentHost().pid);
  ASSERT_GT(hostPid, 0);
  ASSERT_EQ(::kill(hostPid, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return !mounted(mp) && ::kill(hostPid, 0) != 0; }));
  fs::remove_all(root / "run");
  fs::create_directories(root / "run");

  // Logging in runs the entry's command.
  const auto login = run({"/bin/sh", "-c", command}, root / "scratch");
  EXPECT_EQ(login.status, 0) << login.err;
  ASSERT_TRUE(mounted(mp));
  EXPECT_EQ(names(mp), serverFiles);
  EXPECT_EQ(readText(mp / "Dokumente" / "Bericht.txt"), "Hallo Quillbank\n");
  hostPid = static_cast<pid_t>(currentHost().pid);

  // Signing out removes the last server and its entry.
  const auto removed = run({VQ_FP_HOST, "remove", baseUrl}, root / "scratch");
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(eventually([&] { return !mounted(mp); }));
}

}  // namespace
