/*
 * Paints and lays out action tiles. One free function draws surface, symbol and title in either
 * the tile or the row shape; the button class calls it from its paint event and puts a focus ring
 * on top. The subclass with the on/off state does not pass that state to the painting, only to the
 * accessible description.
 */
#include "VarnelQuillbankKit/detail/aktions_reihe.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "VarnelQuillbankKit/model/basis/farbschema.h"
#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/knoepfe.h"
#include "VarnelQuillbankKit/design/symbol.h"

namespace vqkit {

void zeichneAktionsknopfInhalt(QPainter& p, const QRectF& rahmen, const QString& titel, const QString& symbol,
                               bool aktivierbar, bool alsZeile) {
  // The restore() at the end undoes pen, font, opacity and render hints, so paintEvent has to
  // switch antialiasing on again for its ring.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath flaeche;
  flaeche.addRoundedRect(rahmen, 12, 12);
  p.fillPath(flaeche, zarteFlaeche());
  p.setOpacity(aktivierbar ? 1.0 : 0.4);
  const QColor tint = Gestaltung::instanz().akzent();
  QFont f = schrift(alsZeile ? TextStil::body : TextStil::caption, QFont::Medium);
  p.setFont(f);
  p.setPen(primaerFarbe());
  const QFontMetricsF fm(f);
  if (alsZeile) {
    const double s = skaliert(20);
    const QRectF sym(rahmen.left() + 16, rahmen.center().y() - s / 2, s, s);
    Symbol::zeichnen(p, sym, symbol, tint);
    // The 24 is the gap of 8 before the text plus a right margin of 16. With a frame from 0 to 200
    // and a symbol 20 wide, the symbol ends at 36 and the text runs from 44 to 184.
    const QRectF text(sym.right() + 8, rahmen.top(), rahmen.right() - sym.right() - 24, rahmen.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, fm.elidedText(titel, Qt::ElideRight, text.width()));
  } else {
    const double s = skaliert(22);
    // Symbol slot (28), gap (6) and title are centred as one block. In a frame 64 high with a
    // title line of 16, the block is 50 high and starts at 7, and the title starts at 41.
    const double hoehe = 28 + 6 + fm.height();
    const double oben = rahmen.center().y() - hoehe / 2;
    Symbol::zeichnen(p, QRectF(rahmen.center().x() - s / 2, oben + (28 - s) / 2, s, s), symbol, tint);
    const QRectF text(rahmen.left() + 4, oben + 34, rahmen.width() - 8, fm.height());
    p.drawText(text, Qt::AlignCenter, fm.elidedText(titel, Qt::ElideRight, text.width()));
  }
  p.restore();
}

AktionsknopfInhalt::AktionsknopfInhalt(const QString& titel, const QString& symbol, QWidget* eltern)
    : QToolButton(eltern), titel_(titel), symbol_(symbol) {
  setText(titel);
  setAccessibleName(titel);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  alsMenueKnopf(this);
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

void AktionsknopfInhalt::setSymbol(const QString& symbol) {
  if (symbol_ == symbol) return;
  symbol_ = symbol;
  update();
}

// The vertical size policy is Fixed, so this height is the tile's real one: it grows with the
// scaling but stays at least 64.
QSize AktionsknopfInhalt::sizeHint() const { return QSize(80, std::max(64, static_cast<int>(skaliert(64)))); }
QSize AktionsknopfInhalt::minimumSizeHint() const { return QSize(48, 64); }

void AktionsknopfInhalt::paintEvent(QPaintEvent*) {
  QPainter p(this);
  zeichneAktionsknopfInhalt(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), titel_, symbol_, isEnabled());
  if (!hasFocus()) return;
  // The keyboard's focus mark, as on the other buttons and the lists: a
  // ring in the accent along the tile's edge.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Gestaltung::instanz().akzent(), 2));
  p.setBrush(Qt::NoBrush);
  // A pen 2 wide reaches 1 to each side of its path, so the inset of 1 keeps the ring from being
  // cut off at the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 11, 11);
}

Aktionsknopf::Aktionsknopf(const QString& titel, const QString& symbol, bool aktiv, QWidget* eltern)
    : AktionsknopfInhalt(titel, symbol, eltern), aktiv_(aktiv) {
  setAktiv(aktiv);
}

void Aktionsknopf::setAktiv(bool aktiv) {
  aktiv_ = aktiv;
  setAccessibleDescription(aktiv ? QStringLiteral("ausgewählt") : QString());
}

AktionsReihe::AktionsReihe(QWidget* eltern) : QWidget(eltern), reihe_(new QHBoxLayout(this)) {
  reihe_->setContentsMargins(0, 4, 0, 12);
  reihe_->setSpacing(8);
}

void AktionsReihe::hinzufuegen(QWidget* element) { reihe_->addWidget(element, 1); }

}  // namespace vqkit
