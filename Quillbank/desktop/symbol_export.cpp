// Writes the app symbol that the sign-in page draws as the application icon
// of the installed program, in the layout of the hicolor icon theme:
//
//   quillbank-symbol-export <folder>
//     <folder>/hicolor/<n>x<n>/apps/de.varnel.quillbank.png   for each size
//     <folder>/hicolor/scalable/apps/de.varnel.quillbank.svg
//
// The pictures are painted by the app's own drawing in the default accent
// and the light scheme. The SVG is made of the same parts: the rounded
// square in the accent, the cloud symbol's own drawing in the accent's text
// colour, and the faint outline; at 256 pixels it paints like the PNG.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <cstdio>

#include "VarnelQuillbankKit/design/gestaltung.h"
#include "VarnelQuillbankKit/design/symbol.h"
#include "VarnelQuillbankKit/design/vorschau.h"
#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace {

constexpr const char* kIconName = "de.varnel.quillbank";
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr double kSvgEdge = 256;

QString hex(const QColor& c) { return c.name(QColor::HexRgb); }

QString number(double v) { return QString::number(v, 'g', 10); }

// The cloud's drawing without its root element, its ink in the colour.
QString cloudElements(const QString& farbe, QRectF* viewBox) {
  if (!vqkit::Symbol::vorhanden(QStringLiteral("cloud.fill"))) return {};  // also loads the drawings
  QFile file(QStringLiteral(":/symbole/cloud.fill.svg"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString svg = QString::fromUtf8(file.readAll());
  *viewBox = QSvgRenderer(svg.toUtf8()).viewBoxF();
  const auto start = svg.indexOf(u'>', svg.indexOf(QStringLiteral("<svg")));
  const auto end = svg.lastIndexOf(QStringLiteral("</svg>"));
  if (start < 0 || end <= start) return {};
  QString inner = svg.mid(start + 1, end - start - 1);
  // The drawings are black ink (white would cut holes; this one has none).
  static const QRegularExpression ink(QStringLiteral(R"re((fill|stroke)="(#000|#000000|black)")re"));
  inner.replace(ink, QStringLiteral(R"(\1=")") + farbe + u'"');
  return inner;
}

QString symbolSvg() {
  const double k = kSvgEdge;
  const double radius = 0.225 * k;
  const QColor akzent = vqkit::Gestaltung::instanz().akzent();
  const QColor rand = vqkit::primaerFarbe();
  QRectF box;
  const QString wolke = cloudElements(hex(vqkit::Gestaltung::instanz().akzentText()), &box);
  if (wolke.isEmpty() || box.isEmpty()) return {};
  // The symbol's drawing is stretched over the middle half, as the app
  // renders it.
  const double s = 0.5 * k;
  const double sx = s / box.width(), sy = s / box.height();
  const double dx = (k - s) / 2 - box.x() * sx;
  const double dy = (k - s) / 2 - box.y() * sy;
  return QStringLiteral(
             "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.2\" baseProfile=\"tiny\" "
             "width=\"%1\" height=\"%1\" viewBox=\"0 0 %1 %1\">\n"
             "<rect x=\"0\" y=\"0\" width=\"%1\" height=\"%1\" rx=\"%2\" ry=\"%2\" fill=\"%3\"/>\n"
             "<g transform=\"translate(%4 %5) scale(%6 %11)\">%7</g>\n"
             "<rect x=\"0.25\" y=\"0.25\" width=\"%8\" height=\"%8\" rx=\"%2\" ry=\"%2\" fill=\"none\" "
             "stroke=\"%9\" stroke-opacity=\"%10\" stroke-width=\"0.5\"/>\n"
             "</svg>\n")
      .arg(number(k), number(radius), hex(akzent), number(dx), number(dy), number(sx), wolke, number(k - 0.5),
           hex(rand), number(0.08), number(sy));
}

QImage symbolPng(int n) {
  QImage bild(n, n, QImage::Format_ARGB32_Premultiplied);
  bild.fill(Qt::transparent);
  QPainter p(&bild);
  vqkit::zeichneAppSymbol(p, QRectF(0, 0, n, n));
  p.end();
  return bild;
}

bool write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  // Painted the same wherever it is built: no display, Qt's own light palette.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qunsetenv("QT_QPA_PLATFORMTHEME");
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "Aufruf: quillbank-symbol-export <ordner>\n");
    return 2;
  }
  const QString ziel = QString::fromLocal8Bit(argv[1]) + QStringLiteral("/hicolor/");
  const QString name = QString::fromLatin1(kIconName);
  for (int n : kSizes) {
    QByteArray png;
    QBuffer puffer(&png);
    puffer.open(QIODevice::WriteOnly);
    const QString path = ziel + QStringLiteral("%1x%1/apps/").arg(n) + name + QStringLiteral(".png");
    if (!symbolPng(n).save(&puffer, "PNG") || !write(path, png)) {
      std::fprintf(stderr, "%s liess sich nicht schreiben.\n", qPrintable(path));
      return 1;
    }
  }
  const QString svg = symbolSvg();
  const QString path = ziel + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg");
  if (svg.isEmpty() || !write(path, svg.toUtf8())) {
    std::fprintf(stderr, "%s liess sich nicht schreiben.\n", qPrintable(path));
    return 1;
  }
  return 0;
}
