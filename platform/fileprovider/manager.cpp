/*
 * Keeps the list of registered domains and the processes that serve them in step: a change goes to
 * the registry first, then to the domain's host as a text request over its channel. addAndWait()
 * and signalAndWait() pass through ensureHost(), which reuses a reachable host or has spawnHost()
 * start one and polls until it answers. removeAndWait() and status() talk only to a host that is
 * already there. The callback forms wrap the blocking ones in runAsync(). No host pid is kept
 * after the start; registry file and sockets hold the state, so several processes can act on one
 * domain.
 */
#include "platform/fileprovider/manager.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <system_error>
#include <thread>

#include "platform/fileprovider/autostart.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/registry.h"
#include "platform/fileprovider/tasks.h"
#include "platform/fileprovider/with_number.h"


namespace fp {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHostProgramEnv = "VQ_FP_HOST_PROGRAM";
constexpr const char* kHostProgramName = "quillbank-fileprovider";
// Also bounds the opposite wait in waitUntilUnreachable(), for a host that is ending.
constexpr auto kStartTimeout = 15s;   // until a started host answers on its socket
constexpr auto kMountTimeout = 120s;  // until a host reports the mount
constexpr auto kShortTimeout = 10s;   // every other request
constexpr auto kStartPoll = 20ms;

Error failure(ErrorCode code, std::string text) { return Error::fileProvider(code, std::move(text)); }

Error invalidDomain(const std::string& id) {
  return failure(ErrorCode::providerNotFound, "Der Bereichsname „" + id + "“ ist ungültig.");
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

bool processGone(pid_t pid) {
  // Signal 0 only tests whether the pid exists. Just ESRCH counts as gone, since EPERM would mean
  // a live process of another user.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // A finished host whose new parent does not reap it stays a zombie.
  std::ifstream stat(fp::withNumber("/proc/", pid) + "/stat");
  std::string line;
  // The process can vanish between kill() and this read, so an unreadable stat file counts as gone
  // too.
  if (!std::getline(stat, line)) return true;
  // The program name in parentheses may itself hold spaces or parentheses, so the state letter is
  // located from the last one: in "4711 (quillbank) Z 1" the ")" is at index 15 and the state at
  // 17.
  const auto paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// Starts "<host> serve <domain>" in a session of its own, detached from this
// process (double fork, so it never becomes our zombie), its output
// appended to the domain's log. Returns the host's pid.
pid_t spawnHost(const std::string& domain, OptionalError& error) {
  const std::string program = hostProgram();
  if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
    error = failure(ErrorCode::providerNotFound,
                    "Das Programm für den Dateimanager („" + std::string(kHostProgramName) + "“) wurde nicht gefunden.");
    return -1;
  }
  const auto log = paths::logFile(domain);
  int logFd = -1, nullFd = -1, pipeFds[2] = {-1, -1};
  try {
    // Has to come before the log is opened: O_CREAT makes the file, not its folder.
    paths::ensurePrivateDirectory(paths::stateDirectory());
  } catch (const std::system_error& e) {
    error = failure(ErrorCode::providerNotFound,
                    "Der Zustandsordner des Dateimanagers ist nicht nutzbar: " + std::string(e.what()));
    return -1;
  }
  logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (logFd < 0 || nullFd < 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    // Saved first because the close() calls may overwrite errno.
    const int e = errno;
    if (logFd >= 0) ::close(logFd);
    if (nullFd >= 0) ::close(nullFd);
    error = failure(ErrorCode::providerNotFound,
                    "Das Programm für den Dateimanager liess sich nicht starten: " + std::string(std::strerror(e)));
    return -1;
  }
  // Built before the fork, because the child of a threaded process must not allocate: another
  // thread may have held the heap lock at that moment.
  std::string arg0 = program, arg1 = "serve", arg2 = domain;
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

  const pid_t middle = ::fork();
  if (middle == 0) {
    // Only async-signal-safe calls from here on.
    ::setsid();
    // The middle process leads the new session, the host does not, so the host cannot gain a
    // controlling terminal by merely opening one.
    const pid_t host = ::fork();
    // The dup2() copies lose close-on-exec and survive as 0, 1 and 2. Higher descriptors are only
    // marked, not closed, because the pipe is still needed if execv() returns.
    if (host == 0) {
      ::dup2(nullFd, 0);
      ::dup2(logFd, 1);
      ::dup2(logFd, 2);
      ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
      ::execv(program.c_str(), argv);
      // Reached only when execv() failed; the errno travels to the waiting parent through the
      // pipe.
      const int e = errno;
      [[maybe_unused]] auto n = ::write(pipeFds[1], &e, sizeof e);
      ::_exit(127);
    }
    [[maybe_unused]] auto n = ::write(pipeFds[1], &host, sizeof host);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  ::close(logFd);
  ::close(nullFd);
  if (middle < 0) {
    const int e = errno;
    ::close(pipeFds[0]);
    error = failure(ErrorCode::providerNotFound,
                    "Das Programm für den Dateimanager liess sich nicht starten: " + std::string(std::strerror(e)));
    return -1;
  }
  int status = 0;
  // Reaps the middle process, which exits right after its fork, so this wait is short. A signal
  // may interrupt it, hence the retry.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  pid_t host = -1;
  int execErr = 0;
  ssize_t n;
  do n = ::read(pipeFds[0], &host, sizeof host);
  while (n < 0 && errno == EINTR);
  const bool gotPid = n == static_cast<ssize_t>(sizeof host) && host > 0;
  // The parent closed its own write end above. A successful exec closes the last copy and this
  // read ends with 0 bytes; received bytes mean that the start failed.
  do n = ::read(pipeFds[0], &execErr, sizeof execErr);
  while (n < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (!gotPid || n > 0) {
    // When the second fork failed, only the pid -1 arrives and no errno, so EAGAIN stands for it.
    const int e = n > 0 ? execErr : EAGAIN;
    error = failure(ErrorCode::providerNotFound,
                    "Das Programm für den Dateimanager liess sich nicht starten: " + std::string(std::strerror(e)));
    return -1;
  }
  return host;
}

// A host that answers on the domain's socket: the running one, or a new one.
OptionalError ensureHost(const std::string& domain) {
  if (channel::reachable(domain)) return std::nullopt;
  OptionalError error;
  const pid_t pid = spawnHost(domain, error);
  if (pid < 0) return error;
  // A steady clock, so that setting the system time neither shortens nor stretches the wait.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (channel::reachable(domain)) return std::nullopt;
    // Another host that won the race answers as well; one that ended early
    // (no FUSE, a second copy) is told apart by its pid.
    if (processGone(pid)) {
      // Asked once more because a competing host may have opened the socket after the check above
      // and made ours exit; that is a success for the caller.
      if (channel::reachable(domain)) return std::nullopt;
      return failure(ErrorCode::providerNotFound,
                     "Das Programm für den Dateimanager hat sich gleich wieder beendet; Einzelheiten stehen in " +
                         paths::logFile(domain).string() + ".");
    }
    std::this_thread::sleep_for(kStartPoll);
  }
  return failure(ErrorCode::providerNotFound, "Das Programm für den Dateimanager antwortet nicht.");
}

// After a host closed without answering: it is ending; wait (bounded) until
// its socket is gone so that a new one can start.
void waitUntilUnreachable(const std::string& domain) {
  // Reaching the deadline is not reported. The caller goes on to ensureHost(), which takes a host
  // that still answers as the running one.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (channel::reachable(domain) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStartPoll);
  }
}

// Turns an exception of the work into an error result, so the completion hears of it. The queue
// has two workers and an add may hold one until its mount is reported, so further requests can
// wait in line.
void runAsync(std::function<OptionalError()> work, Manager::Completion completion) {
  utilityQueue().run([work = std::move(work), completion = std::move(completion)] {
    OptionalError result;
    try {
      result = work();
    } catch (const std::exception& e) {
      result = failure(ErrorCode::cannotSynchronize, e.what());
    }
    if (completion) completion(result);
  });
}

}  // namespace

std::string hostProgram() {
  // Taken as it is, without a look at PATH when it is wrong; spawnHost() checks that the file can
  // be executed.
  if (const char* v = std::getenv(kHostProgramEnv); v != nullptr && *v != '\0') return v;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / kHostProgramName;
    if (::access(beside.c_str(), X_OK) == 0) return beside.string();
  }
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    std::string rest = path;
    std::size_t start = 0;
    while (start <= rest.size()) {
      const auto end = rest.find(':', start);
      const std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
      // Empty and relative entries are skipped, so the host is never picked from the current
      // folder. With ":bin:/usr/bin" only /usr/bin is searched.
      if (!dir.empty() && dir.front() == '/') {
        const auto candidate = std::filesystem::path(dir) / kHostProgramName;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return {};
}

std::chrono::milliseconds removeGrace() {
  if (const char* v = std::getenv("VQ_FP_REMOVE_GRACE_MS"); v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    // The whole text must be a number from 0 to 600000 (ten minutes). "1500" gives 1.5 s and "0"
    // no grace, while "2s", "-1" or an overflowing number fall back to the default.
    if (end != v && *end == '\0' && ms >= 0 && ms <= 600000) return std::chrono::milliseconds(ms);
  }
  return 2s;
}

OptionalError Manager::addAndWait(const Domain& domain) {
  // Checked before anything else because the identifier becomes a section name in the registry and
  // part of the log, socket and lock file names.
  if (!isValidDomainIdentifier(domain.identifier)) return invalidDomain(domain.identifier);
  try {
    // Stored before the host is asked, and not taken back when the mount fails: the domain then
    // stays registered although the caller gets an error.
    registry::put(domain);
  } catch (const std::system_error& e) {
    return failure(ErrorCode::cannotSynchronize,
                   "Die Liste der eingerichteten Ordner liess sich nicht speichern: " + std::string(e.what()));
  }
  // The mount comes back after the next login; without the entry it still
  // works now.
  if (auto warning = autostart::registered(hostProgram())) std::cerr << *warning << std::endl;
  // A host that is just ending (its removal ran out) closes without an
  // answer: a second round starts a new one.
  for (int round = 0; round < 2; ++round) {
    if (auto e = ensureHost(domain.identifier)) return e;
    const auto answer = channel::request(domain.identifier, "add", kMountTimeout);
    // No answer differs from an "error " answer: only the former leads to another round, a failure
    // reported by the host is final.
    if (!answer) {
      waitUntilUnreachable(domain.identifier);
      continue;
    }
    if (startsWith(*answer, "mounted ")) return std::nullopt;
    if (startsWith(*answer, "error ")) return failure(ErrorCode::cannotSynchronize, answer->substr(6));
    return failure(ErrorCode::cannotSynchronize, "Das Programm für den Dateimanager antwortet unverständlich.");
  }
  return failure(ErrorCode::providerNotFound, "Das Programm für den Dateimanager antwortet nicht.");
}

OptionalError Manager::removeAndWait(const Domain& domain) {
  if (!isValidDomainIdentifier(domain.identifier)) return invalidDomain(domain.identifier);
  try {
    // The result is ignored on purpose of the flow below: a domain that was not registered may
    // still have a host, which gets its "remove" all the same.
    registry::erase(domain.identifier);
  } catch (const std::system_error& e) {
    return failure(ErrorCode::cannotSynchronize,
                   "Die Liste der eingerichteten Ordner liess sich nicht speichern: " + std::string(e.what()));
  }
  if (auto warning = autostart::unregistered()) std::cerr << *warning << std::endl;
  // No host, or one that does not answer: nothing is mounted that we could
  // take down from here.
  channel::request(domain.identifier, "remove", kShortTimeout);
  return std::nullopt;
}

OptionalError Manager::signalAndWait(const ItemIdentifier& container) const {
  // Comes before ensureHost(), so a signal cannot start a host for a domain that is not
  // registered.
  if (!registry::find(domain_.identifier)) {
    return failure(ErrorCode::providerNotFound, "Der Bereich „" + domain_.identifier + "“ ist nicht eingerichtet.");
  }
  if (auto e = ensureHost(domain_.identifier)) return e;
  const auto answer = channel::request(domain_.identifier, "signal " + container.rawValue(), kShortTimeout);
  if (answer && *answer == "ok") return std::nullopt;
  return failure(ErrorCode::serverUnreachable, "Das Programm für den Dateimanager antwortet nicht.");
}

void Manager::add(const Domain& domain, Completion completion) {
  runAsync([domain] { return addAndWait(domain); }, std::move(completion));
}

void Manager::remove(const Domain& domain, Completion completion) {
  runAsync([domain] { return removeAndWait(domain); }, std::move(completion));
}

std::vector<Domain> Manager::domains() { return registry::domains(); }

std::optional<Manager> Manager::forDomain(const Domain& domain) {
  // The manager gets the registered entry, so its display name is the stored one, not that of the
  // argument.
  auto found = registry::find(domain.identifier);
  if (!found) return std::nullopt;
  return Manager(*found);
}

void Manager::signalEnumerator(const ItemIdentifier& container, Completion completion) const {
  // The job works on copies of the manager and the container, so the caller may drop both before
  // it runs.
  runAsync([self = *this, container] { return self.signalAndWait(container); }, std::move(completion));
}

// Never starts a host. Without a usable answer the defaults are returned, with running false.
HostStatus Manager::status() const {
  HostStatus s;
  const auto answer = channel::request(domain_.identifier, "status", kShortTimeout);
  if (!answer || !startsWith(*answer, "running ")) return s;
  // running <pid> <state> <mount point, may hold spaces>
  const std::string rest = answer->substr(8);
  // Only the first two spaces separate fields. For "4711 mounted /home/a b", a is 4 and b is 12,
  // which gives the state 7 characters ("mounted") and leaves "/home/a b" whole. A missing field
  // stays empty.
  const auto a = rest.find(' ');
  const auto b = a == std::string::npos ? std::string::npos : rest.find(' ', a + 1);
  s.running = true;
  s.pid = std::strtol(rest.substr(0, a).c_str(), nullptr, 10);
  if (a != std::string::npos) s.state = rest.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) s.mountPoint = rest.substr(b + 1);
  return s;
}

}  // namespace fp
