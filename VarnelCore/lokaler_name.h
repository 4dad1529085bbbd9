#pragma once
// The name a server item gets on this computer's disk, the same in the app
// (downloads, saved versions) and in the file-manager integration (fetched
// contents).

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnelcore {

// Longest local name in bytes: a file name may have 255, and the partial
// file beside it adds ".teil".
inline constexpr std::size_t kLokalerNameMax = 255 - 5;

// The last path component of the server's name, its controls and direction
// characters made visible (sichtbarerName); "", ".", ".." and names with NUL
// become the id. Longer than kLokalerNameMax bytes: cut at a
// character boundary, the extension (up to 32 bytes) kept.
std::string lokalerName(const std::string& serverName, std::int64_t id);

}  // namespace varnelcore
