/*
 * Checks the sign-in state parser, the approval's text helpers and the attempt id rule. The parser
 * tests build JSON text, run it through the real JSON reader by way of state_of and compare the
 * resulting state. Broken approvals each change one thing in an otherwise valid object, so a
 * failure points at a single rule.
 */
#include <gtest/gtest.h>

#include "json/read.h"
#include "varnel_login_client/approval.h"

namespace {

using vq::login::Approval;
using vq::login::ApprovalState;
using vq::login::AttemptId;
using vq::login::StatePlace;
using K = ApprovalState::Kind;

// The default place suits bodies with the state at the top level; tests of the nested form pass
// StatePlace::Details. The JSON text is printed when it does not parse, to tell a mistyped case
// from a parser failure.
std::optional<ApprovalState> state_of(const std::string& json, StatePlace place = StatePlace::TopLevel) {
  auto v = vq::json::parse(json);
  EXPECT_TRUE(v.ok()) << json;
  return vq::login::parse_state(v.value(), place);
}

// The members are pasted in right after the code, so a non-empty argument must begin with a comma,
// as in ,"expires_in":90. The two closing braces end the approval and the outer object. The id
// mixes upper and lower case to show that both are accepted and kept.
std::string approval_json(const std::string& members) {
  return R"({"totp_state":"approval_required","approval":{"id":"0123456789abcdefABCDEF0123456789","number":7,"code":"12345678")" +
         members + "}}";
}

TEST(ParseState, ApprovalWithDefaults) {
  auto s = state_of(approval_json(""));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->kind, K::ApprovalRequired);
  ASSERT_TRUE(s->approval);
  EXPECT_EQ(s->approval->qr, "");
  EXPECT_EQ(s->approval->expires_in, 120u);
  EXPECT_EQ(s->approval->number_text(), "07");
  EXPECT_EQ(s->approval->code_grouped(), "1234 5678");
  EXPECT_EQ(s->approval->poll_code(), "APR0123456789abcdefABCDEF0123456789");
}

TEST(ParseState, ExpiresInRules) {
  // Covers the cap (86400 gives 3600), the fallback to 120 for a negative number, a fraction and a
  // string, and 0, which is a valid value and must not be taken for a missing one.
  const std::pair<std::string, std::uint32_t> cases[] = {
      {R"(,"expires_in":86400)", 3600}, {R"(,"expires_in":-1)", 120}, {R"(,"expires_in":1.5)", 120},
      {R"(,"expires_in":0)", 0},        {R"(,"expires_in":"60")", 120}, {R"(,"expires_in":90,"qr":"varnel-ostrova://x")", 90},
  };
  for (const auto& [members, expected] : cases) {
    auto s = state_of(approval_json(members));
    ASSERT_TRUE(s && s->approval) << members;
    EXPECT_EQ(s->approval->expires_in, expected) << members;
  }
}

TEST(ParseState, BrokenApprovalGivesNothing) {
  // In order: number too large, negative, fractional; id of 31 and of 33 characters, then one with
  // a 'g'; code too short, then with a letter; number missing; and an approval that is a string.
  const char* approvals[] = {
      R"({"id":"0123456789abcdef0123456789abcdef","number":100,"code":"12345678"})",
      R"({"id":"0123456789abcdef0123456789abcdef","number":-1,"code":"12345678"})",
      R"({"id":"0123456789abcdef0123456789abcdef","number":7.5,"code":"12345678"})",
      R"({"id":"0123456789abcdef0123456789abcde","number":7,"code":"12345678"})",
      R"({"id":"0123456789abcdef0123456789abcdef0","number":7,"code":"12345678"})",
      R"({"id":"g123456789abcdef0123456789abcdef","number":7,"code":"12345678"})",
      R"({"id":"0123456789abcdef0123456789abcdef","number":7,"code":"1234567"})",
      R"({"id":"0123456789abcdef0123456789abcdef","number":7,"code":"1234567a"})",
      R"({"id":"0123456789abcdef0123456789abcdef","code":"12345678"})",
      R"("not an object")",
  };
  for (const char* a : approvals) {
    EXPECT_FALSE(state_of(std::string(R"({"totp_state":"approval_required","approval":)") + a + "}")) << a;
  }
}

TEST(ParseState, StatesAndFallbacks) {
  struct Case {
    const char* json;
    std::optional<ApprovalState> expected;
  };
  // The less obvious rows: the string "true" does not set the flag, "Required" fails on its
  // capital, an unknown state is not rescued by requires_2fa, but a numeric state is. An array as
  // the whole body gives nothing.
  const Case cases[] = {
      {R"({"totp_state":"required"})", ApprovalState{K::Required, false, {}}},
      {R"({"totp_state":"required","approval_available":true})", ApprovalState{K::Required, true, {}}},
      {R"({"totp_state":"required","approval_available":"true"})", ApprovalState{K::Required, false, {}}},
      {R"({"totp_state":"Required"})", std::nullopt},
      {R"({"totp_state":"unknown","requires_2fa":true})", std::nullopt},
      {R"({"totp_state":5,"requires_2fa":true})", ApprovalState{K::Required, false, {}}},
      {R"({"requires_2fa":false})", std::nullopt},
      {R"({"totp_state":"invalid"})", ApprovalState::of(K::Invalid)},
      {R"({"totp_state":"setup_incomplete"})", ApprovalState::of(K::SetupIncomplete)},
      {R"({"totp_state":"approval_pending"})", ApprovalState::of(K::ApprovalPending)},
      {R"({"totp_state":"approval_denied"})", ApprovalState::of(K::ApprovalDenied)},
      {R"({"totp_state":"approval_expired"})", ApprovalState::of(K::ApprovalExpired)},
      {R"({"totp_state":"setup_required"})", ApprovalState::of(K::SetupRequired)},
      {R"({"totp_state":"totp_not_allowed"})", ApprovalState::of(K::TotpNotAllowed)},
      {R"({"totp_state":"throttled"})", ApprovalState::of(K::Throttled)},
      {R"([1,2])", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(state_of(c.json), c.expected) << c.json;

  // The place is strict: a state at the top level is not found when Details is asked for, and a
  // details member that is not an object gives nothing.
  EXPECT_EQ(state_of(R"({"details":{"totp_state":"throttled"}})", StatePlace::Details), ApprovalState::of(K::Throttled));
  EXPECT_FALSE(state_of(R"({"totp_state":"throttled"})", StatePlace::Details));
  EXPECT_FALSE(state_of(R"({"details":"throttled"})", StatePlace::Details));
}

TEST(Approval, Formatting) {
  Approval a;
  a.number = 42;
  a.code = "123";
  // The helpers work on an Approval filled by hand, without the parser's checks, so the id here
  // may carry white space that poll_code has to trim.
  a.id = " abc \n";
  EXPECT_EQ(a.number_text(), "42");
  EXPECT_EQ(a.code_grouped(), "123");
  EXPECT_EQ(a.poll_code(), "APRabc");
}

TEST(AttemptId, NewAndFromString) {
  auto id = AttemptId::create();
  ASSERT_TRUE(id);
  EXPECT_EQ(id->str().size(), 32u);
  EXPECT_EQ(id->str().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(AttemptId::from_string(id->str()), id);
  // Two ids of 128 random bits are practically never equal, so a match here would mean the random
  // source repeats itself.
  EXPECT_NE(AttemptId::create(), id);

  EXPECT_TRUE(AttemptId::from_string(std::string(16, 'a')));
  EXPECT_TRUE(AttemptId::from_string(std::string(128, '_')));
  EXPECT_TRUE(AttemptId::from_string("AZaz09-_AZaz09-_"));
  // One below and one above the length limits, then a space, a dot and an "ö". The last three have
  // an allowed length, so only the character check can refuse them; "ö" fails on its UTF-8 bytes.
  const std::string refused[] = {std::string(15, 'a'), std::string(129, 'a'), "abcdefgh ijklmnop", "abcdefgh.ijklmnop",
                                 "abcdefghijklmnö12"};
  for (const auto& s : refused) EXPECT_FALSE(AttemptId::from_string(s)) << s;
}

}  // namespace
