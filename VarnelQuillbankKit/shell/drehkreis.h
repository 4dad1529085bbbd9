#pragma once
// An indeterminate spinner: a quarter arc turning once a second (standing
// still with animations off). Assistive technology meets it as a busy
// progress bar named "Wird geladen" (or by its accessible name).

#include <QColor>
#include <QWidget>

class QTimer;

namespace vqkit {

class Drehkreis : public QWidget {
  Q_OBJECT
 public:
  // Without a colour it follows the secondary label colour.
  explicit Drehkreis(int kante, QWidget* eltern = nullptr);
  void setFarbe(const QColor& farbe);
  QSize sizeHint() const override { return {kante_, kante_}; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int kante_;
  QColor farbe_;
  double phase_ = 0;
  QTimer* takt_;
};

}  // namespace vqkit
