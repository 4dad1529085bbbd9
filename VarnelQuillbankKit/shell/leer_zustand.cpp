/*
 * Paints symbol, title and optional description as one vertically centred block, measuring the
 * text first so that the block's height is known before anything is drawn.
 */
#include "VarnelQuillbankKit/shell/leer_zustand.h"

#include <QFontMetricsF>
#include <QPainter>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {

LeerZustand::LeerZustand(const QString& titel, const QString& symbol, const QString& beschreibung, QWidget* eltern)
    : QWidget(eltern), titel_(titel), symbol_(symbol), beschreibung_(beschreibung) {
  setObjectName(QStringLiteral("leer-zustand"));
  // Lets clicks through to the list beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LeerZustand::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double k = skaliert(40);
  const QRectF r = rect();
  // Keeps at least 20 pixels free on each side: a widget 300 wide gives 260, unless the scaled
  // limit is smaller.
  const double breite = std::min(r.width() - 40, skaliert(360));
  const QFont tf = schrift(TextStil::title2, QFont::Bold);
  const QFont bf = schrift(TextStil::callout);
  // The height is practically unlimited, so only the width decides where the description wraps.
  const QRectF textRahmen(0, 0, breite, 10000);
  const QRectF b = QFontMetricsF(bf).boundingRect(textRahmen, Qt::AlignHCenter | Qt::TextWordWrap, beschreibung_);
  // With k = 40, a title of 28 and a description of 32 this is 40 + 12 + 28 + 8 + 32 = 120, so the
  // symbol starts 60 above the centre.
  const double hoehe = k + 12 + QFontMetricsF(tf).height() + (beschreibung_.isEmpty() ? 0 : 8 + b.height());
  double y = r.center().y() - hoehe / 2;
  Symbol::zeichnen(p, QRectF(r.center().x() - k / 2, y, k, k), symbol_, sekundaerFarbe());
  y += k + 12;
  p.setFont(tf);
  p.setPen(primaerFarbe());
  p.drawText(QRectF(r.center().x() - breite / 2, y, breite, QFontMetricsF(tf).height()), Qt::AlignHCenter, titel_);
  y += QFontMetricsF(tf).height() + 8;
  if (!beschreibung_.isEmpty()) {
    p.setFont(bf);
    p.setPen(sekundaerFarbe());
    p.drawText(QRectF(r.center().x() - breite / 2, y, breite, b.height() + 2), Qt::AlignHCenter | Qt::TextWordWrap,
               beschreibung_);
  }
}

}  // namespace vqkit
