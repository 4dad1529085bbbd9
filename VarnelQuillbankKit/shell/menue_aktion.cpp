/*
 * Turns the entries into a menu in list order: destructive ones go through LoeschKnopf::eintrag,
 * the others become plain actions that run their callback.
 */
#include "VarnelQuillbankKit/shell/menue_aktion.h"

#include <QAction>
#include <QMenu>

#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {

QMenu* menueAus(const QList<MenueAktion>& aktionen, QWidget* eltern) {
  auto* m = new Kontextmenue(eltern);
  for (const auto& a : aktionen) {
    if (a.destruktiv) {
      LoeschKnopf::eintrag(m, a.titel, a.symbol, QString(), a.ausfuehren);
      continue;
    }
    auto* act = m->addAction(Symbol::icon(a.symbol, primaerFarbe()), a.titel);
    // The menu as context object ends the connection with it.
    QObject::connect(act, &QAction::triggered, m, a.ausfuehren);
  }
  return m;
}

}  // namespace vqkit
