#pragma once
// The small badges of a file (favourite, shared, locked, tags) and the grey
// skeletons shown while a folder loads.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QPainter;

namespace vqkit {

struct Merkmal {
  enum class Farbe { gelb, sekundaer, orange };
  QString symbol;
  Farbe farbe;
  QString label;  // for assistive technology
  friend bool operator==(const Merkmal&, const Merkmal&) = default;
};

struct DateiMerkmaleInhalt {
  QList<Merkmal> merkmale;
  // Tags: one dot per tag of the first three (grey where the colour can't
  // be read), "+n" for the others, and a label that names all of them.
  QList<QColor> punkte;
  QString mehr;
  QString tagLabel;
  bool leer() const { return merkmale.isEmpty() && punkte.isEmpty(); }
};
DateiMerkmaleInhalt dateiMerkmale(const varnelcore::FileItem& datei);

// Width of the badge row in the caption style.
double dateiMerkmaleBreite(const DateiMerkmaleInhalt& inhalt);
// Draws the row right-aligned and vertically centred in `rahmen`.
void zeichneDateiMerkmale(QPainter& p, const QRectF& rahmen, const DateiMerkmaleInhalt& inhalt);

// Skeletons. A negative count is 0.
void zeichnePlatzhalterListe(QPainter& p, const QRectF& rahmen, int anzahl);
void zeichnePlatzhalterRaster(QPainter& p, const QRectF& rahmen, double feld, double spaltenBreite, int anzahl);
// Columns of an adaptive grid: at least one, each at least `spaltenBreite`
// wide, 12 between them, 16 margin on both sides.
int rasterSpalten(double breite, double spaltenBreite);

class PlatzhalterListe : public QWidget {
  Q_OBJECT
 public:
  explicit PlatzhalterListe(int anzahl, QWidget* eltern = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int anzahl_;
};

class PlatzhalterRaster : public QWidget {
  Q_OBJECT
 public:
  PlatzhalterRaster(double feld, double spaltenBreite, int anzahl, QWidget* eltern = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double feld_, spaltenBreite_;
  int anzahl_;
};

}  // namespace vqkit
