#pragma once
// The round initials avatar of the signed-in person.

#include <QWidget>
#include <optional>

namespace vqkit {

// First character of the first and of the last word, upper-cased; nothing
// for a name without words (split at any whitespace, line breaks included).
std::optional<QString> initialen(const std::optional<QString>& name);
// The round initials avatar in the accent colour.
class Monogramm : public QWidget {
  Q_OBJECT
 public:
  Monogramm(std::optional<QString> name, int kante, QWidget* eltern = nullptr);
  void setName(std::optional<QString> name);
  QSize sizeHint() const override { return {kante_, kante_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::optional<QString> name_;
  int kante_;
};

}  // namespace vqkit
