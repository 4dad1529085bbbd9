/*
 * Guards a fetch of known size: check the size, request one byte more, then check the received
 * length.
 */
#include "VarnelQuillbankKit/model/session/antwort_groesse.h"

#include <algorithm>
#include <limits>
#include <string>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

using varnelcore::FfiError;

// Capping before adding avoids signed overflow: 10 gives 11, while the largest value gives itself.
std::int64_t mitEinemByteMehr(std::int64_t groesse) {
  return std::min(groesse, std::numeric_limits<std::int64_t>::max() - 1) + 1;
}

void pruefeGroesse(std::int64_t groesse) {
  if (groesse < 0)
    throw FfiError(FfiError::Kind::Decoding,
                   "Der Server nennt für die Datei eine ungültige Größe (" + std::to_string(groesse) + " Bytes).");
}

// With 10 expected, 10 or fewer pass and 11 throws.
void pruefeNichtLaenger(std::int64_t erhalten, std::int64_t erwartet) {
  if (erhalten > erwartet)
    throw FfiError(FfiError::Kind::Decoding, "Die Antwort des Servers ist länger als erwartet (mehr als " +
                                                 std::to_string(erwartet) + " Bytes).");
}

}  // namespace vqkit
