#pragma once
// The host end of a domain's channel: answers the manager's requests and
// keeps the host's life cycle (mounting, mounted, failed, removing, done).
//
// The host reports its own progress with mounted() or failed(); an "add"
// that arrives earlier is answered then. "remove" ends the host after the
// removal grace unless an "add" of the domain arrives first. A host whose
// mount failed answers further adds with its failure text for a short while
// (so the add that started it hears why), then ends.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/types.h"

namespace fp {

class HostControl {
 public:
  struct Actions {
    // A change signal for the container; must return at once.
    std::function<void(const ItemIdentifier& container)> signal;
  };

  // Opens the domain's socket. Throws std::system_error when it cannot, or
  // with EADDRINUSE when another host of the domain answers there.
  HostControl(std::string domain, Actions actions);
  ~HostControl();

  void mounted(const std::string& mountPoint);
  void failed(const std::string& text);
  // Ends the host (unmounted from outside, a signal to stop).
  void finish();

  // Blocks until the host should end: grace of a removal ran out, "stop",
  // finish(), or a failure's linger time passed.
  void waitUntilDone();
  bool done() const;
  std::string state() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<channel::Server> server_;
};

}  // namespace fp
