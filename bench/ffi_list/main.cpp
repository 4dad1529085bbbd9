// The cost of handing one folder page of 10,000 files across the core
// interface: the core encodes the ListResponse into a result buffer and the
// bindings decode it (FfiConverter<ListResponse>::lift, which also releases
// the buffer through the real core library), against reading the page's JSON
// answer with our reader. The answer is the local test server's own `ls`
// answer, widened from its largest page (1,000 files) to 10,000 files. The
// whole call, FfiClient::listFolder against the core's own list_folder, is
// timed on a page of 1,000 files.
//
// Prints (medians):
//   ffi_list_crossing_vs_json     <crossing ms> <JSON read ms> <JSON / crossing>
//   ffi_list_call_vs_core_call    <FfiClient::listFolder ms> <ApiClient::list_folder ms> <core / FfiClient>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "json/read.h"
#include "measure.h"
#include "net/api_client/api_client.h"
#include "varnel_quillbank_core/codec_records.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kServerPage = 1000;
constexpr int kRuns = 9;

using vq::net::ListResponse;

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return vq::bench::median(times);
}

// What the core does with a result: encode it into a buffer of its own
// allocator (the bindings free it through the core's entry point).
FfiBuffer core_encode(const ListResponse& page) {
  vq::ffi::codec::Writer w = vq::ffi::codec::encode(page);
  const auto len = w.size();
  const auto cap = w.capacity();
  return FfiBuffer{cap, len, w.release()};
}

}  // namespace

int main() {
  try {
    vq::testing::TestServerOptions options;
    options.dataset = "empty";
    auto server = vq::testing::TestServer::start(options);
    const std::string token = server->token_for(vq::testing::accounts::anna);
    const std::string base = server->base_url();
    server->control("POST", "/files",
                    {{"owner", vq::testing::accounts::anna.email},
                     {"folder_id", 0},
                     {"name", "Rechnung_2026_{n} \u00c4nderung.pdf"},
                     {"count", kServerPage},
                     {"mime_type", "application/pdf"},
                     {"content", "Seite"}});

    // The server hands out at most 1,000 entries a page; the large page is
    // its own answer with the file records repeated under new ids and names.
    const std::string url = base + "/api/quillbank-external/ls?folder_id=0&limit=" + std::to_string(kServerPage) +
                            "&offset=0&sort=name&dir=asc";
    nlohmann::json answer = nlohmann::json::parse(
        vq::bench::run_child({"curl", "-s", "-S", "--noproxy", "*", "-H", "Authorization: Bearer " + token, url}).out);
    const nlohmann::json one_page = answer.at("files");
    if (one_page.size() != static_cast<std::size_t>(kServerPage)) throw std::runtime_error("short page: " + answer.dump());
    nlohmann::json files = nlohmann::json::array();
    for (int i = 0; i < kFiles; ++i) {
      nlohmann::json f = one_page[static_cast<std::size_t>(i % kServerPage)];
      f["id"] = 100000 + i;
      f["name"] = "Rechnung_2026_" + std::to_string(i) + " \u00c4nderung.pdf";
      files.push_back(std::move(f));
    }
    answer["files"] = std::move(files);
    answer["total_files"] = kFiles;
    answer["limit"] = kFiles;
    const std::string text = answer.dump(2);
    auto page = vq::json::read<ListResponse>(text);
    if (!page || page->files.size() != static_cast<std::size_t>(kFiles)) {
      std::fprintf(stderr, "bench_ffi_list: the answer does not read as %d files\n", kFiles);
      return 1;
    }
    if (!(varnelcore::FfiConverter<ListResponse>::lift(core_encode(*page)) == *page)) {
      std::fprintf(stderr, "bench_ffi_list: the page changed on its way across\n");
      return 1;
    }
    std::fprintf(stderr, "answer: %.1f MB, %zu files\n", text.size() / 1e6, page->files.size());

    std::size_t sink = 0;
    const double json_ms = median_ms(kRuns, [&] { sink += vq::json::read<ListResponse>(text)->files.size(); });
    const double cross_ms =
        median_ms(kRuns, [&] { sink += varnelcore::FfiConverter<ListResponse>::lift(core_encode(*page)).files.size(); });

    // The whole call both ways, over the same loopback connection kind.
    varnelcore::FfiClient client(base);
    client.setToken(token);
    vq::net::ApiClient api(base, [token] { return std::optional<std::string>(token); });
    // Alternating, so that both see the same state of the machine.
    std::vector<double> ffi_times, core_times;
    for (int i = 0; i < 3 * kRuns; ++i) {
      ffi_times.push_back(median_ms(1, [&] { sink += client.listFolder(0, kServerPage, 0, "name", "asc").files.size(); }));
      core_times.push_back(median_ms(1, [&] { sink += api.list_folder(0, kServerPage, 0, "name", "asc")->files.size(); }));
    }
    const double ffi_call_ms = vq::bench::median(ffi_times);
    const double core_call_ms = vq::bench::median(core_times);
    if (sink == 0) return 1;

    vq::bench::print_figure("ffi_list_crossing_vs_json", cross_ms, json_ms, json_ms / cross_ms);
    vq::bench::print_figure("ffi_list_call_vs_core_call", ffi_call_ms, core_call_ms, core_call_ms / ffi_call_ms);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_ffi_list: %s\n", e.what());
    return 1;
  }
}
