#pragma once
// The accent of the window: the server's brand colour for the current
// scheme, and black or white for text on it. Pure functions of the server's
// palettes and the scheme.

#include <QColor>
#include <QString>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

// The hex text the accent is made of: the current scheme's primary when it
// parses, else the other palette's, else the built-in default of the scheme.
QString akzentHex(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel);
QColor accentColor(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel);
// Black when the contrast against black exceeds the one against white
// (white on equality and for an unreadable text).
QColor akzentTextFarbe(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel);

}  // namespace vqkit
