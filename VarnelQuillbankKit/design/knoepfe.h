#pragma once
// Shared buttons, section headings and the page-header modifier.

#include <QMenu>
#include <functional>
#include <QPushButton>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QToolButton;

namespace vqkit {

// A confirmation, not yet opened: the question is the dialog's text (a
// window without a title bar shows it too), the explanation follows below;
// "Abbrechen" is the default and the escape button. The confirming button
// (objectName "bestaetigen") is drawn red when destructive.
struct Rueckfrage {
  QMessageBox* box;
  QPushButton* ja;
  QPushButton* nein;
};
Rueckfrage rueckfrageBauen(QWidget* eltern, const QString& frage, const QString& erklaerung, const QString& ja,
                           bool zerstoerend = true);
// Marks a button as destructive: its label in the standard red, following
// light and dark.
void alsZerstoerend(QPushButton* knopf);

// Space around the main button's label: 4 above and below; 8 left and right,
// none when the button takes the full width.
QMargins hauptknopfAbstand(bool breit);

// The main button: filled with the accent, label in the headline style in
// the accent's text colour; `breit` makes it take all the width offered.
class Hauptknopf : public QPushButton {
  Q_OBJECT
 public:
  Hauptknopf(const QString& text, bool breit, QWidget* eltern = nullptr);
  bool breit() const { return breit_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool breit_;
};

// A menu whose destructive entries (actions with the property "destruktiv"
// set) are drawn in the standard red, their text as well as their symbol.
class Kontextmenue : public QMenu {
  Q_OBJECT
 public:
  explicit Kontextmenue(QWidget* eltern = nullptr) : QMenu(eltern) {}
  explicit Kontextmenue(const QString& titel, QWidget* eltern = nullptr) : QMenu(titel, eltern) {}

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* aktion) const override;
};

// The destructive element: the title with a symbol, in the standard red
// (text and symbol, following the colour scheme). It runs its action
// directly; asking first is the caller's business. As a button it is the
// object itself; in a menu it is the entry `eintrag` adds, drawn red by a
// `Kontextmenue`.
class LoeschKnopf : public QPushButton {
  Q_OBJECT
 public:
  LoeschKnopf(const QString& titel, const QString& symbol, QWidget* eltern = nullptr);

  // The same element as an entry of `menue`, named `name`; `aktion` runs on
  // its trigger.
  static QAction* eintrag(QMenu* menue, const QString& titel, const QString& symbol, const QString& name,
                          std::function<void()> aktion);
};

// A tool button that opens its menu on a click, looking as before, and that
// assistive technology opens by its press or show-menu action as well (Qt's
// own form of an instant-popup button ignores both). The menu opens after
// the action returns, so the caller on the accessibility bus is not held
// while the menu is up. Without a menu the press action clicks.
void alsMenueKnopf(QToolButton* knopf);

// A checkable button that shows and hides part of the page (a disclosure):
// to assistive technology it is expandable, expanded while checked, and
// toggles by its press or toggle action.
void alsAufklapper(QAbstractButton* knopf);

// Makes a label a section heading to assistive technology (named by its
// text), so a screen reader can tell and skip from heading to heading.
void alsUeberschrift(QLabel* label);

// The page header has nothing to do on this platform; pages apply it so the
// place exists.
template <class W>
W* seitenKopf(W* inhalt, bool /*gross*/ = false) {
  return inhalt;
}

}  // namespace vqkit
