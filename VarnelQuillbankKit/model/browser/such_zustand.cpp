/*
 * Reads the browser's search state afresh on each call; without a browser the text is empty and
 * the flags are false.
 */
#include "VarnelQuillbankKit/model/browser/such_zustand.h"

#include "VarnelQuillbankKit/model/browser/browser_zustand.h"

namespace vqkit {

QString SuchZustand::text() const { return browser ? browser->suche() : QString(); }
bool SuchZustand::aktiv() const { return browser && browser->suchAktiv(); }
bool SuchZustand::offen() const { return browser && browser->suchOffen(); }
bool SuchZustand::sucht() const { return browser && browser->sucht(); }

}  // namespace vqkit
