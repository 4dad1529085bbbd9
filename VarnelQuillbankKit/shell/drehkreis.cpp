/*
 * Draws a small loading ring whose phase a timer moves on. Showing the widget starts the timer if
 * animations are on and hiding stops it, so a hidden ring asks for no repaints.
 */
#include "VarnelQuillbankKit/shell/drehkreis.h"

#include <QPainter>
#include <QTimer>

#include "VarnelQuillbankKit/design/lade_ring.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"

namespace vqkit {

Drehkreis::Drehkreis(int kante, QWidget* eltern) : QWidget(eltern), kante_(kante), takt_(new QTimer(this)) {
  setFixedSize(kante, kante);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  alsLadeAnzeige(this);
  takt_->setInterval(50);
  connect(takt_, &QTimer::timeout, this, [this] {
    // Steps of 0.05 every 50 ms take about 20 ticks, one second, for a turn; the phase stays below
    // 1.
    phase_ = phase_ + 0.05 >= 1 ? 0 : phase_ + 0.05;
    update();
  });
}

void Drehkreis::setFarbe(const QColor& farbe) {
  farbe_ = farbe;
  update();
}

void Drehkreis::showEvent(QShowEvent*) {
  if (Animationen::an()) takt_->start();
}

void Drehkreis::hideEvent(QHideEvent*) { takt_->stop(); }

void Drehkreis::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  zeichneLadeRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 0, farbe_.isValid() ? farbe_ : sekundaerFarbe(), phase_);
}

}  // namespace vqkit
