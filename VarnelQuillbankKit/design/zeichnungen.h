#pragma once
// The two drawn icons: the document (a sheet with a folded corner, showing
// the type's symbol or the file's extension) and the folder (back with a
// tab, front panel in the accent colour). Both follow from one length and
// are cached as pixmaps.

#include <QColor>
#include <QPainterPath>
#include <QPixmap>
#include <QString>

#include "VarnelQuillbankKit/model/basis/dateityp.h"

class QPainter;

namespace vqkit {

// Halves away from zero, as the sizes of the icons are rounded.
double rundeGanz(double x);

// The sheet: top-right corner cut off diagonally by `ohr`, the other corners
// rounded by `radius`.
QPainterPath blattPfad(const QRectF& r, double ohr, double radius);
// The folded-over triangle in the cut corner.
QPainterPath eselsohrPfad(const QRectF& r, double ohr);
// The folder back with a tab on the left of its top edge.
QPainterPath mappePfad(const QRectF& r, double ecke);

struct DokumentsymbolMasse {
  double breite = 0;      // 0.77 h, whole
  double hoehe = 0;       // h
  double ohr = 0;         // 0.25 h
  double radius = 0;      // max(0.04 h, 1.5)
  double linie = 0;       // max(h / 170, 0.5)
  double inhaltOben = 0;  // top padding of the content: 0.45 ohr
};
DokumentsymbolMasse dokumentsymbolMasse(double h);

// What the sheet shows: the type's symbol (pictures, videos, audio, no or a
// long extension) or the extension in lower case.
struct DokumentsymbolInhalt {
  bool alsSymbol = true;
  QString symbol;
  QString text;
  double groesse = 0;  // symbol or font size
  friend bool operator==(const DokumentsymbolInhalt&, const DokumentsymbolInhalt&) = default;
};
DokumentsymbolInhalt dokumentsymbolInhalt(const Dateityp& typ, const QString& endung, double h);

// Draws the document icon of height h centred in `rahmen`.
void zeichneDokumentsymbol(QPainter& p, const QRectF& rahmen, const Dateityp& typ, const QString& endung, double h);
QPixmap dokumentsymbolPixmap(const Dateityp& typ, const QString& endung, double h, qreal pixelRatio);

struct OrdnergrafikMasse {
  double breite = 0;
  double hoehe = 0;       // 0.79 b, whole
  double ecke = 0;        // 0.07 H
  double vorneHoehe = 0;  // 0.85 H
};
OrdnergrafikMasse ordnergrafikMasse(double b);

// Draws the folder of width b in the tint colour, bottom-aligned and
// centred in `rahmen`.
void zeichneOrdnergrafik(QPainter& p, const QRectF& rahmen, double b, const QColor& tint);
QPixmap ordnergrafikPixmap(double b, const QColor& tint, qreal pixelRatio);

}  // namespace vqkit
