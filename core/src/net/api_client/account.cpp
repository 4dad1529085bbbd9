// Sign-in, token lifetime, discovery and the account actions.

#include "json/read.h"
#include "net/api_client/api_client.h"
#include "net/api_client/text.h"
#include "varnel_login_client/approval.h"

namespace vq::net {

namespace {

// The sign-in form names the operating system the client runs on.
constexpr const char* kPlatform = "linux";

}  // namespace

// Statuses other than 401 go to read_answer, errors included. A 401 is sorted by its body, most
// specific first: a totp_state, then a bare requires_2fa flag, and otherwise wrong credentials.
Result<AuthLoginResponse, ApiError> ApiClient::login(const std::string& email, const std::string& password,
                                                     const std::optional<std::string>& totp,
                                                     const std::optional<std::string>& approval_client) {
  // Optional values are added only when given. An approval_client that does not parse as an
  // AttemptId is left out without an error, and the sign-in goes ahead without it.
  Pairs form{{"email", email}, {"password", password}, {"device_name", device_name()}, {"platform", kPlatform}};
  if (totp) form.emplace_back("totp_code", *totp);
  if (approval_client) {
    if (auto id = vq::login::AttemptId::from_string(*approval_client)) form.emplace_back("approval_client", id->str());
  }
  auto sent = send_request(post("auth_login"), RequestBody::of_form(std::move(form)));
  if (!sent.ok()) return err(std::move(sent).error());
  if (sent.value().status != 401) return read_answer<AuthLoginResponse>(std::move(sent));

  // Refused: the body says whether a second factor or an approval is wanted.
  const std::string& body = sent.value().body;
  // Must run before the requires_2fa check, which would reduce a pending approval to a plain
  // second-factor error. If the state cannot be parsed, control falls through to that check.
  if (auto value = vq::json::parse(body); value.ok() && value.value().find("totp_state") != nullptr) {
    if (auto state = vq::login::parse_state(value.value(), vq::login::StatePlace::TopLevel)) {
      using K = vq::login::ApprovalState::Kind;
      // Required and Invalid map to the ordinary second-factor errors; every other kind travels
      // inside the error, so the caller gets the full approval state.
      if (state->kind == K::Required) return err(ApiError::of(ApiError::Kind::Requires2Fa));
      if (state->kind == K::Invalid) return err(ApiError::of(ApiError::Kind::Invalid2Fa));
      return err(ApiError::freigabe(std::move(*state)));
    }
  }
  // The flag alone does not say whether a code was wrong or missing, so the request decides: with
  // a totp it is Invalid2Fa, without one Requires2Fa.
  if (auto two_factor = vq::json::read<Login2FAResponse>(body); two_factor.ok() && two_factor.value().requires_2fa) {
    return err(ApiError::of(totp ? ApiError::Kind::Invalid2Fa : ApiError::Kind::Requires2Fa));
  }
  return err(ApiError::of(ApiError::Kind::InvalidCredentials));
}

Result<AuthLoginResponse, ApiError> ApiClient::refresh_token() { return post_json<AuthLoginResponse>("auth_refresh", {}); }

Result<Unit, ApiError> ApiClient::logout() { return post_action("auth_logout", {}); }

// Hands over the address of the caller's optional, so post_action receives it even when it is
// empty; the overload above passes no token argument.
Result<Unit, ApiError> ApiClient::logout(const std::optional<std::string>& token) {
  return post_action("auth_logout", {}, &token);
}

// Both sides are compared as unsigned, so a negative expiry becomes a huge number (-1 turns into
// 2^64 - 1) and does not ask for a refresh.
bool ApiClient::should_refresh_token() const {
  return static_cast<std::uint64_t>(token_expiry_.load()) < static_cast<std::uint64_t>(kRefreshThreshold);
}

// An empty optional means no refresh was due, which is a success and not a failure.
Result<std::optional<AuthLoginResponse>, ApiError> ApiClient::refresh_token_if_needed() {
  if (!should_refresh_token()) return std::optional<AuthLoginResponse>{};
  auto r = refresh_token();
  if (!r.ok()) return err(std::move(r).error());
  return std::optional<AuthLoginResponse>(std::move(r).value());
}

// Trailing slashes are cut first so that the joined address has no double slash.
Result<ServerDiscovery, ApiError> ApiClient::discover() {
  std::string address(text::strip_trailing_slashes(base_url_));
  address += "/mod-api/settings/config";
  return read_answer<ServerDiscovery>(send_request(plain_get(std::move(address)), RequestBody::none()));
}

Result<models::UserProfile, ApiError> ApiClient::get_me() { return get_json<models::UserProfile>("me", {}); }

Result<models::UserQuota, ApiError> ApiClient::get_quota() { return get_json<models::UserQuota>("quota", {}); }

Result<UserStats, ApiError> ApiClient::get_stats() { return get_json<UserStats>("stats", {}); }

Result<std::vector<models::AuthToken>, ApiError> ApiClient::get_tokens() {
  auto r = get_json<TokensWrapper>("auth_tokens", {});
  if (!r.ok()) return err(std::move(r).error());
  return std::move(r.value().tokens);
}

Result<Unit, ApiError> ApiClient::revoke_token(std::int64_t token_id) {
  return post_action("auth_revoke_token", {{"token_id", dec(token_id)}});
}

Result<Unit, ApiError> ApiClient::push_register(const std::string& push_token, const std::string& platform,
                                                const std::optional<std::string>& device_name) {
  // A blank device name such as "  " is left out; any other is sent untrimmed.
  Pairs form{{"push_token", push_token}, {"platform", platform}};
  if (device_name && !text::trim_space(*device_name).empty()) form.emplace_back("device_name", *device_name);
  return post_action("push_register", std::move(form));
}

Result<Unit, ApiError> ApiClient::push_unregister(const std::string& push_token) {
  return post_action("push_unregister", {{"push_token", push_token}});
}

Result<models::Capabilities, ApiError> ApiClient::get_capabilities() {
  return get_json<models::Capabilities>("capabilities", {});
}

Result<models::ServerInfo, ApiError> ApiClient::server_info() { return get_json<models::ServerInfo>("server_info", {}); }

}  // namespace vq::net
