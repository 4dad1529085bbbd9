/*
 * Lets an item view answer accessibility queries row by row, with name, role, state and actions
 * supplied by callbacks held in a ZeilenZugang. anbringen() hangs that object on the view and
 * installs a factory with Qt, and the factory builds a ListeIntern for views that carry one.
 * ListeIntern creates ZeileIntern objects on demand and keeps them, so a screen reader meets the
 * same object for a row again. A row stores no text of its own: queries go back through the view
 * to the ZeilenZugang, and actions take the same path.
 */
#include "VarnelQuillbankKit/shell/zeilen_zugang.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>
#include <utility>
#include <vector>

namespace vqkit {

namespace {

ZeilenZugang* zugangVon(QAbstractItemView* ansicht) {
  return ansicht ? ansicht->findChild<ZeilenZugang*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

// One row. It follows its row while rows come and go above it, and is no
// longer valid once the row is gone.
class ZeileIntern final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ZeileIntern(QAbstractItemView* ansicht, const QModelIndex& index) : ansicht_(ansicht), index_(index) {}

  // The last test matters as much as the first two: zeile() and doAction() dereference the result
  // of zugangVon() unchecked, so callers must ask here first.
  bool isValid() const override { return ansicht_ && index_.isValid() && zugangVon(ansicht_); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return ansicht_ ? ansicht_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return ansicht_ ? QAccessible::queryAccessibleInterface(ansicht_) : nullptr;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return zeile().name;
    if (t == QAccessible::Description) return zeile().beschreibung;
    if (t == QAccessible::Accelerator) return zeile().kuerzel;
    return {};
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    QRect r = ansicht_->visualRect(index_);
    // visualRect() is in viewport coordinates while accessibility wants screen ones. Only the
    // corner is mapped and the size stays: a row at (0, 40) in a viewport whose origin is at (300,
    // 200) on screen lands at (300, 240).
    r.moveTopLeft(ansicht_->viewport()->mapToGlobal(r.topLeft()));
    return r;
  }
  QAccessible::Role role() const override { return isValid() ? zeile().rolle : QAccessible::NoRole; }
  QAccessible::State state() const override {
    if (!isValid()) return {};
    // Starts from the describer's state and only sets flags, so whatever the callback has set
    // survives.
    QAccessible::State s = zeile().zustand;
    if (auto* auswahl = ansicht_->selectionModel()) {
      if (auswahl->isSelected(index_)) s.selected = true;
      if (ansicht_->hasFocus() && auswahl->currentIndex() == index_) s.focused = true;
    }
    // In a viewport 800 pixels high, a row whose rectangle starts at 820 does not intersect it and
    // counts as invisible; one that is partly showing does not.
    if (!ansicht_->isVisible() || !ansicht_->viewport()->rect().intersects(ansicht_->visualRect(index_)))
      s.invisible = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override { return isValid() ? zeile().aktionen : QStringList(); }
  void doAction(const QString& aktion) override {
    // The row is described afresh here, so an action it no longer offers is ignored even if a
    // client read its name earlier.
    if (isValid() && zeile().aktionen.contains(aktion)) zugangVon(ansicht_)->ausfuehren(index_, aktion);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }
  QString localizedActionName(const QString& aktion) const override {
    return aktion == pressAction() ? QStringLiteral("Öffnen") : aktion;
  }
  QString localizedActionDescription(const QString& aktion) const override { return localizedActionName(aktion); }

  bool zeigtAuf(const QModelIndex& i) const { return index_ == i; }
  int zeilenNummer() const { return index_.isValid() ? index_.row() : -1; }

 private:
  // Requires isValid(). The describer runs on every call and nothing is cached, so it should stay
  // cheap.
  ZeilenZugang::Zeile zeile() const { return zugangVon(ansicht_)->zeile(index_); }

  QPointer<QAbstractItemView> ansicht_;
  QPersistentModelIndex index_;
};

// The view: one child per row of its root, in row order (the view's own
// focus events count rows that way).
class ListeIntern final : public QAccessibleWidget {
 public:
  ListeIntern(QAbstractItemView* ansicht, QAccessible::Role rolle) : QAccessibleWidget(ansicht, rolle) {}
  ~ListeIntern() override {
    // Registration gave these interfaces to Qt's accessibility cache, so they are released through
    // their ids and not with a plain delete.
    for (const auto& [zeile, id] : kinder_) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override {
    auto* m = ansicht()->model();
    return m ? m->rowCount(ansicht()->rootIndex()) : 0;
  }
  QAccessibleInterface* child(int n) const override {
    auto* m = ansicht()->model();
    if (!m || n < 0) return nullptr;
    const QModelIndex i = m->index(n, 0, ansicht()->rootIndex());
    if (!i.isValid()) return nullptr;
    // Rows that are gone leave; the others keep their interface.
    for (auto it = kinder_.begin(); it != kinder_.end();) {
      // With rows 0, 1 and 2 known and row 1 removed, the middle entry reports -1 and is dropped,
      // while the last now reports 1 and is found again by child(1).
      if (it->first->zeilenNummer() < 0) {
        QAccessible::deleteAccessibleInterface(it->second);
        it = kinder_.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [zeile, id] : kinder_)
      if (zeile->zeigtAuf(i)) return zeile;
    auto* neu = new ZeileIntern(ansicht(), i);
    // The id is kept because deletion, here and in the destructor, goes by id.
    kinder_.emplace_back(neu, QAccessible::registerAccessibleInterface(neu));
    return neu;
  }
  int indexOfChild(const QAccessibleInterface* kind) const override {
    // Compares pointers only and creates nothing: an interface not handed out by child() gives -1,
    // as does one whose row is gone.
    for (const auto& [zeile, id] : kinder_)
      if (zeile == kind) return zeile->zeilenNummer();
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QModelIndex i = ansicht()->indexAt(ansicht()->viewport()->mapFromGlobal(QPoint(x, y)));
    return i.isValid() ? child(i.row()) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const QModelIndex i = ansicht()->currentIndex();
    return ansicht()->hasFocus() && i.isValid() ? child(i.row()) : nullptr;
  }

 private:
  // The cast holds because fabrik() passes only objects that qobject_cast has confirmed as item
  // views.
  QAbstractItemView* ansicht() const { return static_cast<QAbstractItemView*>(widget()); }

  // Mutable because the const child() fills and prunes it; it holds just the rows asked for so
  // far, not the whole model.
  mutable std::vector<std::pair<ZeileIntern*, QAccessible::Id>> kinder_;
};

QAccessibleInterface* fabrik(const QString&, QObject* o) {
  auto* ansicht = qobject_cast<QAbstractItemView*>(o);
  // For other objects the cast yields null, which zugangVon() passes on; returning null leaves
  // them to Qt's other factories.
  if (auto* zugang = zugangVon(ansicht)) return new ListeIntern(ansicht, zugang->rolle());
  return nullptr;
}

}  // namespace

ZeilenZugang::ZeilenZugang(QAbstractItemView* ansicht, QAccessible::Role rolle, Beschreiber beschreiber,
                           Ausfuehrer ausfuehrer)
    : QObject(ansicht), rolle_(rolle), beschreiber_(std::move(beschreiber)), ausfuehrer_(std::move(ausfuehrer)) {}

ZeilenZugang* ZeilenZugang::anbringen(QAbstractItemView* ansicht, QAccessible::Role rolle, const QString& name,
                                      Beschreiber beschreiber, Ausfuehrer ausfuehrer) {
  static const bool eingerichtet = [] {
    QAccessible::installFactory(fabrik);
    return true;
  }();
  (void)eingerichtet;
  ansicht->setAccessibleName(name);
  // Has to exist before the query below, since fabrik() recognises the view by this child. The
  // view owns it as its parent.
  auto* zugang = new ZeilenZugang(ansicht, rolle, std::move(beschreiber), std::move(ausfuehrer));
  // With a screen reader running, Qt may have made the view's plain
  // interface already (its construction sends events): that one goes.
  QAccessibleInterface* alt = QAccessible::queryAccessibleInterface(ansicht);
  // If nothing was cached, the query has just built a ListeIntern through fabrik() and it stays.
  // Otherwise the old interface is removed, so that the next query goes through the factory.
  if (alt && !dynamic_cast<ListeIntern*>(alt)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(alt));
  return zugang;
}

}  // namespace vqkit
