#pragma once
// Sign-in by approval on the phone app: the state a refused sign-in reports,
// one pending approval request, and the id of a sign-in attempt.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::json {
class Value;
}

namespace vq::login {

// One pending approval request, as the server describes it.
struct Approval {
  std::string id;                 // 32 hexadecimal digits
  std::uint32_t number = 0;       // 0..99, to choose on the phone
  std::string code;               // 8 ASCII digits, to type into the phone app
  std::string qr;                 // link for the QR image; empty when none was sent
  std::uint32_t expires_in = 120; // seconds, at most 3600

  // `number` in decimal, at least two digits ("07").
  std::string number_text() const;
  // "1234 5678" for an eight-character code, the code unchanged otherwise.
  std::string code_grouped() const;
  // The code to send as one-time code while the approval is pending.
  std::string poll_code() const;

  bool operator==(const Approval&) const = default;
};

// The state of a sign-in that needs its second factor.
struct ApprovalState {
  enum class Kind {
    Required,
    Invalid,
    SetupIncomplete,
    ApprovalRequired,
    ApprovalPending,
    ApprovalDenied,
    ApprovalExpired,
    SetupRequired,
    TotpNotAllowed,
    Throttled,
  };

  Kind kind = Kind::Required;
  bool approval_available = false;  // only for Required
  std::optional<Approval> approval; // only for ApprovalRequired (always set then)

  static ApprovalState of(Kind kind) { return ApprovalState{kind, false, std::nullopt}; }

  bool operator==(const ApprovalState&) const = default;
};

// Where the state stands in the answer body.
enum class StatePlace { TopLevel, Details };

// Reads the approval state out of a refused sign-in's answer. Never fails:
// anything unusable gives nothing.
std::optional<ApprovalState> parse_state(const vq::json::Value& value, StatePlace place);

// The id of one sign-in attempt: 16 to 128 characters of A-Z, a-z, 0-9, "-", "_".
class AttemptId {
 public:
  // A fresh id of 32 lower-case hexadecimal digits from the system's random
  // source; nothing when that source fails.
  static std::optional<AttemptId> create();
  // The id, or nothing when the text breaks the rule above (no trimming).
  static std::optional<AttemptId> from_string(std::string_view text);

  const std::string& str() const { return text_; }

  bool operator==(const AttemptId&) const = default;

 private:
  explicit AttemptId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace vq::login
