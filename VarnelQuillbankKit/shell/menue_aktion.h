#pragma once
// An entry of a section row's context menu, and the menu built from a list
// of them (tests use the list itself).

#include <QList>
#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace vqkit {

// An entry of a row's context menu.
struct MenueAktion {
  QString titel;
  QString symbol;
  bool destruktiv = false;
  std::function<void()> ausfuehren;
};
// Builds the menu (for the popup; tests use the list itself).
QMenu* menueAus(const QList<MenueAktion>& aktionen, QWidget* eltern);

}  // namespace vqkit
