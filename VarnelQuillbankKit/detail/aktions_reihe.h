#pragma once
// The detail sheet's row of large action tiles: a symbol over a short
// title on a rounded quiet surface (radius 12). A disabled tile draws its
// content at 0.4 opacity over an unfaded surface. The row shares its width
// equally between the tiles.

#include <QString>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;

namespace vqkit {

// Draws a tile's content into `rahmen`: the symbol in the accent colour
// above the title (or, as a row, symbol and title side by side).
void zeichneAktionsknopfInhalt(QPainter& p, const QRectF& rahmen, const QString& titel, const QString& symbol,
                               bool aktivierbar, bool alsZeile = false);

// The visible content of an action tile, also the label of the "Teilen"
// menu: a tool button that paints nothing but the tile.
class AktionsknopfInhalt : public QToolButton {
  Q_OBJECT
 public:
  AktionsknopfInhalt(const QString& titel, const QString& symbol, QWidget* eltern = nullptr);
  QString titel() const { return titel_; }
  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbol);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString titel_;
  QString symbol_;
};

// One action: `aktiv` marks a state that is on (favourite, locked); it is
// reported to accessibility only.
class Aktionsknopf : public AktionsknopfInhalt {
  Q_OBJECT
 public:
  Aktionsknopf(const QString& titel, const QString& symbol, bool aktiv, QWidget* eltern = nullptr);
  bool aktiv() const { return aktiv_; }
  void setAktiv(bool aktiv);

 private:
  bool aktiv_;
};

class AktionsReihe : public QWidget {
  Q_OBJECT
 public:
  explicit AktionsReihe(QWidget* eltern = nullptr);
  void hinzufuegen(QWidget* element);

 private:
  QHBoxLayout* reihe_;
};

}  // namespace vqkit
