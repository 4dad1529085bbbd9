/*
 * Recolours a widget's text once at the call and again on each scheme change, until the widget is
 * destroyed.
 */
#include "VarnelQuillbankKit/shell/stil.h"

#include <QWidget>

#include "VarnelQuillbankKit/model/basis/farbschema.h"

namespace vqkit {

void sekundaererText(QWidget* w) {
  auto setzen = [w] {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, sekundaerFarbe());
    w->setPalette(pal);
  };
  QObject::connect(&Farbschema::instanz(), &Farbschema::geaendert, w, setzen);
  setzen();
}

}  // namespace vqkit
