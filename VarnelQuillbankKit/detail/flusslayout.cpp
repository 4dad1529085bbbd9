/*
 * Breaks items into rows by one rule that is walked twice: flussMessen adds up the size the rows
 * need, flussPlatzieren yields the corners. The layout feeds both with its items' size hints, so
 * the height promised by heightForWidth fits the places setGeometry hands out. A change to the
 * break condition or the gaps has to be made in both functions.
 */
#include "VarnelQuillbankKit/detail/flusslayout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <limits>

namespace vqkit {

QSizeF flussMessen(const std::vector<QSizeF>& groessen, double abstand, std::optional<double> breite) {
  const double g = breite.value_or(std::numeric_limits<double>::infinity());
  double x = 0, r = 0, w = 0, f = 0;
  for (const auto& s : groessen) {
    // The x > 0 test leaves an item too wide for the limit at the start of its row instead of
    // wrapping again. Widths 40, 40, 40 with gap 8 and limit 100 end at 40 and 88; the third would
    // reach 136 and wraps, so with heights of 10 the result is 88 × 28.
    if (x > 0 && x + s.width() > g) {
      f += r + abstand;
      x = 0;
      r = 0;
    }
    w = std::max(w, x + s.width());
    x += s.width() + abstand;
    r = std::max(r, s.height());
  }
  return QSizeF(g < w ? g : w, f + r);
}

std::vector<QPointF> flussPlatzieren(const std::vector<QSizeF>& groessen, double abstand, const QRectF& rahmen) {
  std::vector<QPointF> orte;
  orte.reserve(groessen.size());
  double x = rahmen.left(), y = rahmen.top(), r = 0;
  for (const auto& s : groessen) {
    if (x > rahmen.left() && x + s.width() > rahmen.right()) {
      x = rahmen.left();
      y += r + abstand;
      r = 0;
    }
    orte.emplace_back(x, y);
    x += s.width() + abstand;
    r = std::max(r, s.height());
  }
  return orte;
}

Flusslayout::Flusslayout(double abstand, QWidget* eltern) : QLayout(eltern), abstand_(abstand) {
  setContentsMargins(0, 0, 0, 0);
}

// Frees the layout items; takeAt(0) returns null once the list is empty, which ends the loop.
Flusslayout::~Flusslayout() {
  while (auto* item = takeAt(0)) delete item;
}

void Flusslayout::setAbstand(double a) {
  abstand_ = a;
  invalidate();
}

void Flusslayout::addItem(QLayoutItem* item) { items_.append(item); }

QLayoutItem* Flusslayout::itemAt(int i) const { return i >= 0 && i < items_.size() ? items_.at(i) : nullptr; }

QLayoutItem* Flusslayout::takeAt(int i) { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }

std::vector<QSizeF> Flusslayout::groessen() const {
  std::vector<QSizeF> g;
  g.reserve(items_.size());
  for (auto* item : items_) g.emplace_back(item->sizeHint());
  return g;
}

int Flusslayout::heightForWidth(int breite) const {
  return static_cast<int>(std::ceil(flussMessen(groessen(), abstand_, breite).height()));
}

QSize Flusslayout::sizeHint() const { return flussMessen(groessen(), abstand_, std::nullopt).toSize(); }

QSize Flusslayout::minimumSize() const {
  QSize m;
  for (auto* item : items_) m = m.expandedTo(item->minimumSize());
  return m;
}

void Flusslayout::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  const auto g = groessen();
  const auto orte = flussPlatzieren(g, abstand_, QRectF(r));
  for (int i = 0; i < items_.size(); ++i)
    items_[i]->setGeometry(QRect(orte[i].toPoint(), g[i].toSize()));
}

}  // namespace vqkit
