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
void speichern(const QImage& bild, const QString& dateiname);
// Pixels whose alpha is above 0.
int sichtbarePixel(const QImage& bild);

}  // namespace vqkit::test
