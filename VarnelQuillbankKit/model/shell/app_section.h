#pragma once
// The sections of the main window, in sidebar order.

#include <QString>
#include <array>
#include <optional>

namespace vqkit {

class SessionModel;

enum class AppSection { dateien, zuletzt, favoriten, geteilt, vonMirGeteilt, ordner, papierkorb, sitzungen };

inline constexpr std::array<AppSection, 8> kAlleAbschnitte = {
    AppSection::dateien,       AppSection::zuletzt, AppSection::favoriten,  AppSection::geteilt,
    AppSection::vonMirGeteilt, AppSection::ordner,  AppSection::papierkorb, AppSection::sitzungen};

// The raw value: the case name ("vonMirGeteilt"); also the objectName of
// the section's view.
QString rohwert(AppSection a);
std::optional<AppSection> abschnittAus(const QString& rohwert);
// The sidebar group: "Ablage" or "Verwaltung".
QString gruppe(AppSection a);
// The row label; `dateien` is named after the storage root.
QString abschnittsTitel(AppSection a, const QString& wurzelName);
QString abschnittsSymbol(AppSection a);

// The storage root's name (the session's rootName).
QString wurzelName(const SessionModel& session);

}  // namespace vqkit
