// "fake_host serve <domain>": answers the channel like the real host.
// FAKE_HOST_FAIL=<text> makes the mount fail with that text; every signal
// is appended as one line to <state>/<domain>.signals.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/fileprovider/host_control.h"
#include "platform/fileprovider/paths.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "serve") return 2;
  const std::string domain = argv[2];
  std::mutex mutex;
  try {
    fp::HostControl control(domain, {.signal = [&](const fp::ItemIdentifier& c) {
                              std::lock_guard lock(mutex);
                              std::ofstream(fp::paths::stateDirectory() / (domain + ".signals"), std::ios::app)
                                  << c.rawValue() << "\n";
                            }});
    if (const char* fail = std::getenv("FAKE_HOST_FAIL"); fail != nullptr) {
      control.failed(fail);
    } else {
      control.mounted("/fake/" + domain);
    }
    control.waitUntilDone();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "fake host: %s\n", e.what());
    return 1;
  }
  return 0;
}
