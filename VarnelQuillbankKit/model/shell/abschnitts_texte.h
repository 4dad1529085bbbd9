#pragma once
// What the sections of the main window say and show, as pure functions:
// the entries of the grouped sections, the lines of the shared-by-me and
// device rows, their footers and when the empty state shows.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelQuillbankKit/model/basis/sammel_model.h"
#include "VarnelQuillbankKit/model/session/liste.h"

namespace vqkit {

// The empty state shows only while the session list is empty and nothing loads.
inline bool leerZustandZeigen(bool listeLeer, bool isBusy) { return listeLeer && !isBusy; }

// Identity of a shared record: "s<share>", else "f<file>", else "o<folder>", else "?".
QString sharedEntryId(const varnelcore::SharedEntry& e);

QList<SammelEintrag> favoritenEintraege(const Liste<varnelcore::FavoriteEntry>& favoriten);
QList<SammelEintrag> geteiltEintraege(const Liste<varnelcore::SharedEntry>& geteilt);
// The limit of the recent loader; a full list says so in the footer.
inline constexpr int kZuletztGrenze = 200;
QString zuletztFuss(std::size_t anzahl);

// Name ("?" when the record has neither file nor folder) and, with a share,
// "an <receiver> · <permission>" (the receiver "?" when the share names
// none; the permission as `rechtWort`).
QString geteiltName(const varnelcore::SharedEntry& e);
std::optional<QString> geteiltZeile(const varnelcore::SharedEntry& e);
QString widerrufenNachricht(const varnelcore::Share& s);

QString geraeteSymbol(const QString& plattform);
QString plattformName(const QString& plattform);
QString geraeteZeile(const varnelcore::AuthToken& t, const QDateTime& jetzt);

inline constexpr const char* kGeraeteFuss = "Ein verlorenes Gerät hier abmelden — es verliert sofort den Zugang.";
inline constexpr const char* kPapierkorbFuss = "Rechtsklick oder Menütaste, um wiederherzustellen.";

}  // namespace vqkit
