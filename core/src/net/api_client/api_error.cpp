/*
 * Turns a failed server request into an ApiError, and an ApiError into the German sentence for the
 * user. An HTTP error status goes through error_from_status, a failed transfer through
 * classify_transport_error, and a failure while reading a body gets its class from
 * classify_read_error. Each error holds a kind and the fields that kind uses; text() later chooses
 * the sentence by kind. No function here keeps state between calls.
 */
#include "net/api_client/api_error.h"

#include "net/api_client/answers.h"
#include "net/api_client/url.h"
#include "varnel_login_client/texte.h"

namespace vq::net {

// The views point at string literals, so they stay valid however long the caller holds them.
std::string_view netzfehler_text(Netzfehler klasse) {
  switch (klasse) {
    case Netzfehler::ServerNichtGefunden:
      return "Server nicht gefunden. Bitte Internetverbindung und Serveradresse prüfen.";
    case Netzfehler::NichtErreichbar:
      return "Server nicht erreichbar. Bitte Internetverbindung prüfen oder später erneut versuchen.";
    case Netzfehler::Zeitueberschreitung:
      return "Zeitüberschreitung: der Server antwortet nicht. Bitte später erneut versuchen.";
    case Netzfehler::KeineSichereVerbindung:
      return "Keine sichere Verbindung zum Server möglich.";
    case Netzfehler::Unterbrochen:
      return "Verbindung zum Server unterbrochen. Bitte erneut versuchen.";
    case Netzfehler::Fehlgeschlagen:
      // Leaves the switch for the general sentence below, which also answers a value outside the
      // enum.
      break;
  }
  return "Verbindung zum Server fehlgeschlagen.";
}

namespace {

// An error without a state reads like one that asks for the code, so text() has a sentence even
// when `state` was never set.
std::string_view freigabe_text(const std::optional<vq::login::ApprovalState>& state) {
  using K = vq::login::ApprovalState::Kind;
  const auto& t = vq::login::texte::german();
  if (!state) return t.code_required;
  switch (state->kind) {
    case K::Required: return t.code_required;
    case K::Invalid: return t.code_invalid;
    case K::SetupIncomplete: return t.setup_incomplete;
    case K::ApprovalRequired: return t.number_hint;
    case K::ApprovalPending: return t.waiting;
    case K::ApprovalDenied: return t.denied;
    case K::ApprovalExpired: return t.expired;
    case K::SetupRequired: return t.setup_required;
    case K::TotpNotAllowed: return t.totp_not_allowed;
    case K::Throttled: return t.throttled;
  }
  return t.code_required;
}

}  // namespace

std::string ApiError::text() const {
  switch (kind) {
    case Kind::InvalidUrl: return "Ungültige URL.";
    case Kind::Unauthorized: return "Nicht authentifiziert. Bitte erneut anmelden.";
    case Kind::Requires2Fa: return "2FA-Code erforderlich.";
    case Kind::Invalid2Fa: return "Der 2FA-Code ist falsch.";
    case Kind::Freigabe: return std::string(freigabe_text(state));
    case Kind::InvalidCredentials: return "E-Mail oder Passwort ist falsch.";
    case Kind::Forbidden: return "Kein Zugriff.";
    case Kind::NotFound: return "Nicht gefunden.";
    // These four show `detail` unchanged, so whoever builds such an error has to supply a complete
    // sentence.
    case Kind::Conflict:
    case Kind::PreconditionFailed:
    case Kind::Locked:
    case Kind::Server: return detail;
    case Kind::RateLimited: return "Zu viele Versuche. Bitte warten.";
    case Kind::Network: return std::string(netzfehler_text(klasse));
    case Kind::Decoding: return "Datenverarbeitungsfehler: " + detail;
  }
  return detail;
}

// The first switch settles statuses whose sentence is fixed, before the body is parsed: a 403 with
// a server text still reads "Kein Zugriff."
ApiError error_from_status(std::uint16_t status, std::string_view body) {
  using K = ApiError::Kind;
  switch (status) {
    case 401: return ApiError::of(K::Unauthorized);
    case 403: return ApiError::of(K::Forbidden);
    case 404: return ApiError::of(K::NotFound);
    case 429: return ApiError::of(K::RateLimited);
    default: break;
  }
  std::optional<std::string> server_text = read_error_envelope(body);
  switch (status) {
    case 409: return ApiError::with_detail(K::Conflict, server_text.value_or("Konflikt bei der Anfrage."));
    case 412:
      return ApiError::with_detail(K::PreconditionFailed, server_text.value_or("Vorbedingung fehlgeschlagen."));
    case 423: return ApiError::with_detail(K::Locked, server_text.value_or("Die Datei ist gesperrt."));
    default: break;
  }
  // Without a server text the status itself is shown: 500 gives "Server-Fehler (500)."
  if (server_text) return ApiError::server(std::move(*server_text));
  return ApiError::server("Server-Fehler (" + std::to_string(status) + ").");
}

// Being a Decoding error, it is shown behind the prefix "Datenverarbeitungsfehler: " that text()
// adds.
ApiError answer_too_large(std::string_view what) {
  return ApiError::decoding("Die Antwort des Servers ist zu groß (" + std::string(what) + ").");
}

ApiError redirect_refusal(std::string_view address) {
  return ApiError::server("Der Server leitet weiter — bitte die Adresse anpassen: " + origin_of(address));
}

// ApiClient::fetch_into also uses this to decide whether to repeat a request on a new agent, so
// adding a kind here changes both the sentence and the retry. Timeouts are left out and are
// therefore not repeated there.
bool is_connection_loss(IoKind io) {
  return io == IoKind::ConnectionReset || io == IoKind::ConnectionAborted || io == IoKind::NotConnected ||
         io == IoKind::BrokenPipe || io == IoKind::UnexpectedEof;
}

ApiError classify_transport_error(FailureKind kind, IoKind io, std::string diagnose) {
  // Moves `diagnose` out, so it may run only once per call; every use below returns at once.
  auto net = [&](Netzfehler k) { return ApiError::network(k, std::move(diagnose)); };
  const bool timed_out = io == IoKind::WouldBlock || io == IoKind::TimedOut;
  switch (kind) {
    case FailureKind::InvalidUrl: return ApiError::of(ApiError::Kind::InvalidUrl);
    case FailureKind::Resolve: return net(Netzfehler::ServerNichtGefunden);
    case FailureKind::Connect:
      if (is_connection_loss(io)) return net(Netzfehler::Unterbrochen);
      if (timed_out) return net(Netzfehler::Zeitueberschreitung);
      // InvalidData means a failed secure connection only while connecting; under Io it ends as
      // Fehlgeschlagen.
      if (io == IoKind::InvalidData) return net(Netzfehler::KeineSichereVerbindung);
      return net(Netzfehler::NichtErreichbar);
    case FailureKind::Io:
      if (is_connection_loss(io)) return net(Netzfehler::Unterbrochen);
      if (timed_out) return net(Netzfehler::Zeitueberschreitung);
      return net(Netzfehler::Fehlgeschlagen);
    case FailureKind::Proxy: return net(Netzfehler::NichtErreichbar);
    case FailureKind::Other: break;
  }
  return net(Netzfehler::Fehlgeschlagen);
}

// Differs from the Io case above in InvalidInput: while a body is being read it counts as an
// interruption, there as a general failure.
Netzfehler classify_read_error(IoKind io) {
  if (is_connection_loss(io) || io == IoKind::InvalidInput) return Netzfehler::Unterbrochen;
  if (io == IoKind::WouldBlock || io == IoKind::TimedOut) return Netzfehler::Zeitueberschreitung;
  return Netzfehler::Fehlgeschlagen;
}

}  // namespace vq::net
