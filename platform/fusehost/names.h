#pragma once
// Entry names in the mounted tree. A server name may hold anything; an entry
// name must be one path component of at most 255 bytes.

#include <string>

namespace fusehost {

inline constexpr std::size_t kMaxNameBytes = 255;

// "/" becomes "∕" (U+2215); "", ".", ".." and names with NUL become the
// item's identifier; longer than 255 bytes: shortened at a character
// boundary, the extension kept.
std::string entryName(const std::string& filename, const std::string& identifier);
// The name of the later of two items whose names clash in one folder:
// " (<identifier>)" before the extension, within 255 bytes.
std::string clashName(const std::string& name, const std::string& identifier);

}  // namespace fusehost
