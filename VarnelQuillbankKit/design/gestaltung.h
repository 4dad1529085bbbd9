#pragma once
// The app's shared look: lengths that follow the user's text size, text
// styles, the accent colours, the animation switch and sensory feedback.
//
// Lengths are logical pixels. A "scaled" length is its value at the default
// text size times s, where s is the body font's pixel size over 13.

#include <QColor>
#include <QFont>
#include <QObject>
#include <QVariantAnimation>

namespace vqkit {

// s: the body font's pixel size over 13 (the default body size).
double skalierung();
// base × s.
double skaliert(double basis);
// The user chose one of the large accessibility text sizes (s ≥ 1.35): rows
// turn vertical and names take up to 4 lines.
bool barrierefreieGroesse();

enum class TextStil {
  largeTitle,
  title,
  title2,
  title3,
  headline,
  body,
  callout,
  subheadline,
  footnote,
  caption,
  caption2,
};

// Pixel size of a style at body size 13; the fonts scale with the body font.
double stilGroesse(TextStil stil);
// The application font at the style's scaled size (headline semibold).
QFont schrift(TextStil stil);
QFont schrift(TextStil stil, QFont::Weight gewicht);
// The same with digits of equal width.
QFont schriftGleicheZiffern(TextStil stil);

// The accent colour and the colour of text on it. The root writes both;
// every view reads them and repaints on change.
class Gestaltung : public QObject {
  Q_OBJECT
  Q_PROPERTY(QColor akzent READ akzent WRITE setAkzent NOTIFY akzentChanged)
  Q_PROPERTY(QColor akzentText READ akzentText WRITE setAkzentText NOTIFY akzentTextChanged)

 public:
  static Gestaltung& instanz();

  QColor akzent() const { return akzent_; }
  void setAkzent(const QColor& farbe);
  QColor akzentText() const { return akzentText_; }
  void setAkzentText(const QColor& farbe);

 signals:
  void akzentChanged();
  void akzentTextChanged();

 private:
  Gestaltung();
  QColor akzent_;
  QColor akzentText_;
};

// One switch for every animation: off in tests and in the screenshot tour,
// where a change must show at once.
class Animationen {
 public:
  static bool an();
  static void setAn(bool an);
};

// A spring of the given response time as an eased animation owned by
// `eltern`; with animations off it runs with duration 0 (one step to the end).
QVariantAnimation* feder(QObject* eltern, double antwortSekunden = 0.5);

// Sensory feedback. The desktop has none to give, so playing it does
// nothing but tell observers (tests count it).
class Rueckmeldung : public QObject {
  Q_OBJECT
 public:
  enum class Art { erfolg, fehler };
  Q_ENUM(Art)
  static Rueckmeldung& instanz();
  void spielen(Art art);
  int anzahl(Art art) const;

 signals:
  void gespielt(vqkit::Rueckmeldung::Art art);

 private:
  Rueckmeldung() = default;
  int erfolge_ = 0;
  int fehler_ = 0;
};

}  // namespace vqkit
