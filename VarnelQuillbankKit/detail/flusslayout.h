#pragma once
// A layout that places its items left to right and wraps to a new row when
// the next one does not fit. Every item gets its ideal size; rows are top-
// and left-aligned; `abstand` is both the gap in a row and between rows.

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <optional>
#include <vector>

namespace vqkit {

// The size the items need for a width (none: one row).
QSizeF flussMessen(const std::vector<QSizeF>& groessen, double abstand, std::optional<double> breite);
// The top-left corner of every item inside `rahmen`.
std::vector<QPointF> flussPlatzieren(const std::vector<QSizeF>& groessen, double abstand, const QRectF& rahmen);

class Flusslayout : public QLayout {
 public:
  explicit Flusslayout(double abstand, QWidget* eltern = nullptr);
  ~Flusslayout() override;

  double abstand() const { return abstand_; }
  void setAbstand(double a);

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int breite) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& r) override;

 private:
  std::vector<QSizeF> groessen() const;
  double abstand_;
  QList<QLayoutItem*> items_;
};

}  // namespace vqkit
