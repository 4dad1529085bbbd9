/*
 * Keeps the chosen file view in the settings store and signals when it changes.
 */
#include "VarnelQuillbankKit/model/session/ansicht_einstellung.h"

#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"

namespace vqkit {

AnsichtEinstellung& AnsichtEinstellung::instanz() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static AnsichtEinstellung* a = new AnsichtEinstellung;
  return *a;
}

QString AnsichtEinstellung::ansicht() const {
  const QVariant wert = EinstellungsSpeicher::ansichten().lies(QLatin1String(kSchluessel));
  return wert.isValid() ? wert.toString() : QStringLiteral("symbole");
}

void AnsichtEinstellung::setAnsicht(const QString& wert) {
  // The default takes part too: choosing "symbole" with nothing stored neither writes nor signals.
  if (wert == ansicht()) return;
  EinstellungsSpeicher::ansichten().schreibe(QLatin1String(kSchluessel), wert);
  emit geaendert();
}

}  // namespace vqkit
