// Sharing with users, public links, tags, comments, versions, locks and the
// batch action that carries many item actions in one request.
#include "app.h"

#include <algorithm>

namespace qbts {

namespace {

// The colon keeps salt and password apart in the hashed text. apply_link_options stores this value
// and public_share recomputes it, so a change to the format makes the password of each stored link
// fail.
std::string salted_hash(const std::string& salt, const std::string& password) {
  return sha256_hex(salt + ":" + password);
}

// Reads an expiry as the server's time text: "yyyy-MM-dd HH:mm:ss", also with
// "T" for the blank, a trailing "Z", fractions, without seconds or without a
// time (then the end of that day). None when it is no such time.
std::optional<std::string> normalise_time(std::string s) {
  // The length tests below expect the bare text, so the "Z" and the fraction go first.
  // "2030-01-02T03:04Z" loses its "Z", gets a blank for the "T", is then 16 long and ends as
  // "2030-01-02 03:04:00".
  if (!s.empty() && (s.back() == 'Z' || s.back() == 'z')) s.pop_back();
  if (auto dot = s.find('.'); dot != std::string::npos) s.resize(dot);
  if (s.size() >= 11 && (s[10] == 'T' || s[10] == 't')) s[10] = ' ';
  if (s.size() == 10)
    s += " 23:59:59";
  else if (s.size() == 16)
    s += ":00";
  // Text that still has another length is refused, for example "2030-01-02T03:04:05+02:00" with
  // its 25 characters.
  if (s.size() != 19) return std::nullopt;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool digit = c >= '0' && c <= '9';
    // Positions 4 and 7 must hold a dash, 10 the blank, 13 and 16 a colon, and the others a digit.
    // public_share compares expiries as plain text, which matches the order in time only with this
    // fixed layout.
    bool ok = (i == 4 || i == 7) ? c == '-' : i == 10 ? c == ' ' : (i == 13 || i == 16) ? c == ':' : digit;
    if (!ok) return std::nullopt;
  }
  return s;
}

}  // namespace

// Gives a user access to an item, or changes the permission when that user already has a share of
// it. The checks run before state is touched, so a refused call leaves nothing behind.
json App::a_share(Ctx& ctx) {
  std::string type = need_type(ctx, "item_type");
  Id id = need_int(ctx, "item_id");
  Id with = need_int(ctx, "shared_with");
  std::string permission = need_text(ctx, "permission");
  if (permission != "view" && permission != "download" && permission != "edit")
    throw ActionError{400, "Unbekannte Berechtigung."};
  need_item(ctx, type, id, Access::Owner);
  if (with == ctx.user->id) throw ActionError{400, "Man kann nicht mit sich selbst teilen."};
  if (!user_by_id(with)) throw ActionError{404, "Benutzer nicht gefunden."};
  // Looks for a share of the same item with the same user first, so that a repeated call doesn't
  // add a second one. The entry found keeps its id, shared_by and created; only the permission is
  // replaced.
  for (auto& [sid, s] : state.shares) {
    if (s.item_type == type && s.item_id == id && s.shared_with == with) {
      s.permission = permission;
      changed("update", type, id, "quillbank-shared", "share", ctx.user->id, permission);
      return {{"share", share_json(s)}};
    }
  }
  Share s;
  s.id = state.new_id();
  s.item_type = type;
  s.item_id = id;
  s.shared_with = with;
  s.shared_by = ctx.user->id;
  s.permission = permission;
  s.created = now();
  state.shares[s.id] = s;
  changed("update", type, id, "quillbank-shared", "share", ctx.user->id, permission);
  return {{"share", share_json(s)}};
}

// A share can be ended by the user who gave it, by the user who received it, or by the owner of
// the item. The receiver can thus leave a share without owning anything.
json App::a_unshare(Ctx& ctx) {
  Id id = need_int(ctx, "share_id");
  auto it = state.shares.find(id);
  if (it == state.shares.end()) throw ActionError{404, "Freigabe nicht gefunden."};
  // A copy, because the entry is erased below while its item type and id are still needed for the
  // reports.
  Share s = it->second;
  if (s.shared_by != ctx.user->id && s.shared_with != ctx.user->id &&
      access(ctx.user->id, s.item_type, s.item_id) != Access::Owner)
    throw ActionError{403, "Keine Berechtigung."};
  // Must be taken before the erase, since afterwards the former receiver may no longer belong to
  // the audience. report_vanished gets this earlier set to work with.
  std::set<Id> before = audience(s.item_type, s.item_id);
  state.shares.erase(it);
  changed("update", s.item_type, s.item_id, "quillbank-unshared", "unshare", ctx.user->id);
  report_vanished(s.item_type, s.item_id, before);
  return {{"success", true}};
}

json App::a_item_shares(Ctx& ctx) {
  std::string type = need_type(ctx, "item_type");
  Id id = need_int(ctx, "item_id");
  need_item(ctx, type, id, Access::View);
  json arr = json::array();
  for (const auto& [sid, s] : state.shares)
    if (s.item_type == type && s.item_id == id) arr.push_back(share_json(s));
  return {{"shares", arr}};
}

// Builds the row that a_shares and a_shares_by_me return. One of "file" and "folder" is filled and
// the other stays null. A missing or trashed item gives none, and the callers leave such a share
// out of their lists.
std::optional<json> App::share_entry(const Share& s, Id viewer) {
  json entry = {{"share", share_json(s)}, {"file", nullptr}, {"folder", nullptr}};
  if (s.item_type == "file") {
    const File* f = file_of(s.item_id);
    if (!f || in_trash_file(*f)) return std::nullopt;
    entry["file"] = file_json(*f, viewer);
  } else {
    const Folder* f = folder_of(s.item_id);
    if (!f || in_trash_folder(f->id)) return std::nullopt;
    entry["folder"] = folder_json(*f, viewer);
  }
  return entry;
}

json App::a_shares(Ctx& ctx) {
  json items = json::array();
  Id me = ctx.user->id;
  for (const auto& [sid, s] : state.shares) {
    if (s.shared_with != me) continue;
    std::optional<json> entry = share_entry(s, me);
    if (!entry) continue;
    items.push_back(std::move(*entry));
  }
  return {{"items", items}};
}

// Pages through the shares the caller has given. Those whose item is gone or in the trash are not
// counted, so they leave no gaps in a page.
json App::a_shares_by_me(Ctx& ctx) {
  std::int64_t limit = opt_int(ctx, "limit").value_or(100);
  // A limit outside 1 to 1000 falls back to the default instead of being clamped: 5000 gives 100,
  // not 1000.
  if (limit <= 0 || limit > 1000) limit = 100;
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  json items = json::array();
  Id me = ctx.user->id;
  std::int64_t index = 0;
  for (const auto& [sid, s] : state.shares) {
    if (s.shared_by != me) continue;
    std::optional<json> entry = share_entry(s, me);
    if (!entry) continue;
    // index counts usable entries only. With offset 2, limit 2 and five entries, the first two are
    // skipped, the next two are added, and the fifth ends the loop.
    if (index++ < offset) continue;
    if (static_cast<std::int64_t>(items.size()) >= limit) break;
    items.push_back(std::move(*entry));
  }
  return {{"items", items}};
}

// Finds users to share with. The text is looked for in name and email without regard to case, and
// an empty one matches all. The caller is left out, in line with a_share, which refuses sharing
// with oneself.
json App::a_users(Ctx& ctx) {
  std::string q = lower(trim(ctx.get("q").value_or("")));
  std::int64_t limit = opt_int(ctx, "limit").value_or(20);
  if (limit <= 0 || limit > 1000) limit = 20;
  json arr = json::array();
  for (const auto& [id, u] : state.users) {
    if (id == ctx.user->id) continue;
    if (!q.empty() && lower(u.name).find(q) == std::string::npos && lower(u.email).find(q) == std::string::npos)
      continue;
    if (static_cast<std::int64_t>(arr.size()) >= limit) break;
    arr.push_back({{"id", u.id}, {"email", u.email}, {"name", u.name}, {"role", u.role}});
  }
  return {{"users", arr}};
}

// Shared by creating and updating a link. An option that is not in the request leaves the link's
// setting as it is, so an update can change one setting and keep the others.
void App::apply_link_options(Ctx& ctx, PublicLink& link) {
  // A given empty password, empty expiry or limit 0 removes that setting.
  if (auto p = ctx.get("password")) {
    if (p->empty()) {
      link.password_hash.clear();
    } else {
      // Each new password gets a new salt, so setting the same password again normally gives
      // another hash. The salt must be stored before the hash is computed from it.
      link.salt = random_hex(8);
      link.password_hash = salted_hash(link.salt, *p);
    }
  }
  if (auto e = ctx.get("expires_at")) {
    std::string v = trim(*e);
    if (v.empty()) {
      link.expires_at.reset();
    } else if (auto t = normalise_time(v)) {
      link.expires_at = *t;
    } else {
      throw ActionError{400, "Ung\u00fcltiges Ablaufdatum."};
    }
  }
  // A number sets the limit and 0 removes it. The second branch handles a parameter that is
  // present but blank, when opt_int has given no number.
  if (auto l = opt_int(ctx, "download_limit")) {
    if (*l < 0) throw ActionError{400, "Ungültiges Download-Limit."};
    if (*l == 0)
      link.download_limit.reset();
    else
      link.download_limit = *l;
  } else if (auto raw = ctx.get("download_limit"); raw && trim(*raw).empty()) {
    link.download_limit.reset();
  }
}

// Creates a further link on each call, so an item can have several with different passwords,
// expiries and limits.
json App::a_public_link(Ctx& ctx) {
  std::string type = need_type(ctx, "item_type");
  Id id = need_int(ctx, "item_id");
  need_item(ctx, type, id, Access::Owner);
  PublicLink l;
  l.id = state.new_id();
  l.item_type = type;
  l.item_id = id;
  l.created_by = ctx.user->id;
  l.token = random_hex(12);
  l.created = now();
  // Runs before the link enters state.links, so an invalid expiry or limit ends the call without
  // leaving a half-configured link.
  apply_link_options(ctx, l);
  state.links[l.id] = l;
  changed("update", type, id, "quillbank-link-created", "public_link", ctx.user->id);
  return {{"link", link_json(l)}};
}

// Changes the stored link in place; token and download_count stay, so the address already handed
// out goes on working and earlier downloads still count towards a new limit.
json App::a_public_link_update(Ctx& ctx) {
  Id id = need_int(ctx, "link_id");
  auto it = state.links.find(id);
  // An unknown link and a link to an item of someone else give the same 404, so the answer doesn't
  // tell whether the id exists.
  if (it == state.links.end() || access(ctx.user->id, it->second.item_type, it->second.item_id) != Access::Owner)
    throw ActionError{404, "Link nicht gefunden."};
  apply_link_options(ctx, it->second);
  return {{"link", link_json(it->second)}};
}

json App::a_public_link_revoke(Ctx& ctx) {
  Id id = need_int(ctx, "link_id");
  auto it = state.links.find(id);
  if (it == state.links.end() || access(ctx.user->id, it->second.item_type, it->second.item_id) != Access::Owner)
    throw ActionError{404, "Link nicht gefunden."};
  state.links.erase(it);
  return {{"success", true}};
}

json App::a_public_links(Ctx& ctx) {
  std::string type = need_type(ctx, "item_type");
  Id id = need_int(ctx, "item_id");
  need_item(ctx, type, id, Access::View);
  json arr = json::array();
  for (const auto& [lid, l] : state.links)
    if (l.item_type == type && l.item_id == id) arr.push_back(link_json(l));
  return {{"links", arr}};
}

// Serves a link to a visitor without an account. The order of the checks decides the answer:
// unknown token 404, expired or used up 410, wrong password 401, and only then a look at the item
// itself, which may be gone or in the trash.
HttpResponse App::public_share(const HttpRequest& req, const std::string& token) {
  const PublicLink* link = nullptr;
  for (auto& [id, l] : state.links)
    if (l.token == token) link = &l;
  if (!link) return error_response(404, "Link nicht gefunden.", req);
  PublicLink& l = state.links[link->id];
  // Both sides are "yyyy-MM-dd HH:mm:ss", so comparing the text compares the times. The link has
  // expired from the very second of expires_at on.
  if (l.expires_at && *l.expires_at <= time_text(now())) return error_response(410, "Der Link ist abgelaufen.", req);
  if (l.download_limit && l.download_count >= *l.download_limit)
    return error_response(410, "Das Download-Limit ist erreicht.", req);
  if (!l.password_hash.empty()) {
    std::string given;
    for (auto& [k, v] : parse_urlencoded(req.query))
      if (k == "password") given = v;
    // The header is read after the query and so wins when both carry a password. With neither, the
    // empty text is hashed and doesn't match, because apply_link_options stores no hash for an
    // empty password.
    if (auto h = req.header("X-Share-Password")) given = *h;
    if (salted_hash(l.salt, given) != l.password_hash) return error_response(401, "Passwort erforderlich.", req);
  }
  // A folder link answers with names and sizes of the files directly in the folder, not with their
  // content or with subfolders. It returns before the counter, so listing a folder doesn't use up
  // the download limit.
  if (l.item_type == "folder") {
    const Folder* f = folder_of(l.item_id);
    if (!f || in_trash_folder(f->id)) return error_response(404, "Nicht gefunden.", req);
    json files = json::array();
    for (const auto& [id, x] : state.files)
      if (x.folder_id == f->id && !x.deleted) files.push_back({{"name", x.name}, {"size", x.current().size}});
    return json_response(200, {{"folder", f->name}, {"files", files}}, req);
  }
  const File* f = file_of(l.item_id);
  if (!f || in_trash_file(*f)) return error_response(404, "Nicht gefunden.", req);
  // Counted before the content is served. With a limit of 3 the requests find 0, 1 and 2 and pass;
  // the fourth finds 3 and gets the 410 above.
  ++l.download_count;
  Ctx ctx{req, {}};
  HttpResponse r = serve_blob(ctx, f->current().blob, f->current().size, f->mime_type, f->name);
  // The name is sent percent-encoded as UTF-8, so umlauts, blanks and quotes can't break the
  // header. "attachment" asks the browser to save the file rather than show it.
  r.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percent_encode(f->name));
  return r;
}

json App::a_tags(Ctx& ctx) {
  json arr = json::array();
  for (const auto& [id, t] : state.tags)
    if (t.owner_id == ctx.user->id) arr.push_back(tag_json(t));
  return {{"tags", arr}};
}

// Tags belong to one user. Names are compared in lower case among the caller's own tags only, so
// two users can each have a tag of the same name.
json App::a_tag_create(Ctx& ctx) {
  std::string name = trim(need_text(ctx, "name"));
  std::string color = ctx.get("color").value_or("");
  // The length is counted in bytes, so a letter such as "ü" takes two of the 100 in UTF-8.
  if (name.empty() || name.size() > 100) throw ActionError{400, "Ungültiger Tag-Name."};
  for (const auto& [id, t] : state.tags)
    if (t.owner_id == ctx.user->id && lower(t.name) == lower(name)) throw ActionError{409, "Diesen Tag gibt es schon."};
  Tag t{state.new_id(), ctx.user->id, name, color};
  state.tags[t.id] = t;
  return {{"tag", tag_json(t)}};
}

json App::a_tag_delete(Ctx& ctx) {
  Id id = need_int(ctx, "tag_id");
  auto it = state.tags.find(id);
  if (it == state.tags.end() || it->second.owner_id != ctx.user->id) throw ActionError{404, "Tag nicht gefunden."};
  state.tags.erase(it);
  // file_tags holds pairs of file and tag id. The pairs of the deleted tag go with it, so that no
  // file keeps pointing to a tag that is gone.
  std::erase_if(state.file_tags, [&](const auto& p) { return p.second == id; });
  return {{"success", true}};
}

json App::a_file_tag(Ctx& ctx) {
  Id file = need_int(ctx, "file_id");
  Id tag = need_int(ctx, "tag_id");
  need_file(ctx, file, Access::Edit);
  auto it = state.tags.find(tag);
  if (it == state.tags.end() || it->second.owner_id != ctx.user->id) throw ActionError{404, "Tag nicht gefunden."};
  // insert reports whether the pair is new. Tagging a file twice succeeds both times, but only the
  // first call records a change.
  if (state.file_tags.insert({file, tag}).second)
    changed("update", "file", file, "quillbank-tagged", "tag", ctx.user->id, it->second.name);
  return {{"success", true}};
}

json App::a_file_untag(Ctx& ctx) {
  Id file = need_int(ctx, "file_id");
  Id tag = need_int(ctx, "tag_id");
  need_file(ctx, file, Access::Edit);
  // As with tagging, a pair that wasn't there is no error and records no change.
  if (state.file_tags.erase({file, tag})) changed("update", "file", file, "quillbank-untagged", "untag", ctx.user->id);
  return {{"success", true}};
}

// Lists the tags on a file whoever owns them, so a user who may view the file also sees tags set
// by others.
json App::a_file_tags(Ctx& ctx) {
  Id file = need_int(ctx, "file_id");
  need_file(ctx, file, Access::View);
  json arr = json::array();
  for (const auto& [f, t] : state.file_tags)
    if (f == file)
      if (auto it = state.tags.find(t); it != state.tags.end()) arr.push_back(tag_json(it->second));
  return {{"tags", arr}};
}

json App::a_files_by_tag(Ctx& ctx) {
  Id tag = need_int(ctx, "tag_id");
  std::int64_t limit = opt_int(ctx, "limit").value_or(100);
  if (limit <= 0 || limit > 1000) limit = 100;
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  auto it = state.tags.find(tag);
  if (it == state.tags.end() || it->second.owner_id != ctx.user->id) throw ActionError{404, "Tag nicht gefunden."};
  json arr = json::array();
  std::int64_t index = 0;
  for (const auto& [f, t] : state.file_tags) {
    if (t != tag) continue;
    const File* file = file_of(f);
    // Tagged files may since have been trashed or withdrawn from the caller. They are skipped
    // before index counts, so offset and limit apply to the files the caller can still see.
    if (!file || in_trash_file(*file) || access(ctx.user->id, "file", f) == Access::None) continue;
    if (index++ < offset) continue;
    if (static_cast<std::int64_t>(arr.size()) >= limit) break;
    arr.push_back(file_json(*file, ctx.user->id));
  }
  return {{"files", arr}};
}

// The author's name is looked up on each call rather than stored with the comment. It is null when
// the user no longer exists.
json App::a_comments(Ctx& ctx) {
  Id file = need_int(ctx, "file_id");
  need_file(ctx, file, Access::View);
  json arr = json::array();
  for (const auto& [id, c] : state.comments) {
    if (c.file_id != file) continue;
    auto u = state.users.find(c.user_id);
    arr.push_back({{"id", c.id},
                   {"file_id", c.file_id},
                   {"user_id", c.user_id},
                   {"user_name", u == state.users.end() ? json(nullptr) : json(u->second.name)},
                   {"body", c.body},
                   {"created_at", time_text(c.created)}});
  }
  return {{"comments", arr}};
}

json App::a_comment_add(Ctx& ctx) {
  Id file = need_int(ctx, "file_id");
  std::string body = need_text(ctx, "body");
  need_file(ctx, file, Access::View);
  // Trimming serves only this test; the body is stored as it was sent, with its blanks. The limit
  // below counts bytes.
  if (trim(body).empty()) throw ActionError{400, "Der Kommentar ist leer."};
  if (body.size() > 10000) throw ActionError{400, "Der Kommentar ist zu lang."};
  Comment c{state.new_id(), file, ctx.user->id, body, now()};
  state.comments[c.id] = c;
  changed("update", "file", file, "quillbank-commented", "comment", ctx.user->id);
  return {{"comment",
           {{"id", c.id},
            {"file_id", c.file_id},
            {"user_id", c.user_id},
            {"user_name", ctx.user->name},
            {"body", c.body},
            {"created_at", time_text(c.created)}}}};
}

// The author may delete a comment, and so may the owner of the file. Someone without access to the
// file gets the same 404 as for an unknown id; the 403 goes only to those who can see the file.
json App::a_comment_delete(Ctx& ctx) {
  Id id = need_int(ctx, "comment_id");
  auto it = state.comments.find(id);
  if (it == state.comments.end() || access(ctx.user->id, "file", it->second.file_id) == Access::None)
    throw ActionError{404, "Kommentar nicht gefunden."};
  if (it->second.user_id != ctx.user->id && access(ctx.user->id, "file", it->second.file_id) != Access::Owner)
    throw ActionError{403, "Keine Berechtigung."};
  state.comments.erase(it);
  return {{"success", true}};
}

json App::a_versions(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::View);
  json arr = json::array();
  // Walks backwards so that the version added last comes first.
  for (auto it = f.versions.rbegin(); it != f.versions.rend(); ++it) {
    auto u = state.users.find(it->created_by);
    arr.push_back({{"id", it->id},
                   {"file_id", f.id},
                   {"version_nr", it->version_nr},
                   {"size", it->size},
                   {"checksum_sha256", it->checksum},
                   {"created_by", it->created_by},
                   {"created_by_name", u == state.users.end() ? json(nullptr) : json(u->second.name)},
                   {"created_at", time_text(it->created)}});
  }
  return {{"versions", arr}};
}

// Restoring doesn't go back in the list but appends a copy of the old version. With version 5
// current, restoring version 2 adds a version 6 that shares the blob, size and checksum of version
// 2, and nothing is lost.
json App::a_restore_version(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::Edit);
  Id vid = need_int(ctx, "version_id");
  check_lock(ctx, f);
  auto it = std::find_if(f.versions.begin(), f.versions.end(), [&](const Version& v) { return v.id == vid; });
  if (it == f.versions.end()) throw ActionError{404, "Version nicht gefunden."};
  Version v = *it;
  v.id = state.new_id();
  v.version_nr = f.current().version_nr + 1;
  v.created_by = ctx.user->id;
  v.created = now();
  f.versions.push_back(v);
  f.updated = v.created;
  changed("update", "file", f.id, "quillbank-version-restored", "restore_version", ctx.user->id,
          "Version " + std::to_string(it->version_nr));
  return {{"success", true}};
}

json App::a_lock(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::Edit);
  std::int64_t minutes = opt_int(ctx, "duration").value_or(30);
  // The longest lock is seven days, which is 10080 minutes.
  if (minutes <= 0 || minutes > 7 * 24 * 60) throw ActionError{400, "Ungültige Sperrdauer."};
  check_lock(ctx, f);
  Lock l{f.id, ctx.user->id, random_hex(16), now(), now() + static_cast<std::time_t>(minutes * 60)};
  // Keyed by file, so a file has at most one lock. Storing replaces an entry that is already
  // there, and its token stops working.
  state.locks[f.id] = l;
  changed("update", "file", f.id, "quillbank-locked", "lock", ctx.user->id);
  return {{"lock",
           {{"file_id", l.file_id},
            {"user_id", l.user_id},
            {"lock_token", l.token},
            {"expires_at", time_text(l.expires)}}}};
}

// The token releases the lock. A file without a lock, or with an expired one, counts as success,
// so a client may repeat the call.
json App::a_unlock(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::Edit);
  std::string token = need_text(ctx, "lock_token");
  auto it = state.locks.find(f.id);
  if (it == state.locks.end() || it->second.expires <= now()) {
    // An expired lock is tidied away here without recording a change, because it had already
    // stopped counting when its time ran out.
    if (it != state.locks.end()) state.locks.erase(it);
    return {{"success", true}};
  }
  if (it->second.token != token) {
    // For a lock held by someone else, check_lock comes first so that its own error can answer.
    // The 409 is for a holder who sends an outdated token.
    if (it->second.user_id != ctx.user->id) check_lock(ctx, f);
    throw ActionError{409, "Das Sperr-Token passt nicht."};
  }
  state.locks.erase(it);
  changed("update", "file", f.id, "quillbank-unlocked", "unlock", ctx.user->id);
  return {{"success", true}};
}

// Reports an expired lock as none but leaves the entry in place; a_unlock or the next a_lock
// clears or replaces it.
json App::a_lock_status(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::View);
  auto it = state.locks.find(f.id);
  if (it == state.locks.end() || it->second.expires <= now()) return {{"lock", nullptr}};
  const Lock& l = it->second;
  auto u = state.users.find(l.user_id);
  // Only the holder learns the token that releases the lock.
  return {{"lock",
           {{"file_id", l.file_id},
            {"user_id", l.user_id},
            {"token", l.user_id == ctx.user->id ? json(l.token) : json(nullptr)},
            {"user_name", u == state.users.end() ? json(nullptr) : json(u->second.name)},
            {"expires_at", time_text(l.expires)},
            {"created_at", time_text(l.created)}}}};
}

// Runs the operations one after another through the same methods that single requests use, so
// their checks apply here too. Nothing is rolled back: when the third operation fails, the first
// two stay done, the rest still run, and each row tells its own result.
json App::a_batch(Ctx& ctx) {
  // Each name here must also be a key of actions(), since a failed look-up there isn't an
  // ActionError and would end the whole request. "batch" is not in the list, so a batch can't
  // contain another.
  static const std::set<std::string> allowed = {
      "cp",         "mv",      "rm",    "rename",         "restore", "favorite", "file_tag",
      "file_untag", "unshare", "share", "comment_delete", "lock",    "unlock",   "public_link_revoke"};
  json body;
  try {
    body = json::parse(ctx.req.body);
  } catch (const json::exception&) {
    throw ActionError{400, "Der Inhalt ist kein JSON."};
  }
  if (!body.is_object() || !body.contains("operations") || !body["operations"].is_array())
    throw ActionError{400, "\u201eoperations\u201c fehlt."};
  if (body["operations"].size() > 1000) throw ActionError{400, "Zu viele Operationen."};
  json results = json::array();
  for (const auto& op : body["operations"]) {
    json row = {{"success", false}};
    if (!op.is_object() || !op.contains("action") || !op["action"].is_string()) {
      row["error"] = "Ungültige Operation.";
      results.push_back(row);
      continue;
    }
    std::string action = op["action"];
    if (!allowed.count(action)) {
      row["error"] = "Aktion im Stapel nicht erlaubt: " + action;
      results.push_back(row);
      continue;
    }
    // Each operation gets a context of its own with the caller's user and token but fresh
    // parameters, so values from one can't leak into the next.
    Ctx inner{ctx.req, {}, ctx.user, ctx.token};
    if (op.contains("params") && op["params"].is_object())
      for (auto& [k, v] : op["params"].items())
        inner.params.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
    try {
      (this->*(actions().at(action)))(inner);
      row["success"] = true;
    } catch (const ActionError& e) {
      row["error"] = e.message;
    }
    results.push_back(row);
  }
  return {{"results", results}};
}

}  // namespace qbts
