/*
 * Keeps the selection mode and the chosen entries of a page together, with one signal announcing
 * changes to either.
 */
#pragma once
// A folder page's selection: whether the mode is on and what it holds.

#include <QObject>
#include <QSet>
#include <vector>

#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

class OrdnerAuswahl : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool selecting READ selecting NOTIFY geaendert)
 public:
  using QObject::QObject;
  bool selecting() const { return selecting_; }
  const QSet<SessionModel::Auswahl>& selected() const { return selected_; }
  bool enthaelt(bool istOrdner, qint64 id) const { return selected_.contains({istOrdner, id}); }
  // The order is that of the hash set, not of the rows.
  std::vector<SessionModel::Auswahl> liste() const { return {selected_.begin(), selected_.end()}; }
  void beginnen();
  // Works whether or not the mode is on; beginnen discards entries toggled before it.
  void umschalten(bool istOrdner, qint64 id);
  void beenden();

 signals:
  void geaendert();

 private:
  bool selecting_ = false;
  QSet<SessionModel::Auswahl> selected_;
};

}  // namespace vqkit
