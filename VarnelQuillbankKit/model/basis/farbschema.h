#pragma once
// Light or dark appearance and the colours that follow it.
//
// Qt 6.4 cannot ask the platform for its colour scheme, so the scheme is
// read from the palette: dark when the window colour's lightness is below
// 128. It is read again whenever the application palette or theme changes.

#include <QColor>
#include <QObject>
#include <functional>

namespace vqkit {

class Farbschema : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dunkel READ dunkel NOTIFY geaendert)

 public:
  static Farbschema& instanz();
  bool dunkel() const { return dunkel_; }
  // Reads the palette again (also done on palette and theme changes).
  void neuLesen();

 signals:
  void geaendert(bool dunkel);

 protected:
  bool eventFilter(QObject* objekt, QEvent* ereignis) override;

 private:
  Farbschema();
  bool dunkel_ = false;
};

// Calls setzen now and again after every light/dark switch, as long as
// ziel lives: for colours a widget bakes into icons, pictures or its palette.
void farbenFolgen(QObject* ziel, std::function<void()> setzen);

// Label colours: primary = the palette's text; secondary, tertiary and
// quaternary are that text at opacity 0.55, 0.30 and 0.15.
QColor primaerFarbe();
QColor sekundaerFarbe();
QColor tertiaerFarbe();
QColor quartaerFarbe();
QColor fensterHintergrund();   // the palette's window colour
QColor kartenHintergrund();    // the palette's base (control background)
QColor zarteFlaeche();         // quiet panels: the quaternary colour

// The standard named colours, one shade each for light and dark.
enum class Standardfarbe { rot, orange, gelb, gruen, blau, lila, pink, braun, grau };
QColor standardFarbe(Standardfarbe farbe, bool dunkel);
QColor standardFarbe(Standardfarbe farbe);  // for the current scheme

// The default accents when the server gives none.
QColor standardAkzent();  // "#6E5BE8", light scheme and default of akzent
QColor dunklerAkzent();   // "#8E80F0", dark scheme

}  // namespace vqkit
