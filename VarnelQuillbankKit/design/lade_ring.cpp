/*
 * Draws a ring that shows a known share as an arc or, without one, a quarter arc placed by phase,
 * and describes loading indicators to assistive technology. A widget marked by alsLadeAnzeige gets
 * a LadeZugang from the factory, which reads the share from the widget at each query. For a ring,
 * drawing and interface both take 0 or less as unknown and cap the share at 1.
 */
#include "VarnelQuillbankKit/design/lade_ring.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <cmath>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/zugang.h"

namespace vqkit {

void zeichneLadeRing(QPainter& p, const QRectF& rahmen, double anteil, const QColor& tint, double phase) {
  const double linie = 3;
  // The pen is centred on the circle, so its width comes off the edge: a frame of 20 by 20 gives a
  // circle of 17. With a side of 3 or less nothing is drawn.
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
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock, so this starts at the
    // top and runs clockwise: 0.25 gives -1440, a quarter turn. A share of 0.001 was raised to
    // 0.02 to stay visible and gives -115.
    p.drawArc(kreis, 90 * 16, -static_cast<int>(a * 360 * 16));
  } else {
    // Phase 0 covers twelve to three o'clock, phase 0.25 three to six.
    p.drawArc(kreis, static_cast<int>((90 - phase * 360) * 16), -90 * 16);
  }
  p.restore();
}

namespace {

constexpr const char* kLadeAnzeige = "vqLadeAnzeige";

class LadeZugang : public QAccessibleWidget {
 public:
  explicit LadeZugang(QWidget* anzeige) : QAccessibleWidget(anzeige, QAccessible::ProgressBar) {}
  QString text(QAccessible::Text art) const override {
    if (art == QAccessible::Name && widget()->accessibleName().isEmpty()) return QStringLiteral("Wird geladen");
    if (art == QAccessible::Value) {
      const std::optional<double> a = anteil();
      return a ? QLocale().toString(static_cast<int>(std::lround(*a * 100))) + QStringLiteral("\u00a0%") : QString();
    }
    return QAccessibleWidget::text(art);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.busy = !anteil().has_value();
    return s;
  }

 private:
  // The known share, 0…1; none while the indicator only turns.
  std::optional<double> anteil() const {
    if (auto* ring = qobject_cast<const LadeRing*>(widget()); ring && ring->anteil() > 0)
      return std::clamp(ring->anteil(), 0.0, 1.0);
    // Equal bounds are Qt's sign for a busy bar and would divide by zero here. A range of 0 to 200
    // at value 50 gives 0.25.
    if (auto* b = qobject_cast<const QProgressBar*>(widget()); b && b->maximum() > b->minimum())
      return double(b->value() - b->minimum()) / (b->maximum() - b->minimum());
    return std::nullopt;
  }
};

QAccessibleInterface* ladeZugang(const QString&, QObject* objekt) {
  if (!objekt || !objekt->isWidgetType() || !objekt->property(kLadeAnzeige).toBool()) return nullptr;
  return new LadeZugang(static_cast<QWidget*>(objekt));
}

}  // namespace

void alsLadeAnzeige(QWidget* anzeige) {
  zugangUmstellen(anzeige, kLadeAnzeige, ladeZugang, [](QAccessibleInterface* i) { return dynamic_cast<LadeZugang*>(i); });
}

LadeRing::LadeRing(QWidget* eltern) : QWidget(eltern) { alsLadeAnzeige(this); }

// Stored as given; drawing and LadeZugang each clamp it for themselves.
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
