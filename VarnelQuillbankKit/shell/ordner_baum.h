#pragma once
// The folder tree's view: a click on the chevron toggles a node, anywhere
// else in the row opens the folder.

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

#include "VarnelQuillbankKit/model/shell/ordner_baum_modell.h"

namespace vqkit {

class SessionModel;
class LeerZustand;

// Paints a row: indentation, chevron, folder symbol, name (cut in the middle).
class OrdnerBaumDelegate : public QStyledItemDelegate {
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
  FolderTreeView(OrdnerBaumModel::Lader lader, std::function<void(qint64)> openFolder, QWidget* eltern = nullptr);

  OrdnerBaumModel* modell() const { return modell_; }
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

  OrdnerBaumModel* modell_;
  std::function<void(qint64)> openFolder_;
  QListView* liste_;
  LeerZustand* leer_;
};

}  // namespace vqkit
