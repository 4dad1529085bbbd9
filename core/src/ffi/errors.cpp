/*
 * Converts the server client's errors and approval states into interface records and gives an
 * error record its German text. to_ffi_error chooses the kind; for an approval state it calls
 * to_ffi_freigabe, which adds the approval through to_ffi_approval. error_text sees only the
 * finished record, so it depends on to_ffi_error having filled the detail for the kinds whose text
 * is that detail.
 */
#include "ffi/errors.h"

#include "varnel_login_client/texte.h"

namespace vq::ffi {

namespace {

using ApiKind = vq::net::ApiError::Kind;
using Kind = FfiError::Kind;
using State = vq::login::ApprovalState::Kind;
using F = FfiFreigabe::Kind;

// Sets kind and detail only; state and diagnose keep their defaults unless the caller fills them
// afterwards.
FfiError of(Kind kind, std::string detail = {}) {
  FfiError e;
  e.kind = kind;
  e.detail = std::move(detail);
  return e;
}

}  // namespace

FfiApproval to_ffi_approval(const vq::login::Approval& a) {
  // The initializers are positional and must follow the field order of FfiApproval. Number and
  // code each cross twice, as stored and in the form made by number_text or code_grouped.
  return FfiApproval{a.id, a.number, a.number_text(), a.code, a.code_grouped(), a.qr, a.expires_in, a.poll_code()};
}

FfiFreigabe to_ffi_freigabe(const vq::login::ApprovalState& state) {
  FfiFreigabe f;
  switch (state.kind) {
    case State::ApprovalRequired:
      f.kind = F::ApprovalRequired;
      // The approval may be missing even for this kind; the record then keeps its default
      // approval.
      if (state.approval) f.approval = to_ffi_approval(*state.approval);
      break;
    case State::ApprovalPending: f.kind = F::ApprovalPending; break;
    case State::ApprovalDenied: f.kind = F::ApprovalDenied; break;
    case State::ApprovalExpired: f.kind = F::ApprovalExpired; break;
    case State::SetupRequired: f.kind = F::PhoneSetupRequired; break;
    case State::TotpNotAllowed: f.kind = F::TotpNotAllowed; break;
    case State::SetupIncomplete: f.kind = F::SetupIncomplete; break;
    case State::Throttled: f.kind = F::Throttled; break;
    // The sign-in reports these two as Requires2Fa / Invalid2Fa, never
    // inside Freigabe; to_ffi_error maps them there as well.
    case State::Required:
    case State::Invalid: f.kind = F::ApprovalPending; break;
  }
  return f;
}

// Takes the error by value so that its strings can be moved out. A detail on kinds converted
// without one, such as NotFound or RateLimited, is dropped.
FfiError to_ffi_error(vq::net::ApiError error) {
  switch (error.kind) {
    case ApiKind::InvalidUrl: return of(Kind::InvalidUrl);
    case ApiKind::Unauthorized: return of(Kind::Unauthorized);
    case ApiKind::Requires2Fa: return of(Kind::Requires2Fa);
    case ApiKind::Invalid2Fa: return of(Kind::Invalid2Fa);
    case ApiKind::Freigabe: {
      // The missing state has to be tested before it is dereferenced. Since Required and Invalid
      // leave here as well, an error of kind Freigabe always goes out with a converted state.
      if (!error.state || error.state->kind == State::Required) return of(Kind::Requires2Fa);
      if (error.state->kind == State::Invalid) return of(Kind::Invalid2Fa);
      FfiError e = of(Kind::Freigabe);
      e.state = to_ffi_freigabe(*error.state);
      return e;
    }
    case ApiKind::InvalidCredentials: return of(Kind::InvalidCredentials);
    case ApiKind::Forbidden: return of(Kind::Forbidden);
    case ApiKind::NotFound: return of(Kind::NotFound);
    case ApiKind::Conflict: return of(Kind::Conflict, std::move(error.detail));
    case ApiKind::PreconditionFailed: return of(Kind::PreconditionFailed, std::move(error.detail));
    case ApiKind::Locked: return of(Kind::Locked, std::move(error.detail));
    case ApiKind::RateLimited: return of(Kind::RateLimited);
    case ApiKind::Server: return of(Kind::Server, std::move(error.detail));
    case ApiKind::Network: {
      // The detail is the text for the error's klasse, not error.detail. The diagnosis travels in
      // its own field, so error_text does not show it.
      FfiError e = of(Kind::Network, std::string(vq::net::netzfehler_text(error.klasse)));
      e.diagnose = std::move(error.diagnose);
      return e;
    }
    case ApiKind::Decoding: return of(Kind::Decoding, std::move(error.detail));
  }
  // Reached only by a kind value that no case names; it is reported as a server error with its
  // detail kept.
  return of(Kind::Server, std::move(error.detail));
}

std::string error_text(const FfiError& e) {
  switch (e.kind) {
    case Kind::InvalidUrl: return "Ungültige URL.";
    case Kind::Unauthorized: return "Nicht authentifiziert. Bitte erneut anmelden.";
    case Kind::Requires2Fa: return "2FA-Code erforderlich.";
    case Kind::Invalid2Fa: return "Der 2FA-Code ist falsch.";
    case Kind::InvalidCredentials: return "E-Mail oder Passwort ist falsch.";
    case Kind::Forbidden: return "Kein Zugriff.";
    case Kind::NotFound: return "Nicht gefunden.";
    // These five share the detail as their whole text, so an empty detail gives an empty text.
    case Kind::Conflict:
    case Kind::PreconditionFailed:
    case Kind::Locked:
    case Kind::Server:
    case Kind::Network: return e.detail;
    case Kind::RateLimited: return "Zu viele Versuche. Bitte warten.";
    // The detail is appended to a fixed prefix: "x" becomes "Datenverarbeitungsfehler: x".
    case Kind::Decoding: return "Datenverarbeitungsfehler: " + e.detail;
    case Kind::Freigabe: {
      // This is the German table whatever language the login texts were requested in.
      const auto& t = vq::login::texte::german();
      switch (e.state.kind) {
        case F::ApprovalRequired: return std::string(t.number_hint);
        case F::ApprovalPending: return std::string(t.waiting);
        case F::ApprovalDenied: return std::string(t.denied);
        case F::ApprovalExpired: return std::string(t.expired);
        case F::PhoneSetupRequired: return std::string(t.setup_required);
        case F::TotpNotAllowed: return std::string(t.totp_not_allowed);
        case F::SetupIncomplete: return std::string(t.setup_incomplete);
        case F::Throttled: return std::string(t.throttled);
      }
      // Only a state that no case names gets here. The text is then e.detail, which to_ffi_error
      // leaves empty for this kind.
      break;
    }
  }
  return e.detail;
}

}  // namespace vq::ffi
