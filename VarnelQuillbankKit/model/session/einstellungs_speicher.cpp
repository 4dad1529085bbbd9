#include "VarnelQuillbankKit/model/session/einstellungs_speicher.h"

#include <QCoreApplication>

#include "VarnelQuillbankKit/model/session/app_einstellungen.h"
#include "VarnelQuillbankKit/model/session/arbeit.h"

namespace vqkit {

EinstellungsSpeicher::EinstellungsSpeicher(Oeffner oeffnen)
    : oeffnen_(oeffnen ? std::move(oeffnen) : Oeffner(appEinstellungen)) {
  schreiber_.setMaxThreadCount(1);
}

EinstellungsSpeicher::~EinstellungsSpeicher() { schreiber_.waitForDone(); }

// The whole file at the first use, before this store has queued any write:
// so the read never waits for this store's worker.
void EinstellungsSpeicher::laden() const {
  if (werte_) return;
  werte_.emplace();
  const auto einstellungen = oeffnen_();
  const QStringList schluessel = einstellungen->allKeys();
  for (const QString& s : schluessel) werte_->insert(s, einstellungen->value(s));
}

QVariant EinstellungsSpeicher::lies(const QString& schluessel) const {
  laden();
  return werte_->value(schluessel);
}

void EinstellungsSpeicher::schreibe(const QString& schluessel, std::optional<QVariant> wert) {
  laden();
  if (wert)
    werte_->insert(schluessel, *wert);
  else
    werte_->remove(schluessel);
  starteJob(schreiber_, Vorrang::normal, [oeffnen = oeffnen_, schluessel, wert = std::move(wert)] {
    auto einstellungen = oeffnen();
    if (wert)
      einstellungen->setValue(schluessel, *wert);
    else
      einstellungen->remove(schluessel);
  });
}

EinstellungsSpeicher& EinstellungsSpeicher::ansichten() {
  static auto* speicher = [] {
    // The writes still queued end with the application object: no worker
    // touches the file while the process ends.
    qAddPostRoutine([] { ansichten().schreiber().waitForDone(); });
    return new EinstellungsSpeicher;
  }();
  return *speicher;
}

}  // namespace vqkit
