#pragma once
// A list view's rows as a screen reader meets them when they are not all
// alike. Qt exposes every row of a list as a selectable list item whose only
// action ("Toggle") selects it; a view with headings, a logo row or tree
// nodes says per row what it is, what state it is in and what can be done.
// It stays with the view (a child object of it).

#include <QAccessible>
#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <functional>

class QAbstractItemView;

namespace vqkit {

class ZeilenZugang : public QObject {
  Q_OBJECT
 public:
  // What one row is. The view adds the states it knows: focused (the current
  // row while the view has the focus), selected, and invisible (scrolled out).
  struct Zeile {
    QAccessible::Role rolle = QAccessible::ListItem;
    QString name;
    QString beschreibung;
    QString kuerzel;  // the key that reaches it from anywhere ("Strg+1")
    QAccessible::State zustand;
    // Action names; QAccessibleActionInterface::pressAction() is read out
    // as "Öffnen", the others as they are.
    QStringList aktionen;
  };
  using Beschreiber = std::function<Zeile(const QModelIndex&)>;
  using Ausfuehrer = std::function<void(const QModelIndex&, const QString& aktion)>;

  // `rolle` is the list's own role (List, Tree); `name` its accessible name.
  static ZeilenZugang* anbringen(QAbstractItemView* ansicht, QAccessible::Role rolle, const QString& name,
                                 Beschreiber beschreiber, Ausfuehrer ausfuehrer);

  QAccessible::Role rolle() const { return rolle_; }
  Zeile zeile(const QModelIndex& i) const { return beschreiber_(i); }
  void ausfuehren(const QModelIndex& i, const QString& aktion) const {
    if (ausfuehrer_) ausfuehrer_(i, aktion);
  }

 private:
  ZeilenZugang(QAbstractItemView* ansicht, QAccessible::Role rolle, Beschreiber beschreiber, Ausfuehrer ausfuehrer);

  QAccessible::Role rolle_;
  Beschreiber beschreiber_;
  Ausfuehrer ausfuehrer_;
};

}  // namespace vqkit
