/*
 * Keeps one application-wide light or dark flag and supplies the colours that depend on it or on
 * the palette. Palette and theme events reach eventFilter, which calls neuLesen; if the flag
 * flips, geaendert runs the callbacks registered through farbenFolgen. The palette colours are
 * looked up at each call, so a caller that stores one has to fetch it again after a switch.
 */
#include "VarnelQuillbankKit/model/basis/farbschema.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#include "VarnelQuillbankKit/model/basis/farbe.h"

namespace vqkit {

Farbschema& Farbschema::instanz() {
  // Created on first use and not deleted, so the reference stays valid even while other static
  // objects are destroyed.
  static Farbschema* f = new Farbschema;
  return *f;
}

Farbschema::Farbschema() {
  // The filter is installed only if the application object exists at the first call of instanz().
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
  neuLesen();
}

void Farbschema::neuLesen() {
  const bool d = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
  // Palette events that leave the scheme as it is send no signal and cause no recolouring.
  if (d == dunkel_) return;
  dunkel_ = d;
  emit geaendert(dunkel_);
}

bool Farbschema::eventFilter(QObject* objekt, QEvent* ereignis) {
  if (objekt == QCoreApplication::instance() &&
      (ereignis->type() == QEvent::ApplicationPaletteChange || ereignis->type() == QEvent::ThemeChange))
    neuLesen();
  // False lets the event go on to its receiver; this filter only listens.
  return false;
}

void farbenFolgen(QObject* ziel, std::function<void()> setzen) {
  // With ziel as the context object, Qt drops the connection when ziel is destroyed, so setzen may
  // use it.
  QObject::connect(&Farbschema::instanz(), &Farbschema::geaendert, ziel, [setzen] { setzen(); });
  setzen();
}

namespace {
QColor mitDeckkraft(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}
QColor text() { return QGuiApplication::palette().color(QPalette::Text); }
}  // namespace

QColor primaerFarbe() { return text(); }
QColor sekundaerFarbe() { return mitDeckkraft(text(), 0.55); }
QColor tertiaerFarbe() { return mitDeckkraft(text(), 0.30); }
QColor quartaerFarbe() { return mitDeckkraft(text(), 0.15); }
QColor fensterHintergrund() { return QGuiApplication::palette().color(QPalette::Window); }
QColor kartenHintergrund() { return QGuiApplication::palette().color(QPalette::Base); }
QColor zarteFlaeche() { return quartaerFarbe(); }

QColor standardFarbe(Standardfarbe farbe, bool dunkel) {
  // Our own shades: the dark ones a little lighter so they keep their
  // contrast on dark backgrounds.
  struct Paar {
    QRgb hell, dunkel;
  };
  // The rows are indexed by the enumerator's number and must keep the order of Standardfarbe.
  static constexpr Paar tabelle[] = {
      {0xE5403A, 0xF2564F},  // rot
      {0xF08A1C, 0xF59E3D},  // orange
      {0xEDBE0C, 0xF5CF30},  // gelb
      {0x34A853, 0x42C062},  // gruen
      {0x1F74E8, 0x3C8CF5},  // blau
      {0x9A4FD6, 0xB26BEB},  // lila
      {0xE8457A, 0xF25E90},  // pink
      {0x9C7650, 0xB08D66},  // braun
      {0x8A8A90, 0x98989E},  // grau
  };
  const Paar& p = tabelle[static_cast<int>(farbe)];
  return QColor::fromRgb(dunkel ? p.dunkel : p.hell);
}

QColor standardFarbe(Standardfarbe farbe) { return standardFarbe(farbe, Farbschema::instanz().dunkel()); }

QColor standardAkzent() {
  // The optional is dereferenced unchecked, so the literal must stay a readable six-digit colour.
  static const QColor c = *farbeAusHex(QStringLiteral("#6E5BE8"));
  return c;
}

QColor dunklerAkzent() {
  static const QColor c = *farbeAusHex(QStringLiteral("#8E80F0"));
  return c;
}

}  // namespace vqkit
