// quillbank-testserver: a local stand-in for the storage server, for tests
// and the demo. Prints the chosen port and the control secret as its first
// line of output.
#include "app.h"
#include "net/server.h"

#include "fixture/log_secrets.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {

void usage() {
  std::cerr << "usage: quillbank-testserver [--port N] [--dataset default|demo|empty]\n"
               "                            [--tls-cert FILE --tls-key FILE] [--tmp-dir DIR]\n"
               "                            [--max-connections N] [--idle-timeout-ms MS]\n";
}

}  // namespace

int main(int argc, char** argv) {
  qbts::ServerOptions options;
  std::string dataset = "default";
  // Fallback root for the temporary folder; --tmp-dir overrides it.
  std::string tmp_root = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option: for
    // "--port 8080" at 1 and 2, the loop goes on at 3. A missing value ends the program with 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      auto p = qbts::parse_int(value());
      if (!p || *p < 0 || *p > 65535) {
        usage();
        return 2;
      }
      options.port = static_cast<int>(*p);
    } else if (arg == "--dataset") {
      dataset = value();
    } else if (arg == "--tls-cert") {
      options.cert_file = value();
    } else if (arg == "--tls-key") {
      options.key_file = value();
    } else if (arg == "--max-connections" || arg == "--idle-timeout-ms") {
      auto n = qbts::parse_int(value());
      // The upper bound keeps the cast to int below from overflowing.
      if (!n || *n < 1 || *n > 1'000'000'000) {
        usage();
        return 2;
      }
      (arg == "--max-connections" ? options.max_connections : options.idle_timeout_ms) = static_cast<int>(*n);
    } else if (arg == "--tmp-dir") {
      tmp_root = value();
    } else {
      usage();
      return 2;
    }
  }
  // True when exactly one of the two was given; both or neither is fine.
  if (options.cert_file.empty() != options.key_file.empty()) {
    std::cerr << "quillbank-testserver: --tls-cert and --tls-key go together\n";
    return 2;
  }

  std::string templ = tmp_root + "/quillbank-testserver-XXXXXX";
  // mkdtemp() replaces the X characters in place, so templ holds the real path afterwards.
  if (!mkdtemp(templ.data())) {
    std::cerr << "quillbank-testserver: cannot create a folder in " << tmp_root << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  qbts::App app(templ, !options.cert_file.empty());
  app.control_secret = vq::testing::new_log_key();
  // The key is taken over before the variable is removed, since the pointer refers to the
  // environment's own storage. Once removed, child processes do not inherit it.
  if (const char* key = std::getenv(vq::testing::kLogKeyEnv)) {
    app.log_key = key;
    ::unsetenv(vq::testing::kLogKeyEnv);
  }
  try {
    app.reset(dataset);
  } catch (const qbts::ActionError& e) {
    std::cerr << "quillbank-testserver: " << e.message << "\n";
    return 2;
  }
  return qbts::run_server(options, app, [&](qbts::LiveOutbox& outbox, int port) {
    // Attached before the port is printed, so a test that connects on reading the line finds the
    // outbox in place. endl flushes, which matters when the output is a pipe. The readable message
    // goes to stderr and leaves stdout to the reader of that line.
    app.attach(outbox, port);
    // The port, then the control secret (fixture/log_secrets.h).
    std::cout << port << " " << app.control_secret << std::endl;
    std::cerr << "quillbank-testserver: listening on " << (options.cert_file.empty() ? "http" : "https")
              << "://127.0.0.1:" << port << " (data set " << dataset << ")\n";
  });
}
