// The storage mounted by quillbank-fileprovider against the tools a user
// would otherwise use, on the local test server:
//
//   mount_read_cold_vs_curl   first cat of 256 MiB through the mount (MB/s)  vs curl -o /dev/null (MB/s)
//   mount_read_warm_vs_local  second cat (MB/s)                              vs cat of a local copy (MB/s)
//   mount_read_host_cached_vs_curl  third cat, the kernel's pages dropped (MB/s) vs curl (diagnosis)
//   mount_read_peak_mib       host memory growth during the first cat (MiB)  vs the bound 64 MiB
//   mount_ls_cold_vs_calls    first ls -f of 10,000 files (ms)               vs the same 50 listFolder calls (ms)
//   mount_ls_cold_l_vs_calls  first ls -l of them on another fresh host (ms) vs the same calls (diagnosis: ls's
//                             own sorting and formatting of 10,000 entries on top of the listing)
//   mount_ls_warm_vs_local    second ls -l (ms)                              vs ls -l of 10,000 local empty files (ms)
//   mount_write_vs_upload     cp of 64 MiB into the mount (MB/s)             vs FfiClient::uploadFile (MB/s)
//   mount_first_byte_1gib_ms  open to the first byte of a 1 GiB file (ms)    vs curl fetching its first 8 MiB (ms)
//   mount_write_peak_mib      host memory growth during cp of 256 MiB (MiB)  vs the bound 256 + 64 MiB
//
// Every ratio reads "above 1: ours is better". Each mount measurement runs
// on a fresh mount (empty caches); medians of several runs. Needs FUSE and
// a Secret Service (started through scripts/with-keyring when there is no
// session bus). Last, the host's memory after each of 7 rounds of 1,500
// small files made and removed goes to stderr (a reading, not a figure).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "measure.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/manager.h"
#include "platform/fusehost/fuse_host.h"
#include "platform/fileprovider/with_number.h"


namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vq::bench::median;
using vq::bench::print_figure;
using vq::bench::run_child;

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kReadSize = 256 * kMiB;
constexpr std::int64_t kWriteSize = 64 * kMiB;
constexpr std::int64_t kHugeSize = 1024 * kMiB;
constexpr std::int64_t kRangeSize = 8 * kMiB;
constexpr int kFiles = 10000;
constexpr int kRuns = 3;
constexpr double kPeakBoundMib = 64;
constexpr int kChurnRounds = 7;
constexpr int kChurnFiles = 1500;

double seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void sh(const std::string& script, const std::string& arg) { run_child({"sh", "-c", script, "sh", arg}); }

double statusMib(long pid, const char* key) {
  std::ifstream in(fp::withNumber("/proc/", pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::strtod(line.c_str() + std::strlen(key), nullptr) / 1024.0;
  }
  return 0;
}

// The host's CPU time so far (user and system, in clock ticks).
long long cpuTicks(long pid) {
  std::ifstream in(fp::withNumber("/proc/", pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command name, which may hold spaces: utime is the 12th.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && rest >> field; ++i) {
    if (i == 12) utime = std::atoll(field.c_str());
    if (i == 13) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// Returns once the host has used no CPU for a while (at most 20 s): what a
// round's changes start in it (uploads, the server's change feed) is done,
// so the memory read next belongs to the round, not to work under way.
void waitUntilIdle(long pid) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  long long before = cpuTicks(pid);
  int quiet = 0;
  while (quiet < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    const long long now = cpuTicks(pid);
    quiet = now == before ? quiet + 1 : 0;
    before = now;
  }
}

struct Bench {
  std::unique_ptr<vq::testing::TestServer> server;
  std::string baseUrl, token;
  fp::Domain domain;
  fs::path root, mp;
  std::int64_t bigId = 0, hugeId = 0, folderId = 0;

  void setUp() {
    vq::testing::TestServerOptions options;
    options.dataset = "empty";
    server = vq::testing::TestServer::start(options);
    baseUrl = server->base_url();
    token = server->token_for("anna@quillbank.test", "anna-passwort");
    root = fs::temp_directory_path() / (fp::withNumber("vq-bench-mount-", ::getpid()));
    fs::create_directories(root / "mnt");
    ::setenv("VQ_FP_STATE_DIR", (root / "state").c_str(), 1);
    ::setenv("VQ_MOUNT_BASE", (root / "mnt").c_str(), 1);
    ::setenv("VQ_APP_GROUP_DIR", (root / "group").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("VQ_FP_HOST_PROGRAM", VQ_FP_HOST, 0);  // another host to compare with, when given
    domain = {fp::domainIdentifier(baseUrl), fp::kDomainDisplayName};
    mp = root / "mnt" / fp::kDomainDisplayName;
    if (!varnelcore::AppGroupStore::setBaseURL(baseUrl, domain.identifier)) throw std::runtime_error("app group");
    varnelcore::KeychainStore::saveToken(token, baseUrl);

    bigId = server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "gross.bin"}, {"size", kReadSize}})
                ["file"]["id"];
    hugeId = server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "riesig.bin"}, {"size", kHugeSize}})
                 ["file"]["id"];
    varnelcore::FfiClient client(baseUrl);
    client.setToken(token);
    folderId = client.createFolder("viele", 0).id;
    for (int i = 0; i < kFiles; ++i) {
      server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"folder_id", folderId},
                                         {"name", fp::withNumber("datei-", 100000 + i) + ".txt"}, {"content", ""}});
    }
  }

  // A fresh host: nothing cached in it or in the kernel.
  long remount() {
    fp::channel::request(domain.identifier, "stop", 10s);
    for (int i = 0; i < 500 && fp::channel::reachable(domain.identifier); ++i) std::this_thread::sleep_for(20ms);
    if (auto e = fp::Manager::addAndWait(domain)) throw std::runtime_error("mount: " + e->message);
    return fp::Manager::forDomain(domain)->status().pid;
  }

  void tearDown() {
    fp::channel::request(domain.identifier, "stop", 10s);
    // The host's own account of its fetches, for reading the figures.
    std::ifstream log(root / "state" / (domain.identifier + ".log"));
    for (std::string line; std::getline(log, line);) {
      if (line.find("Inhalt") != std::string::npos) std::cerr << line << "\n";
    }
    for (int i = 0; i < 500 && fp::channel::reachable(domain.identifier); ++i) std::this_thread::sleep_for(20ms);
    fusehost::lazyUnmount(mp);
    varnelcore::KeychainStore::deleteToken(baseUrl);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// The host's memory after each round of small files made and removed
// through the mount, on a fresh host, to stderr: a removed file leaves
// nothing behind.
void churnMib(Bench& b, const std::string& label = "mount churn") {
  const long pid = b.remount();
  const auto folder = b.mp / "wechsel";
  fs::create_directory(folder);
  for (int round = 0; round < kChurnRounds; ++round) {
    for (int i = 0; i < kChurnFiles; ++i) {
      std::ofstream(folder / (fp::withNumber("klein-", i) + ".txt")) << "Runde " << round << "\n";
    }
    for (int i = 0; i < kChurnFiles; ++i) fs::remove(folder / (fp::withNumber("klein-", i) + ".txt"));
    waitUntilIdle(pid);
    std::cerr << label << " round " << round + 1 << ": host " << statusMib(pid, "VmRSS:") << " MiB\n";
  }
}

int run() {
  Bench b;
  b.setUp();
  const std::string catNull = "cat \"$1\" > /dev/null";
  const std::string lsNull = "ls -l \"$1\" > /dev/null";
  // The listing alone: no stat of each entry, no sorting.
  const std::string lsPlain = "ls -f \"$1\" > /dev/null";
  std::vector<double> cold, curl, warm, local, peak, lsCold, lsColdLong, calls, lsWarm, lsLocal, write, upload;
  std::vector<double> firstByte, curlFirst, writePeak, hostCached;

  // References that need no mount.
  const fs::path localRoot = fs::path("/tmp") / (fp::withNumber("vq-bench-mount-lokal-", ::getpid()));
  fs::create_directories(localRoot);
  const fs::path localCopy = localRoot / "kopie.bin";
  sh(fp::withNumber("head -c ", kReadSize) + " /dev/urandom > \"$1\"", localCopy.string());
  const fs::path localDir = localRoot / "lokal";
  fs::create_directories(localDir);
  for (int i = 0; i < kFiles; ++i) std::ofstream(localDir / (fp::withNumber("datei-", 100000 + i) + ".txt"));
  const fs::path source = localRoot / "quelle.bin";
  sh(fp::withNumber("head -c ", kWriteSize) + " /dev/urandom > \"$1\"", source.string());
  varnelcore::Bytes uploadBytes;
  {
    std::ifstream in(source, std::ios::binary);
    uploadBytes.data.assign(std::istreambuf_iterator<char>(in), {});
  }
  varnelcore::FfiClient client(b.baseUrl);
  client.setToken(b.token);
  const std::string fileUrl = b.baseUrl + fp::withNumber("/api/quillbank-external/download?file_id=", b.bigId);

  // Both sides read the server's copy from memory, not the first from disk.
  const auto curlOnce = [&] {
    run_child({"curl", "-s", "-S", "--noproxy", "*", "-H", "Authorization: Bearer " + b.token, "-o", "/dev/null",
               fileUrl});
  };
  curlOnce();
  const std::string hugeUrl = b.baseUrl + fp::withNumber("/api/quillbank-external/download?file_id=", b.hugeId);
  const auto curlFirstRange = [&] {
    run_child({"curl", "-s", "-S", "--noproxy", "*", "-H", "Authorization: Bearer " + b.token, "-H",
               fp::withNumber("Range: bytes=0-", kRangeSize - 1), "-o", "/dev/null", hugeUrl});
  };
  curlFirstRange();

  // Diagnosis: cold reads and first bytes by two hosts in turns, each
  // against a curl run right after it (VQ_BENCH_COMPARE_HOSTS="a:b"), then
  // each host's memory over rounds of files made and removed.
  if (const char* hosts = std::getenv("VQ_BENCH_COMPARE_HOSTS")) {
    const std::string both = hosts;
    const std::string names[2] = {both.substr(0, both.find(':')), both.substr(both.find(':') + 1)};
    std::vector<double> ratios[2], firstRatios[2];
    const int rounds = std::getenv("VQ_BENCH_ROUNDS") ? std::atoi(std::getenv("VQ_BENCH_ROUNDS")) : 8;
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < 2; ++k) {
        const int which = (round + k) % 2;
        ::setenv("VQ_FP_HOST_PROGRAM", names[which].c_str(), 1);
        b.remount();
        sh("ls \"$1\" > /dev/null", b.mp.string());
        const double t = seconds([&] { sh(catNull, (b.mp / "gross.bin").string()); });
        const double c = seconds(curlOnce);
        ratios[which].push_back(c / t);
        std::cerr << names[which] << " " << t * 1000 << " ms, curl " << c * 1000 << " ms, ratio " << c / t << "\n";
        // The first byte of the large file on a fresh host, against curl's
        // first range right after it.
        b.remount();
        sh("ls \"$1\" > /dev/null", b.mp.string());
        const double f = seconds([&] {
          const int fd = ::open((b.mp / "riesig.bin").c_str(), O_RDONLY);
          char ch = 0;
          if (fd < 0 || ::read(fd, &ch, 1) != 1) throw std::runtime_error("riesig.bin: first byte");
          ::close(fd);
        });
        const double cf = seconds(curlFirstRange);
        firstRatios[which].push_back(cf / f);
        std::cerr << names[which] << " first byte " << f * 1000 << " ms, curl " << cf * 1000 << " ms\n";
      }
    }
    for (int k = 0; k < 2; ++k) {
      std::cout << names[k] << " median ratio " << median(ratios[k]) << ", first byte " << median(firstRatios[k])
                << "\n";
    }
    // The memory over rounds of files made and removed, each host on its
    // own: a setting that reads fast but keeps what every round left shows
    // here (VQ_BENCH_CHURN=0 leaves it out: some five minutes a host).
    const char* churn = std::getenv("VQ_BENCH_CHURN");
    for (const auto& name : names) {
      if (churn && std::string(churn) == "0") break;
      ::setenv("VQ_FP_HOST_PROGRAM", name.c_str(), 1);
      churnMib(b, name + " churn");
    }
    b.tearDown();
    return 0;
  }
  for (int run = 0; run < kRuns; ++run) {
    // Reads.
    const long pid = b.remount();
    sh("ls \"$1\" > /dev/null", b.mp.string());
    const double rssBefore = statusMib(pid, "VmRSS:");
    const auto big = (b.mp / "gross.bin").string();
    cold.push_back(kReadSize / kMiB / seconds([&] { sh(catNull, big); }));
    peak.push_back(std::max(0.0, statusMib(pid, "VmHWM:") - rssBefore));
    warm.push_back(kReadSize / kMiB / seconds([&] { sh(catNull, big); }));
    // The kernel's pages dropped, the host's cache kept: every read goes
    // to the host, none to the server.
    {
      const int fd = ::open(big.c_str(), O_RDONLY);
      if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
      }
    }
    hostCached.push_back(kReadSize / kMiB / seconds([&] { sh(catNull, big); }));
    curl.push_back(kReadSize / kMiB / seconds(curlOnce));
    sh(catNull, localCopy.string());
    local.push_back(kReadSize / kMiB / seconds([&] { sh(catNull, localCopy.string()); }));

    // Listings.
    b.remount();
    const auto many = (b.mp / "viele").string();
    lsCold.push_back(1000 * seconds([&] { sh(lsPlain, many); }));
    b.remount();
    lsColdLong.push_back(1000 * seconds([&] { sh(lsNull, many); }));
    lsWarm.push_back(1000 * seconds([&] { sh(lsNull, many); }));
    calls.push_back(1000 * seconds([&] {
                      for (int offset = 0; offset < kFiles; offset += 200) {
                        client.listFolder(b.folderId, 200, offset, "name", "ASC");
                      }
                    }));
    sh(lsNull, localDir.string());
    lsLocal.push_back(1000 * seconds([&] { sh(lsNull, localDir.string()); }));

    // Writes.
    const auto target = (b.mp / (fp::withNumber("neu-", run) + ".bin")).string();
    write.push_back(kWriteSize / kMiB / seconds([&] { run_child({"cp", source.string(), target}); }));
    upload.push_back(kWriteSize / kMiB / seconds([&] {
                       client.uploadFile(0, fp::withNumber("hoch-", run) + ".bin", "application/octet-stream",
                                         uploadBytes, std::nullopt, std::nullopt);
                     }));

    // The first byte of a large file, and a large copy into the mount.
    b.remount();
    sh("ls \"$1\" > /dev/null", b.mp.string());
    const auto huge = b.mp / "riesig.bin";
    firstByte.push_back(1000 * seconds([&] {
                          const int fd = ::open(huge.c_str(), O_RDONLY);
                          char c = 0;
                          if (fd < 0 || ::read(fd, &c, 1) != 1) throw std::runtime_error("riesig.bin: first byte");
                          ::close(fd);
                        }));
    curlFirst.push_back(1000 * seconds(curlFirstRange));
    const long writer = b.remount();
    sh("ls \"$1\" > /dev/null", b.mp.string());
    const double writerBefore = statusMib(writer, "VmRSS:");
    run_child({"cp", localCopy.string(), (b.mp / (fp::withNumber("kopie-", run) + ".bin")).string()});
    writePeak.push_back(std::max(0.0, statusMib(writer, "VmHWM:") - writerBefore));
  }
  churnMib(b);
  b.tearDown();
  std::error_code ec;
  fs::remove_all(localRoot, ec);

  print_figure("mount_read_cold_vs_curl", median(cold), median(curl), median(cold) / median(curl));
  print_figure("mount_read_host_cached_vs_curl", median(hostCached), median(curl), median(hostCached) / median(curl));
  print_figure("mount_read_warm_vs_local", median(warm), median(local), median(warm) / median(local));
  const double worstPeak = *std::max_element(peak.begin(), peak.end());
  print_figure("mount_read_peak_mib", worstPeak, kPeakBoundMib, kPeakBoundMib / std::max(worstPeak, 0.01));
  print_figure("mount_ls_cold_vs_calls", median(lsCold), median(calls), median(calls) / median(lsCold));
  print_figure("mount_ls_cold_l_vs_calls", median(lsColdLong), median(calls), median(calls) / median(lsColdLong));
  print_figure("mount_ls_warm_vs_local", median(lsWarm), median(lsLocal), median(lsLocal) / median(lsWarm));
  print_figure("mount_write_vs_upload", median(write), median(upload), median(write) / median(upload));
  print_figure("mount_first_byte_1gib_ms", median(firstByte), median(curlFirst), median(curlFirst) / median(firstByte));
  const double worstWritePeak = *std::max_element(writePeak.begin(), writePeak.end());
  const double writeBound = kReadSize / kMiB + kPeakBoundMib;
  print_figure("mount_write_peak_mib", worstWritePeak, writeBound, writeBound / std::max(worstWritePeak, 0.01));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    std::cerr << "bench_mount: no FUSE here\n";
    return std::getenv("VQ_SKIP_FUSE") && std::string(std::getenv("VQ_SKIP_FUSE")) == "1" ? 0 : 1;
  }
  // The host reads its token from the Secret Service.
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::vector<char*> args{const_cast<char*>(VQ_WITH_KEYRING)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(VQ_WITH_KEYRING, args.data());
    std::cerr << "bench_mount: cannot start " << VQ_WITH_KEYRING << "\n";
    return 1;
  }
  // The server's store and the host's cache in memory (as in the other
  // transfer benchmarks), so write-back of earlier runs does not slow later
  // ones; the local reference files stay on disk.
  vq::bench::use_memory_tmpdir();
  try {
    return run();
  } catch (const std::exception& e) {
    std::cerr << "bench_mount: " << e.what() << "\n";
    return 1;
  }
}
