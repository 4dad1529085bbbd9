#pragma once
// The per-domain session: the core client of the domain's server and the
// account under which the app keeps the token. Every server step goes
// through call(): the token is read from the keychain right before, so a
// sign-in, refresh or sign-out in the app counts at the next step.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "platform/fileprovider/types.h"

namespace vqext {

// The address used when the app stored none for the domain: a reserved
// name that never resolves, so every server step fails as unreachable.
inline constexpr const char* kPlaceholderBaseUrl = "https://nicht-konfiguriert.invalid";

struct FileProviderSession {
  using TokenSource = std::function<std::optional<std::string>(const std::string& account)>;

  std::shared_ptr<varnelcore::FfiClientProtocol> client;
  std::string account;
  // KeychainStore::token unless a test gives another source.
  TokenSource tokenFor;

  // Sets the client's token from the keychain, then runs the step.
  template <class F>
  auto call(F&& step) const {
    setToken();
    return step(*client);
  }
  void setToken() const;
};

// The session of a domain: its base URL from the app-group store (the
// placeholder and one error line when there is none), a new client for it.
std::shared_ptr<const FileProviderSession> makeSession(const fp::Domain& domain);

}  // namespace vqext
