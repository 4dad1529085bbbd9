/*
 * Turns the JSON answer of a refused sign-in into an ApprovalState. parse_state first picks the
 * object that carries the state, then maps its text to a kind. Only "approval_required" goes on to
 * read_approval, and an unusable approval there discards the whole state. Unusable input ends as
 * an empty optional, so a caller has one failure case to handle.
 */
#include "json/value.h"
#include "varnel_login_client/approval.h"

namespace vq::login {
namespace {

using vq::json::Value;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A non-negative integer member, or nothing (negative numbers, fractions and
// other kinds do not count).
std::optional<std::int64_t> non_negative_int(const Value* v) {
  // Ruling out negatives here leaves callers only the upper bound to check before they cast to an
  // unsigned type.
  if (v == nullptr || !v->is_int() || v->as_int() < 0) return std::nullopt;
  return v->as_int();
}

std::optional<Approval> read_approval(const Value* v) {
  if (v == nullptr || !v->is_object()) return std::nullopt;
  Approval a;
  const std::string* id = v->find_string("id");
  if (id == nullptr || id->size() != 32) return std::nullopt;
  for (char c : *id)
    if (!is_hex(c)) return std::nullopt;
  a.id = *id;

  const auto number = non_negative_int(v->find("number"));
  if (!number || *number >= 100) return std::nullopt;
  a.number = static_cast<std::uint32_t>(*number);

  const std::string* code = v->find_string("code");
  if (code == nullptr || code->size() != 8) return std::nullopt;
  for (char c : *code)
    if (c < '0' || c > '9') return std::nullopt;
  a.code = *code;

  if (const std::string* qr = v->find_string("qr")) a.qr = *qr;

  // Unlike id, number and code, a bad lifetime does not reject the approval: a missing one, -1 or
  // 1.5 becomes 120. The cap comes before the cast so that a huge 64-bit value cannot wrap; 86400
  // becomes 3600, while 0 stays 0.
  const auto expires = non_negative_int(v->find("expires_in"));
  a.expires_in = expires ? static_cast<std::uint32_t>(*expires > 3600 ? 3600 : *expires) : 120;
  return a;
}

}  // namespace

std::optional<ApprovalState> parse_state(const Value& value, StatePlace place) {
  using K = ApprovalState::Kind;
  const Value* source = &value;
  if (place == StatePlace::Details) {
    source = value.find("details");
    if (source == nullptr || !source->is_object()) return std::nullopt;
  }
  const std::string* state = source->find_string("totp_state");
  // A totp_state that is not a string counts as absent, so 5 beside "requires_2fa":true still
  // gives Required. A string, even an unknown one, keeps requires_2fa from being read.
  if (state == nullptr) {
    const Value* requires_2fa = source->find("requires_2fa");
    if (requires_2fa != nullptr && requires_2fa->is_bool() && requires_2fa->as_bool())
      return ApprovalState{K::Required, false, std::nullopt};
    return std::nullopt;
  }
  const std::string& s = *state;
  if (s == "required") {
    const Value* available = source->find("approval_available");
    const bool flag = available != nullptr && available->is_bool() && available->as_bool();
    return ApprovalState{K::Required, flag, std::nullopt};
  }
  if (s == "approval_required") {
    auto approval = read_approval(source->find("approval"));
    if (!approval) return std::nullopt;
    return ApprovalState{K::ApprovalRequired, false, std::move(approval)};
  }
  // "required" and "approval_required" are not in this table because they read further members
  // above. The match is exact, so "Throttled" gives nothing.
  static constexpr std::pair<std::string_view, K> kPlain[] = {
      {"invalid", K::Invalid},
      {"setup_incomplete", K::SetupIncomplete},
      {"approval_pending", K::ApprovalPending},
      {"approval_denied", K::ApprovalDenied},
      {"approval_expired", K::ApprovalExpired},
      {"setup_required", K::SetupRequired},
      {"totp_not_allowed", K::TotpNotAllowed},
      {"throttled", K::Throttled},
  };
  for (const auto& [text, kind] : kPlain)
    if (s == text) return ApprovalState::of(kind);
  return std::nullopt;
}

}  // namespace vq::login
