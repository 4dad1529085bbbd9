#pragma once
// Entry names in the mounted tree. A server name may hold anything; an entry
// name must be one path component of at most 255 bytes.

#include <string>

namespace fusehost {

inline constexpr std::size_t kMaxNameBytes = 255;

// "/" becomes "∕" (U+2215); control and direction characters become
// visible as the app shows them (varnelcore::sichtbarerName), so no name
// steers a terminal or reorders what is shown; "", ".", ".." and names with
// NUL become the item's identifier; longer than 255 bytes: shortened at a
// character boundary, the extension kept.
std::string entryName(const std::string& filename, const std::string& identifier);
// The name of the later of two items whose names clash in one folder:
// " (<identifier>)" before the extension, within 255 bytes.
std::string clashName(const std::string& name, const std::string& identifier);

// Whether a name made here is taken: no "\", no control or direction
// character (none that varnelcore::sichtbarerName makes visible), something
// visible in it (varnelcore::ohneSichtbaresZeichen).
bool acceptedName(const std::string& name);
// Names of the temporaries editors and tools make beside a file (".x.swp",
// ".~lock.x#", "x~", ".#x", "sedAbc123", ".goutputstream-ABC", "lu12ab.tmp",
// "~$x.docx", "~WRL1234.tmp"): such files stay in the mount and never reach
// the server.
bool isTemporaryName(const std::string& name);

}  // namespace fusehost
