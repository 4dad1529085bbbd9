// The network side of the test server: one loopback listener for HTTP/1.1
// with keep-alive and the WebSocket live channel, optionally behind TLS.
// Everything runs on one thread; the application is called from it.
#pragma once

#include "http_types.h"

#include <functional>
#include <string>

namespace qbts {

// Defaults of the connection limits (see testserver/README.md).
inline constexpr int kDefaultMaxConnections = 128;
inline constexpr int kDefaultIdleTimeoutMs = 30'000;

struct ServerOptions {
  int port = 0;
  std::string cert_file;  // TLS when both are given
  std::string key_file;
  int max_connections = 0;  // 0: kDefaultMaxConnections
  int idle_timeout_ms = 0;  // 0: kDefaultIdleTimeoutMs
};

// Listens on 127.0.0.1, calls on_listening with the outbox and the chosen
// port, then serves until SIGTERM, SIGINT or the death of the parent
// process. Returns the process exit code.
int run_server(const ServerOptions& options, Application& app,
               const std::function<void(LiveOutbox&, int port)>& on_listening);

}  // namespace qbts
