#pragma once
// Names from the server as this computer shows and stores them: the same
// mapping in the app (rows, tiles, notices, titles, downloads) and in the
// mounted folder, so no name steers a terminal, breaks a line or reorders
// how its extension reads.

#include <QString>
#include <string>
#include <string_view>

namespace varnelcore {

// The name with the characters that act instead of showing made visible:
// C0 controls as their pictures (U+2400 … U+241F, DEL U+2421), C1 controls
// (U+0080 … U+009F), the direction marks (U+200E, U+200F, U+061C), the
// embeddings and overrides (U+202A … U+202E), the isolates (U+2066 …
// U+2069), the line and paragraph separators (U+2028, U+2029) and the
// zero-width spaces (U+200B, U+2060, U+FEFF) as "⟨U+202E⟩", so that two
// names that differ look different. The joiners U+200C and U+200D stay:
// scripts and emoji need them. Letters keep their writing direction;
// distinct names stay distinct; applied twice it changes nothing more.
// Bytes that are no UTF-8 stay as they are.
std::string sichtbarerName(std::string_view name);
QString sichtbarerName(const QString& name);

// Whether nothing of the name can be seen: empty, or only blanks of any
// kind, controls and characters drawn as nothing (U+200B, U+2060, U+180E,
// U+115F, U+2800, …). Such a name is refused like a name of blanks.
bool ohneSichtbaresZeichen(std::string_view name);
bool ohneSichtbaresZeichen(const QString& name);

}  // namespace varnelcore
