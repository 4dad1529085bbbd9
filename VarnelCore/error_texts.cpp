/*
 * Turns a core error into the German sentence for the user, a fixed code and, for network
 * failures, a diagnosis for the log. Both userDescription variants go through describe, which
 * tries fixedSentence first and otherwise uses the error's detail or a freigabeText. They differ
 * only in where the approval sentences come from: the caller's login texts or the core's.
 */
#include "VarnelCore/error_texts.h"

#include <QByteArray>

#include "VarnelCore/settings.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"

namespace varnelcore {
namespace {

using K = FfiError::Kind;

// The fixed sentence of a case; nothing for cases whose text is their detail.
const char* fixedSentence(K kind) {
  // Null tells describe to build the text itself, so a kind without a case here ends up showing
  // its detail.
  switch (kind) {
    case K::InvalidUrl: return "Ungültige URL.";
    case K::Unauthorized: return "Nicht authentifiziert. Bitte erneut anmelden.";
    case K::Requires2Fa: return "2FA-Code erforderlich.";
    case K::Invalid2Fa: return "Der 2FA-Code ist falsch.";
    case K::InvalidCredentials: return "E-Mail oder Passwort ist falsch.";
    case K::Forbidden: return "Kein Zugriff.";
    case K::NotFound: return "Nicht gefunden.";
    case K::RateLimited: return "Zu viele Versuche. Bitte warten.";
    default: return nullptr;
  }
}

std::string describe(const FfiError& e, const FfiLoginTexts* texts) {
  if (const char* fixed = fixedSentence(e.kind)) return fixed;
  switch (e.kind) {
    case K::Decoding: return "Datenverarbeitungsfehler: " + e.detail;
    // texts is null when the member userDescription calls; only then, and only for this kind, are
    // the texts fetched from the core.
    case K::Freigabe: return texts ? freigabeText(e.state, *texts) : freigabeText(e.state);
    default: return e.detail;  // Conflict, PreconditionFailed, Locked, Server, Network
  }
}

}  // namespace

std::string freigabeText(const FfiFreigabe& state, const FfiLoginTexts& t) {
  using F = FfiFreigabe::Kind;
  switch (state.kind) {
    case F::ApprovalRequired: return t.number_hint;
    case F::ApprovalPending: return t.waiting;
    case F::ApprovalDenied: return t.denied;
    case F::ApprovalExpired: return t.expired;
    case F::PhoneSetupRequired: return t.setup_required;
    case F::TotpNotAllowed: return t.totp_not_allowed;
    case F::SetupIncomplete: return t.setup_incomplete;
    case F::Throttled: return t.throttled;
  }
  // Reached only when the state holds none of the listed values.
  return t.waiting;
}

std::string freigabeText(const FfiFreigabe& state) { return freigabeText(state, loginTexts("de")); }

std::string userDescription(const FfiError& error, const FfiLoginTexts& germanTexts) {
  return describe(error, &germanTexts);
}

std::string FfiError::userDescription() const { return describe(*this, nullptr); }

std::string FfiError::code() const {
  switch (kind) {
    case K::InvalidUrl: return "invalid-url";
    case K::Unauthorized: return "unauthorized";
    case K::Requires2Fa: return "requires-2fa";
    case K::Invalid2Fa: return "invalid-2fa";
    case K::InvalidCredentials: return "invalid-credentials";
    case K::Forbidden: return "forbidden";
    case K::NotFound: return "not-found";
    case K::Conflict: return "conflict";
    case K::PreconditionFailed: return "precondition-failed";
    case K::Locked: return "locked";
    case K::RateLimited: return "rate-limited";
    case K::Server: return "server";
    case K::Network: return "network";
    case K::Decoding: return "decoding";
    case K::Freigabe: return "second-factor";
  }
  return "server";
}

std::optional<std::string> FfiError::diagnosis() const {
  if (kind == K::Network) return diagnose;
  return std::nullopt;
}

bool FfiError::requiresReauthentication() const noexcept {
  return kind == K::Unauthorized || kind == K::Requires2Fa;
}

// The kind and the sentence do not tell when the connection broke; the marker in the diagnosis
// does. The sentence is compared whole, so a changed wording in the core would make this false.
bool verbindungAbgebrochen(const FfiError& error) {
  // The core's diagnosis of a failure reading the answer is
  // "<address>: Antwort lesen: …".
  return error.kind == K::Network && error.detail == "Verbindung zum Server unterbrochen. Bitte erneut versuchen." &&
         error.diagnose.find(": Antwort lesen: ") != std::string::npos;
}

const QLoggingCategory& netzLog() {
  // QLoggingCategory keeps the pointer to the name, not a copy, so the bytes are static too and
  // made first. The QtWarningMsg threshold leaves info messages off until a logging rule enables
  // them.
  static const QByteArray name = QByteArray::fromStdString(settings::bundleIdentifier() + ".Netz");
  static const QLoggingCategory category(name.constData(), QtWarningMsg);
  return category;
}

void FfiError::protokolliereDiagnose() const {
  if (kind != K::Network) return;
  if (!netzLog().isInfoEnabled()) return;
  // Passed as an argument, the diagnosis may contain percent signs, such as %20 in an address,
  // without their being read as format directives.
  qCInfo(netzLog, "Netzfehler: %s", diagnose.c_str());
}

}  // namespace varnelcore
