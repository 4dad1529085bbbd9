#pragma once
// The small circular progress ring of a running transfer.

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace vqkit {

// A faint full circle and, above 0, an arc from the top of at least 2 %;
// at 0 a quarter arc that stands for "not yet known" (the caller animates
// it by turning `phase`, 0…1).
void zeichneLadeRing(QPainter& p, const QRectF& rahmen, double anteil, const QColor& tint, double phase = 0);

// Makes a loading indicator (the ring, a spinner, a busy bar) one element to
// assistive technology: a progress bar named by its accessible name, else
// "Wird geladen"; busy while its share is not known, else with the percent
// as its value text, and with no value to set.
void alsLadeAnzeige(QWidget* anzeige);

class LadeRing : public QWidget {
  Q_OBJECT
 public:
  explicit LadeRing(QWidget* eltern = nullptr);
  double anteil() const { return anteil_; }
  void setAnteil(double anteil);
  QSize sizeHint() const override { return {22, 22}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double anteil_ = 0;
};

}  // namespace vqkit
