// bench_testserver_ls: what one listing page costs the test server in a large
// folder. Prints `name ours reference ratio` (medians of 31 rounds, the order
// turning every round):
//   testserver_ls_page_100k_vs_small  a page of 200 at offset 50,000 of a folder of
//                                     100,000 files against the first page of a
//                                     200-file folder, ms                target >= 0.5
// The first page of the large folder (which orders it) is taken before.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/test_server.h"
#include "measure.h"

namespace {

constexpr int kDateien = 100'000;
constexpr int kKleinerOrdner = 200;
constexpr std::int64_t kSeite = 200;
constexpr int kRunden = 31;

double seite_ms(varnelcore::FfiClient& client, std::int64_t folder, std::int64_t offset, std::size_t erwartet) {
  const auto start = std::chrono::steady_clock::now();
  auto page = client.listFolder(folder, kSeite, offset, "name", "ASC");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (page.files.size() != erwartet) throw std::runtime_error("unexpected page size");
  return ms;
}

}  // namespace

int main() {
  vq::bench::use_memory_tmpdir();
  try {
    auto server = vq::testing::TestServer::start({});
    // Folder 100 holds one file, folder 104 one picture (the default data set).
    server->control("POST", "/files",
                    {{"folder_id", 100}, {"name", "Datei {n}.txt"}, {"content", "x"}, {"count", kDateien - 1}});
    server->control("POST", "/files",
                    {{"folder_id", 104}, {"name", "Bild {n}.png"}, {"content", "x"}, {"count", kKleinerOrdner - 1}});
    varnelcore::FfiClient client(server->base_url());
    client.setToken(server->token_for(vq::testing::accounts::anna));
    std::fprintf(stderr, "first page of the large folder: %.1f ms\n", seite_ms(client, 100, 0, kSeite));
    seite_ms(client, 104, 0, kSeite);

    std::vector<double> gross, klein;
    for (int runde = 0; runde < kRunden; ++runde) {
      if (runde % 2) klein.push_back(seite_ms(client, 104, 0, kSeite));
      gross.push_back(seite_ms(client, 100, kDateien / 2, kSeite));
      if (runde % 2 == 0) klein.push_back(seite_ms(client, 104, 0, kSeite));
    }
    const double g = vq::bench::median(gross), k = vq::bench::median(klein);
    vq::bench::print_figure("testserver_ls_page_100k_vs_small", g, k, k / g);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_testserver_ls: %s\n", e.what());
    return 1;
  }
}
