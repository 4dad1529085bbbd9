// Status and transport failures mapped to errors, and their German texts.

#include <gtest/gtest.h>

#include "net/api_client/api_error.h"

namespace {

using namespace vq::net;
using K = ApiError::Kind;

// The status alone decides the kind; the body can only influence the text. For 401, 403 and 429
// the server's message is ignored in favour of a fixed sentence. For 409, 412, 423 and the general
// server errors a non-empty "error" string replaces the fixed sentence.
TEST(ErrorFromStatus, Table) {
  struct Case {
    std::uint16_t status;
    const char* body;
    K kind;
    const char* text;
  };
  const Case cases[] = {
      {401, R"({"error":"token expired"})", K::Unauthorized, "Nicht authentifiziert. Bitte erneut anmelden."},
      {403, R"({"error":"nope"})", K::Forbidden, "Kein Zugriff."},
      {404, "", K::NotFound, "Nicht gefunden."},
      {409, R"({"error":""})", K::Conflict, "Konflikt bei der Anfrage."},
      {409, R"({"error":"Name existiert"})", K::Conflict, "Name existiert"},
      {412, "{}", K::PreconditionFailed, "Vorbedingung fehlgeschlagen."},
      {412, R"({"error":"stale"})", K::PreconditionFailed, "stale"},
      {423, "<html>", K::Locked, "Die Datei ist gesperrt."},
      {423, R"({"error":"locked by Anna"})", K::Locked, "locked by Anna"},
      {429, R"({"error":"slow down"})", K::RateLimited, "Zu viele Versuche. Bitte warten."},
      {502, "<html><body>Bad Gateway</body></html>", K::Server, "Server-Fehler (502)."},
      {500, R"({"error":"db down"})", K::Server, "db down"},
      {400, R"({"error":null})", K::Server, "Server-Fehler (400)."},
      {302, "", K::Server, "Server-Fehler (302)."},
  };
  for (const Case& c : cases) {
    // An "error" that is empty, null or absent, or a body that is not JSON, falls back to the
    // fixed text. So 409 with {"error":""} yields "Konflikt bei der Anfrage.", and 502 with an
    // HTML page yields "Server-Fehler (502).", which carries the status number.
    const ApiError e = error_from_status(c.status, c.body);
    EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(e.text(), c.text) << c.status << " " << c.body;
  }
}

// The failed stage and the I/O kind are judged together. InvalidData while connecting means that
// no secure connection came about, whereas the same kind during later I/O is only a general
// failure. Resets and timeouts keep their class in either stage.
TEST(TransportClassification, Table) {
  struct Case {
    FailureKind kind;
    IoKind io;
    std::optional<Netzfehler> klasse;  // none: InvalidUrl
  };
  const Case cases[] = {
      {FailureKind::InvalidUrl, IoKind::None, std::nullopt},
      {FailureKind::Resolve, IoKind::None, Netzfehler::ServerNichtGefunden},
      {FailureKind::Connect, IoKind::ConnectionReset, Netzfehler::Unterbrochen},
      {FailureKind::Connect, IoKind::TimedOut, Netzfehler::Zeitueberschreitung},
      {FailureKind::Connect, IoKind::InvalidData, Netzfehler::KeineSichereVerbindung},
      {FailureKind::Connect, IoKind::Other, Netzfehler::NichtErreichbar},
      {FailureKind::Connect, IoKind::None, Netzfehler::NichtErreichbar},
      {FailureKind::Io, IoKind::BrokenPipe, Netzfehler::Unterbrochen},
      {FailureKind::Io, IoKind::UnexpectedEof, Netzfehler::Unterbrochen},
      {FailureKind::Io, IoKind::WouldBlock, Netzfehler::Zeitueberschreitung},
      {FailureKind::Io, IoKind::InvalidData, Netzfehler::Fehlgeschlagen},
      {FailureKind::Proxy, IoKind::None, Netzfehler::NichtErreichbar},
      {FailureKind::Other, IoKind::None, Netzfehler::Fehlgeschlagen},
  };
  for (const Case& c : cases) {
    const ApiError e = classify_transport_error(c.kind, c.io, "https://h/x: detail");
    if (!c.klasse) {
      EXPECT_EQ(e.kind, K::InvalidUrl);
      EXPECT_EQ(e.text(), "Ungültige URL.");
      // Has to leave the round here, because the checks below dereference klasse, which is empty
      // for an invalid URL.
      continue;
    }
    EXPECT_EQ(e.kind, K::Network);
    EXPECT_EQ(e.klasse, *c.klasse);
    // The technical detail is kept word for word in diagnose, while the text shown to the user
    // depends on the class alone.
    EXPECT_EQ(e.diagnose, "https://h/x: detail");
    EXPECT_EQ(e.text(), netzfehler_text(*c.klasse));
  }
  // Reading a body has its own mapping, which returns just the class. InvalidInput counts as an
  // interruption here.
  EXPECT_EQ(classify_read_error(IoKind::InvalidInput), Netzfehler::Unterbrochen);
  EXPECT_EQ(classify_read_error(IoKind::TimedOut), Netzfehler::Zeitueberschreitung);
  EXPECT_EQ(classify_read_error(IoKind::Other), Netzfehler::Fehlgeschlagen);
}

// Decoding errors append their detail to the visible text, unlike transport errors, which keep it
// in diagnose. A throttled approval also has wording of its own, apart from the RateLimited
// sentence used for status 429.
TEST(ErrorTexts, FixedSentences) {
  using vq::login::ApprovalState;
  EXPECT_EQ(ApiError::of(K::Requires2Fa).text(), "2FA-Code erforderlich.");
  EXPECT_EQ(ApiError::of(K::Invalid2Fa).text(), "Der 2FA-Code ist falsch.");
  EXPECT_EQ(ApiError::of(K::InvalidCredentials).text(), "E-Mail oder Passwort ist falsch.");
  EXPECT_EQ(ApiError::decoding("missing field `id` at line 1 column 2").text(),
            "Datenverarbeitungsfehler: missing field `id` at line 1 column 2");
  EXPECT_EQ(ApiError::freigabe(ApprovalState::of(ApprovalState::Kind::ApprovalPending)).text(), "Warte auf dein Handy …");
  EXPECT_EQ(ApiError::freigabe(ApprovalState::of(ApprovalState::Kind::Throttled)).text(),
            "Zu viele Versuche. Bitte warte einige Minuten.");
  EXPECT_EQ(netzfehler_text(Netzfehler::ServerNichtGefunden),
            "Server nicht gefunden. Bitte Internetverbindung und Serveradresse prüfen.");
}

}  // namespace
