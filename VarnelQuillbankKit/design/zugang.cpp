/*
 * Switches a widget over to a custom accessible interface: the factory is registered once, the
 * widget gets its mark, and a kept interface of another form is then dropped, so the next query
 * asks the factories again.
 */
#include "VarnelQuillbankKit/design/zugang.h"

#include <QWidget>
#include <algorithm>
#include <vector>

namespace vqkit {

void zugangUmstellen(QWidget* widget, const char* merkmal, QAccessible::InterfaceFactory fabrik,
                     const std::function<bool(QAccessibleInterface*)>& eigenes) {
  // Widgets live on the GUI thread, so the list needs no lock.
  static std::vector<QAccessible::InterfaceFactory> eingerichtet;
  if (std::find(eingerichtet.begin(), eingerichtet.end(), fabrik) == eingerichtet.end()) {
    QAccessible::installFactory(fabrik);
    eingerichtet.push_back(fabrik);
  }
  widget->setProperty(merkmal, true);
  // This query builds an interface itself when none is kept yet, so factory and mark must already
  // be in place.
  if (QAccessibleInterface* alt = QAccessible::queryAccessibleInterface(widget); alt && !eigenes(alt))
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(alt));
}

}  // namespace vqkit
