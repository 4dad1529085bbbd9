#pragma once
// The list view of the app's rows and tiles as keyboard and screen-reader
// users reach them: every place (a row, or one tile of a strip of tiles) is
// its own accessible item, named by its model's Qt::AccessibleTextRole; rows
// the model leaves disabled (headings, footers) are skipped by the arrow
// keys and exposed as text, not as list items. The current place carries a
// focus ring, Return or Enter opens it, the Menu key and Shift+F10 ask for
// its context menu like a right click would.
//
// A view whose rows are not all alike (a logo row, headings, tree nodes) has
// its owner describe each row instead (zeilenBeschreiben): role, name,
// description, shortcut, states and actions; the view adds the states it
// knows (focused, selected, invisible when scrolled out).

#include <QAccessible>
#include <QListView>
#include <QStringList>
#include <functional>

namespace vqkit {

class ZeilenView : public QListView {
  Q_OBJECT
 public:
  explicit ZeilenView(QWidget* eltern = nullptr);
  void setModel(QAbstractItemModel* modell) override;

  // Places in a row (tiles of a strip); 1 by default, 0 leaves a row out.
  virtual int plaetze(int zeile) const;
  // A place's rectangle in the viewport.
  virtual QRect platzRechteck(int zeile, int spalte) const;
  // What a screen reader reads for a place and the kind of element it is.
  virtual QString platzText(int zeile, int spalte) const;
  virtual QAccessible::Role platzRolle(int zeile) const;
  // The current place's column within its row.
  virtual int aktuelleSpalte() const { return 0; }
  // Makes a place the current one (the accessible item's focus action).
  virtual void platzWaehlen(int zeile, int spalte);

  // Whether a place can be opened and focused (its row is enabled).
  bool platzAktiv(int zeile) const;
  // Whether the owner opens places (something is connected to geoeffnet).
  bool oeffnetEtwas() const;
  // Asks for the context menu of the current place: a keyboard context-menu
  // event at its centre, delivered like the mouse's to the viewport.
  void kontextmenueAmAktuellen();
  // The number of changes of the rows so far (the accessible items follow).
  quint64 stand() const { return stand_; }

  // What one row is, as its owner describes it.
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
  // The rows as the owner describes them, each one place; `rolle` is the
  // list's own role (List, Tree), `name` its accessible name.
  void zeilenBeschreiben(QAccessible::Role rolle, const QString& name, Beschreiber beschreiber, Ausfuehrer ausfuehrer);
  bool beschrieben() const { return bool(beschreiber_); }
  Zeile zeile(const QModelIndex& index) const { return beschreiber_(index); }
  void ausfuehren(const QModelIndex& index, const QString& aktion) const {
    if (ausfuehrer_) ausfuehrer_(index, aktion);
  }
  QAccessible::Role listenRolle() const { return listenRolle_; }
  // Whether the view draws its focus ring (off where the rows mark the
  // current one themselves).
  void setFokusRing(bool an) { fokusRing_ = an; }

 signals:
  // A place was opened with the keyboard or by its accessible action (not
  // by the mouse, which each owner handles as before).
  void geoeffnet(const QModelIndex& index);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool event(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void currentChanged(const QModelIndex& aktuell, const QModelIndex& vorher) override;
  void selectionChanged(const QItemSelection& neu, const QItemSelection& alt) override;
  // Tells assistive technology that the current place changed.
  void fokusMelden();

 private:
  bool maus_ = false;
  bool menueUnterwegs_ = false;
  bool fokusRing_ = true;
  quint64 stand_ = 0;
  QAccessible::Role listenRolle_ = QAccessible::List;
  Beschreiber beschreiber_;
  Ausfuehrer ausfuehrer_;
};

}  // namespace vqkit
