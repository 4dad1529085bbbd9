/*
 * Paints a filled circle in the accent colour with a light sheen and puts up to two initials on
 * it, or a person symbol when the name yields none. The initials are worked out at each paint from
 * the stored name, so a new name only needs a repaint. The colours are read from Gestaltung while
 * painting, and its accent signal triggers that same repaint.
 */
#include "VarnelQuillbankKit/design/monogramm.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QPainterPath>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"

namespace vqkit {

namespace {

// The first user-perceived character (a letter with its combining marks).
QString ersterBuchstabe(const QString& wort) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, wort);
  const qsizetype ende = f.toNextBoundary();
  // toNextBoundary() gives -1 when there is no further boundary. The fallback of 1 matters because
  // left() with a negative length would return the whole word.
  return wort.left(ende > 0 ? ende : 1);
}

}  // namespace

std::optional<QString> initialen(const std::optional<QString>& name) {
  const QStringList woerter = name.value_or(QString()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  if (woerter.isEmpty()) return std::nullopt;
  QString i = ersterBuchstabe(woerter.first());
  // Words in between are skipped: "alpha beta gamma" gives "AG", "alpha" alone just "A".
  if (woerter.size() > 1) i += ersterBuchstabe(woerter.last());
  // Upper-casing can lengthen the text, as "ß" becomes "SS".
  return i.toUpper();
}

Monogramm::Monogramm(std::optional<QString> name, int kante, QWidget* eltern)
    : QWidget(eltern), name_(std::move(name)), kante_(kante) {
  setFixedSize(kante, kante);
  connect(&Gestaltung::instanz(), &Gestaltung::akzentChanged, this, qOverload<>(&QWidget::update));
}

void Monogramm::setName(std::optional<QString> name) {
  name_ = std::move(name);
  update();
}

void Monogramm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, kante_, kante_);
  p.setPen(Qt::NoPen);
  p.setBrush(Gestaltung::instanz().akzent());
  p.drawEllipse(r);
  QLinearGradient glanz(r.topLeft(), r.bottomLeft());
  glanz.setColorAt(0, QColor(255, 255, 255, int(0.22 * 255)));
  glanz.setColorAt(1, QColor(255, 255, 255, 0));
  p.setBrush(glanz);
  p.drawEllipse(r);
  const QColor text = Gestaltung::instanz().akzentText();
  if (const auto i = initialen(name_)) {
    QFont f = font();
    // setPixelSize() does not accept 0, so tiny edges still get 1; an edge of 40 gives 16.
    f.setPixelSize(std::max(1, int(kante_ * 0.4)));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(text);
    p.drawText(r, Qt::AlignCenter, *i);
  } else {
    const double k = kante_ * 0.45;
    Symbol::zeichnen(p, QRectF(r.center().x() - k / 2, r.center().y() - k / 2, k, k), QStringLiteral("person.fill"), text);
  }
}

}  // namespace vqkit
