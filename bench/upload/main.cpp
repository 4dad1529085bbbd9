// Uploads a 256 MiB file to the local test server with the chunked upload
// (SHA-256 of the whole and of every block, duplicate look-up, session,
// blocks, finalisation): through FfiClient over the real core library, and
// through the core's upload_bytes directly; against curl posting the same
// blocks (same size, same multipart form, same checksums computed beforehand)
// to the same session action in one process over one connection. Every
// transfer runs in a child process of its own so that its peak memory can be
// read from getrusage.
//
// Prints (medians of several runs):
//   upload_ffi_vs_curl    <ours MB/s> <curl MB/s> <ours / curl>   (uploadFileInPlace; target >= 0.8:
//                         ours hashes the whole file before the first block, as the server requires,
//                         which the reference has done beforehand)
//   upload_core_vs_curl   <ours MB/s> <curl MB/s> <ours / curl>
//   upload_ffi_peak_mib   <MiB above the caller's bytes> <file size + 64 MiB> <bound / ours>
//
// Child mode (used by the program itself):
//   bench_upload --child ffi|core <base_url> <token> <seed> <size>
// prints "<seconds> <peak MiB before the upload>".

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "measure.h"
#include "net/api_client/api_client.h"
#include "net/upload/upload.h"

namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kFileSize = 256 * kMiB;
constexpr int kRuns = 5;

// Content that differs per seed, so no upload finds an earlier one's copy.
void fill_content(std::uint8_t* out, std::size_t size, unsigned seed) {
  std::uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out + i, &x, 8);
  }
}

std::vector<std::uint8_t> make_content(std::int64_t size, unsigned seed) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  fill_content(out.data(), out.size(), seed);
  return out;
}

int child(char** argv) {
  const std::string mode = argv[2];
  const std::string base_url = argv[3];
  const std::string token = argv[4];
  const auto seed = static_cast<unsigned>(std::atoi(argv[5]));
  const std::int64_t size = std::atoll(argv[6]);
  const std::string name = "Hochladen-" + std::string(mode) + "-" + std::to_string(seed) + ".bin";
  try {
    double seconds = 0, baseline = 0;
    std::int64_t stored = -1;
    bool dedup = false;
    if (mode == "ffi") {
      varnelcore::FfiClient client(base_url);
      client.setToken(token);
      // The content is made where the app reads a file to: straight into a
      // buffer of the core.
      varnelcore::CoreBytes bytes(static_cast<std::size_t>(size));
      fill_content(bytes.data(), bytes.size(), seed);
      baseline = vq::bench::own_peak_mib();
      const auto start = std::chrono::steady_clock::now();
      auto result = client.uploadFileInPlace(0, name, "application/octet-stream", std::move(bytes), std::nullopt,
                                             std::nullopt);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      stored = result.file.size;
      dedup = result.deduplicated;
    } else {
      std::vector<std::uint8_t> content = make_content(size, seed);
      vq::net::ApiClient client(base_url, [token] { return std::optional<std::string>(token); });
      baseline = vq::bench::own_peak_mib();
      const auto start = std::chrono::steady_clock::now();
      auto result = vq::net::upload::upload_bytes(client, content, name, "application/octet-stream", 0, std::nullopt,
                                                  std::nullopt);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!result.ok()) {
        std::printf("error: %s %s %s\n", result.error().text().c_str(), result.error().detail.c_str(), result.error().diagnose.c_str());
        return 2;
      }
      stored = result->file.size;
      dedup = result->deduplicated;
    }
    if (stored != size || dedup) return 3;
    std::printf("%.6f %.3f\n", seconds, baseline);
    return 0;
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    return 2;
  }
}

// The blocks of one content as files for curl, with their checksums.
struct Prepared {
  std::vector<std::string> block_files;
  std::vector<std::string> block_sums;
  std::string whole_sum;
};

Prepared prepare_blocks(const std::filesystem::path& dir, std::int64_t block_size, unsigned seed) {
  const std::vector<std::uint8_t> content = make_content(kFileSize, seed);
  Prepared p;
  p.whole_sum = vq::net::upload::sha256_hex(content);
  for (std::int64_t off = 0, i = 0; off < kFileSize; off += block_size, ++i) {
    const auto n = static_cast<std::size_t>(std::min(block_size, kFileSize - off));
    std::span<const std::uint8_t> block(content.data() + off, n);
    p.block_files.push_back((dir / ("block-" + std::to_string(i))).string());
    std::ofstream(p.block_files.back(), std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                                static_cast<std::streamsize>(n));
    p.block_sums.push_back(vq::net::upload::sha256_hex(block));
  }
  return p;
}

// A form POST with curl, untimed; the parsed JSON answer.
nlohmann::json curl_form(const std::string& url, const std::string& token,
                         const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> argv{"curl", "-s", "-S", "--noproxy", "*", "-H", "Authorization: Bearer " + token};
  for (const auto& [k, v] : fields) {
    argv.push_back("--data-urlencode");
    argv.push_back(k + "=" + v);
  }
  argv.push_back(url);
  return nlohmann::json::parse(vq::bench::run_child(argv).out);
}

// One curl run: the session is opened and closed untimed; the blocks go in
// one curl process (one connection); its transfer times are summed.
double curl_upload(const std::string& base, const std::string& token, const Prepared& p,
                   const std::filesystem::path& dir, int run, std::vector<double>& peaks) {
  const std::string api = base + "/api/quillbank-external/";
  auto init = curl_form(api + "upload_init", token,
                        {{"filename", "Hochladen-curl-" + std::to_string(run) + ".bin"},
                         {"total_size", std::to_string(kFileSize)},
                         {"total_chunks", std::to_string(p.block_files.size())},
                         {"checksum", p.whole_sum},
                         {"mime_type", "application/octet-stream"},
                         {"folder_id", "0"}});
  const std::string upload_id = init.at("upload_id").get<std::string>();
  const auto config = dir / "curl.cfg";
  {
    std::ofstream cfg(config);
    for (std::size_t i = 0; i < p.block_files.size(); ++i) {
      if (i) cfg << "next\n";
      cfg << "url = \"" << api << "upload_chunk\"\n"
          << "header = \"Authorization: Bearer " << token << "\"\n"
          << "noproxy = \"*\"\nsilent\nshow-error\noutput = \"/dev/null\"\n"
          << "write-out = \"%{http_code} %{time_total}\\n\"\n"
          << "form = \"upload_id=" << upload_id << "\"\n"
          << "form = \"chunk_index=" << i << "\"\n"
          << "form = \"chunk_checksum=" << p.block_sums[i] << "\"\n"
          << "form = \"chunk=@" << p.block_files[i] << ";type=application/octet-stream\"\n";
    }
  }
  auto c = vq::bench::run_child({"curl", "-K", config.string()});
  peaks.push_back(c.peak_mib);
  std::istringstream in(c.out);
  double total = 0, t = 0;
  int code = 0, answers = 0;
  while (in >> code >> t) {
    if (code != 200) throw std::runtime_error("curl block answered " + std::to_string(code));
    total += t;
    ++answers;
  }
  if (answers != static_cast<int>(p.block_files.size())) throw std::runtime_error("curl: " + c.out);
  auto done = curl_form(api + "upload_finalize", token, {{"upload_id", upload_id}});
  if (!done.contains("file") || done["file"].value("size", std::int64_t{-1}) != kFileSize)
    throw std::runtime_error("curl's upload was not stored: " + done.dump());
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--child") return child(argv);
  try {
    vq::bench::use_memory_tmpdir();
    vq::testing::TestServerOptions options;
    options.dataset = "empty";
    auto server = vq::testing::TestServer::start(options);
    std::string token = server->token_for(vq::testing::accounts::anna);
    const std::string base = server->base_url();
    const std::string self = vq::bench::self_exe();
    const auto tmp = std::filesystem::temp_directory_path() / ("vq-bench-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tmp);

    // The server's block size, as the upload learns it from upload_init.
    auto probe = curl_form(base + "/api/quillbank-external/upload_init", token,
                           {{"filename", "Probe.bin"}, {"total_size", "1"}, {"checksum", std::string(64, '0')},
                            {"folder_id", "0"}});
    const std::int64_t block_size = probe.at("chunk_size").get<std::int64_t>();
    curl_form(base + "/api/quillbank-external/upload_abort", token, {{"upload_id", probe.at("upload_id")}});
    const Prepared prepared = prepare_blocks(tmp, block_size, 1000);

    std::vector<double> curl_mbs, curl_peaks, ffi_mbs, ffi_above, core_mbs;
    auto ours = [&](const char* mode, int seed, std::vector<double>& mbs, std::vector<double>* above) {
      auto run = vq::bench::run_child({self, "--child", mode, base, token, std::to_string(seed), std::to_string(kFileSize)});
      std::istringstream in(run.out);
      double seconds = 0, baseline = 0;
      in >> seconds >> baseline;
      mbs.push_back(static_cast<double>(kFileSize) / 1e6 / seconds);
      if (above) above->push_back(run.peak_mib - baseline);
    };
    for (int run = 0; run < kRuns; ++run) {
      // The order turns each run, so no variant always meets the server
      // fullest.
      auto with_curl = [&] {
        curl_mbs.push_back(static_cast<double>(kFileSize) / 1e6 / curl_upload(base, token, prepared, tmp, run, curl_peaks));
      };
      if (run % 2 == 0) with_curl();
      if (run % 2 == 0) {
        ours("ffi", 2 * run, ffi_mbs, &ffi_above);
        ours("core", 2 * run + 1, core_mbs, nullptr);
      } else {
        ours("core", 2 * run + 1, core_mbs, nullptr);
        ours("ffi", 2 * run, ffi_mbs, &ffi_above);
      }
      if (run % 2 == 1) with_curl();
      // A fresh state frees the stored files; the sign-in goes with it.
      server->reset("empty");
      token = server->token_for(vq::testing::accounts::anna);
    }
    std::filesystem::remove_all(tmp);

    using vq::bench::median;
    using vq::bench::print_figure;
    const double curl = median(curl_mbs);
    print_figure("upload_ffi_vs_curl", median(ffi_mbs), curl, median(ffi_mbs) / curl);
    print_figure("upload_core_vs_curl", median(core_mbs), curl, median(core_mbs) / curl);
    const double bound = static_cast<double>(kFileSize) / kMiB + 64;
    const double peak = *std::max_element(ffi_above.begin(), ffi_above.end());
    print_figure("upload_ffi_peak_mib", peak, bound, bound / peak);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_upload: %s\n", e.what());
    return 1;
  }
}
