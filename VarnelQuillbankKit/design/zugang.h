#pragma once
// Our own accessible forms for plain Qt widgets: a factory answers for the
// widgets that carry its mark (a dynamic property).

#include <QAccessible>
#include <functional>

class QWidget;

namespace vqkit {

// Marks the widget for `fabrik`, which joins Qt's factories the first time
// it is used, and drops an interface Qt already built and kept for the
// widget unless `eigenes` says it is the new form (Qt builds one early, for
// example when a label's text is set).
void zugangUmstellen(QWidget* widget, const char* merkmal, QAccessible::InterfaceFactory fabrik,
                     const std::function<bool(QAccessibleInterface*)>& eigenes);

}  // namespace vqkit
