/*
 * Builds a domain's session and supplies its client with the current token.
 */
#include "extension/file_provider_session.h"

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "extension/extension_logger.h"

namespace vqext {

// The result is handed on even when no token was found.
void FileProviderSession::setToken() const {
  client->setToken(tokenFor ? tokenFor(account) : varnelcore::KeychainStore::token(account));
}

std::shared_ptr<const FileProviderSession> makeSession(const fp::Domain& domain) {
  auto baseUrl = varnelcore::AppGroupStore::baseURL(domain.identifier);
  // An empty stored address counts as missing.
  if (!baseUrl || baseUrl->empty()) {
    qCCritical(extensionLogger, "Kein baseURL im App-Group-Store — Extension kann sich nicht verbinden.");
    baseUrl = kPlaceholderBaseUrl;
  }
  auto session = std::make_shared<FileProviderSession>();
  session->client = std::make_shared<varnelcore::FfiClient>(*baseUrl);
  // Tokens are looked up by this address, so it must equal the one they were saved under.
  session->account = *baseUrl;
  return session;
}

}  // namespace vqext
