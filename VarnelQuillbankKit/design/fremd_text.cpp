/*
 * Paints the label's text itself: the stored text passes through anzeigeName, is elided to the
 * width left at that moment and goes to the style for drawing. Both size hints measure the same
 * cleaned text, so layout and painting agree.
 */
#include "VarnelQuillbankKit/design/fremd_text.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "VarnelQuillbankKit/design/datei_name.h"

namespace vqkit {

namespace {
// Most a one-line label asks for, however long its text.
constexpr int kHoechstBreite = 900;
}  // namespace

FremdText::FremdText(QWidget* eltern, Qt::TextElideMode modus) : QLabel(eltern), modus_(modus) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

FremdText::FremdText(const QString& text, QWidget* eltern, Qt::TextElideMode modus) : FremdText(eltern, modus) {
  setText(text);
}

// Margins can take up more than the label's width, which makes breite negative; it then counts as
// 0.
QString FremdText::gezeigt(int breite) const {
  return fontMetrics().elidedText(anzeigeName(text()), modus_, std::max(0, breite));
}

QSize FremdText::sizeHint() const {
  const QMargins m = contentsMargins();
  // A text 2000 pixels wide asks for 900 plus margins, one of 120 for 120 plus margins.
  const int breite = std::min(fontMetrics().horizontalAdvance(anzeigeName(text())), kHoechstBreite);
  return {breite + m.left() + m.right() + 2 * margin(), fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize FremdText::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  // A text narrower than "M…M" sets the minimum itself, so a short name is not forced wider.
  return {std::min(sizeHint().width(), fontMetrics().horizontalAdvance(QStringLiteral("M…M")) + m.left() + m.right()),
          sizeHint().height()};
}

void FremdText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QStyleOption opt;
  opt.initFrom(this);
  style()->drawItemText(&p, r, QStyle::visualAlignment(layoutDirection(), alignment()), opt.palette, isEnabled(),
                        gezeigt(r.width()), foregroundRole());
}

void nurText(QLabel* label) {
  label->setTextFormat(Qt::PlainText);
  label->setMinimumWidth(1);
}

}  // namespace vqkit
