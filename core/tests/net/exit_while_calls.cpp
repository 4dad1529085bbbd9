// A program that ends while calls to the server are still running on other
// threads, as the app does when it quits during a transfer. It must end with
// status 0: whatever the calls were doing (a TLS handshake, loading the
// extra root file) may not crash the process on its way out.
// Arguments: the server's https address, its root file.

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/api_client/api_client.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  ::setenv("QUILLBANK_EXTRA_CA_FILE", argv[2], 1);
  const std::string url = argv[1];
  for (int i = 0; i < 8; ++i) {
    std::thread([url] {
      for (;;) {
        // A client of its own per round: every call sets up TLS anew.
        vq::net::ApiClient api(url, {});
        (void)api.server_info();
      }
    }).detach();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  std::exit(0);
}
