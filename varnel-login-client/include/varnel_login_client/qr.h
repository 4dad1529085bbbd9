#pragma once
// QR module grid of the approval link, without quiet zone.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vq::login::qr {

struct QrMatrix {
  std::int32_t size = 0;           // modules per side, 21..177
  std::vector<std::uint8_t> dark;  // size * size entries, row after row; 1 dark, 0 light

  bool operator==(const QrMatrix&) const = default;
};

// Level M (raised while the version still holds the text), one encoding mode
// for the whole text. Nothing when even the largest version cannot hold it.
std::optional<QrMatrix> qr_matrix(std::string_view text);

}  // namespace vq::login::qr
