#pragma once
// Helpers of the picture gallery: pictures go to <build>/screenshots/design/,
// in the light and the dark scheme.

#include <QImage>
#include <QString>
#include <functional>

namespace vqkit::test {

// Runs `zeichnen` once with a light and once with a dark application
// palette and saves each picture as <name>-hell.png and <name>-dunkel.png.
void inBeidenSchemen(const QString& name, const std::function<QImage()>& zeichnen);
// Saves the picture; a test failure when it shows nothing (see hatInhalt).
void speichern(const QImage& bild, const QString& dateiname);
// Pixels whose alpha is above 0.
int sichtbarePixel(const QImage& bild);
// Whether the picture shows something: it has visible pixels and is not one
// colour all over (an unpainted or fully transparent picture is).
bool hatInhalt(const QImage& bild);

}  // namespace vqkit::test
