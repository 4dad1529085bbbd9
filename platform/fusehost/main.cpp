// quillbank-fileprovider: the host that shows a server's storage in the
// file manager, and the commands around it.
//
//   serve <domain>                 mount one registered domain (started by the manager)
//   serve-all                      start the hosts of every registered domain (at login)
//   add <base-url> [--token-stdin] what the app does at sign-in; prints the mount point
//   remove <base-url>              unregister; the host unmounts
//   signal <base-url>              look for server changes now
//   list                           domain, state, pid, mount point

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <future>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "extension/file_provider_extension.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/host_control.h"
#include "platform/fileprovider/manager.h"
#include "platform/fileprovider/paths.h"
#include "platform/fileprovider/registry.h"
#include "platform/fileprovider/tasks.h"
#include "platform/fusehost/fuse_host.h"

namespace {

using namespace std::chrono_literals;

int usage() {
  std::cerr << "Aufruf: quillbank-fileprovider serve <bereich> | serve-all | add <server-adresse> [--token-stdin]\n"
               "                              | remove <server-adresse> | signal <server-adresse> | list\n";
  return 2;
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// "host[:port]" of an address, for telling two servers' folders apart.
std::string authorityOf(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string safe;
  for (char c : authority) safe += (c == '/' || c == '\0') ? '_' : c;
  return safe.empty() ? "?" : safe;
}

// The folder name a domain was given when it was first mounted: it stays
// while the domain is registered, whatever is registered before or after.
std::filesystem::path folderNameFile(const std::string& id) { return fp::paths::stateDirectory() / (id + ".ordner"); }

std::optional<std::string> keptFolderName(const std::string& id) {
  std::ifstream in(folderNameFile(id));
  std::string name;
  if (!std::getline(in, name) || name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return name;
}

// <VQ_MOUNT_BASE, else $HOME>/<display name>: the name it got before, else
// the display name, with " (<host>)" when another registered domain has
// that (a domain that chose none yet has it when registered first).
std::filesystem::path mountPointFor(const fp::Domain& domain) {
  std::filesystem::path base = env("VQ_MOUNT_BASE");
  if (base.empty()) base = env("HOME").empty() ? std::filesystem::path("/") : std::filesystem::path(env("HOME"));
  if (auto kept = keptFolderName(domain.identifier)) return base / *kept;
  std::string plain = domain.displayName.empty() ? fp::kDomainDisplayName : domain.displayName;
  for (char& c : plain) {
    if (c == '/' || c == '\0') c = '_';
  }
  std::string name = plain;
  const auto all = fp::registry::domains();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].identifier == domain.identifier) continue;
    const auto other = keptFolderName(all[i].identifier);
    if (other ? *other == plain : i == 0) {
      name += " (" + authorityOf(varnelcore::AppGroupStore::baseURL(domain.identifier).value_or(domain.identifier)) + ")";
      break;
    }
  }
  std::ofstream(folderNameFile(domain.identifier), std::ios::trunc) << name << "\n";
  return base / name;
}

std::chrono::seconds pollInterval() {
  const std::string v = env("VQ_FP_POLL_SECONDS");
  char* end = nullptr;
  const long s = std::strtol(v.c_str(), &end, 10);
  if (!v.empty() && *end == '\0' && s > 0 && s <= 86400) return std::chrono::seconds(s);
  return 60s;
}

// One host per domain: the lock is held for the host's whole life. A host
// that is still ending gets a moment to let go.
int lockDomain(const std::string& domain) {
  fp::paths::ensureRuntimeDirectory();
  const auto file = fp::paths::lockFile(domain);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(fd);
      return -1;
    }
    std::this_thread::sleep_for(50ms);
  }
  return fd;
}

int serve(const std::string& id) {
  if (!fp::isValidDomainIdentifier(id)) return usage();
  // malloc settings, fixed for the host's life.
  // A few arenas, not one: libfuse allocates every request with calloc
  // (which bypasses the threads' own caches) and frees it with the answer,
  // so on one arena the workers answering a cold read and the thread
  // receiving its bytes queue for one lock at every 128 KiB.
  // Fixed thresholds, where glibc raises them after a large block is freed
  // (up to keeping twice that block at each arena's top): an arena keeps at
  // most 4 MiB free at its top, so a large round of server changes read by
  // one worker does not stay with its arena, and blocks of 1 MiB and more
  // (large answers) are mapped on their own and given back when freed. The
  // ranges' blocks are kept by the core for the next range. 4 MiB is above
  // what a transfer frees at the top (curl's receive buffer, half a MiB), so
  // the top is not given back and mapped afresh for every range.
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
  // Signals are taken by one thread of ours; block them before any other
  // thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  const int lock = lockDomain(id);
  if (lock < 0) {
    std::cerr << "Für " << id << " läuft schon ein Programm.\n";
    return 3;
  }
  // Tokens of signed-out accounts that the keychain has not removed yet
  // (the process that asked ended before it answered): asked again, in the
  // background.
  varnelcore::KeychainStore::entferneAbgemeldete();
  const fp::Domain domain = fp::registry::find(id).value_or(fp::Domain{id, fp::kDomainDisplayName});
  std::atomic<fusehost::FuseHost*> hostPtr{nullptr};
  std::unique_ptr<fp::HostControl> control;
  try {
    control = std::make_unique<fp::HostControl>(id, fp::HostControl::Actions{.signal = [&](const fp::ItemIdentifier&) {
                                                   if (auto* h = hostPtr.load()) h->signal();
                                                 }});
  } catch (const std::system_error& e) {
    std::cerr << "Kanal nicht verfügbar: " << e.what() << "\n";
    return 3;
  }
  std::thread([&stopSignals, &control] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    control->finish();
  }).detach();

  fusehost::HostOptions options;
  options.domain = domain;
  options.mountPoint = mountPointFor(domain);
  options.cacheDirectory = fp::paths::cacheDirectory() / domain.identifier;
  options.pollInterval = pollInterval();
  if (const auto mb = std::strtoull(env("VQ_FP_CACHE_MB").c_str(), nullptr, 10); mb > 0) {
    options.cacheLimitBytes = mb << 20;
  }
  options.unansweredFor = []() -> std::optional<std::chrono::milliseconds> {
    const auto ms = varnelcore::unansweredForMs();
    if (!ms) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(*ms));
  };
  auto extension = std::make_unique<vqext::FileProviderExtension>(domain);
  const auto fetchFolder = extension->temporaryFolder();
  auto host = std::make_unique<fusehost::FuseHost>(options, std::move(extension));
  try {
    host->mount();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    control->failed(e.what());
    control->waitUntilDone();
    return 1;
  }
  hostPtr = host.get();
  std::cerr << "eingehängt: " << options.mountPoint.string() << std::endl;
  control->mounted(options.mountPoint.string());
  std::promise<void> loopEnded;
  auto looped = loopEnded.get_future();
  std::thread([&] {
    host->run();
    control->finish();  // unmounted from outside
    loopEnded.set_value();
  }).detach();
  control->waitUntilDone();
  // Removed (signed out), not just stopped: no copies of its contents stay.
  const bool removed = control->state() == "removing" && !fp::registry::find(id);
  host->stop();
  // The loop ends once the kernel lets go of the mount; a program that
  // keeps a file of it open keeps the mount, not this host: the kernel
  // answers its calls once the host has ended.
  looped.wait_for(1s);
  host->invalidate();
  if (removed) {
    host->dropContents();
    std::error_code ec;
    std::filesystem::remove_all(fetchFolder, ec);
    std::filesystem::remove(folderNameFile(id), ec);
    std::cerr << "Bereich entfernt: Zwischenspeicher geleert" << std::endl;
  }
  // The clean-up that invalidate queued gets a moment; jobs still under way
  // for the server are dropped with the process (nothing is torn down under
  // them: the host and the control live until the end).
  std::promise<void> queued;
  fp::utilityQueue().run([&queued] { queued.set_value(); });
  queued.get_future().wait_for(2s);
  std::cerr << "ausgehängt: " << options.mountPoint.string() << std::endl;
  std::_Exit(0);
}

int add(const std::string& url, bool tokenFromStdin) {
  const std::string baseUrl = fp::trimmedBaseUrl(url);
  if (baseUrl.empty()) return usage();
  const std::string id = fp::domainIdentifier(baseUrl);
  if (tokenFromStdin) {
    std::string token;
    std::getline(std::cin, token);
    while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
    if (token.empty()) {
      std::cerr << "Kein Token auf der Standardeingabe.\n";
      return 1;
    }
    try {
      varnelcore::KeychainStore::saveToken(token, baseUrl);
    } catch (const varnelcore::KeychainFehler& e) {
      std::cerr << e.errorDescription() << "\n";
      return 1;
    }
  }
  if (!varnelcore::AppGroupStore::setBaseURL(baseUrl, id)) {
    std::cerr << "Der gemeinsame Ablagebereich (" << varnelcore::AppGroupStore::filePath()
              << ") ist nicht erreichbar.\n";
    return 1;
  }
  const fp::Domain domain{id, fp::kDomainDisplayName};
  if (auto error = fp::Manager::addAndWait(domain)) {
    std::cerr << "Der Ordner im Dateimanager liess sich nicht einrichten: " << error->message << "\n";
    return 1;
  }
  std::cout << fp::Manager::forDomain(domain)->status().mountPoint << std::endl;
  return 0;
}

int removeDomain(const std::string& url) {
  const std::string baseUrl = fp::trimmedBaseUrl(url);
  if (baseUrl.empty()) return usage();
  const std::string id = fp::domainIdentifier(baseUrl);
  const auto error = fp::Manager::removeAndWait({id, {}});
  varnelcore::AppGroupStore::clearDomain(id);
  if (error) {
    std::cerr << error->message << "\n";
    return 1;
  }
  return 0;
}

int signalDomain(const std::string& url) {
  const std::string baseUrl = fp::trimmedBaseUrl(url);
  if (baseUrl.empty()) return usage();
  const auto manager = fp::Manager::forDomain({fp::domainIdentifier(baseUrl), {}});
  if (!manager) {
    std::cerr << "Für " << baseUrl << " ist kein Ordner eingerichtet.\n";
    return 1;
  }
  if (auto error = manager->signalAndWait(fp::ItemIdentifier::workingSet())) {
    std::cerr << error->message << "\n";
    return 1;
  }
  return 0;
}

int list() {
  for (const auto& d : fp::Manager::domains()) {
    const auto status = fp::Manager::forDomain(d)->status();
    std::cout << d.identifier << "\t" << (status.running ? status.state : "gestoppt") << "\t"
              << (status.running ? std::to_string(status.pid) : "-") << "\t"
              << (status.mountPoint.empty() ? "-" : status.mountPoint) << "\n";
  }
  return 0;
}

// Returns once every registered domain is mounted (or failed), as add does.
int serveAll() {
  std::vector<std::pair<std::string, std::future<fp::OptionalError>>> mounts;
  for (const auto& d : fp::Manager::domains()) {
    mounts.emplace_back(d.identifier, std::async(std::launch::async, [d] { return fp::Manager::addAndWait(d); }));
  }
  int failed = 0;
  for (auto& [id, mount] : mounts) {
    if (auto error = mount.get()) {
      std::cerr << id << ": " << error->message << "\n";
      failed = 1;
    }
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  // Qt's application object lives on the main thread (the keychain and the
  // MIME database find it there).
  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  if (command == "serve" && argc == 3) {
    try {
      return serve(argv[2]);
    } catch (const std::exception& e) {
      std::cerr << "Der Ordner im Dateimanager liess sich nicht bereitstellen: " << e.what() << "\n";
      return 1;
    }
  }
  if (command == "serve-all" && argc == 2) return serveAll();
  if (command == "add" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--token-stdin"))) {
    return add(argv[2], argc == 4);
  }
  if (command == "remove" && argc == 3) return removeDomain(argv[2]);
  if (command == "signal" && argc == 3) return signalDomain(argv[2]);
  if (command == "list" && argc == 2) return list();
  return usage();
}
