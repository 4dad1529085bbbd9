/*
 * Holds the expandable folder tree as a flat row list that grows and shrinks as folders open and
 * close. wurzelLaden fills the empty list, and umschalten later inserts a folder's children behind
 * it or removes its whole run of deeper rows. Both fetch through kinderLaden and suspend there, so
 * after resuming they check that the model still exists and look at the list afresh. Row positions
 * are therefore not carried across a wait; ids are.
 */
#include "VarnelQuillbankKit/model/shell/ordner_baum_model.h"

#include "VarnelCore/sichtbarer_name.h"

#include <QPointer>

#include "VarnelQuillbankKit/model/basis/zitat.h"

namespace vqkit {

OrdnerBaumModel::OrdnerBaumModel(Lader lader, QObject* eltern) : QAbstractListModel(eltern), lader_(std::move(lader)) {}

int OrdnerBaumModel::rowCount(const QModelIndex& p) const { return p.isValid() ? 0 : int(nodes_.size()); }

QVariant OrdnerBaumModel::data(const QModelIndex& index, int rolle) const {
  if (!index.isValid() || index.row() >= int(nodes_.size())) return {};
  const auto& n = nodes_[std::size_t(index.row())];
  switch (rolle) {
    case Qt::DisplayRole: return varnelcore::sichtbarerName(n.name);
    case Qt::ToolTipRole: return tipText(n.name);
    case KnotenRolle: return QVariant::fromValue(n);
    default: return {};
  }
}

int OrdnerBaumModel::position(qint64 id) const {
  for (std::size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].id == id) return int(i);
  return -1;
}

// Walks upwards to the first shallower row, which is the parent because descendants directly
// follow their ancestor. With depths 0, 1, 2, 1, row 3 skips rows 2 and 1 and yields 0.
int OrdnerBaumModel::elternZeile(int zeile) const {
  if (zeile < 0 || zeile >= int(nodes_.size())) return -1;
  const int tiefe = nodes_[std::size_t(zeile)].depth;
  for (int z = zeile - 1; z >= 0; --z)
    if (nodes_[std::size_t(z)].depth < tiefe) return z;
  return -1;
}

QCoro::Task<std::vector<FolderNode>> OrdnerBaumModel::kinderLaden(qint64 parentId, int depth) {
  auto lauf = lader_(parentId);
  auto ordner = co_await lauf;
  std::vector<FolderNode> kinder;
  kinder.reserve(ordner.size());
  for (const auto& o : ordner) kinder.push_back({o.id, QString::fromStdString(o.name), depth, false, false});
  co_return kinder;
}

QCoro::Task<> OrdnerBaumModel::wurzelLaden() {
  // The flag covers the time in which the list is still empty but a load is already running.
  if (!nodes_.empty() || wurzelLaeuft_) co_return;
  wurzelLaeuft_ = true;
  QPointer<OrdnerBaumModel> self(this);
  auto lauf = kinderLaden(0, 0);
  auto kinder = co_await lauf;
  if (!self) co_return;  // the view is gone
  wurzelLaeuft_ = false;
  if (nodes_.empty() && !kinder.empty()) {
    // Qt takes the last row inclusively: two folders announce rows 0 to 1. An empty result must
    // not reach this call.
    beginInsertRows({}, 0, int(kinder.size()) - 1);
    nodes_ = std::move(kinder);
    endInsertRows();
  }
  // Emitted after an empty answer too, so listeners learn that the load has ended.
  emit wurzelGeladen();
}

QCoro::Task<> OrdnerBaumModel::umschalten(qint64 id) {
  const int pos = position(id);
  if (pos < 0 || laufend_.contains(id)) co_return;
  if (nodes_[std::size_t(pos)].expanded) {
    const int tiefe = nodes_[std::size_t(pos)].depth;
    int ende = pos + 1;
    while (ende < int(nodes_.size()) && nodes_[std::size_t(ende)].depth > tiefe) ++ende;
    // ende is the first row that is no descendant. With depths 0, 1, 2, 1, 0 and pos 0 it is 4, so
    // rows 1 to 3 go.
    if (ende > pos + 1) {
      beginRemoveRows({}, pos + 1, ende - 1);
      nodes_.erase(nodes_.begin() + pos + 1, nodes_.begin() + ende);
      endRemoveRows();
    }
    nodes_[std::size_t(pos)].expanded = false;
    emit dataChanged(index(pos), index(pos));
    co_return;
  }
  laufend_.insert(id);
  // The row itself is unchanged, but laedt(id) now answers true and views must ask again.
  emit dataChanged(index(pos), index(pos));
  QPointer<OrdnerBaumModel> self(this);
  auto lauf = kinderLaden(id, nodes_[std::size_t(pos)].depth + 1);
  auto kinder = co_await lauf;
  if (!self) co_return;
  // Cleared before the lookup, so the mark also goes when a collapsed parent has taken the node
  // away.
  laufend_.remove(id);
  // The list may have changed meanwhile: find the node again.
  const int jetzt = position(id);
  if (jetzt < 0) co_return;
  if (!kinder.empty()) {
    beginInsertRows({}, jetzt + 1, jetzt + int(kinder.size()));
    nodes_.insert(nodes_.begin() + jetzt + 1, kinder.begin(), kinder.end());
    endInsertRows();
  }
  nodes_[std::size_t(jetzt)].expanded = true;
  nodes_[std::size_t(jetzt)].ohneKinder = kinder.empty();
  emit dataChanged(index(jetzt), index(jetzt));
}

}  // namespace vqkit
