#pragma once
// Registration of domains and the requests to their hosts.
//
// The registry (registry.h) is the list of domains that should be mounted.
// Each registered domain is served by one host process
// ("quillbank-fileprovider serve <domain>"), started detached when needed
// and reached over the domain's socket (channel.h). The host program is
// VQ_FP_HOST_PROGRAM, else quillbank-fileprovider beside the running
// program, else on PATH.
//
// Completions run on a worker of utilityQueue(), never on the caller's
// thread; a completion with an error carries a German text for people in
// Error::message.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fileprovider/error.h"
#include "platform/fileprovider/types.h"

namespace fp {

// What a host reports about itself.
struct HostStatus {
  bool running = false;
  long pid = 0;
  std::string state;       // "mounting", "mounted", "failed", "removing"
  std::string mountPoint;  // empty until mounted
};

class Manager {
 public:
  using Completion = std::function<void(OptionalError)>;

  // Registers the domain, starts its host when none runs and completes when
  // the host reports the domain mounted, or with the host's failure text.
  // A pending removal of the domain is called off, its mount kept.
  static void add(const Domain& domain, Completion completion);
  // Unregisters the domain; its host unmounts after a grace of 2 s in which
  // an add of the same domain keeps the mount. Completes once the host took
  // the request (at once when none runs).
  static void remove(const Domain& domain, Completion completion);
  // The registered domains.
  static std::vector<Domain> domains();
  // The manager of a registered domain; none when it is not registered.
  static std::optional<Manager> forDomain(const Domain& domain);

  // Asks the host to look for changes of the container (coalesced there);
  // starts the host first when it is down.
  void signalEnumerator(const ItemIdentifier& container, Completion completion) const;
  // The host's own report; running false when none answers.
  HostStatus status() const;

  const Domain& domain() const { return domain_; }

  // Blocking forms of the above, for command-line use and tests.
  static OptionalError addAndWait(const Domain& domain);
  static OptionalError removeAndWait(const Domain& domain);
  OptionalError signalAndWait(const ItemIdentifier& container) const;

 private:
  explicit Manager(Domain domain) : domain_(std::move(domain)) {}
  Domain domain_;
};

// The host program the manager starts.
std::string hostProgram();

// Grace between a removal and the unmount: VQ_FP_REMOVE_GRACE_MS, else 2 s.
std::chrono::milliseconds removeGrace();

}  // namespace fp
