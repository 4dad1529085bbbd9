#pragma once
// Pictures of files and places as painters for delegates and small widgets:
// the app symbol, the place symbol, a file's preview (its thumbnail or its
// document icon, with a progress ring while it downloads) and the folder.

#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

class QPainter;

namespace vqkit {

// The edge of a preview: `fest` when given, else the smaller of `hoechstens`
// and the scaled `feld`.
struct VorschauMass {
  double feld = 48;          // base value, scaled with the text size
  double hoechstens = 86.4;
  std::optional<double> fest;
  Qt::Alignment ausrichtung = Qt::AlignCenter;
};
double vorschauKante(const VorschauMass& m);

// Corner radius of a thumbnail of edge k: max(0.04 k, 2).
double thumbnailRadius(double kante);
// The picture scaled to fit the k × k frame (aspect kept), placed by the
// alignment, with rounded corners and a faint outline.
void zeichneThumbnail(QPainter& p, const QRectF& rahmen, const QPixmap& bild, Qt::Alignment ausrichtung);

// A file's preview in the k × k frame: the thumbnail when given, else the
// document icon of its type; over it a progress ring while `anteil` is set.
void zeichneDateiVorschau(QPainter& p, const QRectF& rahmen, const varnelcore::FileItem& datei, const QPixmap* bild,
                          std::optional<double> anteil, Qt::Alignment ausrichtung = Qt::AlignCenter);
// The folder graphic of width k in the k × k frame.
void zeichneOrdnerSymbol(QPainter& p, const QRectF& rahmen, Qt::Alignment ausrichtung = Qt::AlignCenter);

// The app's own symbol: a rounded square in the accent with the cloud in the
// accent's text colour. Used when the app ships no picture of its own.
void zeichneAppSymbol(QPainter& p, const QRectF& rahmen);
// The storage location's symbol: the app symbol at the scaled edge 29.
double ortSymbolKante();

class BildQuelle;
class DateiHandlungen;

// The same pictures as small widgets, for places that are not item views.

class DateiVorschau : public QWidget {
  Q_OBJECT
 public:
  // `bilder` gives the thumbnail (none: the document icon only); with
  // `mitBild` false the server is never asked.
  DateiVorschau(varnelcore::FileItem datei, VorschauMass mass, bool mitBild, BildQuelle* bilder, QWidget* eltern = nullptr);
  QSize sizeHint() const override;
  // The controller whose transfer of the file shows as a ring.
  void setHandlungen(DateiHandlungen* handlungen);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  varnelcore::FileItem datei_;
  VorschauMass mass_;
  bool mitBild_;
  BildQuelle* bilder_;
  QPointer<DateiHandlungen> handlungen_;
};

class OrdnerSymbol : public QWidget {
  Q_OBJECT
 public:
  explicit OrdnerSymbol(VorschauMass mass, QWidget* eltern = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  VorschauMass mass_;
};

class AppSymbol : public QWidget {
  Q_OBJECT
 public:
  explicit AppSymbol(double kante, QWidget* eltern = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  double kante_;
};

// The app symbol at the scaled edge 29.
class OrtSymbol : public AppSymbol {
  Q_OBJECT
 public:
  explicit OrtSymbol(QWidget* eltern = nullptr) : AppSymbol(ortSymbolKante(), eltern) {}
};

}  // namespace vqkit
