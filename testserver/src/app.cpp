/*
 * Carries each HTTP request from arrival to answer. An ordinary request is logged, then offered to
 * the injected faults, then routed by its path to the discovery answer, a public share, a logo or
 * a named action found in one of two tables. An action gets a Ctx with the merged parameters and
 * the signed-in user, and reports failure by throwing ActionError, which becomes a JSON error
 * answer. Requests under /_control/ turn off before the log and the faults. Faults that do not
 * answer by themselves leave their effect in pending fields, which hold for the current request
 * only.
 */
#include "app.h"

#include "fixture/log_secrets.h"

#include <openssl/crypto.h>

#include <filesystem>
#include <iostream>
#include <limits>

namespace qbts {

namespace fs = std::filesystem;

namespace {

constexpr const char* kActionPrefix = "/api/quillbank-external/";
// Limits only the raw copy in "body". Form fields and multipart parts are parsed from the whole
// request body, so they can show data from beyond this limit.
constexpr std::size_t kLoggedBodyLimit = 16 * 1024;
constexpr std::size_t kLoggedRequests = 2000;
constexpr const char* kLogoPath = "/static/logo.png";
constexpr const char* kDarkLogoPath = "/static/logo-dark.png";

// Actions that change state are only accepted as POST.
const std::set<std::string>& post_actions() {
  // Goes hand in hand with the table in actions(): a name that stands there but not here is also
  // run for GET and HEAD.
  static const std::set<std::string> s = {"auth_login",
                                          "auth_refresh",
                                          "auth_logout",
                                          "auth_revoke_token",
                                          "push_register",
                                          "push_unregister",
                                          "favorite",
                                          "empty_trash",
                                          "restore",
                                          "mkdir",
                                          "rename",
                                          "mv",
                                          "cp",
                                          "rm",
                                          "share",
                                          "unshare",
                                          "public_link",
                                          "public_link_update",
                                          "public_link_revoke",
                                          "tag_create",
                                          "tag_delete",
                                          "file_tag",
                                          "file_untag",
                                          "comment_add",
                                          "comment_delete",
                                          "restore_version",
                                          "lock",
                                          "unlock",
                                          "batch",
                                          "upload_init",
                                          "upload_chunk",
                                          "upload_finalize",
                                          "upload_abort",
                                          "batch_check_exists"};
  return s;
}

// Accepts 1 to 64 characters, lower-case letters and underscores only. The name is all that
// follows the prefix, so "ls/x" fails on its slash and gets a 404 before a fault is used up on it.
bool valid_action_name(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

// Looks at each "gzip" in the header together with the text up to the next comma. In "gzip;q=0,
// br" that text is ";q=0", which refuses gzip; in "gzip;q=0.5" the dot after the zero makes it
// acceptable. A request without the header gets plain text.
bool accepts_gzip(const HttpRequest& req) {
  auto ae = req.header("Accept-Encoding");
  if (!ae) return false;
  std::string v = lower(*ae);
  std::size_t pos = 0;
  while ((pos = v.find("gzip", pos)) != std::string::npos) {
    auto rest = v.substr(pos + 4);
    auto comma = rest.find(',');
    auto item = rest.substr(0, comma);
    if (item.find("q=0") == std::string::npos || item.find("q=0.") != std::string::npos) return true;
    // Steps over the refused entry; without this the search would find the same place again and
    // never end.
    pos += 4;
  }
  return false;
}

}  // namespace

// The first match wins. Query pairs come before form pairs, so with "?id=5" and a form field
// "id=7" the answer is "5".
std::optional<std::string> Ctx::get(const std::string& name) const {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

App::App(std::string dir, bool tls_on) : data_dir(std::move(dir)), tls(tls_on) {}

// Deletes the whole data directory with everything in it, so the directory has to belong to this
// server alone. The error code overload is used because a file system error thrown from a
// destructor would end the process.
App::~App() {
  std::error_code ec;
  fs::remove_all(data_dir, ec);
}

// The outbox is borrowed, not owned, and has to outlive its use here. Until this call the pointer
// is null, which is why the loops over live connections test it. The port is needed for the
// default target of a "redirect" fault.
void App::attach(LiveOutbox& o, int p) {
  outbox = &o;
  port = p;
}

// Puts everything a test can change back to its start: stored bytes, state, settings, faults, the
// log and the list of ended bodies. The control secret and the log key stay as they are. An
// unknown data set is noticed last, when the old state has already been cleared, and throws an
// ActionError with status 400.
void App::reset(const std::string& dataset) {
  // Live connections belong to the old state.
  for (auto& [id, c] : live)
    if (outbox) outbox->close(id);
  live.clear();
  std::error_code ec;
  fs::remove_all(data_dir + "/blobs", ec);
  fs::remove_all(data_dir + "/uploads", ec);
  // Failures to remove are ignored above, but this overload throws when the directory cannot be
  // made. Handle then answers with a 500.
  fs::create_directories(data_dir + "/blobs");
  fs::create_directories(data_dir + "/uploads");
  state = State{};
  state.change_epoch = random_hex(4);
  settings = Settings{};
  faults.clear();
  unannounced_sent = json::array();
  request_log = json::array();
  last_approval_id.clear();
  dataset_name = dataset;
  if (!load_dataset(*this, dataset)) throw ActionError{400, "Unbekannter Datensatz: " + dataset};
}

HttpResponse App::json_response(int status, const json& body, const HttpRequest& req) {
  HttpResponse r;
  r.status = status;
  r.set_header("Content-Type", "application/json; charset=utf-8");
  // Request text can hold bytes that are not valid UTF-8, and the request log is sent through here
  // too. The "replace" handler puts a replacement character in their place, where the default
  // handler would throw.
  std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
  if (accepts_gzip(req)) {
    r.body = gzip(text);
    r.set_header("Content-Encoding", "gzip");
    // Tells caches that the body depends on this request header, so that a zipped copy is not
    // given to a client that cannot read it.
    r.set_header("Vary", "Accept-Encoding");
  } else {
    r.body = std::move(text);
  }
  return r;
}

// Gives errors one shape, {"error": message}. As they pass through json_response, they are zipped
// under the same condition as other answers.
HttpResponse App::error_response(int status, const std::string& message, const HttpRequest& req) {
  return json_response(status, json{{"error", message}}, req);
}

namespace {

// Fields whose values the request log never keeps readable.
bool is_password_field(const std::string& name) { return lower(name).find("password") != std::string::npos; }

}  // namespace

// Authorization values and passwords are kept hidden (fixture/log_secrets.h):
// the header's value, each password field, and the whole query or body that
// holds one.
void App::log_request(const HttpRequest& req) {
  auto hide = [this](const std::string& value) { return vq::testing::hide_for_log(log_key, value); };
  json headers = json::object();
  for (const auto& [k, v] : req.headers) {
    std::string key = lower(k);
    // Names are compared in lower case and the first value stays: when "X-Test: a" is followed by
    // "x-test: b", the log shows "a".
    if (!headers.contains(key)) headers[key] = key == "authorization" ? hide(v) : v;
  }
  json entry = {{"method", req.method},
                {"path", req.path},
                {"query", req.query},
                {"headers", headers},
                {"body_size", req.body.size()}};
  // An array of [name, value] pairs keeps the order and repeated names, both of which an object
  // would lose.
  json qp = json::array();
  for (auto& [k, v] : parse_urlencoded(req.query)) {
    const bool secret = is_password_field(k);
    qp.push_back({k, secret ? hide(v) : v});
    if (secret) entry["query"] = hide(req.query);
  }
  entry["query_pairs"] = qp;
  // The cut may fall inside a multi-byte character. That does no harm to the answer, because
  // json_response replaces broken UTF-8 when the log is read.
  bool truncated = req.body.size() > kLoggedBodyLimit;
  std::string body = truncated ? req.body.substr(0, kLoggedBodyLimit) : req.body;
  bool body_secret = false;
  auto ct = req.header("Content-Type").value_or("");
  // Compares only the start, so a type with a parameter such as "; charset=utf-8" still counts as
  // a form.
  if (lower(ct).rfind("application/x-www-form-urlencoded", 0) == 0) {
    json form = json::array();
    for (auto& [k, v] : parse_urlencoded(req.body)) {
      const bool secret = is_password_field(k);
      body_secret = body_secret || secret;
      form.push_back({k, secret ? hide(v) : v});
    }
    entry["form"] = form;
  } else if (auto b = multipart_boundary(ct)) {
    // A body that cannot be split into parts gets no "parts" member; its raw text is still logged
    // below.
    if (auto parts = parse_multipart(req.body, *b)) {
      json arr = json::array();
      for (auto& p : *parts) {
        json jp = {{"name", p.name}, {"size", p.data.size()}, {"content_type", p.content_type}};
        jp["filename"] = p.filename ? json(*p.filename) : json(nullptr);
        const bool secret = is_password_field(p.name);
        body_secret = body_secret || secret;
        // Only plain fields of up to 4096 bytes show their value. For file parts and longer fields
        // the name, type and size have to do.
        if (!p.filename && p.data.size() <= 4096) jp["value"] = secret ? hide(std::string(p.data)) : std::string(p.data);
        arr.push_back(jp);
      }
      entry["parts"] = arr;
    }
  }
  // The flag comes from the whole parsed body, so a password field that lies beyond the 16 KiB cut
  // hides the logged piece as well.
  entry["body"] = body_secret ? hide(body) : body;
  entry["body_truncated"] = truncated;
  append_to_log(std::move(entry));
}

// Adds one entry and drops at most one, which holds the log at 2000 entries: the 2001st pushes out
// the oldest. Entries added by another way would not be held to that limit.
void App::append_to_log(json entry) {
  request_log.push_back(std::move(entry));
  if (request_log.size() > kLoggedRequests) request_log.erase(request_log.begin());
}

// Keeps one number for each ended body, in the order they ended. Tests read the list under
// /_control/unannounced, and reset empties it.
void App::unannounced_body_ended(std::uint64_t sent) { unannounced_sent.push_back(sent); }

// Takes the first fault in the queue that names this action or "*", and at most one for each
// request; further matching faults wait for later requests. A returned response replaces the real
// answer. An empty result lets the request go on, perhaps with a delay or a range fault left in
// the pending fields.
std::optional<HttpResponse> App::apply_fault(const HttpRequest& req, const std::string& action) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->action != action && it->action != "*") continue;
    // A copy, because the erase below destroys the fault and makes the iterator invalid. From
    // there on every branch has to return, or the loop would advance that iterator.
    json spec = it->spec;
    // With "times" 2, the first match lowers it to 1 and the second to 0, which removes the fault.
    if (--it->times <= 0) faults.erase(it);
    std::string kind = spec.value("kind", "status");
    int delay = spec.value("delay_ms", 0);
    HttpResponse r;
    r.delay_ms = delay;
    if (kind == "delay") {
      // The real answer does not exist yet, so the delay is kept here and handle adds it
      // afterwards.
      pending_delay_ms += delay;
      return std::nullopt;
    }
    if (kind == "change_first") {
      // A change made right before the request is answered: an interleaving
      // of requests and changes that no delay makes certain.
      if (spec.contains("files")) add_files(spec["files"], req);
      if (spec.contains("remove")) {
        // An unknown file or one already in the trash is passed over, so no second deletion is
        // reported for it.
        auto f = state.files.find(spec["remove"].get<Id>());
        if (f != state.files.end() && !f->second.deleted) {
          f->second.deleted = true;
          f->second.deleted_at = now();
          changed("delete", "file", f->first, "quillbank-deleted", "delete", f->second.owner_id);
        }
      }
      // A request that only reads does not raise the revision by itself, so without this it could
      // be answered from a listing made before the change.
      ++state.revision;  // drops the cached listings
      pending_delay_ms += delay;
      return std::nullopt;
    }
    // Has to stand before the next test, which also takes "endless_body" but passes it on to the
    // byte actions.
    if (kind == "endless_body" && !byte_actions().count(action)) {
      // An action that answers JSON: the body without end is its answer.
      r.status = 200;
      r.set_header("Content-Type", "application/json");
      r.unannounced_body = spec.value("limit", std::numeric_limits<std::uint64_t>::max());
      return r;
    }
    if (kind == "short_body" || kind == "misplaced_range" || kind == "cap_range" || kind == "wrong_content_range" ||
        kind == "ignore_range" || kind == "truncate" || kind == "endless_body") {
      // Byte actions have to build their answer first, so the fault waits for them. Handle clears
      // this field at the start of the next ordinary request.
      pending_range_fault = spec;
      pending_delay_ms += delay;
      return std::nullopt;
    }
    if (kind == "close") {
      r.close_without_answer = true;
      return r;
    }
    if (kind == "redirect") {
      r.status = spec.value("status", 307);
      // By default the client is sent back to the same target on this server. A fault with "times"
      // 1 is used up by then, so the repeated request no longer meets it.
      std::string location = spec.value(
          "location", std::string(tls ? "https" : "http") + "://localhost:" + std::to_string(port) + req.target);
      r.set_header("Location", location);
      return r;
    }
    if (kind == "error_200") {
      r = json_response(200, json{{"error", spec.value("error", std::string("Interner Fehler."))}}, req);
      // The line above replaced the whole response, and with it the delay set at the top.
      r.delay_ms = delay;
      return r;
    }
    if (kind == "invalid_json") {
      r.status = spec.value("status", 200);
      r.set_header("Content-Type", "application/json");
      r.body = spec.value("body", std::string("<html>kein JSON"));
      return r;
    }
    // "status": an error status with or without an error body.
    r.status = spec.value("status", 500);
    if (spec.contains("body")) {
      r.set_header("Content-Type", "application/json");
      // A string is sent exactly as given, so a test can send text that is not JSON; another value
      // is sent as its JSON text. "body" goes before "error" when both are there.
      r.body = spec["body"].is_string() ? spec["body"].get<std::string>() : spec["body"].dump();
    } else if (spec.contains("error")) {
      r.set_header("Content-Type", "application/json");
      r.body = json{{"error", spec["error"]}}.dump();
    }
    if (spec.contains("headers") && spec["headers"].is_object())
      for (auto& [k, v] : spec["headers"].items()) r.set_header(k, v.is_string() ? v.get<std::string>() : v.dump());
    return r;
  }
  return std::nullopt;
}

// Returns a pointer into state.tokens, which keeps owning the token, or null when nobody is signed
// in. A successful call also notes the time of use.
Token* App::authenticate(const HttpRequest& req) {
  auto h = req.header("Authorization");
  // "Bearer " takes 7 characters, so a header with at least one character of token has 8 or more.
  // The scheme may be written in upper or lower case.
  if (!h || h->size() < 8 || !iequals(h->substr(0, 7), "Bearer ")) return nullptr;
  std::string t = trim(h->substr(7));
  if (t.empty()) return nullptr;
  for (auto& [id, tok] : state.tokens) {
    if (tok.token == t) {
      // A token has already run out in the second it expires: with expires 100 and the time 100 it
      // is refused.
      if (tok.expires <= now()) return nullptr;
      tok.last_used = now();
      return &tok;
    }
  }
  return nullptr;
}

HttpResponse App::handle(const HttpRequest& req) {
  // Counted before and after: a listing cached while a change runs is
  // dropped with it.
  struct Revision {
    State& state;
    bool changing;
    // The destructor makes the second count on every way out, early returns and error answers
    // included.
    ~Revision() {
      if (changing) ++state.revision;
    }
  } revision{state, may_change_state(req)};
  if (revision.changing) ++state.revision;
  try {
    // Control requests leave here, so they do not show up in the request log and do not use up
    // faults meant for the client under test.
    if (req.path.rfind("/_control/", 0) == 0) {
      if (!req.remote_is_loopback) return error_response(403, "Nur lokal erreichbar.", req);
      // Every account on this computer reaches loopback: only the one who
      // started the server knows the secret it printed.
      const auto given = req.header(vq::testing::kControlSecretHeader).value_or("");
      // An empty secret refuses every control request. The lengths have to be compared first,
      // because CRYPTO_memcmp reads the same number of bytes from both sides; its running time
      // does not depend on where they differ.
      if (control_secret.empty() || given.size() != control_secret.size() ||
          CRYPTO_memcmp(given.data(), control_secret.data(), given.size()) != 0)
        return error_response(403, "Steuerung nur mit dem Geheimnis des Servers.", req);
      return control(req);
    }
    log_request(req);
    // Both fields carry a fault's effect to this answer. If left standing, a range fault that met
    // a JSON action would strike a later download.
    pending_range_fault = nullptr;
    pending_delay_ms = 0;
    std::string action;
    if (req.path.rfind(kActionPrefix, 0) == 0) {
      action = req.path.substr(std::string(kActionPrefix).size());
      if (!valid_action_name(action)) return error_response(404, "Unbekannte Aktion.", req);
    } else if (req.path == "/mod-api/settings/config") {
      action = "config";
    } else if (req.path.rfind("/share/", 0) == 0) {
      action = "share_page";
    } else if (req.path.rfind("/static/", 0) == 0) {
      action = "static";
    } else {
      return error_response(404, "Nicht gefunden.", req);
    }
    // Faults come before sign-in and before the action is looked up, so they also strike requests
    // that would get a 401. A fault that answers by itself brings its own delay, so the pending
    // one is not added.
    if (auto f = apply_fault(req, action)) return *f;
    HttpResponse r;
    if (action == "config")
      r = discovery(req);
    else if (action == "share_page")
      r = public_share(req, req.path.substr(7));
    else if (action == "static")
      r = static_file(req);
    else
      r = handle_action(req, action);
    // Added rather than assigned, to keep a delay the handler may have set.
    r.delay_ms += pending_delay_ms;
    return r;
  } catch (const ActionError& e) {
    // Reached by errors thrown outside run_action, for example while a fault or a public share is
    // handled. Those thrown by actions are turned into answers there.
    return error_response(e.status, e.message, req);
  } catch (const std::exception& e) {
    std::cerr << "quillbank-testserver: " << req.method << " " << req.path << ": " << e.what() << "\n";
    return error_response(500, std::string("Interner Fehler: ") + e.what(), req);
  }
}

// The method is checked before the sign-in, so a GET to "rm" gets a 405 even without a token. An
// unknown name is only noticed in run_action and therefore gets a 401 when nobody is signed in.
HttpResponse App::handle_action(const HttpRequest& req, const std::string& action) {
  Ctx ctx{req, parse_urlencoded(req.query)};
  if (req.method != "GET" && req.method != "POST" && req.method != "HEAD")
    return error_response(405, "Methode nicht erlaubt.", req);
  if (post_actions().count(action) && req.method != "POST")
    return error_response(405, "Diese Aktion verlangt POST.", req);
  auto ct = lower(req.header("Content-Type").value_or(""));
  // Only form bodies become parameters; other content types stay in the request body for the
  // action to read.
  if (ct.rfind("application/x-www-form-urlencoded", 0) == 0)
    for (auto& p : parse_urlencoded(req.body)) ctx.params.push_back(std::move(p));

  // These two work without a token. A valid one is still used, a bad one is ignored, so their
  // handlers have to cope with a null user and token.
  bool is_public = action == "auth_login" || action == "server_info";
  if (!is_public) {
    ctx.token = authenticate(req);
    if (!ctx.token) return error_response(401, "Nicht angemeldet.", req);
    ctx.user = user_by_id(ctx.token->user_id);
    if (!ctx.user) return error_response(401, "Nicht angemeldet.", req);
  } else if (auto* t = authenticate(req)) {
    ctx.token = t;
    ctx.user = user_by_id(t->user_id);
  }
  return run_action(ctx, action);
}

// Byte actions build their own response, while the JSON of the others is wrapped in a 200.
// Exceptions other than the two caught here go up to handle and end as a 500.
HttpResponse App::run_action(Ctx& ctx, const std::string& action) {
  const HttpRequest& req = ctx.req;
  HttpResponse r;
  try {
    if (auto b = byte_actions().find(action); b != byte_actions().end()) {
      r = (this->*(b->second))(ctx);
    } else if (auto a = actions().find(action); a != actions().end()) {
      json body = (this->*(a->second))(ctx);
      r = json_response(200, body, req);
    } else {
      return error_response(404, "Unbekannte Aktion.", req);
    }
  } catch (const ActionError& e) {
    json body = {{"error", e.message}};
    // "extra" is null unless the action set it. Its members are merged last, so a member called
    // "error" would replace the message.
    if (e.extra.is_object()) body.update(e.extra);
    r = json_response(e.status, body, req);
  } catch (const json::exception& e) {
    // A JSON value of the wrong type counts as the client's mistake, hence 400 and not the 500
    // that handle would give.
    r = error_response(400, std::string("Fehlerhafte Anfrage: ") + e.what(), req);
  }
  // The token's remaining lifetime goes with every answer to a signed-in request.
  Token* t = ctx.token;
  if (t && state.tokens.count(t->id) && r.status != 401) {
    std::int64_t left = static_cast<std::int64_t>(t->expires - now());
    r.set_header("X-Token-Expires-In", std::to_string(left));
  }
  return r;
}

// A new action needs its entry here, and one in post_actions() too if it changes state. Names are
// matched exactly.
const std::map<std::string, App::Action>& App::actions() {
  static const std::map<std::string, Action> table = {
      {"ls", &App::a_ls},
      {"info", &App::a_info},
      {"tree", &App::a_tree},
      {"search", &App::a_search},
      {"recent", &App::a_recent},
      {"favorites", &App::a_favorites},
      {"favorite", &App::a_favorite},
      {"trash", &App::a_trash},
      {"empty_trash", &App::a_empty_trash},
      {"restore", &App::a_restore},
      {"mkdir", &App::a_mkdir},
      {"rename", &App::a_rename},
      {"mv", &App::a_mv},
      {"cp", &App::a_cp},
      {"rm", &App::a_rm},
      {"changes", &App::a_changes},
      {"activity", &App::a_activity},
      {"share", &App::a_share},
      {"unshare", &App::a_unshare},
      {"item_shares", &App::a_item_shares},
      {"shares", &App::a_shares},
      {"shares_by_me", &App::a_shares_by_me},
      {"users", &App::a_users},
      {"public_link", &App::a_public_link},
      {"public_link_update", &App::a_public_link_update},
      {"public_link_revoke", &App::a_public_link_revoke},
      {"public_links", &App::a_public_links},
      {"tags", &App::a_tags},
      {"tag_create", &App::a_tag_create},
      {"tag_delete", &App::a_tag_delete},
      {"file_tag", &App::a_file_tag},
      {"file_untag", &App::a_file_untag},
      {"file_tags", &App::a_file_tags},
      {"files_by_tag", &App::a_files_by_tag},
      {"comments", &App::a_comments},
      {"comment_add", &App::a_comment_add},
      {"comment_delete", &App::a_comment_delete},
      {"versions", &App::a_versions},
      {"restore_version", &App::a_restore_version},
      {"lock", &App::a_lock},
      {"unlock", &App::a_unlock},
      {"lock_status", &App::a_lock_status},
      {"batch", &App::a_batch},
      {"auth_login", &App::a_auth_login},
      {"auth_refresh", &App::a_auth_refresh},
      {"auth_logout", &App::a_auth_logout},
      {"auth_tokens", &App::a_auth_tokens},
      {"auth_revoke_token", &App::a_auth_revoke_token},
      {"me", &App::a_me},
      {"quota", &App::a_quota},
      {"stats", &App::a_stats},
      {"push_register", &App::a_push_register},
      {"push_unregister", &App::a_push_unregister},
      {"capabilities", &App::a_capabilities},
      {"server_info", &App::a_server_info},
      {"upload_init", &App::a_upload_init},
      {"upload_chunk", &App::a_upload_chunk},
      {"upload_finalize", &App::a_upload_finalize},
      {"upload_abort", &App::a_upload_abort},
      {"upload_status", &App::a_upload_status},
      {"check_exists", &App::a_check_exists},
      {"batch_check_exists", &App::a_batch_check_exists},
  };
  return table;
}

// Looked up before actions(). The table also tells apply_fault whether an "endless_body" fault is
// answered at once or left to the action.
const std::map<std::string, App::ByteAction>& App::byte_actions() {
  static const std::map<std::string, ByteAction> table = {
      {"download", &App::b_download},
      {"download_version", &App::b_download_version},
      {"thumbnail", &App::b_thumbnail},
  };
  return table;
}

// The logos that discovery names, drawn here in the palette's colours.
HttpResponse App::static_file(const HttpRequest& req) {
  // Drawn at the first call and kept for the life of the process. The colours repeat the login
  // background, primary and accent values in discovery, so a change there has to be made here too.
  static const std::string light = make_logo(128, 0xF4F1EA, 0x1F5AA6, 0xE0A526);
  static const std::string dark = make_logo(128, 0x1E1E1E, 0x5B8FD6, 0xF2C24F);
  if (req.method != "GET" && req.method != "HEAD") return error_response(405, "Methode nicht erlaubt.", req);
  const std::string* png = req.path == kLogoPath ? &light : req.path == kDarkLogoPath ? &dark : nullptr;
  if (!png) return error_response(404, "Nicht gefunden.", req);
  HttpResponse r;
  r.set_header("Content-Type", "image/png");
  r.set_header("Cache-Control", "max-age=3600");
  r.body = *png;
  return r;
}

// Needs no sign-in, because handle calls it directly and tokens are only looked at in
// handle_action.
HttpResponse App::discovery(const HttpRequest& req) {
  json palette_light = {
      {"primary", "#1F5AA6"}, {"primary-dark", "#163F75"}, {"accent", "#E0A526"}, {"brown", "#7A5B3A"}};
  json palette_dark = {
      {"primary", "#5B8FD6"}, {"primary-dark", "#3A6CB0"}, {"accent", "#F2C24F"}, {"brown", "#A3805C"}};
  // The logo addresses come from the constants static_file compares with, so the two cannot drift
  // apart.
  json body = {{"system", "VARNEL"},
               {"config",
                {{"company_name", "Quillbank Testhaus"},
                 {"logo_url", kLogoPath},
                 {"dark_logo_url", kDarkLogoPath},
                 {"login_background", "#F4F1EA"},
                 {"favicon_url", "/static/favicon.ico"},
                 {"footer_text", "Testserver für Quillbank"}}},
               {"theme",
                {{"accent_theme", "amber"},
                 {"theme_name", "quillbank"},
                 {"theme_mode", "auto"},
                 {"colors", {{"light", palette_light}, {"dark", palette_dark}}}}}};
  return json_response(200, body, req);
}

}  // namespace qbts
