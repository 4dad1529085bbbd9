#pragma once
// Colours given as hex text by the server's brand ("#1a2b3c").

#include <QColor>
#include <QString>
#include <optional>

namespace vqkit {

// Nothing for nothing; otherwise white space and line breaks are trimmed,
// one leading "#" dropped, and exactly six hex digits give an opaque sRGB
// colour. Any other text gives nothing.
std::optional<QColor> farbeAusHex(const std::optional<QString>& text);

}  // namespace vqkit
