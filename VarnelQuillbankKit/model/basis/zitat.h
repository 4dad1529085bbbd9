#pragma once
// Text that comes from outside (the server, another user, the file system)
// inside the app's own sentences and tool tips.

#include <QString>

namespace vqkit {

// A name inside a sentence: isolated between U+2068 and U+2069, so that its
// writing direction ends with the name, and its controls and direction
// characters made visible (varnelcore::sichtbarerName): isolating alone
// lets an override still reorder the name itself.
QString isoliert(const QString& name);
// The name in German quotes, isolated: „name“.
QString zitat(const QString& name);
// A tool tip that shows the whole text (escaped, never markup), its controls
// and direction characters made visible.
QString tipText(const QString& text);

}  // namespace vqkit
