#pragma once
// Colours given as hex text ("#6E5BE8"), e.g. by the server's brand or a tag.

#include <QColor>
#include <QString>
#include <optional>

namespace vqkit {

// Nothing for nothing; otherwise white space and line breaks are trimmed at
// both ends, one leading "#" dropped, and the remaining six characters must
// read as one unsigned hex number (a leading "+" counts as one of the six;
// a leading "-" only before all-zero digits). Opaque sRGB; anything else
// gives nothing.
std::optional<QColor> farbeAusHex(const std::optional<QString>& text);

// WCAG relative luminance (0 black … 1 white) of the same text, read the
// same way; nothing where farbeAusHex gives nothing.
std::optional<double> relativeLuminance(const std::optional<QString>& text);

}  // namespace vqkit
