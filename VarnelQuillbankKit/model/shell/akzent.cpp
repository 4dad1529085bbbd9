/*
 * Picks the accent from the server's palettes and derives the text colour from that same choice,
 * so both functions below go through akzentHex and cannot disagree about the background.
 */
#include "VarnelQuillbankKit/model/shell/akzent.h"

#include "VarnelQuillbankKit/model/basis/farbe.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {
namespace {

std::optional<QString> primaer(const varnelcore::FfiPalette& p) {
  if (!p.primary) return std::nullopt;
  return QString::fromStdString(*p.primary);
}

}  // namespace

QString akzentHex(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel) {
  if (server) {
    const auto eigene = primaer(dunkel ? server->colors_dark : server->colors_light);
    // Dereferencing relies on farbeAusHex yielding nothing for an absent text.
    if (farbeAusHex(eigene)) return *eigene;
    const auto andere = primaer(dunkel ? server->colors_light : server->colors_dark);
    if (farbeAusHex(andere)) return *andere;
  }
  return dunkel ? QStringLiteral("#8E80F0") : QStringLiteral("#6E5BE8");
}

QColor accentColor(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel) {
  return farbeAusHex(akzentHex(server, dunkel)).value_or(dunkel ? dunklerAkzent() : standardAkzent());
}

QColor akzentTextFarbe(const std::optional<varnelcore::FfiDiscovery>& server, bool dunkel) {
  const auto l = relativeLuminance(akzentHex(server, dunkel));
  if (!l) return Qt::white;
  const double x = *l + 0.05;
  // Both sides are contrast ratios: a luminance of 0.5 gives 11 against black and about 1.9
  // against white, so black wins; 0.1 gives 3 against 7, so white.
  return x / 0.05 > 1.05 / x ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace vqkit
