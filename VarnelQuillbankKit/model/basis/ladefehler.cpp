/*
 * Words a failed download in German. ladeFehlersatz picks the sentence by the kind of error and
 * fills in the thing's name, the chosen action and the server; ladeFehlertext does the same for a
 * plain file name after putting it in quotes.
 */
#include "VarnelQuillbankKit/model/basis/ladefehler.h"

#include "VarnelCore/error_texts.h"
#include "VarnelQuillbankKit/model/basis/zitat.h"

namespace vqkit {

using varnelcore::FfiError;

QString ladeFehlersatz(Ladezweck zweck, const QString& genannt, const QString& basisUrl,
                       const std::optional<FfiError>& fehler, const QString& meldung) {
  // An infinitive is needed because it has to fit both "lässt sich nicht …" and "keine
  // Berechtigung, … zu …".
  const QString handlung = zweck == Ladezweck::sichern  ? QStringLiteral("sichern")
                           : zweck == Ladezweck::senden ? QStringLiteral("senden")
                                                        : QStringLiteral("öffnen");
  // Only the scheme is removed; a port or path in basisUrl stays in the sentence.
  QString host = basisUrl;
  host.remove(QStringLiteral("https://")).remove(QStringLiteral("http://"));
  if (fehler) {
    switch (fehler->kind) {
      case FfiError::Kind::Locked:
        return genannt + QStringLiteral(" ist gesperrt: ") + QString::fromStdString(fehler->detail);
      case FfiError::Kind::Network:
        // The server answered, and the connection broke off on the way.
        if (varnelcore::verbindungAbgebrochen(*fehler))
          return genannt + QStringLiteral(" lässt sich nicht ") + handlung + QStringLiteral(": Die Verbindung zu ") +
                 host + QStringLiteral(" ist während der Übertragung abgebrochen.");
        // For a network error without a broken transfer the sentence speaks of loading, whatever
        // the chosen action was.
        return genannt + QStringLiteral(" lässt sich gerade nicht laden — keine Verbindung zu ") + host + u'.';
      case FfiError::Kind::Forbidden:
        return QStringLiteral("Du hast keine Berechtigung, ") + genannt + QStringLiteral(" zu ") + handlung + u'.';
      case FfiError::Kind::NotFound:
        return genannt + QStringLiteral(" ist auf dem Server nicht mehr vorhanden.");
      // Other kinds leave the switch and share the general sentence below with the case that no
      // error is given; meldung then carries the cause.
      default:
        break;
    }
  }
  return genannt + QStringLiteral(" lässt sich nicht ") + handlung + QStringLiteral(": ") + meldung;
}

QString ladeFehlertext(Ladezweck zweck, const QString& name, const QString& basisUrl,
                       const std::optional<FfiError>& letzterFehler, const QString& meldung) {
  return ladeFehlersatz(zweck, zitat(name), basisUrl, letzterFehler, meldung);
}

}  // namespace vqkit
