/*
 * Switches the selection mode and toggles entries, emitting only when something changed.
 */
#include "VarnelQuillbankKit/model/browser/ordner_auswahl.h"

namespace vqkit {

void OrdnerAuswahl::beginnen() {
  if (selecting_) return;
  selecting_ = true;
  selected_.clear();
  emit geaendert();
}

void OrdnerAuswahl::umschalten(bool istOrdner, qint64 id) {
  const SessionModel::Auswahl a{istOrdner, id};
  // remove returns false for an entry that was absent, which is then the case for inserting it.
  if (!selected_.remove(a)) selected_.insert(a);
  emit geaendert();
}

void OrdnerAuswahl::beenden() {
  if (!selecting_ && selected_.isEmpty()) return;
  selecting_ = false;
  selected_.clear();
  emit geaendert();
}

}  // namespace vqkit
