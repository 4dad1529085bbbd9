#pragma once
// A notice shown at the bottom of the window, e.g. an undo offer. Two notices
// are the same notice when their ids are equal, whatever their texts, so a
// new notice (new id) is always shown and re-assigning the shown one is not.

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

namespace vqkit {

struct Hinweis {
  QUuid id = QUuid::createUuid();
  QString text;
  std::optional<QString> aktionTitel;
  std::function<void()> aktion;  // runs on the GUI thread

  Hinweis() = default;
  Hinweis(QString t, std::optional<QString> titel = std::nullopt, std::function<void()> a = {})
      : text(std::move(t)), aktionTitel(std::move(titel)), aktion(std::move(a)) {}

  friend bool operator==(const Hinweis& a, const Hinweis& b) { return a.id == b.id; }
};

}  // namespace vqkit
