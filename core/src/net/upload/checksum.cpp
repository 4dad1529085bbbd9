/*
 * Computes SHA-256 with OpenSSL as lower-case hex, either over one span at once or piece by piece
 * through Sha256. Pieces must be added in content order, followed by one call of hex. A failure is
 * remembered in the state and shows as an empty text.
 */
#include <openssl/evp.h>

#include "net/upload/upload.h"

namespace vq::net::upload {

namespace {

std::string to_hex(const unsigned char* digest, unsigned int length) {
  static const char* const kHex = "0123456789abcdef";
  std::string out(size_t(length) * 2, '0');
  for (unsigned int i = 0; i < length; ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  return to_hex(digest, length);
}

struct Sha256::State {
  // Must be declared before ok, whose initialiser uses it.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;

void Sha256::add(std::span<const uint8_t> bytes) {
  if (state_->ok && !bytes.empty()) state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
}

// An empty text when the digest failed: it then matches no checksum.
std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, digest, &length) != 1) return {};
  // The context is finished now; a further add does nothing and a second hex gives an empty text.
  state_->ok = false;
  return to_hex(digest, length);
}

}  // namespace vq::net::upload
