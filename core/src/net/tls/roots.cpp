#include "net/tls/roots.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// OpenSSL frees its state at process exit, in an exit handler. Calls may
// still run on other threads then (the app quitting during a transfer leaves
// its last jobs behind; a live channel stuck in a name lookup is never
// joined), and they would use the freed state and crash the process on its
// way out. The state is kept to the end instead. This runs before main, so it
// is OpenSSL's first initialisation: the one that decides.
[[maybe_unused]] const bool tls_state_kept_to_the_end = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

namespace vq::net::tls {

extern const char kBuiltinRootsPem[];
extern const std::size_t kBuiltinRootsPemSize;

std::string_view builtin_roots_pem() { return {kBuiltinRootsPem, kBuiltinRootsPemSize}; }

namespace {

// The last bundle made, and the extra file's name it was made with. Created
// once and never destroyed: threads that connect while the process exits (a
// live channel not stopped yet) read it while the exit handlers and static
// destructors run, and a static made at the first connection would be
// destroyed before the exit handler that stops those threads.
struct Cache {
  std::mutex mutex;
  std::string name;
  std::shared_ptr<const std::string> bundle;
};

Cache& cache() {
  static Cache* const instance = new Cache;
  return *instance;
}

}  // namespace

std::shared_ptr<const std::string> trust_bundle_pem() {
  auto& c = cache();
  const char* env = std::getenv("QUILLBANK_EXTRA_CA_FILE");
  const std::string name = env != nullptr ? env : "";
  std::lock_guard lock(c.mutex);
  if (c.bundle && name == c.name) return c.bundle;
  auto bundle = std::make_shared<std::string>(builtin_roots_pem());
  if (!name.empty()) {
    std::ifstream in(name, std::ios::binary);
    if (in) {
      std::ostringstream extra;
      extra << in.rdbuf();
      bundle->push_back('\n');
      bundle->append(extra.str());
    }
  }
  c.name = name;
  c.bundle = std::move(bundle);
  return c.bundle;
}

bool add_trusted_roots(ssl_ctx_st* ctx) {
  if (ctx == nullptr) return false;
  const auto bundle = trust_bundle_pem();
  BIO* bio = BIO_new_mem_buf(bundle->data(), static_cast<int>(bundle->size()));
  if (bio == nullptr) return false;
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the bundle reads as a "no start line" error
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return added > 0;
}

}  // namespace vq::net::tls
