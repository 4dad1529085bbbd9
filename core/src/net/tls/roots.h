#pragma once
// Trusted root certificates of the core: a set of public roots compiled in,
// plus optionally one PEM file of extra roots named by the environment
// variable QUILLBANK_EXTRA_CA_FILE (for private certificate authorities).
// The operating system's trust store is never consulted.

#include <memory>
#include <string>
#include <string_view>

struct ssl_ctx_st;  // OpenSSL's SSL_CTX

namespace vq::net::tls {

// The compiled-in roots as concatenated PEM.
std::string_view builtin_roots_pem();

// The compiled-in roots followed by the extra file's content when the
// variable names a readable file. Cached per file name; cheap to call again.
std::shared_ptr<const std::string> trust_bundle_pem();

// Loads every root of the trust bundle into the certificate store of `ctx`
// and switches peer verification on. False when no certificate could be added.
bool add_trusted_roots(ssl_ctx_st* ctx);

}  // namespace vq::net::tls
