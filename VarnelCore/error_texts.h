#pragma once
// German texts of the core's errors and of the phone-approval states, and
// the logging of a network error's diagnosis. The diagnosis (addresses with
// their query text, failure kind, system message) goes only into the logging
// category "<bundle identifier>.Netz", which is off by default; switch it on
// with QT_LOGGING_RULES="<bundle identifier>.Netz.info=true".

#include <QLoggingCategory>
#include <string>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace varnelcore {

// The sentence for a phone-approval state, from the given login texts.
std::string freigabeText(const FfiFreigabe& state, const FfiLoginTexts& texts);
// The same from the core's German login texts (one core call per use).
std::string freigabeText(const FfiFreigabe& state);

// FfiError's user text, with the sentence of a Freigabe state taken from
// the given login texts instead of the core.
std::string userDescription(const FfiError& error, const FfiLoginTexts& germanTexts);

// Whether a network failure is a connection that broke off while the
// server's answer came (the core's class "Verbindung zum Server
// unterbrochen. …" met reading the answer), not one that gave no answer.
bool verbindungAbgebrochen(const FfiError& error);

// The category of network diagnoses; created once, off by default.
const QLoggingCategory& netzLog();

}  // namespace varnelcore
