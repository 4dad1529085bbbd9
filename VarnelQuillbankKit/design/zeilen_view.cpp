/*
 * Extends a list view so that assistive technology and the keyboard deal with places, meaning a
 * row or one tile within a row, instead of rows. The accessible list numbers the places through
 * running totals and creates an interface for a place when it is first asked for. The view raises
 * a counter when its model or rows change, and the list compares it before answering and recounts
 * if it differs. Rows speak either through callbacks handed to zeilenBeschreiben or through the
 * virtual platz functions, which a subclass with tiles overrides. The same functions serve the
 * focus ring, the keyboard's context menu and the focus events.
 */
#include "VarnelQuillbankKit/design/zeilen_view.h"

#include <QAccessibleActionInterface>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QItemSelectionModel>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "VarnelQuillbankKit/design/gestaltung.h"

namespace vqkit {

namespace {

// One place of the view: a row, or one tile of a strip. It follows its row
// while rows come and go above it, and is no longer valid once the row is
// gone (or the strip has no tile left at its place).
class PlatzZugang : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  PlatzZugang(ZeilenView* ansicht, const QModelIndex& index, int spalte)
      : ansicht_(ansicht), index_(index), spalte_(spalte) {}

  // The order matters: the view is checked before it is used, and the tile count is asked last,
  // with a row known to belong to the current model and root. The other methods rely on this check
  // before they touch the row.
  bool isValid() const override {
    return ansicht_ && ansicht_->model() && index_.isValid() && index_.model() == ansicht_->model() &&
           index_.parent() == ansicht_->rootIndex() && spalte_ < ansicht_->plaetze(index_.row());
  }
  // A place has no QObject of its own. It therefore has to be registered by hand in
  // ListenZugang::child, and indexOfChild uses the missing object to sort out foreign interfaces
  // early.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return ansicht_ ? ansicht_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(ansicht_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }

  // Described rows answer for name, description and shortcut from their callback; otherwise a
  // place has a name and nothing else.
  QString text(QAccessible::Text art) const override {
    if (!isValid()) return {};
    if (ansicht_->beschrieben()) {
      const ZeilenView::Zeile z = ansicht_->zeile(index_);
      if (art == QAccessible::Name) return z.name;
      if (art == QAccessible::Description) return z.beschreibung;
      if (art == QAccessible::Accelerator) return z.kuerzel;
      return {};
    }
    if (art != QAccessible::Name) return {};
    return ansicht_->platzText(zeile(), spalte_);
  }
  void setText(QAccessible::Text, const QString&) override {}
  // Accessibility wants screen coordinates, while platzRechteck works in those of the viewport.
  QRect rect() const override {
    if (!isValid()) return {};
    const QRect r = ansicht_->platzRechteck(zeile(), spalte_);
    return {ansicht_->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  QAccessible::Role role() const override {
    if (!isValid()) return QAccessible::NoRole;
    return ansicht_->beschrieben() ? ansicht_->zeile(index_).rolle : ansicht_->platzRolle(zeile());
  }
  // The two modes differ. A described row starts from the state its callback gives, to which
  // selection, focus and invisibility are added but not taken away. An ordinary place counts as
  // selected when it is the current one, and a disabled row is reported as read-only without being
  // focusable.
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    const bool sichtbar = ansicht_->platzRechteck(zeile(), spalte_).intersects(ansicht_->viewport()->rect());
    if (ansicht_->beschrieben()) {
      s = ansicht_->zeile(index_).zustand;
      if (auto* auswahl = ansicht_->selectionModel()) {
        if (auswahl->isSelected(index_)) s.selected = true;
        if (ansicht_->hasFocus() && auswahl->currentIndex() == index_) s.focused = true;
      }
      if (!ansicht_->isVisible() || !sichtbar) s.invisible = true;
      return s;
    }
    if (!sichtbar) s.offscreen = true;
    if (!ansicht_->platzAktiv(zeile())) {
      s.readOnly = true;
      return s;
    }
    s.focusable = true;
    s.selectable = true;
    const bool aktuell = ansicht_->currentIndex() == index_ && ansicht_->aktuelleSpalte() == spalte_;
    s.selected = aktuell;
    s.focused = aktuell && ansicht_->hasFocus();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType art) override {
    // The cast is needed: the action interface is the second base class and lies at another
    // address than the object itself, which a plain void pointer would lose.
    if (art == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid()) return {};
    if (ansicht_->beschrieben()) return ansicht_->zeile(index_).aktionen;
    if (!ansicht_->platzAktiv(zeile())) return {};
    // Opening only where the owner opens something.
    if (!ansicht_->oeffnetEtwas()) return {showMenuAction(), setFocusAction()};
    return {pressAction(), showMenuAction(), setFocusAction()};
  }
  // For described rows a name runs only if the row offers it at this moment. Otherwise focus and
  // current place move first, because the context menu opens at the current place; this also
  // carries out the focus action, which needs no branch of its own.
  void doAction(const QString& name) override {
    if (!isValid()) return;
    if (ansicht_->beschrieben()) {
      if (ansicht_->zeile(index_).aktionen.contains(name)) ansicht_->ausfuehren(index_, name);
      return;
    }
    if (!ansicht_->platzAktiv(zeile())) return;
    // A plain copy taken before focus and selection change, since both can run handlers before the
    // signal goes out.
    const QModelIndex index = index_;
    ansicht_->setFocus(Qt::OtherFocusReason);
    ansicht_->platzWaehlen(zeile(), spalte_);
    if (name == pressAction() && ansicht_->oeffnetEtwas()) emit ansicht_->geoeffnet(index);
    else if (name == showMenuAction()) ansicht_->kontextmenueAmAktuellen();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (!ansicht_ || ansicht_->beschrieben()) return {};
    if (name == pressAction()) return {QStringLiteral("Return")};
    if (name == showMenuAction()) return {QStringLiteral("Menu"), QStringLiteral("Shift+F10")};
    return {};
  }
  QString localizedActionName(const QString& aktion) const override {
    if (aktion == pressAction()) return QStringLiteral("Öffnen");
    if (ansicht_ && ansicht_->beschrieben()) return aktion;
    return QAccessibleActionInterface::localizedActionName(aktion);
  }
  QString localizedActionDescription(const QString& aktion) const override {
    if (aktion == pressAction() || (ansicht_ && ansicht_->beschrieben())) return localizedActionName(aktion);
    return QAccessibleActionInterface::localizedActionDescription(aktion);
  }

  int zeile() const { return index_.row(); }
  int spalte() const { return spalte_; }
  const ZeilenView* ansicht() const { return ansicht_; }

 private:
  // Becomes null when the view is destroyed, so an interface still held elsewhere turns invalid
  // instead of reaching into a dead view.
  QPointer<ZeilenView> ansicht_;
  // Persistent, so the model keeps it on its row through insertions, removals and moves.
  QPersistentModelIndex index_;
  int spalte_;
};

// The view as a list of its places, in row order and within a row from the
// first tile on.
class ListenZugang : public QAccessibleWidget {
 public:
  explicit ListenZugang(ZeilenView* ansicht) : QAccessibleWidget(ansicht, QAccessible::List) {}
  // The child interfaces are registered with QAccessible and are released through their ids, not
  // with delete.
  ~ListenZugang() override {
    for (const auto& [platz, id] : kinder_) QAccessible::deleteAccessibleInterface(id);
  }

  ZeilenView* ansicht() const { return static_cast<ZeilenView*>(widget()); }

  QAccessible::Role role() const override { return ansicht()->listenRolle(); }
  int childCount() const override {
    abgleichen();
    return anfaenge_.empty() ? 0 : anfaenge_.back();
  }
  QAccessibleInterface* child(int i) const override {
    abgleichen();
    if (i < 0 || i >= childCount()) return nullptr;
    // The row whose places hold the i-th one.
    const auto pos = std::upper_bound(anfaenge_.begin(), anfaenge_.end(), i) - anfaenge_.begin() - 1;
    // With rows of 3, 0 and 2 places the totals are 0, 3, 3, 5. Place 3 gives row 2, tile 0,
    // because the search takes the last row starting at or before it and so passes over the empty
    // row 1.
    const int spalte = i - anfaenge_[std::size_t(pos)];
    if (auto it = orte_.constFind(ort(int(pos), spalte)); it != orte_.cend()) return kinder_[*it].first;
    ZeilenView* a = ansicht();
    auto* kind = new PlatzZugang(a, a->model()->index(int(pos), 0, a->rootIndex()), spalte);
    // Before the append, while the size is still the index the new entry will get.
    orte_.insert(ort(int(pos), spalte), kinder_.size());
    kinder_.emplace_back(kind, QAccessible::registerAccessibleInterface(kind));
    return kind;
  }
  // Turns down interfaces with an object, those of other kinds or other views, and places whose
  // row is gone, before asking for a number.
  int indexOfChild(const QAccessibleInterface* kind) const override {
    if (!kind || kind->object()) return -1;
    const auto* p = dynamic_cast<const PlatzZugang*>(kind);
    if (!p || p->ansicht() != ansicht() || !p->isValid()) return -1;
    return indexVon(p->zeile(), p->spalte());
  }
  QAccessibleInterface* focusChild() const override {
    ZeilenView* a = ansicht();
    if (!a->hasFocus() || !a->currentIndex().isValid()) return nullptr;
    const int i = indexVon(a->currentIndex().row(), a->aktuelleSpalte());
    return i >= 0 ? child(i) : nullptr;
  }
  // A point on a row but between its tiles belongs to no place and gives null.
  QAccessibleInterface* childAt(int x, int y) const override {
    ZeilenView* a = ansicht();
    const QPoint p = a->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = a->indexAt(p);
    if (!index.isValid()) return nullptr;
    for (int s = 0; s < a->plaetze(index.row()); ++s)
      if (a->platzRechteck(index.row(), s).contains(p)) return child(indexVon(index.row(), s));
    return nullptr;
  }
  QString text(QAccessible::Text art) const override {
    QString t = QAccessibleWidget::text(art);
    if (t.isEmpty() && art == QAccessible::Name) t = widget()->accessibleName();
    return t;
  }

  // The next row's start is the limit. With totals 0, 3, 3, 5, row 0 tile 2 is place 2, while row
  // 0 tile 3 gives -1 instead of running into a later row.
  int indexVon(int zeile, int spalte) const {
    abgleichen();
    if (zeile < 0 || std::size_t(zeile) + 1 >= anfaenge_.size()) return -1;
    const int i = anfaenge_[std::size_t(zeile)] + spalte;
    return spalte >= 0 && i < anfaenge_[std::size_t(zeile) + 1] ? i : -1;
  }

 private:
  // Row in the upper half, tile in the lower: row 2, tile 1 becomes 2 · 2^32 + 1. The casts to 32
  // bits keep a sign from spilling into the other half.
  static quint64 ort(int zeile, int spalte) { return (quint64(quint32(zeile)) << 32) | quint32(spalte); }

  // After a change of the rows: counts the places again; the places whose
  // row is gone leave, the others keep their interface at their new row.
  void abgleichen() const {
    ZeilenView* a = ansicht();
    // Cheap when nothing changed, which is why the query methods can call it freely. The separate
    // flag makes the first call build the tables whatever the counter's value is.
    if (gebaut_ && stand_ == a->stand()) return;
    gebaut_ = true;
    stand_ = a->stand();
    const int n = a->model() ? a->model()->rowCount(a->rootIndex()) : 0;
    // One entry more than there are rows. Without a model or rows a single 0 remains, which
    // childCount reads as an empty list.
    anfaenge_.assign(std::size_t(n) + 1, 0);
    for (int z = 0; z < n; ++z) anfaenge_[std::size_t(z) + 1] = anfaenge_[std::size_t(z)] + a->plaetze(z);
    orte_.clear();
    std::size_t behalten = 0;
    for (std::size_t k = 0; k < kinder_.size(); ++k) {
      auto [platz, id] = kinder_[k];
      // If two interfaces have ended up at the same place, the earlier one stays and the later one
      // goes.
      if (!platz->isValid() || orte_.contains(ort(platz->zeile(), platz->spalte()))) {
        QAccessible::deleteAccessibleInterface(id);
        continue;
      }
      orte_.insert(ort(platz->zeile(), platz->spalte()), behalten);
      // Closes the gaps in place. The write position cannot overtake the read position, and orte_
      // already holds the new index.
      kinder_[behalten++] = {platz, id};
    }
    kinder_.resize(behalten);
  }

  mutable bool gebaut_ = false;
  mutable quint64 stand_ = 0;
  mutable std::vector<int> anfaenge_;  // first place of each row, and the total last
  mutable std::vector<std::pair<PlatzZugang*, QAccessible::Id>> kinder_;
  mutable QHash<quint64, std::size_t> orte_;  // place (row, tile) -> its entry in kinder_
};

// Null for other objects leaves them to the remaining factories.
QAccessibleInterface* zeilenZugang(const QString&, QObject* objekt) {
  if (auto* a = qobject_cast<ZeilenView*>(objekt)) return new ListenZugang(a);
  return nullptr;
}

}  // namespace

ZeilenView::ZeilenView(QWidget* eltern) : QListView(eltern) {
  // A static local, so the factory is installed once per process, with the first view.
  static const bool eingerichtet = (QAccessible::installFactory(zeilenZugang), true);
  Q_UNUSED(eingerichtet);
  // Qt emits activated for the Enter key and also from within its mouse handlers. maus_ is set
  // while those run, so geoeffnet comes from here for the keyboard alone.
  connect(this, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    if (!maus_) emit geoeffnet(index);
  });
}

void ZeilenView::setModel(QAbstractItemModel* modell) {
  QListView::setModel(modell);
  ++stand_;
  if (!modell) return;
  // The counter's value has no meaning; it merely has to differ from the one the accessible list
  // remembered. Data changes count too, since an override of plaetze may depend on a row's data.
  auto weiter = [this] { ++stand_; };
  connect(modell, &QAbstractItemModel::modelReset, this, weiter);
  connect(modell, &QAbstractItemModel::layoutChanged, this, weiter);
  connect(modell, &QAbstractItemModel::rowsInserted, this, weiter);
  connect(modell, &QAbstractItemModel::rowsRemoved, this, weiter);
  connect(modell, &QAbstractItemModel::rowsMoved, this, weiter);
  connect(modell, &QAbstractItemModel::dataChanged, this, weiter);
}

// Replaces both callbacks together. Raising the counter at the end makes the accessible list
// recount at its next query.
void ZeilenView::zeilenBeschreiben(QAccessible::Role rolle, const QString& name, Beschreiber beschreiber,
                                   Ausfuehrer ausfuehrer) {
  listenRolle_ = rolle;
  beschreiber_ = std::move(beschreiber);
  ausfuehrer_ = std::move(ausfuehrer);
  setAccessibleName(name);
  ++stand_;
}

// One place per row by default. A subclass with tiles overrides this together with the functions
// that take a tile, which here ignore it.
int ZeilenView::plaetze(int) const { return 1; }

QRect ZeilenView::platzRechteck(int zeile, int) const { return visualRect(model()->index(zeile, 0, rootIndex())); }

// The model's accessible text goes first; the display text stands in when it is empty.
QString ZeilenView::platzText(int zeile, int) const {
  const QModelIndex index = model()->index(zeile, 0, rootIndex());
  const QString t = index.data(Qt::AccessibleTextRole).toString();
  return t.isEmpty() ? index.data(Qt::DisplayRole).toString() : t;
}

QAccessible::Role ZeilenView::platzRolle(int zeile) const {
  return platzAktiv(zeile) ? QAccessible::ListItem : QAccessible::StaticText;
}

bool ZeilenView::platzAktiv(int zeile) const {
  return model() && (model()->flags(model()->index(zeile, 0, rootIndex())) & Qt::ItemIsEnabled);
}

void ZeilenView::platzWaehlen(int zeile, int) {
  setCurrentIndex(model()->index(zeile, 0, rootIndex()));
}

// Whether anything is connected to the signal decides if opening is offered, so the answer changes
// with connects and disconnects.
bool ZeilenView::oeffnetEtwas() const { return isSignalConnected(QMetaMethod::fromSignal(&ZeilenView::geoeffnet)); }

void ZeilenView::selectionChanged(const QItemSelection& neu, const QItemSelection& alt) {
  // Not QListView's own where rows hold several places: its accessibility
  // events count rows. Described rows are one place each.
  if (beschrieben())
    QListView::selectionChanged(neu, alt);
  else
    QAbstractItemView::selectionChanged(neu, alt);
}

void ZeilenView::kontextmenueAmAktuellen() {
  const QModelIndex aktuell = currentIndex();
  if (!aktuell.isValid() || !platzAktiv(aktuell.row())) return;
  // Scrolled into view first, because the position computed next is where the menu opens.
  scrollTo(aktuell);
  const QPoint mitte = platzRechteck(aktuell.row(), aktuelleSpalte()).center();
  QContextMenuEvent e(QContextMenuEvent::Keyboard, mitte, viewport()->mapToGlobal(mitte));
  // Unanswered by the viewport, the event comes back up to the view: from
  // there it goes on to the view's parents as Qt passes it on.
  menueUnterwegs_ = true;
  // sendEvent returns after delivery, so the flag covers the whole way up. Without it, event()
  // would take the returning keyboard event for a new one and call this method again without end.
  QCoreApplication::sendEvent(viewport(), &e);
  menueUnterwegs_ = false;
}

void ZeilenView::keyPressEvent(QKeyEvent* e) {
  // Consumed even when there is no current place to open a menu for.
  if (e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier) {
    kontextmenueAmAktuellen();
    e->accept();
    return;
  }
  QListView::keyPressEvent(e);
}

bool ZeilenView::event(QEvent* e) {
  // The Menu key's context-menu event comes to the focused view, not to the
  // viewport the mouse's goes to: it is passed on at the current place.
  if (e->type() == QEvent::ContextMenu && !menueUnterwegs_ &&
      static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard) {
    kontextmenueAmAktuellen();
    return true;
  }
  if (e->type() == QEvent::FocusIn && !currentIndex().isValid() &&
      static_cast<QFocusEvent*>(e)->reason() != Qt::MouseFocusReason && model()) {
    // A keyboard user entering the list lands on its first place.
    const bool erledigt = QListView::event(e);
    // The base class has handled the event by now and may have set a current index itself, so the
    // condition is checked before each row. Disabled rows and rows without places are passed over:
    // if rows 0 and 1 are such, row 2 becomes current. NoUpdate leaves the selection as it is.
    for (int z = 0; !currentIndex().isValid() && z < model()->rowCount(rootIndex()); ++z)
      if (platzAktiv(z) && plaetze(z) > 0)
        selectionModel()->setCurrentIndex(model()->index(z, 0, rootIndex()), QItemSelectionModel::NoUpdate);
    return erledigt;
  }
  return QListView::event(e);
}

void ZeilenView::mouseReleaseEvent(QMouseEvent* e) {
  // Set just around the base handler, because activated is emitted while it runs; the same holds
  // for the double click.
  maus_ = true;
  QListView::mouseReleaseEvent(e);
  maus_ = false;
}

void ZeilenView::mouseDoubleClickEvent(QMouseEvent* e) {
  maus_ = true;
  QListView::mouseDoubleClickEvent(e);
  maus_ = false;
}

void ZeilenView::paintEvent(QPaintEvent* e) {
  // The rows come first, so the ring lies on top of them.
  QListView::paintEvent(e);
  const QModelIndex aktuell = currentIndex();
  if (!fokusRing_ || !hasFocus() || !aktuell.isValid() || !platzAktiv(aktuell.row())) return;
  // The keyboard's focus mark: a ring in the accent around the current place.
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Gestaltung::instanz().akzent(), 2));
  p.setBrush(Qt::NoBrush);
  // Inset by 2 so that the pen, reaching 1 to either side of its line, stays within the place.
  p.drawRoundedRect(QRectF(platzRechteck(aktuell.row(), aktuelleSpalte())).adjusted(2, 2, -2, -2), 6, 6);
}

void ZeilenView::currentChanged(const QModelIndex& aktuell, const QModelIndex& vorher) {
  // Not QListView's own: its focus event counts rows, not places.
  QAbstractItemView::currentChanged(aktuell, vorher);
  // The whole viewport, since the ring has to vanish at the old place and appear at the new one.
  viewport()->update();
  fokusMelden();
}

// Also for moves between tiles of one row: these leave the current index unchanged, so
// currentChanged does not run for them.
void ZeilenView::fokusMelden() {
  viewport()->update();
  if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid()) return;
  // The cast relies on zeilenZugang being the factory that answers for this view.
  auto* zugang = static_cast<ListenZugang*>(QAccessible::queryAccessibleInterface(this));
  const int i = zugang ? zugang->indexVon(currentIndex().row(), aktuelleSpalte()) : -1;
  if (i < 0) return;
  QAccessibleEvent ereignis(this, QAccessible::Focus);
  // The event names the view as its object and the place by number, which is why indexVon and
  // child have to agree on the numbering.
  ereignis.setChild(i);
  QAccessible::updateAccessibility(&ereignis);
}

}  // namespace vqkit
