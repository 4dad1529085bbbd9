/*
 * Climbs from the widget itself through its parents, checking direct children only; gives null
 * when no level has one.
 */
#include "VarnelQuillbankKit/design/handlungen_finden.h"

#include <QWidget>

#include "VarnelQuillbankKit/model/browser/datei_handlungen.h"

namespace vqkit {

DateiHandlungen* handlungenUeber(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* h = w->findChild<DateiHandlungen*>(QString(), Qt::FindDirectChildrenOnly)) return h;
  return nullptr;
}

}  // namespace vqkit
