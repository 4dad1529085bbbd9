#pragma once
// The folder tree: one flat list of nodes in display order, each with its
// depth. Expanding loads the children and inserts them after their parent;
// collapsing removes the descendants that follow it. A click on the chevron
// toggles, anywhere else in the row opens the folder.

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

class SessionModel;
class LeerZustand;

struct FolderNode {
  qint64 id = 0;
  QString name;
  int depth = 0;
  bool expanded = false;
  bool ohneKinder = false;
  friend bool operator==(const FolderNode&, const FolderNode&) = default;
};

class OrdnerBaumModell : public QAbstractListModel {
  Q_OBJECT
 public:
  // The sub-folders of a folder (0: the storage root); an empty list when
  // nothing came back.
  using Lader = std::function<QCoro::Task<std::vector<varnelcore::Folder>>(qint64 parentId)>;
  enum Rolle { KnotenRolle = Qt::UserRole + 1 };

  explicit OrdnerBaumModell(Lader lader, QObject* eltern = nullptr);

  int rowCount(const QModelIndex& p = {}) const override;
  QVariant data(const QModelIndex& index, int rolle) const override;

  const std::vector<FolderNode>& nodes() const { return nodes_; }
  bool laedt(qint64 id) const { return laufend_.contains(id); }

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

// Paints a row: indentation, chevron, folder symbol, name (cut in the middle).
class OrdnerBaumDelegat : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kEinzug = 20;
  static constexpr int kPfeilBreite = 28;
  static constexpr int kPfeilHoehe = 36;
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& i) const override;
  // The chevron's 28 × 36 area in a row.
  static QRect pfeilFlaeche(const QRect& zeile, int depth);
};

class FolderTreeView : public QWidget {
  Q_OBJECT
 public:
  FolderTreeView(SessionModel* session, std::function<void(qint64)> openFolder, QWidget* eltern = nullptr);
  // With another source of folders (tests).
  FolderTreeView(OrdnerBaumModell::Lader lader, std::function<void(qint64)> openFolder, QWidget* eltern = nullptr);

  OrdnerBaumModell* modell() const { return modell_; }
  QListView* liste() const { return liste_; }
  LeerZustand* leerZustand() const { return leer_; }
  // What a click at this point of the list does.
  void klick(const QPoint& p);

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void leerPruefen();

  OrdnerBaumModell* modell_;
  std::function<void(qint64)> openFolder_;
  QListView* liste_;
  LeerZustand* leer_;
};

}  // namespace vqkit
