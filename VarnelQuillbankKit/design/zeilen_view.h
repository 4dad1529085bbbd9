#pragma once
// The list view of the app's rows and tiles as keyboard and screen-reader
// users reach them: every place (a row, or one tile of a strip of tiles) is
// its own accessible item, named by its model's Qt::AccessibleTextRole; rows
// the model leaves disabled (headings, footers) are skipped by the arrow
// keys and exposed as text, not as list items. The current place carries a
// focus ring, Return or Enter opens it, the Menu key and Shift+F10 ask for
// its context menu like a right click would.

#include <QAccessible>
#include <QListView>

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
  quint64 stand_ = 0;
};

}  // namespace vqkit
