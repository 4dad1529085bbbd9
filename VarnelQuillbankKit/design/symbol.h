#pragma once
// The app's symbols: single-colour SVGs of our own, one per name (the names
// follow the symbol names the views use, e.g. "star.fill"), compiled in as
// the resource folder ":/symbole". Drawn recoloured to any colour and cached
// per name, size, colour and pixel ratio. GUI thread only.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace vqkit {

class Symbol {
 public:
  // Every name there is a drawing for, sorted.
  static const QStringList& namen();
  static bool vorhanden(const QString& name);
  // The symbol as a square picture of edge `kante` logical pixels in the
  // given colour. An unknown name gives "questionmark.circle" (and is
  // logged once per name).
  static QPixmap pixmap(const QString& name, double kante, const QColor& farbe, qreal pixelRatio = 1.0);
  // Draws it as large as fits into `rahmen`, centred.
  static void zeichnen(QPainter& p, const QRectF& rahmen, const QString& name, const QColor& farbe);
  static QIcon icon(const QString& name, const QColor& farbe);
};

}  // namespace vqkit
