// Downloads a 256 MiB file from the local test server through FfiClient (the
// bindings over the real core library): whole, in 4 MiB ranges (the app's
// step) and in 8 MiB ranges (the file-manager integration's step), against
// `curl -o /dev/null` of the whole file. Every transfer runs in a child
// process of its own so that its peak memory can be read from getrusage.
//
// Prints (medians of several runs):
//   download_whole_vs_curl       <ours MB/s> <curl MB/s> <ours / curl>   (downloadFile: the core's block)
//   download_whole_warm_vs_curl  <ours MB/s> <curl MB/s> <ours / curl>   (the same, right after another one)
//   download_4mib_vs_curl_ranges <ours MB/s> <curl, same ranges, MB/s> <ours / curl>
//                                (downloadFileRangeView, the app's way, against curl asking for the same
//                                4 MiB ranges over one connection: the ranged downloads' figure)
//   download_8mib_vs_curl_ranges <ours MB/s> <curl, same ranges, MB/s> <ours / curl>   (the same in 8 MiB)
//   download_4mib_vs_curl        <ours MB/s> <curl MB/s> <ours / curl>   (diagnosis: the same ranges against
//                                curl's single request for the whole file)
//   download_8mib_vs_curl        <ours MB/s> <curl MB/s> <ours / curl>   (diagnosis)
//   download_4mib_copy_vs_curl   <ours MB/s> <curl MB/s> <ours / curl>   (diagnosis: downloadFileRange)
//   download_8mib_copy_vs_curl   <ours MB/s> <curl MB/s> <ours / curl>   (diagnosis)
//   download_whole_peak_mib      <MiB above start> <file size + 64 MiB> <bound / ours>
//   download_4mib_file_peak_mib  <MiB above start> <64 MiB> <bound / ours>
//   download_8mib_file_peak_mib  <MiB above start> <64 MiB> <bound / ours>
//
// Child mode (used by the program itself):
//   bench_download --child whole|range|view <base_url> <token> <file_id> <size> <step> <out_path>
// prints "<seconds> <peak MiB before the transfer>".

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "measure.h"

namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kFileSize = 256 * kMiB;
constexpr int kRuns = 6;

// The bytes of the file the test server made by size.
std::uint8_t pattern_at(std::int64_t pos) { return vq::testing::fill_byte(static_cast<std::uint64_t>(pos)); }

// Spot checks of a received piece, so a fast wrong answer never counts.
bool looks_right(std::span<const std::uint8_t> bytes, std::int64_t at) {
  for (std::size_t i = 0; i < bytes.size(); i += 65521)
    if (bytes[i] != pattern_at(at + static_cast<std::int64_t>(i))) return false;
  return bytes.empty() || bytes.back() == pattern_at(at + static_cast<std::int64_t>(bytes.size()) - 1);
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int child(char** argv) {
  const std::string mode = argv[2];
  const std::string base_url = argv[3];
  const std::string token = argv[4];
  const std::int64_t file_id = std::atoll(argv[5]);
  const std::int64_t size = std::atoll(argv[6]);
  const std::int64_t step = std::atoll(argv[7]);
  const std::string out_path = argv[8];
  try {
    varnelcore::FfiClient client(base_url);
    client.setToken(token);
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    const double baseline = vq::bench::own_peak_mib();
    const auto start = std::chrono::steady_clock::now();
    std::int64_t got = 0;
    if (mode == "whole") {
      varnelcore::ByteView bytes = client.downloadFile(file_id);
      got = static_cast<std::int64_t>(bytes.size());
      if (!looks_right(bytes.bytes(), 0)) return 4;
    } else if (mode == "range") {
      while (got < size) {
        varnelcore::Bytes piece = client.downloadFileRange(file_id, got, step);
        if (piece.data.empty() || !looks_right(piece.data, got)) return 4;
        if (!write_all(fd, piece.data.data(), piece.data.size())) return 5;
        got += static_cast<std::int64_t>(piece.data.size());
      }
    } else if (mode == "view") {
      while (got < size) {
        varnelcore::ByteView piece = client.downloadFileRangeView(file_id, got, std::min(step, size - got));
        if (piece.empty() || !looks_right(piece.bytes(), got)) return 4;
        if (!write_all(fd, piece.data(), piece.size())) return 5;
        got += static_cast<std::int64_t>(piece.size());
      }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(fd);
    if (got != size) return 6;
    std::printf("%.6f %.3f\n", seconds, baseline);
    return 0;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}

// curl fetching the file in the same ranges, one after the other over one
// connection: what the ranged requests themselves cost on this server.
double curl_ranges(const std::string& url, const std::string& token, std::int64_t step,
                   const std::filesystem::path& config) {
  {
    std::ofstream cfg(config);
    for (std::int64_t off = 0; off < kFileSize; off += step) {
      if (off) cfg << "next\n";
      cfg << "url = \"" << url << "\"\nrange = \"" << off << "-" << std::min(off + step, kFileSize) - 1 << "\"\n"
          << "header = \"Authorization: Bearer " << token << "\"\n"
          << "noproxy = \"*\"\nsilent\nshow-error\noutput = \"/dev/null\"\n"
          << "write-out = \"%{time_total} %{size_download}\\n\"\n";
    }
  }
  auto c = vq::bench::run_child({"curl", "-K", config.string()});
  std::istringstream in(c.out);
  double total = 0, t = 0, bytes = 0, got = 0;
  while (in >> t >> bytes) {
    total += t;
    got += bytes;
  }
  if (got != static_cast<double>(kFileSize)) throw std::runtime_error("curl ranges got " + c.out);
  return static_cast<double>(kFileSize) / 1e6 / total;
}

struct Stats {
  std::vector<double> mb_per_s;
  std::vector<double> above_mib;
};

void parse_child(const vq::bench::ChildRun& run, std::int64_t size, Stats& stats) {
  std::istringstream in(run.out);
  double seconds = 0, baseline = 0;
  in >> seconds >> baseline;
  stats.mb_per_s.push_back(static_cast<double>(size) / 1e6 / seconds);
  stats.above_mib.push_back(run.peak_mib - baseline);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 9 && std::string(argv[1]) == "--child") return child(argv);
  try {
    vq::bench::use_memory_tmpdir();
    vq::testing::TestServerOptions options;
    options.dataset = "empty";
    auto server = vq::testing::TestServer::start(options);
    const std::string token = server->token_for(vq::testing::accounts::anna);
    auto made = server->add_file({.name = "Gross.bin", .size = kFileSize});
    const std::int64_t file_id = made["id"].get<std::int64_t>();
    const std::string base = server->base_url();
    const std::string url = base + "/api/quillbank-external/download?file_id=" + std::to_string(file_id);
    const std::string self = vq::bench::self_exe();
    const std::string size_arg = std::to_string(kFileSize);
    const auto tmp = std::filesystem::temp_directory_path() / ("vq-bench-download-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);
    const std::string part_file = (tmp / "Gross.bin.part").string();

    auto ours = [&](const char* mode, std::int64_t step, const std::string& out, Stats& stats) {
      parse_child(vq::bench::run_child({self, "--child", mode, base, token, std::to_string(file_id), size_arg,
                                        std::to_string(step), out}),
                  kFileSize, stats);
    };

    Stats curl, curl_r4, curl_r8, whole, whole_warm, r4, r8, copy4, copy8, r4_file, r8_file;
    for (int run = 0; run < kRuns; ++run) {
      // curl's own transfer time, like the child's, leaves out its start.
      auto c = vq::bench::run_child({"curl", "-s", "-S", "--noproxy", "*", "-o", "/dev/null", "-w",
                                     "%{time_total} %{size_download}", "-H", "Authorization: Bearer " + token, url});
      std::istringstream in(c.out);
      double seconds = 0, bytes = 0;
      in >> seconds >> bytes;
      if (bytes != static_cast<double>(kFileSize)) throw std::runtime_error("curl got " + c.out);
      curl.mb_per_s.push_back(static_cast<double>(kFileSize) / 1e6 / seconds);
      curl_r4.mb_per_s.push_back(curl_ranges(url, token, 4 * kMiB, tmp / "curl.cfg"));
      curl_r8.mb_per_s.push_back(curl_ranges(url, token, 8 * kMiB, tmp / "curl.cfg"));
      // Right after the curl runs, which touch no fresh memory: the whole
      // file lands in memory the system may first have to get back from the
      // machine's host (bench/README.md), as in a client that just started.
      // Then once more, on the memory the first one just freed (diagnosis).
      ours("whole", 0, "/dev/null", whole);
      ours("whole", 0, "/dev/null", whole_warm);
      ours("view", 4 * kMiB, "/dev/null", r4);
      ours("view", 8 * kMiB, "/dev/null", r8);
      ours("range", 4 * kMiB, "/dev/null", copy4);
      ours("range", 8 * kMiB, "/dev/null", copy8);
    }
    // Ranged downloads written to a real file, as the app keeps a partial file.
    for (int run = 0; run < 2; ++run) {
      ours("view", 4 * kMiB, part_file, r4_file);
      ours("view", 8 * kMiB, part_file, r8_file);
    }
    std::filesystem::remove_all(tmp);

    using vq::bench::median;
    using vq::bench::print_figure;
    const double curl_mbs = median(curl.mb_per_s);
    print_figure("download_whole_vs_curl", median(whole.mb_per_s), curl_mbs, median(whole.mb_per_s) / curl_mbs);
    print_figure("download_whole_warm_vs_curl", median(whole_warm.mb_per_s), curl_mbs,
                 median(whole_warm.mb_per_s) / curl_mbs);
    print_figure("download_4mib_vs_curl_ranges", median(r4.mb_per_s), median(curl_r4.mb_per_s),
                 median(r4.mb_per_s) / median(curl_r4.mb_per_s));
    print_figure("download_8mib_vs_curl_ranges", median(r8.mb_per_s), median(curl_r8.mb_per_s),
                 median(r8.mb_per_s) / median(curl_r8.mb_per_s));
    print_figure("download_4mib_vs_curl", median(r4.mb_per_s), curl_mbs, median(r4.mb_per_s) / curl_mbs);
    print_figure("download_8mib_vs_curl", median(r8.mb_per_s), curl_mbs, median(r8.mb_per_s) / curl_mbs);
    print_figure("download_4mib_copy_vs_curl", median(copy4.mb_per_s), curl_mbs, median(copy4.mb_per_s) / curl_mbs);
    print_figure("download_8mib_copy_vs_curl", median(copy8.mb_per_s), curl_mbs, median(copy8.mb_per_s) / curl_mbs);
    const double whole_bound = static_cast<double>(kFileSize) / kMiB + 64;
    auto peak = [](const Stats& s) { return *std::max_element(s.above_mib.begin(), s.above_mib.end()); };
    const double whole_peak = std::max(peak(whole), peak(whole_warm));
    print_figure("download_whole_peak_mib", whole_peak, whole_bound, whole_bound / whole_peak);
    print_figure("download_4mib_file_peak_mib", peak(r4_file), 64, 64 / peak(r4_file));
    print_figure("download_8mib_file_peak_mib", peak(r8_file), 64, 64 / peak(r8_file));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_download: %s\n", e.what());
    return 1;
  }
}
