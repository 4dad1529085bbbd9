#pragma once
// Watches whether the network is usable, for the probe of a restored,
// unconfirmed sign-in. The session creates one through a factory, so tests
// hand in a fake that reports what they want.

#include <functional>
#include <memory>

namespace vqkit {

class NetzMonitor {
 public:
  // Called on the GUI thread with whether the path is usable (satisfied).
  using Meldung = std::function<void(bool erfuellt)>;
  virtual ~NetzMonitor() = default;
  // Reports the current state once soon after the start, then every change.
  virtual void start(Meldung meldung) = 0;
  // No report follows after this.
  virtual void cancel() = 0;
};

using NetzMonitorFabrik = std::function<std::unique_ptr<NetzMonitor>()>;

// Over QNetworkInformation (reachability Online counts as satisfied).
// Without a backend it reports satisfied at the start and every 30 s.
std::unique_ptr<NetzMonitor> systemNetzMonitor();

}  // namespace vqkit
