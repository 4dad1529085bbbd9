#pragma once
// The mounted tests' fixture: the host mounted in a temporary folder
// against the test server, and what several tests do with it (other
// processes holding files open, calls timed in threads of their own,
// processes forked to run at once).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <vq_build_paths.h>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/manager.h"
#include "platform/fusehost/fuse_host.h"
#include "platform/fusehost/tests/mount_helpers.h"

namespace vq::mounttest {

// An open file of a test, closed also when the test stops early (an open
// file keeps the host of a detached mount alive).
struct OpenFile {
  int fd;
  explicit OpenFile(int f) : fd(f) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  // close() now, its result.
  int close() {
    const int r = ::close(fd);
    fd = -1;
    return r;
  }
};

class MountTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { server = vq::testing::TestServer::start().release(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

 protected:
  void SetUp() override {
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      if (std::getenv("VQ_SKIP_FUSE") && std::string(std::getenv("VQ_SKIP_FUSE")) == "1") GTEST_SKIP() << "no FUSE";
      FAIL() << "FUSE is not available (/dev/fuse); set VQ_SKIP_FUSE=1 to skip";
    }
    server->reset("default");
    // Below the test run's own folder when it names one (scripts/test).
    const char* base = std::getenv("VQ_TEST_TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vq-mount-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    ::setenv("VQ_FP_STATE_DIR", (root / "state").c_str(), 1);
    ::setenv("VQ_MOUNT_BASE", (root / "mnt").c_str(), 1);
    ::setenv("VQ_APP_GROUP_DIR", (root / "group").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("VQ_FP_HOST_PROGRAM", VQ_FP_HOST, 1);
    ::setenv("VQ_FP_POLL_SECONDS", "3600", 1);  // changes come by signal only
    fs::create_directories(root / "mnt");
    baseUrl = server->base_url();
    domain = {fp::domainIdentifier(baseUrl), fp::kDomainDisplayName};
    ASSERT_TRUE(varnelcore::AppGroupStore::setBaseURL(baseUrl, domain.identifier));
    saveToken();
    const auto error = fp::Manager::addAndWait(domain);
    ASSERT_FALSE(error) << error->message;
    mp = root / "mnt" / fp::kDomainDisplayName;
    ASSERT_TRUE(mounted(mp));
    server->clear_requests();
  }

  void TearDown() override {
    if (root.empty()) return;
    // The host goes and the mount with it, also after a failed test.
    const auto status = fp::Manager::forDomain(domain) ? fp::Manager::forDomain(domain)->status() : fp::HostStatus{};
    fp::channel::request(domain.identifier, "stop", 5s);
    if (status.pid > 0) eventually([&] { return ::kill(static_cast<pid_t>(status.pid), 0) != 0; }, 10s);
    if (mounted(mp)) fusehost::lazyUnmount(mp);
    EXPECT_FALSE(mounted(mp));
    varnelcore::KeychainStore::deleteToken(baseUrl);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void saveToken() {
    token = server->token_for("anna@quillbank.test", "anna-passwort");
    varnelcore::KeychainStore::saveToken(token, baseUrl);
  }

  nlohmann::json serverFile(const std::string& name) {
    const auto all = server->control("GET", "/files");
    for (const auto& f : all["files"]) {
      if (f["name"] == name) return f;
    }
    return nullptr;
  }
  // The bytes the server holds for a file of that name.
  std::string serverContent(const std::string& name) {
    const auto f = serverFile(name);
    if (f.is_null()) return "<fehlt>";
    const auto bytes = client().downloadFile(f["id"].get<std::int64_t>());
    return std::string(bytes.data(), bytes.data() + bytes.size());
  }
  // What the host wrote to its log.
  std::string hostLog() { return readAll(root / "state" / (domain.identifier + ".log")).first; }
  fs::path unsentFolder() const {
    return root / "cache" / "VarnelQuillbank-fileprovider" / domain.identifier / "Nicht gesendet";
  }
  // Ends the host and mounts again, through a fresh host.
  void remount() {
    fp::channel::request(domain.identifier, "stop", 5s);
    ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
    const auto error = fp::Manager::addAndWait(domain);
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(mounted(mp));
  }
  nlohmann::json serverFolder(const std::string& name) {
    const auto all = server->control("GET", "/files");
    for (const auto& f : all["folders"]) {
      if (f["name"] == name) return f;
    }
    return nullptr;
  }

  // The names the server shows in a folder (files and folders, none in
  // the trash).
  std::set<std::string> serverNames(std::int64_t folder) {
    std::set<std::string> out;
    const auto all = server->control("GET", "/files");
    for (const auto& f : all["files"]) {
      if (f["folder_id"] == folder && !f["in_trash"].get<bool>()) out.insert(f["name"].get<std::string>());
    }
    for (const auto& f : all["folders"]) {
      if (f["parent_id"] == folder && !f["in_trash"].get<bool>()) out.insert(f["name"].get<std::string>());
    }
    return out;
  }

  varnelcore::FfiClient& client() {
    if (!client_) client_ = std::make_unique<varnelcore::FfiClient>(baseUrl);
    client_->setToken(token);
    return *client_;
  }

  void signalHost() {
    const auto error = fp::Manager::forDomain(domain)->signalAndWait(fp::ItemIdentifier::workingSet());
    ASSERT_FALSE(error) << error->message;
  }

  static inline vq::testing::TestServer* server = nullptr;
  std::unique_ptr<varnelcore::FfiClient> client_;
  fs::path root, mp;
  std::string baseUrl, token;
  fp::Domain domain;
};

// A shell command's exit status and all it printed.
inline std::pair<int, std::string> runCommand(const std::string& command) {
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {-1, {}};
  std::string out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  return {::pclose(p), out};
}

// The host program run with arguments: its exit status and all it printed.
inline std::pair<int, std::string> runHost(const std::string& arguments, const std::string& environment = {},
                                    const std::string& input = {}) {
  return runCommand("printf '%s\\n' '" + input + "' | " + environment + " '" + VQ_FP_HOST + "' " + arguments);
}

inline bool hostEnded(long pid) { return pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0; }

// Dice for the random sessions: seeded, so a failing session can be run
// again.
struct Dice {
  explicit Dice(std::uint32_t seed) : random(seed) {}
  std::size_t pick(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); }
  std::string text(std::size_t n, char from) {
    std::string out(n, from);
    for (auto& c : out) c = static_cast<char>(from + pick(26));
    return out;
  }
  std::mt19937 random;
};

// A whole number from the environment, else the default.
inline int fromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

// Where each thread of a process waits: in the kernel, and with gdb (where
// there is one) in the program too.
inline std::string whereWaiting(long pid) {
  std::string out = "Prozess " + std::to_string(pid) + ":\n";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    out += "  " + task.path().filename().string() + " " + readAll(task.path() / "wchan").first + "\n" +
           readAll(task.path() / "stack").first;
  }
  if (::access("/usr/bin/gdb", X_OK) == 0) {
    out += runCommand("/usr/bin/gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' </dev/null").second;
  }
  return out;
}

// Waits for the children until the deadline; a child still running then
// fails the test with where it and the host wait, and is killed. The sum
// of their exit statuses, 1000 for each that did not exit.
inline int reapChildren(const std::vector<pid_t>& children, std::chrono::steady_clock::time_point deadline, long host) {
  int sum = 0;
  std::vector<pid_t> running = children;
  while (!running.empty() && std::chrono::steady_clock::now() < deadline) {
    std::erase_if(running, [&](pid_t child) {
      int status = 0;
      const pid_t r = ::waitpid(child, &status, WNOHANG);
      if (r == 0) return false;
      sum += r == child && WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
      return true;
    });
    if (!running.empty()) std::this_thread::sleep_for(50ms);
  }
  if (running.empty()) return sum;
  std::string report = std::to_string(running.size()) + " Prozesse hängen.\n";
  for (const pid_t child : running) report += whereWaiting(child);
  if (host > 0) report += "Host " + whereWaiting(host);
  ADD_FAILURE() << report;
  for (const pid_t child : running) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    sum += 1000;
  }
  return sum;
}

// Whether any name holds " (", as the server's "x (1).bin" for a name
// taken.
inline bool anyNumbered(const std::set<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& n) { return n.find(" (") != std::string::npos; });
}

// Runs body(process, dice, until) in forked children at once; the sum of
// their exit statuses. A child that runs on for a minute past until fails
// the test with where it and the host wait. forked runs once every child
// is forked: threads of the test start there, not before.
inline int inProcesses(int count, std::chrono::seconds running, long host,
                const std::function<int(int, Dice&, std::chrono::steady_clock::time_point)>& body,
                const std::function<void()>& forked = {}) {
  const auto until = std::chrono::steady_clock::now() + running;
  std::vector<pid_t> children;
  for (int p = 0; p < count; ++p) {
    const pid_t child = ::fork();
    if (child < 0) return 1000;
    if (child == 0) {
      Dice dice(4711 + static_cast<std::uint32_t>(p));
      std::_Exit(body(p, dice, until));
    }
    children.push_back(child);
  }
  if (forked) forked();
  return reapChildren(children, until + 60s, host);
}

// A file held open by another process (for reading and writing unless
// flags say otherwise), which writes into it and closes it when told; each
// step answers its errno.
class OtherProcessOpen {
 public:
  explicit OtherProcessOpen(const fs::path& path, int flags = O_RDWR) {
    int down[2], up[2];
    if (::pipe(down) != 0 || ::pipe(up) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      const int fd = ::open(path.c_str(), flags, 0600);
      reply(up[1], fd >= 0 ? 0 : errno);
      for (char command; ::read(down[0], &command, 1) == 1;) {
        if (command == 'c') {
          reply(up[1], ::close(fd) == 0 ? 0 : errno);
          break;
        }
        off_t at = 0;
        char byte = 0;
        if (::read(down[0], &at, sizeof at) != sizeof at || ::read(down[0], &byte, 1) != 1) break;
        reply(up[1], ::pwrite(fd, &byte, 1, at) == 1 ? 0 : errno);
      }
      std::_Exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    to_ = down[1];
    from_ = up[0];
    opened_ = answer();
  }
  ~OtherProcessOpen() {
    if (child_ <= 0) return;
    ::close(to_);  // the child closes its file and ends
    ::close(from_);
    ::waitpid(child_, nullptr, 0);
  }
  OtherProcessOpen(const OtherProcessOpen&) = delete;
  OtherProcessOpen& operator=(const OtherProcessOpen&) = delete;

  int opened() const { return child_ > 0 ? opened_ : -1; }
  int write(off_t at, char byte) {
    const char command = 'w';
    if (::write(to_, &command, 1) != 1 || ::write(to_, &at, sizeof at) != sizeof at || ::write(to_, &byte, 1) != 1) {
      return -1;
    }
    return answer();
  }
  int close() {
    const char command = 'c';
    return ::write(to_, &command, 1) == 1 ? answer() : -1;
  }

 private:
  static void reply(int fd, int err) {
    if (::write(fd, &err, sizeof err) != sizeof err) std::_Exit(1);
  }
  int answer() {
    int err = -1;
    return ::read(from_, &err, sizeof err) == sizeof err ? err : -1;
  }
  pid_t child_ = -1;
  int to_ = -1, from_ = -1, opened_ = -1;
};

// A call on a mounted path in a thread of its own: its errno and how long
// it took from its own start.
struct TimedCall {
  std::atomic<bool> done{false};
  int err = -1;
  std::chrono::steady_clock::duration took{};
  std::thread thread;
  explicit TimedCall(std::function<int()> call)
      : thread([this, call = std::move(call)] {
          const auto start = std::chrono::steady_clock::now();
          err = call();
          took = std::chrono::steady_clock::now() - start;
          done = true;
        }) {}
  ~TimedCall() {
    if (thread.joinable()) thread.join();
  }
};

inline int errnoOf(int result) { return result == 0 ? 0 : errno; }

}  // namespace vq::mounttest
