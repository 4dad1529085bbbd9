#pragma once
// Text that comes from outside (the server, another user, the file system)
// inside the app's own sentences and tool tips.

#include <QString>

namespace vqkit {

// A name inside a sentence: isolated between U+2068 and U+2069, so that its
// writing direction and any direction marks in it end with the name.
QString isoliert(const QString& name);
// The name in German quotes, isolated: „name“.
QString zitat(const QString& name);
// A tool tip that shows the whole text as it is (escaped, never markup).
QString tipText(const QString& text);

}  // namespace vqkit
