#pragma once
// The one error type of the server client, with its German user texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "varnel_login_client/approval.h"

namespace vq::net {

// Class of a network failure; each has one German sentence for the user.
enum class Netzfehler {
  ServerNichtGefunden = 0,
  NichtErreichbar = 1,
  Zeitueberschreitung = 2,
  KeineSichereVerbindung = 3,
  Unterbrochen = 4,
  Fehlgeschlagen = 5,
};

std::string_view netzfehler_text(Netzfehler klasse);

struct ApiError {
  enum class Kind {
    InvalidUrl,
    Unauthorized,
    Requires2Fa,
    Invalid2Fa,
    Freigabe,
    InvalidCredentials,
    Forbidden,
    NotFound,
    Conflict,
    PreconditionFailed,
    Locked,
    RateLimited,
    Server,
    Network,
    Decoding,
  };

  Kind kind = Kind::Server;
  // Conflict, PreconditionFailed, Locked, Server: the text shown; Decoding:
  // the reader's description of the failure.
  std::string detail;
  // Network only: the class and the technical description (logged, never shown).
  Netzfehler klasse = Netzfehler::Fehlgeschlagen;
  std::string diagnose;
  // Freigabe only.
  std::optional<vq::login::ApprovalState> state;

  static ApiError of(Kind kind) { return ApiError{kind, {}, Netzfehler::Fehlgeschlagen, {}, {}}; }
  static ApiError with_detail(Kind kind, std::string detail) {
    return ApiError{kind, std::move(detail), Netzfehler::Fehlgeschlagen, {}, {}};
  }
  static ApiError server(std::string detail) { return with_detail(Kind::Server, std::move(detail)); }
  static ApiError decoding(std::string detail) { return with_detail(Kind::Decoding, std::move(detail)); }
  static ApiError network(Netzfehler klasse, std::string diagnose) {
    return ApiError{Kind::Network, {}, klasse, std::move(diagnose), {}};
  }
  static ApiError freigabe(vq::login::ApprovalState state) {
    return ApiError{Kind::Freigabe, {}, Netzfehler::Fehlgeschlagen, {}, std::move(state)};
  }

  // The German sentence for the user (never the diagnosis).
  std::string text() const;

  bool operator==(const ApiError&) const = default;
};

// An error status with its answer body: never success. A server text in the
// body's `error` member is kept for 409, 412, 423 and every other status
// outside the named ones.
ApiError error_from_status(std::uint16_t status, std::string_view body);

// An answer larger than the client reads (`what`: which part, by how much),
// such as a text answer past its limit or a head past kMaxHeadBytes: a
// broken answer, never a lost connection.
ApiError answer_too_large(std::string_view what);
// A request the server sent to `address`, where it does not go: the
// error names that address's origin.
ApiError redirect_refusal(std::string_view address);

// Transport failures, in the vocabulary the classification works with.
enum class FailureKind { InvalidUrl, Resolve, Connect, Io, Proxy, Other };
enum class IoKind {
  None,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  BrokenPipe,
  UnexpectedEof,
  WouldBlock,
  TimedOut,
  InvalidData,
  InvalidInput,
  Other,
};

// True for the kinds that mean a connection went away under the request.
bool is_connection_loss(IoKind io);

// `InvalidUrl` or `Network` with the class of the table; `diagnose` is kept.
ApiError classify_transport_error(FailureKind kind, IoKind io, std::string diagnose);

// Class of a failure met while reading an answer body.
Netzfehler classify_read_error(IoKind io);

}  // namespace vq::net
