// The control interface for tests under "/_control/" (loopback only): reset to
// a data set, inject faults, read the request log, approve or deny a phone
// sign-in, mint tokens, change settings and poke the live channel.
#include "app.h"

#include "fixture/fill_pattern.h"
#include "fixture/sample_accounts.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>

namespace qbts {

namespace {

// Checked when a fault is posted. In apply_fault a kind without a branch of its own ends as a
// plain "status" fault, so a new kind needs both an entry here and a branch there.
const std::set<std::string>& fault_kinds() {
  static const std::set<std::string> k = {"status",       "delay",           "close",     "short_body",
                                          "truncate",     "misplaced_range", "cap_range", "wrong_content_range",
                                          "ignore_range", "redirect",        "error_200", "invalid_json",
                                          "endless_body", "change_first"};
  return k;
}

// The error text in add_files repeats this number in words of its own and has to change with it.
constexpr std::int64_t kMaxBulkFiles = 1'000'000;

// The name of file i of a bulk request: "{n}" in the name becomes the number;
// a name without it gets " <number>" before its extension.
std::string numbered_name(const std::string& name, std::int64_t i) {
  std::string number = std::to_string(i);
  // Only the first "{n}" is replaced, and the 3 is its length: "Bild{n}.jpg" with 7 gives
  // "Bild7.jpg".
  if (auto at = name.find("{n}"); at != std::string::npos) return name.substr(0, at) + number + name.substr(at + 3);
  auto dot = name.rfind('.');
  // A dot in first place does not start an extension, so ".env" with 2 becomes ".env 2". Otherwise
  // the last dot counts: "a.tar.gz" with 1 becomes "a.tar 1.gz".
  if (dot == std::string::npos || dot == 0) return name + " " + number;
  return name.substr(0, dot) + " " + number + name.substr(dot);
}

}  // namespace

// Files made on the server side: given "content", or "size" bytes of the fill
// pattern (for large downloads in benchmarks); with "count", that many files
// with numbered names that share one blob (for large folders), checked
// against the folder's names in one pass and kept out of the change feed and
// the live channel, as a data set's files are.
HttpResponse App::add_files(const json& body, const HttpRequest& req) {
  // Besides the control interface, the "change_first" fault calls this too, in the middle of
  // another request. A member of the wrong JSON type throws; control answers that with a 400,
  // while from a fault it reaches handle and becomes a 500.
  std::string email = body.value("owner", std::string(vq::testing::accounts::anna.email));
  User* user = nullptr;
  for (auto& [id, u] : state.users)
    if (iequals(u.email, email)) user = &u;
  if (!user) return error_response(404, "Unbekanntes Konto.", req);
  std::string name = body.value("name", std::string("Datei.bin"));
  Id folder = body.value("folder_id", Id{0});
  // Folder 0 is the owner's root and needs no lookup. Another folder has to belong to the same
  // user, or the answer is the same as for one that does not exist.
  if (folder > 0 && (!folder_of(folder) || folder_of(folder)->owner_id != user->id))
    return error_response(404, "Ordner nicht gefunden.", req);
  std::optional<std::int64_t> count;
  if (body.contains("count")) {
    count = body["count"].get<std::int64_t>();
    if (*count < 1 || *count > kMaxBulkFiles)
      return error_response(400, "\u201ecount\u201c muss zwischen 1 und 1000000 liegen.", req);
  }

  // A new version of an existing file: its bytes all "byte" (else the fill
  // pattern or "content"), recorded as an upload of its owner.
  Id replace = body.value("replace_id", Id{0});
  File* replaced = nullptr;
  if (replace) {
    auto it = state.files.find(replace);
    if (it == state.files.end() || it->second.deleted || it->second.owner_id != user->id)
      return error_response(404, "Datei nicht gefunden.", req);
    replaced = &it->second;
  }

  // Everything but the names first, so that a refused request leaves nothing.
  std::vector<std::string> names;
  // A replaced file keeps its name, so there is nothing to check and "name" has no effect.
  if (replaced) {
  } else if (!count) {
    check_name(name);
    if (name_taken(user->id, folder, name, "", 0)) return error_response(409, "Name vergeben.", req);
    names.push_back(name);
  } else {
    // Collects the names in the folder once, files and folders together, so that each new name
    // costs a single lookup however many files are made.
    std::unordered_set<std::string> taken;
    // All users' top-level items have parent 0, so there the owner has to match as well. For
    // another folder the ownership was checked above.
    for (const auto& [id, f] : state.folders)
      if (f.parent_id == folder && !f.deleted && (folder != 0 || f.owner_id == user->id)) taken.insert(f.name);
    for (const auto& [id, f] : state.files)
      if (f.folder_id == folder && !f.deleted && (folder != 0 || f.owner_id == user->id)) taken.insert(f.name);
    names.reserve(static_cast<std::size_t>(*count));
    for (std::int64_t i = 0; i < *count; ++i) {
      names.push_back(numbered_name(name, i));
      check_name(names.back());
      // The insert both tests and reserves the name. Nothing has been stored so far, so a clash at
      // the last name still leaves the state as it was.
      if (!taken.insert(names.back()).second) return error_response(409, "Name vergeben: " + names.back(), req);
    }
  }

  std::string blob;
  std::string checksum;
  std::int64_t size = 0;
  // "content" goes before "size" and "byte", which are then not looked at.
  if (body.contains("content")) {
    std::string content = body["content"];
    blob = new_blob(content);
    checksum = sha256_hex(content);
    size = static_cast<std::int64_t>(content.size());
  } else {
    size = body.value("size", std::int64_t{0});
    // Refused before the blob is created, so a bad size leaves no file behind.
    if (size < 0) return error_response(400, "Ung\u00fcltige Gr\u00f6sse.", req);
    blob = blob_path();
    std::ofstream out(blob, std::ios::binary | std::ios::trunc);
    // The pattern repeats every period, so one block serves the whole file.
    std::string block(static_cast<std::size_t>(vq::testing::kFillPeriod), '\0');
    // One number for the whole file: 65 fills it with the letter A. This makes a new version easy
    // to tell from one with the pattern.
    if (body.contains("byte"))
      block.assign(block.size(), static_cast<char>(body["byte"].get<int>()));
    else
      vq::testing::fill(block.data(), block.size(), 0);
    // Writes whole blocks and then the rest. If the block had 1000 bytes, a size of 2500 would go
    // out as 1000, 1000 and 500. Size 0 writes nothing and leaves an empty file.
    for (std::int64_t left = size; left > 0;) {
      auto n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
      out.write(block.data(), n);
      left -= n;
    }
    // Closed before the checksum is taken, as bytes still in the stream's buffer would be missing
    // from what sha256_file reads.
    out.close();
    checksum = sha256_file(blob).value_or("");
  }

  if (replaced) {
    Version v;
    v.id = state.new_id();
    v.file_id = replaced->id;
    // Counts on from the current version: after number 3 comes 4. The older versions stay in the
    // list.
    v.version_nr = replaced->current().version_nr + 1;
    v.size = size;
    v.checksum = checksum;
    v.blob = blob;
    v.created_by = user->id;
    v.created = replaced->updated = now();
    replaced->versions.push_back(v);
    // Called once the new version is in place, so that whatever looks at the file from here on
    // finds the new content.
    changed("update", "file", replaced->id, "quillbank-uploaded", "upload", user->id);
    return json_response(200, {{"file", file_json(*replaced, user->id)}}, req);
  }

  File f;
  f.folder_id = folder;
  f.owner_id = user->id;
  f.mime_type = body.value("mime_type", std::string("application/octet-stream"));
  f.created = f.updated = now();
  // The file and this version serve as a template. The loop changes only ids and names, so a
  // million files still point to one blob on disk.
  Version v;
  v.size = size;
  v.checksum = checksum;
  v.blob = blob;
  v.created_by = user->id;
  v.created = f.created;
  // Read before the loop, as the id the first new_id() call is going to hand out. Each file takes
  // two ids, one for itself and one for its version: starting at 100, three files get 100, 102 and
  // 104, and the answer names 100 and 104. Ids in between can belong to versions.
  Id first = state.next_id;
  for (auto& n : names) {
    f.id = state.new_id();
    f.name = std::move(n);
    v.id = state.new_id();
    v.file_id = f.id;
    f.versions.assign(1, v);
    // New ids are larger than those before them, so the end is the right place and a large batch
    // needs no search for each file.
    state.files.emplace_hint(state.files.end(), f.id, f);
  }
  Id last = f.id;
  if (count) return json_response(200, {{"count", *count}, {"first_id", first}, {"last_id", last}}, req);
  changed("create", "file", last, "quillbank-uploaded", "upload", user->id);
  return json_response(200, {{"file", file_json(state.files[last], user->id)}}, req);
}

// Handle has already checked the loopback address and the secret. The path is compared without its
// prefix, so "/_control/reset" arrives as "/reset". The branches are tried in order by path and
// method together.
HttpResponse App::control(const HttpRequest& req) {
  std::string path = req.path.substr(std::string("/_control").size());
  json body = json::object();
  if (!req.body.empty()) {
    // Parsing without exceptions gives a discarded value on bad input, which gets a message of its
    // own. An empty body counts as an empty object, so a POST to /reset without one loads the
    // "default" data set.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return error_response(400, "Der Inhalt ist kein JSON.", req);
  }
  const std::string& m = req.method;
  // Adds "ok" to the members a branch passes in, so extra data and the success mark share one
  // object.
  auto ok = [&](json extra = json::object()) {
    extra["ok"] = true;
    return json_response(200, extra, req);
  };
  try {
    if (path == "/reset" && m == "POST") {
      // This also empties the log and the fault queue, so faults for a test have to be posted
      // after the reset. An unknown name throws and is answered with a 400 below.
      reset(body.value("dataset", std::string("default")));
      return ok({{"dataset", dataset_name}});
    }
    // Oldest entry first. Reading the log does not change it, as control requests are not logged.
    if (path == "/requests" && m == "GET") return json_response(200, request_log, req);
    if (path == "/requests" && m == "DELETE") {
      request_log = json::array();
      return ok();
    }
    if (path == "/faults" && m == "POST") {
      // Takes a single fault or a list. List order is queue order, which decides what strikes
      // first when several match the same action.
      json list = body.is_array() ? body : json::array({body});
      for (const auto& spec : list) {
        if (!spec.is_object() || !spec.contains("action") || !spec["action"].is_string())
          return error_response(400, "Ein Fehler braucht \u201eaction\u201c.", req);
        std::string kind = spec.value("kind", std::string("status"));
        // The kind is checked, the action name is not: a fault for a misspelt action is accepted
        // and simply never matches.
        if (!fault_kinds().count(kind)) return error_response(400, "Unbekannte Fehlerart: " + kind, req);
        faults.push_back(Fault{spec["action"], spec.value("times", std::int64_t{1}), spec});
      }
      return ok();
    }
    if (path == "/faults" && m == "GET") {
      json arr = json::array();
      for (const auto& f : faults) {
        json j = f.spec;
        // Shows how often the fault will still strike, not the posted number: after one hit, a
        // fault posted with 3 shows 2.
        j["times"] = f.times;
        arr.push_back(j);
      }
      return json_response(200, arr, req);
    }
    // What each unannounced body (an endless one) sent before it ended.
    if (path == "/unannounced" && m == "GET") return json_response(200, json{{"sent", unannounced_sent}}, req);
    if (path == "/faults" && m == "DELETE") {
      faults.clear();
      return ok();
    }
    if (path == "/approvals" && m == "GET") {
      json arr = json::array();
      for (const auto& a : state.approvals) {
        // Expiry is reported apart from the status, so an approval can be "pending" and expired at
        // once.
        const char* status = a.status == ApprovalStatus::Pending    ? "pending"
                             : a.status == ApprovalStatus::Approved ? "approved"
                                                                    : "denied";
        arr.push_back({{"id", a.id},
                       {"user_id", a.user_id},
                       {"number", a.number},
                       {"code", a.code},
                       {"status", status},
                       {"expired", a.expires <= now()}});
      }
      return json_response(200, arr, req);
    }
    if ((path == "/approvals/approve" || path == "/approvals/deny") && m == "POST") {
      std::string id = body.value("id", std::string());
      // A missing id means the same as "latest".
      if (id.empty() || id == "latest") id = last_approval_id;
      auto it = std::find_if(state.approvals.begin(), state.approvals.end(),
                             [&](const Approval& a) { return iequals(a.id, id); });
      if (it == state.approvals.end()) return error_response(404, "Keine solche Freigabe.", req);
      // Neither the present status nor the expiry is looked at, so a test can turn a denied
      // approval into an approved one.
      it->status = path == "/approvals/approve" ? ApprovalStatus::Approved : ApprovalStatus::Denied;
      return ok({{"id", it->id}});
    }
    if (path == "/token" && m == "POST") {
      std::string email = body.value("email", std::string());
      User* user = nullptr;
      for (auto& [id, u] : state.users)
        if (iequals(u.email, email)) user = &u;
      if (!user) return error_response(404, "Unbekanntes Konto.", req);
      // The password is compared only if the request carries one; without it the email is enough
      // to get a token.
      if (body.contains("password") && body["password"] != user->password)
        return error_response(401, "Falsches Passwort.", req);
      // Stays empty when no lifetime is given, which leaves the choice to issue_token.
      std::optional<std::int64_t> lifetime;
      if (body.contains("lifetime_s")) lifetime = body["lifetime_s"].get<std::int64_t>();
      Token& t = issue_token(user->id, body.value("device_name", std::string("Test")),
                             body.value("platform", std::string("test")), lifetime);
      return json_response(200, login_answer(t), req);
    }
    if (path == "/tokens/expire" && m == "POST") {
      std::string token = body.value("token", std::string());
      for (auto& [id, t] : state.tokens)
        if (t.token == token) {
          // One second in the past is enough, as authenticate refuses a token whose expiry is not
          // after the present time. The token itself stays in the table.
          t.expires = now() - 1;
          return ok();
        }
      return error_response(404, "Unbekanntes Token.", req);
    }
    if (path == "/totp" && m == "GET") {
      std::string email;
      // With several "email" pairs the last one counts, unlike Ctx::get, where the first does.
      for (auto& [k, v] : parse_urlencoded(req.query))
        if (k == "email") email = v;
      // Computes the code valid at this moment, so it has to be used soon. An account without a
      // secret is passed over and ends in the 404.
      for (auto& [id, u] : state.users)
        if (iequals(u.email, email) && !u.totp_secret.empty())
          return json_response(200, {{"code", totp_code(u.totp_secret, now())}}, req);
      return error_response(404, "Kein Konto mit Einmalcodes.", req);
    }
    if (path == "/config" && m == "POST") {
      // Only members that are present change a setting; the others keep their value. Reset brings
      // back the defaults.
      if (body.contains("token_lifetime_s")) settings.token_lifetime_s = body["token_lifetime_s"];
      if (body.contains("approval_lifetime_s")) settings.approval_lifetime_s = body["approval_lifetime_s"];
      if (body.contains("chunk_size")) {
        std::int64_t c = body["chunk_size"];
        if (c < 1) return error_response(400, "chunk_size muss positiv sein.", req);
        settings.chunk_size = c;
      }
      if (body.contains("max_file_size")) settings.max_file_size = body["max_file_size"];
      // Kept as text: a string is taken without its quotes, other values as their JSON text, so 5
      // becomes "5".
      if (body.contains("welcome_seq"))
        settings.welcome_seq =
            body["welcome_seq"].is_string() ? body["welcome_seq"].get<std::string>() : body["welcome_seq"].dump();
      return ok();
    }
    if (path == "/live/send" && m == "POST") {
      if (!body.contains("message")) return error_response(400, "\u201emessage\u201c fehlt.", req);
      // A string goes out exactly as given, which lets a test send text that is not valid JSON. An
      // object is sent as its JSON text.
      std::string text = body["message"].is_string() ? body["message"].get<std::string>() : body["message"].dump();
      int sent = 0;
      for (const auto& [id, c] : live) {
        (void)c;
        // The comma keeps both steps under the one condition, so connections are counted only when
        // there is an outbox to send through. Those that have not subscribed get the message too.
        if (outbox) outbox->send(id, text), ++sent;
      }
      return ok({{"connections", sent}});
    }
    if (path == "/live/drop" && m == "POST") {
      int dropped = 0;
      for (const auto& [id, c] : live) {
        (void)c;
        // Only asks for the connection to be closed; its entry in "live" is not removed here.
        if (outbox) outbox->close(id), ++dropped;
      }
      return ok({{"connections", dropped}});
    }
    if (path == "/live" && m == "GET") {
      json arr = json::array();
      for (const auto& [id, c] : live)
        arr.push_back({{"connection", id}, {"user_id", c.user_id}, {"subscribed", c.subscribed}});
      // Since next_seq is the number still to be given, one less is the last one used: 8 is
      // reported as 7.
      return json_response(200, {{"connections", arr}, {"seq", state.next_seq - 1}}, req);
    }
    if (path == "/files" && m == "GET") {
      // Everything stored, trash included, for looking into a failing test.
      json files = json::array(), folders = json::array();
      // Size and checksum are those of the current version, while "versions" counts all of them.
      // The trash state comes from the helper rather than from the file's own flag.
      for (const auto& [id, f] : state.files)
        files.push_back({{"id", id},
                         {"name", f.name},
                         {"folder_id", f.folder_id},
                         {"owner_id", f.owner_id},
                         {"size", f.current().size},
                         {"checksum_sha256", f.current().checksum},
                         {"versions", f.versions.size()},
                         {"in_trash", in_trash_file(f)}});
      for (const auto& [id, f] : state.folders)
        folders.push_back({{"id", id},
                           {"name", f.name},
                           {"parent_id", f.parent_id},
                           {"owner_id", f.owner_id},
                           {"in_trash", in_trash_folder(id)}});
      return json_response(200, {{"files", files}, {"folders", folders}}, req);
    }
    if (path == "/files" && m == "POST") return add_files(body, req);
    if (path == "/changes/expire" && m == "POST") {
      // Only the epoch changes; files, folders and recorded changes stay as they are. Reset takes
      // the same step for its new state.
      state.change_epoch = random_hex(4);
      return ok();
    }
    if (path == "/push" && m == "GET") {
      json arr = json::array();
      for (const auto& p : state.push)
        arr.push_back({{"user_id", p.user_id},
                       {"push_token", p.push_token},
                       {"platform", p.platform},
                       {"device_name", p.device_name ? json(*p.device_name) : json(nullptr)}});
      return json_response(200, arr, req);
    }
    if (path == "/users" && m == "GET") {
      json arr = json::array();
      // Leaves out the password and the one-time code secret that the account also holds.
      for (const auto& [id, u] : state.users) arr.push_back({{"id", u.id}, {"email", u.email}, {"name", u.name}});
      return json_response(200, arr, req);
    }
    if (path == "/links" && m == "GET") {
      json arr = json::array();
      for (const auto& [id, l] : state.links) arr.push_back(link_json(l));
      return json_response(200, arr, req);
    }
  } catch (const ActionError& e) {
    return error_response(e.status, e.message, req);
  } catch (const json::exception& e) {
    // Covers members of the wrong type, such as a text for "chunk_size". Other exceptions go on to
    // handle, which answers with a 500.
    return error_response(400, std::string("Fehlerhafte Steueranfrage: ") + e.what(), req);
  }
  // A known path with the wrong method ends here too, so it gets a 404 and not a 405.
  return error_response(404, "Unbekannte Steueranfrage.", req);
}

}  // namespace qbts
