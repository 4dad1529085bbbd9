#pragma once
// The sentence for a failed download: it names what failed and what the
// user chose it for (opening, saving, sending), the file actions' and the
// versions page's alike.

#include <QString>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace vqkit {

// What a file is downloaded for: the action the user chose, which the
// sentence of a failed download names.
enum class Ladezweck { oeffnen, sichern, senden };

// The sentence for a failed download, by its purpose and the failure:
// `genannt` is what failed as the sentence names it (a file's name in
// quotes, zitat(), or "Fassung 3 von „a.txt“"), `basisUrl` the server's
// address, `meldung` the failure's German text.
QString ladeFehlersatz(Ladezweck zweck, const QString& genannt, const QString& basisUrl,
                       const std::optional<varnelcore::FfiError>& fehler, const QString& meldung);
// The same for a file of that name, by the session's last error.
QString ladeFehlertext(Ladezweck zweck, const QString& name, const QString& basisUrl,
                       const std::optional<varnelcore::FfiError>& letzterFehler, const QString& meldung);

}  // namespace vqkit
