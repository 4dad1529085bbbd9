#include "VarnelQuillbankKit/design/lade_ring.h"

#include <QPainter>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"

namespace vqkit {

void zeichneLadeRing(QPainter& p, const QRectF& rahmen, double anteil, const QColor& tint, double phase) {
  const double linie = 3;
  const double kante = std::min(rahmen.width(), rahmen.height()) - linie;
  if (kante <= 0) return;
  const QRectF kreis(rahmen.center() - QPointF(kante / 2, kante / 2), QSizeF(kante, kante));
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QColor grund = sekundaerFarbe();
  grund.setAlphaF(grund.alphaF() * 0.25f);
  p.setPen(QPen(grund, linie));
  p.drawEllipse(kreis);
  p.setPen(QPen(tint, linie, Qt::SolidLine, Qt::RoundCap));
  if (anteil > 0) {
    const double a = std::clamp(std::max(anteil, 0.02), 0.0, 1.0);
    p.drawArc(kreis, 90 * 16, -static_cast<int>(a * 360 * 16));
  } else {
    p.drawArc(kreis, static_cast<int>((90 - phase * 360) * 16), -90 * 16);
  }
  p.restore();
}

LadeRing::LadeRing(QWidget* eltern) : QWidget(eltern) {
  setAccessibleName(QString());  // hidden from assistive technology: the status text says it
}

void LadeRing::setAnteil(double anteil) {
  if (anteil == anteil_) return;
  anteil_ = anteil;
  update();
}

void LadeRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  zeichneLadeRing(p, rect(), anteil_, Gestaltung::instanz().akzent());
}

}  // namespace vqkit
