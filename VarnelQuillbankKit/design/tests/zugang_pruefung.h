#pragma once
// What the accessibility tests of every layer ask of a window: whether a
// button's accessible action opens its menu, the Tab stops in focus-chain
// order, the interactive elements a screen reader would meet unnamed, and
// which messages were read out.

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <string>
#include <vector>

namespace vqtest {

inline QAccessibleInterface* zugang(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
inline QString zugangsName(QObject* o) { return zugang(o) ? zugang(o)->text(QAccessible::Name) : QString(); }

// Runs the accessible action `aktion` of the button, as a screen reader
// does, and tells whether its menu came up. The menu runs a loop of its own,
// so a timer watches for it and closes it.
inline bool aktionOeffnetMenue(QToolButton* knopf, const QString& aktion) {
  QAccessibleInterface* i = zugang(knopf);
  if (!i || !i->actionInterface() || !knopf->menu()) return false;
  if (!i->actionInterface()->actionNames().contains(aktion)) return false;
  bool offen = false;
  QTimer wache;
  wache.setInterval(10);
  QObject::connect(&wache, &QTimer::timeout, knopf, [&] {
    if (knopf->menu()->isVisible()) {
      offen = true;
      knopf->menu()->close();
    }
  });
  wache.start();
  i->actionInterface()->doAction(aktion);
  (void)QTest::qWaitFor([&] { return offen; }, 3000);
  wache.stop();
  return offen;
}

// The widgets Tab visits in `fenster`, in the order of its focus chain.
inline std::vector<QWidget*> tabStopps(QWidget* fenster) {
  std::vector<QWidget*> stopps;
  for (QWidget* w = fenster->nextInFocusChain(); w && w != fenster; w = w->nextInFocusChain())
    if (w->window() == fenster && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(fenster) && w->isEnabled() &&
        !w->focusProxy())
      stopps.push_back(w);
  return stopps;
}

inline std::string beschreibung(QWidget* w) {
  return std::string(w->metaObject()->className()) + "/" + w->objectName().toStdString() + " „" +
         zugangsName(w).toStdString() + "“";
}

// Stops without an accessible name, and the first stop that comes before
// the one ahead of it in reading order (above it, or left of it in the same
// line), each described.
inline std::vector<std::string> tabFehler(QWidget* fenster) {
  std::vector<std::string> fehler;
  const auto stopps = tabStopps(fenster);
  for (QWidget* w : stopps)
    if (zugangsName(w).trimmed().isEmpty()) fehler.push_back("ohne Namen: " + beschreibung(w));
  for (std::size_t k = 1; k < stopps.size(); ++k) {
    const QRect a(stopps[k - 1]->mapTo(fenster, QPoint()), stopps[k - 1]->size());
    const QRect b(stopps[k]->mapTo(fenster, QPoint()), stopps[k]->size());
    const bool zeile = a.top() < b.bottom() && b.top() < a.bottom();
    if (zeile ? b.left() < a.left() : b.top() < a.top()) {
      fehler.push_back("gegen die Lesereihenfolge: " + beschreibung(stopps[k - 1]) + " vor " + beschreibung(stopps[k]));
      break;
    }
  }
  return fehler;
}

// Interactive elements and list items shown in the tree below `i` that
// have no name.
inline void unbenannteElemente(QAccessibleInterface* i, std::vector<std::string>& fehler) {
  if (!i || i->state().invisible) return;
  switch (i->role()) {
    case QAccessible::Button:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::ListItem:
    case QAccessible::Link:
    case QAccessible::PageTab:
      if (i->text(QAccessible::Name).trimmed().isEmpty())
        fehler.push_back("Rolle " + std::to_string(i->role()) + " ohne Namen: " +
                         (i->object() ? i->object()->metaObject()->className() + std::string("/") +
                                            i->object()->objectName().toStdString()
                                      : std::string("?")));
      break;
    default:
      break;
  }
  for (int k = 0; k < i->childCount(); ++k) unbenannteElemente(i->child(k), fehler);
}

inline std::vector<std::string> unbenannteElemente(QWidget* fenster) {
  std::vector<std::string> fehler;
  unbenannteElemente(zugang(fenster), fehler);
  return fehler;
}

// Which notifications started showing, with their names at that moment.
// Qt sends a widget's accessibility "ObjectShow" right after its show event
// (the bus bridge passes it on as "showing", which makes a screen reader read
// a notification out); the offscreen platform has no bridge, so
// QAccessible::updateAccessibility drops every event there and the test
// watches the show events instead.
class Mitschrift : public QObject {
 public:
  Mitschrift() { qApp->installEventFilter(this); }
  ~Mitschrift() override { qApp->removeEventFilter(this); }
  bool gemeldet(const QString& text) const { return gezeigt_.contains(text); }
  void leeren() { gezeigt_.clear(); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Show && o->isWidgetType())
      if (QAccessibleInterface* i = zugang(o); i && i->role() == QAccessible::Notification)
        gezeigt_ << i->text(QAccessible::Name);
    return false;
  }

 private:
  QStringList gezeigt_;
};

// The findings, one per line, for a failure message.
inline std::string alle(const std::vector<std::string>& fehler) {
  std::string s;
  for (const auto& f : fehler) s += f + "\n";
  return s;
}

}  // namespace vqtest
