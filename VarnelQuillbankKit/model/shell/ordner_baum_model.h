#pragma once
// The folder tree's model: one flat list of nodes in display order, each
// with its depth. Expanding loads the children and inserts them after their
// parent; collapsing removes the descendants that follow it.

#include <QAbstractListModel>
#include <QMetaType>
#include <QSet>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

struct FolderNode {
  qint64 id = 0;
  QString name;
  int depth = 0;
  bool expanded = false;
  bool ohneKinder = false;
  friend bool operator==(const FolderNode&, const FolderNode&) = default;
};

class OrdnerBaumModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The sub-folders of a folder (0: the storage root); an empty list when
  // nothing came back.
  using Lader = std::function<QCoro::Task<std::vector<varnelcore::Folder>>(qint64 parentId)>;
  enum Rolle { KnotenRolle = Qt::UserRole + 1 };

  explicit OrdnerBaumModel(Lader lader, QObject* eltern = nullptr);

  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;

  const std::vector<FolderNode>& nodes() const { return nodes_; }
  bool laedt(qint64 id) const { return laufend_.contains(id); }
  // The row of the node's parent (the nearest row above one level up); -1
  // for a node at the top.
  int elternZeile(int zeile) const;

  // The first load; a tree that is there is not loaded again.
  QCoro::Task<> wurzelLaden();
  QCoro::Task<std::vector<FolderNode>> kinderLaden(qint64 parentId, int depth);
  // Expands or collapses. A node whose children are loading ignores the
  // click, so its children are never inserted twice.
  QCoro::Task<> umschalten(qint64 id);

 signals:
  void wurzelGeladen();

 private:
  int position(qint64 id) const;

  Lader lader_;
  std::vector<FolderNode> nodes_;
  QSet<qint64> laufend_;
  bool wurzelLaeuft_ = false;
};

}  // namespace vqkit

Q_DECLARE_METATYPE(vqkit::FolderNode)
