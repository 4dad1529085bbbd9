#include "varnel_login_client/qr.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace vq::login::qr {
namespace {

bool is_alnum_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == ' ' || c == '$' || c == '%' ||
         c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == ':';
}

// One mode for the whole text: numeric, alphanumeric, or 8-bit bytes.
QRencodeMode mode_for(std::string_view text) {
  bool numeric = true;
  bool alnum = true;
  for (char c : text) {
    if (c < '0' || c > '9') numeric = false;
    if (!is_alnum_char(c)) alnum = false;
  }
  if (numeric) return QR_MODE_NUM;
  if (alnum) return QR_MODE_AN;
  return QR_MODE_8;
}

struct CodeDeleter {
  void operator()(QRcode* c) const { QRcode_free(c); }
};
using CodePtr = std::unique_ptr<QRcode, CodeDeleter>;

// Encodes at exactly `version` (0: the smallest that fits) and `level`.
CodePtr encode(std::string_view text, int version, QRecLevel level) {
  QRinput* input = QRinput_new2(version, level);
  if (input == nullptr) return nullptr;
  // The empty text has no segment at all: only terminator and padding.
  if (!text.empty() &&
      QRinput_append(input, mode_for(text), static_cast<int>(text.size()),
                     reinterpret_cast<const unsigned char*>(text.data())) != 0) {
    QRinput_free(input);
    return nullptr;
  }
  CodePtr code(QRcode_encodeInput(input));
  QRinput_free(input);
  if (code && version != 0 && code->version != version) return nullptr;
  return code;
}

}  // namespace

std::optional<QrMatrix> qr_matrix(std::string_view text) {
  if (text.size() > 7089) return std::nullopt;
  CodePtr code = encode(text, text.empty() ? 1 : 0, QR_ECLEVEL_M);
  if (!code) return std::nullopt;
  const int version = code->version;
  // Raise the level as far as the chosen version still holds the text.
  for (QRecLevel higher : {QR_ECLEVEL_Q, QR_ECLEVEL_H}) {
    CodePtr better = encode(text, version, higher);
    if (!better) break;
    code = std::move(better);
  }
  QrMatrix m;
  m.size = code->width;
  const std::size_t n = static_cast<std::size_t>(m.size) * static_cast<std::size_t>(m.size);
  m.dark.resize(n);
  for (std::size_t i = 0; i < n; ++i) m.dark[i] = code->data[i] & 1u;
  return m;
}

}  // namespace vq::login::qr
