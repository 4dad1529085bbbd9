/*
 * Checks how errors become sentences, codes and the wish for a new sign-in, when a network
 * diagnosis is logged, and how a list of changes is reduced to a plan. The sentences are tested
 * with texts passed in by the test and once with texts fetched through the fake core, whose next
 * answer is set beforehand and whose received arguments are read afterwards. The log test swaps
 * Qt's message handler and filter rules, which are shared by the whole process, and puts them back
 * before its last checks.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

#include "VarnelCore/aenderungsplan.h"
#include "VarnelCore/error_texts.h"
#include "VarnelCore/settings.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fake_core.h"

using namespace varnelcore;
using K = FfiError::Kind;

namespace {

// The texts all differ, so a state that picks the wrong field shows up as a wrong sentence.
FfiLoginTexts germanTexts() {
  FfiLoginTexts t;
  t.number_hint = "Tippe die Zahl";
  t.waiting = "Warte";
  t.denied = "Abgelehnt";
  t.expired = "Abgelaufen";
  t.setup_required = "Einrichten";
  t.totp_not_allowed = "Kein Code";
  t.setup_incomplete = "Unvollständig";
  t.throttled = "Zu oft";
  return t;
}

// Sets only the kind and the state, so a sentence found in the result must have come from the
// state.
FfiError freigabe(FfiFreigabe::Kind k) {
  vq::ffi::FfiError e;
  e.kind = K::Freigabe;
  e.state.kind = k;
  return FfiError(e);
}

// Qt's message handler is a plain function pointer and can't capture anything, so the messages
// collect in this variable.
QStringList logged;
void collect(QtMsgType, const QMessageLogContext&, const QString& msg) { logged << msg; }

}  // namespace

TEST(ErrorTexts, SentenceAndCodePerCase) {
  struct Row {
    FfiError error;
    const char* text;
    const char* code;
    bool reauth;
  };
  // Kinds with a fixed sentence are built without a message; the others pass their message on,
  // even an empty one. Decoding puts its prefix before the message and keeps it when the message
  // is empty. The Network row carries a diagnosis that must not appear in the sentence.
  const std::vector<Row> rows = {
      {FfiError(K::InvalidUrl), "Ungültige URL.", "invalid-url", false},
      {FfiError(K::Unauthorized), "Nicht authentifiziert. Bitte erneut anmelden.", "unauthorized", true},
      {FfiError(K::Requires2Fa), "2FA-Code erforderlich.", "requires-2fa", true},
      {FfiError(K::Invalid2Fa), "Der 2FA-Code ist falsch.", "invalid-2fa", false},
      {FfiError(K::InvalidCredentials), "E-Mail oder Passwort ist falsch.", "invalid-credentials", false},
      {FfiError(K::Forbidden), "Kein Zugriff.", "forbidden", false},
      {FfiError(K::NotFound), "Nicht gefunden.", "not-found", false},
      {FfiError(K::Conflict, "Name vergeben"), "Name vergeben", "conflict", false},
      {FfiError(K::PreconditionFailed, ""), "", "precondition-failed", false},
      {FfiError(K::Locked, "Gesperrt von A"), "Gesperrt von A", "locked", false},
      {FfiError(K::RateLimited), "Zu viele Versuche. Bitte warten.", "rate-limited", false},
      {FfiError(K::Server, "Serverfehler"), "Serverfehler", "server", false},
      {FfiError(K::Network, "Keine Verbindung", "GET https://h/?q=1"), "Keine Verbindung", "network", false},
      {FfiError(K::Decoding, ""), "Datenverarbeitungsfehler: ", "decoding", false},
      {FfiError(K::Decoding, "x"), "Datenverarbeitungsfehler: x", "decoding", false},
      {freigabe(FfiFreigabe::Kind::ApprovalPending), "Warte", "second-factor", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(userDescription(r.error, germanTexts()), r.text) << r.code;
    EXPECT_EQ(r.error.code(), r.code);
    EXPECT_EQ(r.error.requiresReauthentication(), r.reauth) << r.code;
    // Of these rows only the Network one was given a diagnosis, and only that one may report it.
    EXPECT_EQ(r.error.diagnosis().has_value(), r.error.kind == K::Network) << r.code;
  }
  EXPECT_EQ(FfiError(K::Network, "d", "diag").diagnosis(), "diag");
}

TEST(ErrorTexts, FreigabeStates) {
  using F = FfiFreigabe::Kind;
  const std::vector<std::pair<F, const char*>> rows = {
      {F::ApprovalRequired, "Tippe die Zahl"}, {F::ApprovalPending, "Warte"},     {F::ApprovalDenied, "Abgelehnt"},
      {F::ApprovalExpired, "Abgelaufen"},      {F::PhoneSetupRequired, "Einrichten"}, {F::TotpNotAllowed, "Kein Code"},
      {F::SetupIncomplete, "Unvollständig"},   {F::Throttled, "Zu oft"}};
  for (const auto& [kind, text] : rows) {
    FfiFreigabe state;
    state.kind = kind;
    // The code changes from one sign-in to the next; the text must stay the same whatever it
    // holds.
    state.approval.code = "different every time";
    EXPECT_EQ(freigabeText(state, germanTexts()), text);
  }
  // Without given texts, the core's German texts are asked for on every use.
  fake::next = {};
  {
    // The fake returns these bytes as the result of the next call, so they must be encoded the way
    // the bindings decode a record.
    auto w = vq::ffi::codec::encode(germanTexts());
    fake::next.result.assign(w.data(), w.data() + w.size());
  }
  EXPECT_EQ(freigabe(FfiFreigabe::Kind::Throttled).userDescription(), "Zu oft");
  // The language arrives as the bare letters "de", with no length in front.
  EXPECT_EQ(fake::lastArgs.at(0), (std::vector<std::uint8_t>{'d', 'e'}));
}

TEST(ErrorTexts, DiagnosisOnlyInItsLogCategory) {
  logged.clear();
  auto previous = qInstallMessageHandler(collect);
  FfiError(K::Network, "kurz", "GET https://h/?token=1").protokolliereDiagnose();
  EXPECT_TRUE(logged.isEmpty()) << "the category is off by default";

  // The category's name is the bundle identifier followed by ".Netz"; the rule switches on its
  // info level only.
  QLoggingCategory::setFilterRules(QString::fromStdString(settings::bundleIdentifier() + ".Netz.info=true"));
  FfiError(K::Network, "kurz", "GET https://h/?token=1").protokolliereDiagnose();
  // An error without a diagnosis logs nothing even with the category on, which is why exactly one
  // line is expected below.
  FfiError(K::Server, "x").protokolliereDiagnose();
  QLoggingCategory::setFilterRules(QString());
  qInstallMessageHandler(previous);
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_EQ(logged[0], "Netzfehler: GET https://h/?token=1");
}

namespace {

// Builds one change; carries decides whether the item itself comes along or just its type and id.
// The item's id is set to the same value as the change's.
FfiChange change(const char* action, const char* type, std::int64_t id, bool carries) {
  FfiChange c;
  c.action = action;
  c.item_type = type;
  c.item_id = id;
  if (carries && std::string(type) == "file") c.file.emplace().id = id;
  if (carries && std::string(type) == "folder") c.folder.emplace().id = id;
  return c;
}

using Z = GegenstandsZeiger;

}  // namespace

TEST(Aenderungsplan, LastEntryOfEachItemDecides) {
  EXPECT_EQ(Aenderungsplan::aus({}), Aenderungsplan{});

  // The delete comes last, so the earlier update must not appear in the plan.
  auto plan = Aenderungsplan::aus({change("update", "file", 7, true), change("delete", "file", 7, false)});
  EXPECT_EQ(plan.loeschen, (std::vector<Z>{Z{"file", 7}}));
  EXPECT_TRUE(plan.direkt.empty());
  EXPECT_TRUE(plan.nachschlagen.empty());

  const auto again = change("create", "folder", 3, true);
  // In the opposite order the item was created again, so it must not be deleted.
  plan = Aenderungsplan::aus({change("delete", "folder", 3, false), again});
  EXPECT_EQ(plan.direkt, std::vector<FfiChange>{again});
  EXPECT_TRUE(plan.loeschen.empty());

  const auto first = change("update", "file", 1, true), second = change("rename", "file", 1, true);
  const auto folder = change("update", "folder", 2, true);
  // The later change to file 1 replaces the earlier one but keeps its place: the plan is file 1,
  // folder 2, although folder 2 was named before the final change to file 1.
  plan = Aenderungsplan::aus({first, folder, second});
  EXPECT_EQ(plan.direkt, (std::vector<FfiChange>{second, folder}));

  // Last entry without the item: look it up. Letter case of "delete" matters.
  // Same id, other kind: another item.
  plan = Aenderungsplan::aus({change("update", "file", 4, true), change("update", "file", 4, false),
                              change("Delete", "file", 5, false), change("delete", "folder", 5, false)});
  // "Delete" is not the action "delete"; as that change brings no item, file 5 is looked up
  // instead of deleted, while folder 5 is deleted.
  EXPECT_EQ(plan.nachschlagen, (std::vector<Z>{Z{"file", 4}, Z{"file", 5}}));
  EXPECT_EQ(plan.loeschen, (std::vector<Z>{Z{"folder", 5}}));
  EXPECT_NE(std::hash<Z>{}(Z{"file", 5}), std::hash<Z>{}(Z{"folder", 5}));
}
