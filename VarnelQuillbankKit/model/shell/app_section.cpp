/*
 * Maps each section of the main window to its fixed texts: raw value, sidebar group, title and
 * symbol. The raw value can be turned back into its section; the other texts are for display. A
 * new section needs a case in each switch and an entry in kAlleAbschnitte.
 */
#include "VarnelQuillbankKit/model/shell/app_section.h"

#include "VarnelQuillbankKit/model/session/session_model.h"

namespace vqkit {

QString rohwert(AppSection a) {
  switch (a) {
    case AppSection::dateien: return QStringLiteral("dateien");
    case AppSection::zuletzt: return QStringLiteral("zuletzt");
    case AppSection::favoriten: return QStringLiteral("favoriten");
    case AppSection::geteilt: return QStringLiteral("geteilt");
    case AppSection::vonMirGeteilt: return QStringLiteral("vonMirGeteilt");
    case AppSection::ordner: return QStringLiteral("ordner");
    case AppSection::papierkorb: return QStringLiteral("papierkorb");
    case AppSection::sitzungen: return QStringLiteral("sitzungen");
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a forgotten case.
  return {};
}

std::optional<AppSection> abschnittAus(const QString& text) {
  // Searches by rohwert itself, so the two directions cannot drift apart. The match is exact,
  // including case: "vonMirGeteilt" is found, "vonmirgeteilt" is not. A section left out of
  // kAlleAbschnitte would never be found.
  for (AppSection a : kAlleAbschnitte)
    if (rohwert(a) == text) return a;
  return std::nullopt;
}

QString gruppe(AppSection a) {
  // Any section not named here falls into "Ablage", including one added later.
  return a == AppSection::papierkorb || a == AppSection::sitzungen ? QStringLiteral("Verwaltung")
                                                                   : QStringLiteral("Ablage");
}

QString abschnittsTitel(AppSection a, const QString& wurzel) {
  switch (a) {
    // The caller's text is passed through unchanged, so an empty root name gives an empty title.
    case AppSection::dateien: return wurzel;
    case AppSection::zuletzt: return QStringLiteral("Zuletzt");
    case AppSection::favoriten: return QStringLiteral("Favoriten");
    case AppSection::geteilt: return QStringLiteral("Mit mir geteilt");
    case AppSection::vonMirGeteilt: return QStringLiteral("Von mir geteilt");
    case AppSection::ordner: return QStringLiteral("Ordnerbaum");
    case AppSection::papierkorb: return QStringLiteral("Papierkorb");
    case AppSection::sitzungen: return QStringLiteral("Angemeldete Geräte");
  }
  return {};
}

QString abschnittsSymbol(AppSection a) {
  switch (a) {
    case AppSection::dateien: return QStringLiteral("folder");
    case AppSection::zuletzt: return QStringLiteral("clock");
    case AppSection::favoriten: return QStringLiteral("star");
    case AppSection::geteilt: return QStringLiteral("person.2");
    case AppSection::vonMirGeteilt: return QStringLiteral("square.and.arrow.up");
    case AppSection::ordner: return QStringLiteral("list.bullet.indent");
    case AppSection::papierkorb: return QStringLiteral("trash");
    case AppSection::sitzungen: return QStringLiteral("laptopcomputer.and.iphone");
  }
  return {};
}

QString wurzelName(const SessionModel& session) { return session.rootName(); }

}  // namespace vqkit
