// Sign-in with password, one-time code or phone approval, the token's life,
// the account's own records, push registration and the server's
// self-descriptions.
#include "app.h"

#include <algorithm>

namespace qbts {

namespace {

// Accepts 16 to 128 letters, digits, hyphens or underscores, so 15 characters fail and 16 pass.
// The unsigned loop variable matters because isalnum is undefined for negative values.
bool valid_attempt(const std::string& s) {
  if (s.size() < 16 || s.size() > 128) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  return true;
}

// Copies just these four fields, so the password, the TOTP secret and the backup code stay out of
// the answers that use it.
json user_json(const User& u) { return {{"id", u.id}, {"email", u.email}, {"name", u.name}, {"role", u.role}}; }

}  // namespace

// Stores a new token and returns a reference to the stored entry, not a copy. The reference is
// good until that entry is erased, which is why callers that erase a token also replace or clear
// ctx.token.
Token& App::issue_token(Id user, const std::string& device, const std::string& platform,
                        std::optional<std::int64_t> lifetime) {
  Token t;
  t.id = state.new_id();
  t.token = random_hex(32);
  t.user_id = user;
  t.device_name = device;
  t.platform = platform;
  t.created = t.last_used = now();
  // Without an explicit lifetime the server's setting applies. With a lifetime of 3600, a token
  // created at 1000 expires at 4600.
  t.expires = t.created + static_cast<std::time_t>(lifetime.value_or(settings.token_lifetime_s));
  // Kept apart because t is moved from before the final lookup.
  Id id = t.id;
  state.tokens[id] = std::move(t);
  return state.tokens[id];
}

// The user part is left out if the token's account no longer exists.
json App::login_answer(const Token& t) const {
  json j = {{"token", t.token}, {"user_id", t.user_id}, {"expires_at", time_text(t.expires)}};
  if (auto it = state.users.find(t.user_id); it != state.users.end()) j["user"] = user_json(it->second);
  return j;
}

// Checks the password first, then the account's second factor, and issues a token once both have
// passed. Each step still missing ends the call with a 401 whose extra fields tell the client what
// to do next, so the client repeats the whole login with the added code.
json App::a_auth_login(Ctx& ctx) {
  std::string email = trim(need_text(ctx, "email"));
  std::string password = need_text(ctx, "password");
  std::string device = ctx.get("device_name").value_or("");
  std::string platform = ctx.get("platform").value_or("");
  auto code = ctx.get("totp_code");
  auto attempt = ctx.get("approval_client");
  // A malformed attempt id counts as not sent rather than failing the login.
  if (attempt && !valid_attempt(*attempt)) attempt.reset();

  User* user = nullptr;
  for (auto& [id, u] : state.users)
    if (iequals(u.email, email)) user = &u;
  // The same answer for an unknown address and a wrong password.
  if (!user || user->password != password) throw ActionError{401, "E-Mail oder Passwort ist falsch."};

  // Tries the backup code before the TOTP secret, so the backup code works for an account without
  // a secret. It dereferences user and may run only after the password check.
  auto code_ok = [&](const std::string& c) {
    std::string v = trim(c);
    if (!user->backup_code.empty() && v == user->backup_code) return true;
    if (user->totp_secret.empty()) return false;
    // One step of 30 seconds either way tolerates clock drift: at 1000 the codes for 970, 1000 and
    // 1030 are accepted.
    for (int step : {-1, 0, 1})
      if (v == totp_code(user->totp_secret, now() + step * 30)) return true;
    return false;
  };

  switch (user->factor) {
    case SecondFactor::None: break;
    case SecondFactor::Totp:
      // A missing code and a wrong one get different states here, whereas the legacy factor below
      // answers both alike and sends no totp_state.
      if (!code)
        throw ActionError{401,
                          "Zwei-Faktor-Code erforderlich.",
                          {{"requires_2fa", true}, {"totp_state", "required"}, {"approval_available", false}}};
      if (!code_ok(*code))
        throw ActionError{401, "Der Code stimmt nicht.", {{"requires_2fa", true}, {"totp_state", "invalid"}}};
      break;
    case SecondFactor::TotpLegacy:
      if (!code || !code_ok(*code)) throw ActionError{401, "Zwei-Faktor-Code erforderlich.", {{"requires_2fa", true}}};
      break;
    case SecondFactor::Approval: {
      // A code starting with "APR" polls an earlier request: "APR 3f" looks up the id "3f". A
      // request made with an attempt id is found only by a login that sends the same one; a
      // request made without it matches on id and user alone.
      if (code && code->rfind("APR", 0) == 0) {
        std::string id = trim(code->substr(3));
        auto it = std::find_if(state.approvals.begin(), state.approvals.end(), [&](const Approval& a) {
          return iequals(a.id, id) && a.user_id == user->id &&
                 (a.attempt.empty() || (attempt && *attempt == a.attempt));
        });
        // An unknown id and an expired request get the same answer. The end test comes first
        // because the iterator may be read and erased only if something was found.
        if (it == state.approvals.end() || it->expires <= now()) {
          if (it != state.approvals.end()) state.approvals.erase(it);
          throw ActionError{401, "Die Anfrage ist abgelaufen.", {{"totp_state", "approval_expired"}}};
        }
        if (it->status == ApprovalStatus::Denied) {
          state.approvals.erase(it);
          throw ActionError{401, "Die Anmeldung wurde abgelehnt.", {{"totp_state", "approval_denied"}}};
        }
        // A pending request stays in the list so that the client can ask again, while a denied or
        // approved one is removed.
        if (it->status == ApprovalStatus::Pending)
          throw ActionError{401, "Warte auf Bestätigung.", {{"totp_state", "approval_pending"}}};
        state.approvals.erase(it);  // approved: used once
        break;
      }
      if (code) {
        if (code_ok(*code)) break;  // a backup code
        throw ActionError{
            401, "Codes aus der Authenticator-App sind abgeschaltet.", {{"totp_state", "totp_not_allowed"}}};
      }
      // No code was sent, so this opens a new request and reports it through the exception. The
      // token comes from a later login that names the request's id.
      Approval a;
      a.id = random_hex(16);
      a.user_id = user->id;
      a.attempt = attempt.value_or("");
      a.number = static_cast<int>(random_below(100));
      // The offset rules out leading zeros: a draw of 0 gives 10000000, and draws below 90000000
      // keep it at eight digits.
      a.code = std::to_string(10000000 + random_below(90000000));
      a.created = now();
      // A negative lifetime is raised to 0, which makes the request expire at its creation time,
      // since the check above uses <=.
      a.expires = a.created + static_cast<std::time_t>(std::max<std::int64_t>(settings.approval_lifetime_s, 0));
      state.approvals.push_back(a);
      last_approval_id = a.id;
      std::string server = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port);
      std::string qr = "varnel-ostrova://approve?id=" + a.id + "&code=" + a.code + "&server=" + percent_encode(server);
      throw ActionError{401,
                        "Bitte am Handy bestätigen.",
                        {{"requires_2fa", true},
                         {"totp_state", "approval_required"},
                         {"approval",
                          {{"id", a.id},
                           {"number", a.number},
                           {"code", a.code},
                           {"qr", qr},
                           {"expires_in", settings.approval_lifetime_s}}}}};
    }
  }
  Token& t = issue_token(user->id, device, platform);
  ctx.token = &t;
  ctx.user = user;
  return login_answer(t);
}

// Swaps the caller's token for a new one with the same user, device and platform but a fresh id,
// secret and lifetime.
json App::a_auth_refresh(Ctx& ctx) {
  // A copy, because erasing the entry destroys what ctx.token points to and its fields are still
  // needed.
  Token old = *ctx.token;
  state.tokens.erase(old.id);
  Token& t = issue_token(old.user_id, old.device_name, old.platform);
  ctx.token = &t;
  return login_answer(t);
}

json App::a_auth_logout(Ctx& ctx) {
  state.tokens.erase(ctx.token->id);
  // The pointer would otherwise refer to the erased entry.
  ctx.token = nullptr;
  return {{"success", true}};
}

json App::a_auth_tokens(Ctx& ctx) {
  json arr = json::array();
  for (const auto& [id, t] : state.tokens) {
    // A token whose expiry equals the current second already counts as expired. Such entries are
    // skipped here, not removed.
    if (t.user_id != ctx.user->id || t.expires <= now()) continue;
    arr.push_back({{"id", t.id},
                   {"device_name", t.device_name},
                   {"platform", t.platform},
                   {"created_at", time_text(t.created)},
                   {"expires_at", time_text(t.expires)},
                   {"last_used_at", time_text(t.last_used)},
                   {"is_current", t.id == ctx.token->id}});
  }
  return {{"tokens", arr}};
}

json App::a_auth_revoke_token(Ctx& ctx) {
  Id id = need_int(ctx, "token_id");
  auto it = state.tokens.find(id);
  // Another user's token gets the same 404 as an unknown id, so the answer does not reveal that it
  // exists.
  if (it == state.tokens.end() || it->second.user_id != ctx.user->id)
    throw ActionError{404, "Anmeldung nicht gefunden."};
  // Compared before the erase, because afterwards ctx.token may point to a destroyed entry.
  bool current = id == ctx.token->id;
  state.tokens.erase(it);
  if (current) ctx.token = nullptr;
  return {{"success", true}};
}

json App::a_me(Ctx& ctx) {
  return {{"user", user_json(*ctx.user)}, {"quota", user_quota(ctx.user->id)}, {"permissions", permissions_json()}};
}

json App::a_quota(Ctx& ctx) { return user_quota(ctx.user->id); }

// Counts by walking all files and shares on each call. Files in the trash are left out, and shares
// count for the user who made them, not the one who receives them.
json App::a_stats(Ctx& ctx) {
  std::int64_t files = 0, shared = 0;
  for (const auto& [id, f] : state.files)
    if (f.owner_id == ctx.user->id && !in_trash_file(f)) ++files;
  for (const auto& [id, s] : state.shares)
    if (s.shared_by == ctx.user->id) ++shared;
  return {{"total_files", files}, {"total_shared", shared}, {"quota", user_quota(ctx.user->id)}};
}

json App::a_push_register(Ctx& ctx) {
  std::string token = need_text(ctx, "push_token");
  std::string platform = need_text(ctx, "platform");
  // Trimming serves just this check for blanks; the token is stored as it was sent.
  if (trim(token).empty()) throw ActionError{400, "Push-Token fehlt."};
  // Removes the token from every account before adding it, so a device that changes users moves to
  // the new one and registering twice leaves one entry.
  std::erase_if(state.push, [&](const PushRegistration& p) { return p.push_token == token; });
  state.push.push_back({ctx.user->id, token, platform, ctx.get("device_name")});
  return {{"success", true}};
}

json App::a_push_unregister(Ctx& ctx) {
  std::string token = need_text(ctx, "push_token");
  // Matches on the user too, so a caller cannot remove another account's registration. An unknown
  // token still reports success, which makes repeating the call harmless.
  std::erase_if(state.push,
                [&](const PushRegistration& p) { return p.push_token == token && p.user_id == ctx.user->id; });
  return {{"success", true}};
}

// Prefers the host the client itself used, so the address is reachable from where it connects, and
// falls back to loopback with the server's port.
std::string App::websocket_url(const HttpRequest& req) const {
  std::string host = "127.0.0.1:" + std::to_string(port);
  if (auto h = req.header("Host")) {
    bool ok = !h->empty() && h->size() < 256;
    // The allowed characters cover names, ports and bracketed IPv6 hosts. A slash, a blank or an
    // "@" rejects the header, as do an empty value and 256 or more characters.
    for (unsigned char c : *h)
      if (!(std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '[' || c == ']')) ok = false;
    if (ok) host = *h;
  }
  return std::string(tls ? "wss" : "ws") + "://" + host + "/ws";
}

json App::a_capabilities(Ctx& ctx) {
  // Built from both dispatch tables, so a newly registered action is listed without a change here.
  json supported = json::array();
  for (const auto& [name, fn] : actions()) supported.push_back(name);
  for (const auto& [name, fn] : byte_actions()) supported.push_back(name);
  return {{"api_version", "1.0.23"},
          {"max_file_size", settings.max_file_size},
          {"chunk_size", settings.chunk_size},
          {"allowed_mimes", "*"},
          {"blocked_mimes", ""},
          {"version_limit", 20},
          {"public_sharing_enabled", true},
          {"chunk_cleanup_hours", 24},
          {"websocket_url", websocket_url(ctx.req)},
          {"realtime_supported", true},
          {"totp_enabled", true},
          {"permissions", permissions_json()},
          {"supported_actions", supported}};
}

// Uses nothing from the context, so it needs no signed-in user. The API version is written out
// here and in a_capabilities, and both must change together. The upload limit of 96 shifted by 20
// bits is 100663296 bytes.
json App::a_server_info(Ctx&) {
  return {{"server_name", "Quillbank Testserver"},
          {"api_version", "1.0.23"},
          {"auth_methods", {"password", "totp", "approval"}},
          {"max_file_size", settings.max_file_size},
          {"chunk_size", settings.chunk_size},
          {"php_upload_limit", 96LL << 20},
          {"public_sharing_enabled", true},
          {"realtime_supported", true},
          {"features", {"versions", "locks", "tags", "comments", "public_links", "trash", "changes", "live"}}};
}

}  // namespace qbts
