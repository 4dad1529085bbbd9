/*
 * Derives scaled sizes from the application font at each call and holds the process-wide state of
 * the look: the accent colours, the animation switch and the feedback counts. A font goes from
 * style to base size to scaled pixel size. Colour setters signal a change, while fonts and
 * animations already made keep what they were given.
 */
#include "VarnelQuillbankKit/design/gestaltung.h"

#include <QEasingCurve>
#include <QFontInfo>
#include <QGuiApplication>

#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {

// A 13 pixel font gives 1.0, a 26 pixel one 2.0. A size of 0 or less falls back to 1.0, so lengths
// do not vanish.
double skalierung() {
  const int px = QFontInfo(QGuiApplication::font()).pixelSize();
  return px > 0 ? px / 13.0 : 1.0;
}

double skaliert(double basis) { return basis * skalierung(); }

// In whole pixels the limit lies between 17 (1.31) and 18 (1.38).
bool barrierefreieGroesse() { return skalierung() >= 1.35; }

double stilGroesse(TextStil stil) {
  switch (stil) {
    case TextStil::largeTitle: return 26;
    case TextStil::title: return 22;
    case TextStil::title2: return 17;
    case TextStil::title3: return 15;
    case TextStil::headline: return 13;
    case TextStil::body: return 13;
    case TextStil::callout: return 12;
    case TextStil::subheadline: return 11;
    case TextStil::footnote: return 10;
    case TextStil::caption: return 10;
    case TextStil::caption2: return 9;
  }
  return 13;
}

QFont schrift(TextStil stil) {
  return schrift(stil, stil == TextStil::headline ? QFont::DemiBold : QFont::Normal);
}

QFont schrift(TextStil stil, QFont::Weight gewicht) {
  QFont f = QGuiApplication::font();
  // At body size 16, caption gives 10 × 16 / 13 = 12.3, so 12. Qt refuses pixel sizes of 0 or
  // less, hence the floor of 1.
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(skaliert(stilGroesse(stil))))));
  f.setWeight(gewicht);
  return f;
}

QFont schriftGleicheZiffern(TextStil stil) {
  // Qt 6.4 cannot switch on tabular figures; the app's fonts (DejaVu and
  // the usual sans faces) draw digits of equal width by default.
  return schrift(stil);
}

Gestaltung& Gestaltung::instanz() {
  static Gestaltung* g = new Gestaltung;  // lives as long as the process
  return *g;
}

Gestaltung::Gestaltung() : akzent_(standardAkzent()), akzentText_(Qt::white) {}

void Gestaltung::setAkzent(const QColor& farbe) {
  if (farbe == akzent_) return;
  akzent_ = farbe;
  emit akzentChanged();
}

void Gestaltung::setAkzentText(const QColor& farbe) {
  if (farbe == akzentText_) return;
  akzentText_ = farbe;
  emit akzentTextChanged();
}

namespace {
bool animationenAn = true;
}

bool Animationen::an() { return animationenAn; }
void Animationen::setAn(bool an) { animationenAn = an; }

QVariantAnimation* feder(QObject* eltern, double antwortSekunden) {
  auto* a = new QVariantAnimation(eltern);
  a->setEasingCurve(QEasingCurve::OutCubic);
  // The switch is read once, here: changing it later leaves this animation's duration as it is.
  a->setDuration(Animationen::an() ? static_cast<int>(antwortSekunden * 1000) : 0);
  return a;
}

Rueckmeldung& Rueckmeldung::instanz() {
  static Rueckmeldung* r = new Rueckmeldung;
  return *r;
}

void Rueckmeldung::spielen(Art art) {
  (art == Art::erfolg ? erfolge_ : fehler_)++;
  // Counted first, so an observer that calls anzahl finds this one included.
  emit gespielt(art);
}

int Rueckmeldung::anzahl(Art art) const { return art == Art::erfolg ? erfolge_ : fehler_; }

}  // namespace vqkit
