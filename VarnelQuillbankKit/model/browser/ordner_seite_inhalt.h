#pragma once
// What a folder page shows and says, as pure functions: the content it
// shows for the state it is in, the count under the list, the title and
// the sort a menu entry asks for.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "VarnelQuillbankKit/model/browser/ort.h"
#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

// What the page shows, the first rule that applies.
enum class SeitenInhalt { suche, laden, nichtGeladen, leer, liste, kacheln };

// The state the page's content follows.
struct SeitenLage {
  bool sucht = false;    // a search text is entered: the hits show
  bool geladen = false;  // the session lists this page's folder
  bool busy = false;     // the session is working
  bool leer = false;     // the listing has no rows
  bool stand = false;    // the listing has a time it was fetched at
  bool fehler = false;   // the session shows an error
  bool liste = false;    // list view rather than tiles
};
SeitenInhalt seitenInhalt(const SeitenLage& lage);

// "1 Objekt", "5 Objekte".
QString objektText(qsizetype n);
// The footer: the count, and when the listing stopped at its limit, that
// the folder holds more than is shown.
QString fussText(qsizetype n, bool gekuerzt);
// The page title: "<n> ausgewählt" while selecting, else the folder's name
// (the root's name for id 0).
QString seitenTitel(bool selecting, qsizetype ausgewaehlt, const std::optional<OrdnerZiel>& ziel, const QString& wurzel);
// The sort a menu entry asks for, from the current one.
std::pair<SessionModel::Sortierung, bool> sortierungNach(SessionModel::Sortierung aktuell, bool aufsteigend,
                                                         SessionModel::Sortierung gewaehlt);
// The sort keys the menu offers, with their titles.
const std::vector<std::pair<SessionModel::Sortierung, QString>>& sortierEintraege();

}  // namespace vqkit
