#pragma once
// The folder tree's view: a click on the chevron toggles a node, anywhere
// else in the row opens the folder. By keyboard: Up and Down move, Right and
// plus expand (Right on an expanded node goes to its first child), Left and
// minus collapse (Left on a collapsed node goes to its parent), Return,
// Enter and Space open the folder, as a click on the row does.

#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

class QKeyEvent;

#include "VarnelQuillbankKit/design/zeilen_view.h"
#include "VarnelQuillbankKit/model/shell/ordner_baum_model.h"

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
  // Whether the current row shows its focus mark: while the keyboard is
  // used, not after a click.
  bool fokusZeigen = false;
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
  // Expands or collapses the node (the chevron, the keys, the accessible
  // actions "Aufklappen" and "Zuklappen").
  void umschalten(qint64 id);
  // Opens the folder (a click on the row, Return, the accessible action).
  void oeffnen(qint64 id);

 protected:
  void showEvent(QShowEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void leerPruefen();
  bool taste(QKeyEvent* e);

  OrdnerBaumModel* modell_;
  OrdnerBaumDelegate* delegate_;
  std::function<void(qint64)> openFolder_;
  ZeilenView* liste_;
  LeerZustand* leer_;
};

}  // namespace vqkit
