// Helpers over the in-memory state shared by all actions: look-ups, rights,
// names, records as JSON, and the bookkeeping of every change.
#include "app.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace qbts {

// The counter is raised before use, so each call gives a different path and calling this twice
// never names the same blob. Only the path is made here; nothing is created on disk.
std::string App::blob_path() { return data_dir + "/blobs/" + std::to_string(++blob_counter); }

// Returns the path, which the caller must keep, since the bytes can be found again only through
// it.
std::string App::new_blob(std::string_view data) {
  std::string path = blob_path();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // This one check also covers a failed open, because the write on an unopened stream leaves it in
  // the failed state.
  if (!out) throw ActionError{500, "Speichern fehlgeschlagen."};
  return path;
}

// The pointer leads straight to the stored entry, so writes through it change the state; null
// means the id is unknown. file_of and folder_of work the same way and also return items that are
// in the trash, so callers that must not touch those use need_file or need_folder.
User* App::user_by_id(Id id) {
  auto it = state.users.find(id);
  return it == state.users.end() ? nullptr : &it->second;
}

File* App::file_of(Id id) {
  auto it = state.files.find(id);
  return it == state.files.end() ? nullptr : &it->second;
}

Folder* App::folder_of(Id id) {
  auto it = state.folders.find(id);
  return it == state.folders.end() ? nullptr : &it->second;
}

// Walks up the parents, because deleting a folder marks only what carries the flag itself: an item
// counts as trashed as soon as one folder above it is deleted. Id 0 is the root, which ends the
// walk and is never trashed.
bool App::in_trash_folder(Id folder_id) const {
  // The step limit ends the walk even if parent ids ever formed a cycle. The other walks up the
  // tree use the same limit.
  for (int guard = 0; folder_id > 0 && guard < 10000; ++guard) {
    auto it = state.folders.find(folder_id);
    // A parent id without a folder counts as trashed, so items cut off from the root are treated
    // as not reachable.
    if (it == state.folders.end()) return true;
    if (it->second.deleted) return true;
    folder_id = it->second.parent_id;
  }
  return false;
}

// A file is hidden either by its own flag or by a deleted folder above it; its own flag stays
// untouched in the second case.
bool App::in_trash_file(const File& f) const { return f.deleted || in_trash_folder(f.folder_id); }

namespace {
Access from_permission(const std::string& p) {
  if (p == "edit") return Access::Edit;
  if (p == "download") return Access::Download;
  // Any other text falls back to the weakest right, so an unexpected value can never grant more
  // than viewing.
  return Access::View;
}
}  // namespace

// Rights are inherited downwards: the result is the strongest right found on the folder or on any
// folder above it. With a "download" share on the folder and an "edit" share on its parent, the
// result is Edit. The deleted flag is not looked at here; need_folder tests that separately.
Access App::folder_access(Id viewer, Id folder_id) const {
  Access best = Access::None;
  for (int guard = 0; folder_id > 0 && guard < 10000; ++guard) {
    auto it = state.folders.find(folder_id);
    if (it == state.folders.end()) break;
    // Owning any folder on the way up gives Owner over everything below it, even over subfolders
    // that belong to someone else. Nothing ranks higher, so the walk can stop.
    if (it->second.owner_id == viewer) return Access::Owner;
    for (const auto& [sid, s] : state.shares)
      if (s.item_type == "folder" && s.item_id == folder_id && s.shared_with == viewer)
        best = std::max(best, from_permission(s.permission));
    // The walk goes on after a matching share, since a folder further up may give a stronger right
    // or ownership.
    folder_id = it->second.parent_id;
  }
  return best;
}

// Combines ownership of the file, rights inherited from its folders and shares on the file itself,
// and keeps the strongest. A file in the root inherits nothing, as folder_access returns None for
// id 0. An unknown type or id gives None.
Access App::access(Id viewer, const std::string& type, Id id) const {
  if (type == "file") {
    auto it = state.files.find(id);
    if (it == state.files.end()) return Access::None;
    if (it->second.owner_id == viewer) return Access::Owner;
    Access best = folder_access(viewer, it->second.folder_id);
    for (const auto& [sid, s] : state.shares)
      if (s.item_type == "file" && s.item_id == id && s.shared_with == viewer)
        best = std::max(best, from_permission(s.permission));
    return best;
  }
  if (type == "folder") return folder_access(viewer, id);
  return Access::None;
}

// The gate for actions on a file: it returns a usable reference or throws, so callers need no null
// check. The comparison with needed relies on the Access values being ordered from None up to
// Owner.
File& App::need_file(Ctx& ctx, Id id, Access needed) {
  File* f = file_of(id);
  if (!f || in_trash_file(*f)) throw ActionError{404, "Datei nicht gefunden."};
  Access a = access(ctx.user->id, "file", id);
  // Without any right the answer is the same 404 as for a missing file, so the reply does not tell
  // that the id exists. 403 is kept for users who can already see the file.
  if (a == Access::None) throw ActionError{404, "Datei nicht gefunden."};
  if (a < needed) throw ActionError{403, "Keine Berechtigung."};
  return *f;
}

// For callers that need only the check and not the record. Any type other than "file" is taken as
// a folder, so the type should have passed need_type first.
void App::need_item(Ctx& ctx, const std::string& type, Id id, Access needed) {
  if (type == "file")
    need_file(ctx, id, needed);
  else
    need_folder(ctx, id, needed);
}

// Same order of checks as need_file: existence and trash first, then visibility, then the strength
// of the right.
Folder& App::need_folder(Ctx& ctx, Id id, Access needed) {
  Folder* f = folder_of(id);
  if (!f || in_trash_folder(id)) throw ActionError{404, "Ordner nicht gefunden."};
  Access a = folder_access(ctx.user->id, id);
  if (a == Access::None) throw ActionError{404, "Ordner nicht gefunden."};
  if (a < needed) throw ActionError{403, "Keine Berechtigung."};
  return *f;
}

// Turns every id of 0 or below into 0, the root, which needs no check because root entries are
// kept apart by owner. Any other target must exist outside the trash and allow editing.
Id App::need_target_folder(Ctx& ctx, Id folder_id) {
  if (folder_id <= 0) return 0;
  need_folder(ctx, folder_id, Access::Edit);
  return folder_id;
}

// Collects everyone who can see the item: its owner, those it is shared with, and the owners and
// share holders of all folders above. It mirrors the rules of access, so a change to one needs the
// same change in the other. A file that no longer exists gives an empty set, which is why the
// audience must be taken before a final removal.
std::set<Id> App::audience(const std::string& type, Id id) const {
  std::set<Id> out;
  Id folder = 0;
  if (type == "file") {
    auto it = state.files.find(id);
    if (it == state.files.end()) return out;
    out.insert(it->second.owner_id);
    folder = it->second.folder_id;
    for (const auto& [sid, s] : state.shares)
      if (s.item_type == "file" && s.item_id == id) out.insert(s.shared_with);
  } else {
    folder = id;
  }
  for (int guard = 0; folder > 0 && guard < 10000; ++guard) {
    auto it = state.folders.find(folder);
    if (it == state.folders.end()) break;
    out.insert(it->second.owner_id);
    for (const auto& [sid, s] : state.shares)
      if (s.item_type == "folder" && s.item_id == folder) out.insert(s.shared_with);
    folder = it->second.parent_id;
  }
  return out;
}

// Names are gathered from the folder upwards and then joined in reverse: "B" inside "A" is
// collected as B, A and gives "/A/B". The root and an unknown id both give "/".
std::string App::folder_path(Id folder_id) const {
  std::vector<std::string> names;
  for (int guard = 0; folder_id > 0 && guard < 10000; ++guard) {
    auto it = state.folders.find(folder_id);
    if (it == state.folders.end()) break;
    names.push_back(it->second.name);
    folder_id = it->second.parent_id;
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) path += "/" + *it;
  return path.empty() ? "/" : path;
}

int App::folder_depth(Id folder_id) const {
  // Starting at -1 makes a folder directly in the root come out as 0 and its child as 1. The final
  // max turns the -1 of the root or an unknown id into 0.
  int depth = -1;
  for (int guard = 0; folder_id > 0 && guard < 10000; ++guard) {
    auto it = state.folders.find(folder_id);
    if (it == state.folders.end()) break;
    ++depth;
    folder_id = it->second.parent_id;
  }
  return std::max(depth, 0);
}

// Files and folders share one set of names, so both maps are searched. Inside a folder a name is
// taken no matter who owns the entry; in the root (id 0), where the entries of all users meet,
// only those of the same owner count. Trashed entries do not block a name. The except pair leaves
// out the item being renamed or moved, so that it does not collide with itself.
bool App::name_taken(Id owner, Id folder_id, const std::string& name, const std::string& except_type,
                     Id except_id) const {
  for (const auto& [id, f] : state.folders)
    if (f.parent_id == folder_id && !f.deleted && f.name == name && (folder_id != 0 || f.owner_id == owner) &&
        !(except_type == "folder" && except_id == id))
      return true;
  for (const auto& [id, f] : state.files)
    if (f.folder_id == folder_id && !f.deleted && f.name == name && (folder_id != 0 || f.owner_id == owner) &&
        !(except_type == "file" && except_id == id))
      return true;
  return false;
}

std::string App::free_name(Id owner, Id folder_id, const std::string& name) const {
  if (!name_taken(owner, folder_id, name, "", 0)) return name;
  // The number goes before the last extension: a taken "a.txt" becomes "a (1).txt", then "a
  // (2).txt". A leading dot does not start an extension, so ".env" becomes ".env (1)".
  auto dot = name.rfind('.');
  std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  std::string ext = (dot == std::string::npos || dot == 0) ? "" : name.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    if (!name_taken(owner, folder_id, candidate, "", 0)) return candidate;
  }
}

// Throws only when another user holds a lock that is still running; the holder passes.
void App::check_lock(Ctx& ctx, const File& f) {
  auto it = state.locks.find(f.id);
  if (it == state.locks.end()) return;
  // Expired locks are cleared here, when they are next met. A lock ending exactly now has expired,
  // which agrees with file_json, where only a later time shows as locked.
  if (it->second.expires <= now()) {
    state.locks.erase(it);
    return;
  }
  if (it->second.user_id != ctx.user->id) {
    const User* u = user_by_id(it->second.user_id);
    throw ActionError{423, "Die Datei ist von " + (u ? u->name : std::string("jemand anderem")) + " gesperrt."};
  }
}

// Counts the current version of each file the user owns, including files in the trash. Files
// others own in this user's folders count for their owners.
std::int64_t App::used_bytes(Id user) const {
  std::int64_t used = 0;
  for (const auto& [id, f] : state.files)
    if (f.owner_id == user) used += f.current().size;
  return used;
}

json App::user_quota(Id user) const {
  auto it = state.users.find(user);
  std::int64_t quota = it == state.users.end() ? 0 : it->second.quota_bytes;
  std::int64_t used = used_bytes(user);
  // Rounds to two decimals by scaling first: 1234567 of 10000000 bytes gives 1234.567, rounded to
  // 1235, so 12.35. Without a quota the result is 0, which also avoids dividing by zero.
  double percent =
      quota > 0 ? std::round(10000.0 * static_cast<double>(used) / static_cast<double>(quota)) / 100.0 : 0.0;
  return {{"used_bytes", used}, {"quota_bytes", quota}, {"percent", percent}};
}

json App::permissions_json() const {
  return {{"view", true},         {"upload", true}, {"download", true},    {"share", true},
          {"public_share", true}, {"delete", true}, {"manage_all", false}, {"manage_quotas", false}};
}

json App::tag_json(const Tag& t) const { return {{"id", t.id}, {"name", t.name}, {"color", t.color}}; }

// The record as one viewer sees it: only the favourite mark depends on viewer. share_count covers
// shares on the file itself, not those inherited from folders, so a file visible through a shared
// folder can still show is_shared as false.
json App::file_json(const File& f, Id viewer) const {
  const Version& v = f.current();
  json tags = json::array();
  for (const auto& [fid, tid] : state.file_tags)
    if (fid == f.id)
      if (auto it = state.tags.find(tid); it != state.tags.end()) tags.push_back(tag_json(it->second));
  std::int64_t share_count = 0;
  for (const auto& [sid, s] : state.shares)
    if (s.item_type == "file" && s.item_id == f.id) ++share_count;
  auto owner = state.users.find(f.owner_id);
  json j = {{"id", f.id},
            {"folder_id", f.folder_id > 0 ? json(f.folder_id) : json(nullptr)},
            {"owner_id", f.owner_id},
            {"name", f.name},
            {"size", v.size},
            {"mime_type", f.mime_type},
            {"checksum_sha256", v.checksum},
            {"current_version", v.version_nr},
            {"has_thumbnail", !f.thumbnail.empty()},
            {"width", f.width ? json(*f.width) : json(nullptr)},
            {"height", f.height ? json(*f.height) : json(nullptr)},
            {"description", f.description ? json(*f.description) : json(nullptr)},
            {"created_at", time_text(f.created)},
            {"updated_at", time_text(f.updated)},
            {"is_favorite", state.favorites.count({viewer, "file", f.id}) > 0},
            {"is_locked", false},
            {"locked_by", nullptr},
            {"locked_by_user_id", nullptr},
            {"lock_expires_at", nullptr},
            {"share_count", share_count},
            {"is_shared", share_count > 0},
            {"tags", tags},
            {"item_type", "file"},
            {"owner_name", owner == state.users.end() ? json(nullptr) : json(owner->second.name)},
            {"display_name", f.name}};
  // The lock fields start out as unlocked and are replaced only while the lock is running. An
  // expired entry is left in place, as this method is const; check_lock removes it.
  if (auto it = state.locks.find(f.id); it != state.locks.end() && it->second.expires > now()) {
    auto holder = state.users.find(it->second.user_id);
    j["is_locked"] = true;
    j["locked_by"] = holder == state.users.end() ? json(nullptr) : json(holder->second.name);
    j["locked_by_user_id"] = it->second.user_id;
    j["lock_expires_at"] = time_text(it->second.expires);
  }
  return j;
}

// Path and depth are worked out from the parents on every call, so renaming or moving a folder
// above shows up without updating its subfolders.
json App::folder_json(const Folder& f, Id viewer) const {
  auto owner = state.users.find(f.owner_id);
  return {{"id", f.id},
          {"parent_id", f.parent_id > 0 ? json(f.parent_id) : json(nullptr)},
          {"owner_id", f.owner_id},
          {"name", f.name},
          {"path", folder_path(f.id)},
          {"depth", folder_depth(f.id)},
          {"color", f.color ? json(*f.color) : json(nullptr)},
          {"created_at", time_text(f.created)},
          {"updated_at", time_text(f.updated)},
          {"is_favorite", state.favorites.count({viewer, "folder", f.id}) > 0},
          {"item_type", "folder"},
          {"owner_name", owner == state.users.end() ? json(nullptr) : json(owner->second.name)},
          {"display_name", f.name}};
}

// Gives JSON null for a missing item instead of throwing, so changed can use it without a look-up
// of its own.
json App::item_json(const std::string& type, Id id, Id viewer) const {
  if (type == "file") {
    auto it = state.files.find(id);
    return it == state.files.end() ? json(nullptr) : file_json(it->second, viewer);
  }
  auto it = state.folders.find(id);
  return it == state.folders.end() ? json(nullptr) : folder_json(it->second, viewer);
}

json App::share_json(const Share& s) const {
  auto with = state.users.find(s.shared_with);
  auto by = state.users.find(s.shared_by);
  // Stays empty when the shared item no longer exists, so the record can still be built.
  std::string item_name;
  if (s.item_type == "file") {
    if (auto it = state.files.find(s.item_id); it != state.files.end()) item_name = it->second.name;
  } else if (auto it = state.folders.find(s.item_id); it != state.folders.end()) {
    item_name = it->second.name;
  }
  return {{"id", s.id},
          {"item_type", s.item_type},
          {"item_id", s.item_id},
          {"shared_with", s.shared_with},
          {"shared_with_name", with == state.users.end() ? json(nullptr) : json(with->second.name)},
          {"shared_by", s.shared_by},
          {"shared_by_name", by == state.users.end() ? json(nullptr) : json(by->second.name)},
          {"permission", s.permission},
          {"created_at", time_text(s.created)},
          {"item_name", item_name}};
}

json App::link_json(const PublicLink& l) const {
  return {{"id", l.id},
          {"item_type", l.item_type},
          {"item_id", l.item_id},
          {"token", l.token},
          {"has_password", !l.password_hash.empty()},
          {"expires_at", l.expires_at ? json(*l.expires_at) : json(nullptr)},
          {"download_limit", l.download_limit ? json(*l.download_limit) : json(nullptr)},
          {"download_count", l.download_count},
          {"created_at", time_text(l.created)}};
}

// Call this after the state has been updated but while the item still exists, since name, parent
// and audience are read from it. One call feeds three places: the change list, the activity log
// and the live channel, all with the same audience.
void App::changed(const std::string& action, const std::string& type, Id id, const std::string& event_type,
                  const std::string& activity_action, Id actor, const std::optional<std::string>& details) {
  std::set<Id> who = audience(type, id);
  // The actor is always told, even if the item is gone or the action took away their own access.
  who.insert(actor);
  std::string name;
  Id parent = 0;
  if (type == "file") {
    if (auto* f = file_of(id)) name = f->name, parent = f->folder_id;
  } else if (auto* f = folder_of(id)) {
    name = f->name, parent = f->parent_id;
  }
  Change c;
  // Ids follow from the length of the list, so they stay unique only as long as entries are
  // appended and none are removed. The activity ids below depend on the same rule.
  c.id = static_cast<Id>(state.changes.size()) + 1;
  c.action = action;
  c.type = type;
  c.item_id = id;
  // One record serves the whole audience, so it is built for viewer 0 rather than for a particular
  // user.
  c.item = action == "delete" ? json(nullptr) : item_json(type, id, 0);
  c.created = now();
  c.audience = who;
  state.changes.push_back(std::move(c));

  Activity a;
  a.id = static_cast<Id>(state.activity.size()) + 1;
  a.user_id = actor;
  a.action = activity_action;
  a.item_type = type;
  a.item_id = id;
  a.item_name = name;
  a.details = details;
  a.created = now();
  a.audience = who;
  state.activity.push_back(std::move(a));

  json data = {{"item_type", type},   {"item_id", id},    {"name", name},
               {"parent_id", parent}, {"action", action}, {"user_id", actor}};
  if (type == "file") {
    data["file_id"] = id;
    data["folder_id"] = parent;
  }
  publish(event_type, std::move(data), who);
}

// Numbers the event, stores it and then sends it. The sequence comes from its own counter, not
// from the list length, because old events are dropped.
void App::publish(const std::string& event_type, json data, const std::set<Id>& who) {
  LiveEvent e;
  e.seq = state.next_seq++;
  e.type = event_type;
  e.data = std::move(data);
  e.audience = who;
  state.events.push_back(std::move(e));
  // Keeps the newest 10000 events. Removing the first leaves the new one at the end, so back()
  // below still refers to it; e itself has been moved from.
  if (state.events.size() > 10000) state.events.erase(state.events.begin());
  live_send_event(state.events.back());
}

// For moves and withdrawn shares: before is the audience taken ahead of the change, and whoever is
// missing from it now is told that the item was deleted. With {1, 2, 3} before and {1, 3} after,
// only user 2 gets the message, as the item still exists for the others.
void App::report_vanished(const std::string& type, Id id, const std::set<Id>& before) {
  std::set<Id> after = audience(type, id);
  std::set<Id> gone;
  for (Id u : before)
    if (!after.count(u)) gone.insert(u);
  if (gone.empty()) return;
  Change c;
  c.id = static_cast<Id>(state.changes.size()) + 1;
  c.action = "delete";
  c.type = type;
  c.item_id = id;
  c.created = now();
  c.audience = gone;
  state.changes.push_back(std::move(c));
  publish("quillbank-deleted", {{"item_type", type}, {"item_id", id}}, gone);
}

// Removes the file and every entry that refers to its id, so that no share, link, tag, favourite,
// lock or comment points at nothing. Nobody is notified here; that has to happen before, while
// audience can still find the file.
void App::remove_file_forever(Id id) {
  state.files.erase(id);
  state.locks.erase(id);
  std::erase_if(state.shares, [&](const auto& p) { return p.second.item_type == "file" && p.second.item_id == id; });
  std::erase_if(state.links, [&](const auto& p) { return p.second.item_type == "file" && p.second.item_id == id; });
  std::erase_if(state.file_tags, [&](const auto& p) { return p.first == id; });
  std::erase_if(state.favorites, [&](const auto& t) { return std::get<1>(t) == "file" && std::get<2>(t) == id; });
  std::erase_if(state.comments, [&](const auto& p) { return p.second.file_id == id; });
}

void App::remove_folder_forever(Id id) {
  // The ids are collected first because the calls below erase from the same maps, which would
  // break a loop still running over them.
  std::vector<Id> sub_files, sub_folders;
  for (const auto& [fid, f] : state.files)
    if (f.folder_id == id) sub_files.push_back(fid);
  for (const auto& [fid, f] : state.folders)
    if (f.parent_id == id) sub_folders.push_back(fid);
  for (Id f : sub_files) remove_file_forever(f);
  // Recursion empties each subfolder before the folder itself goes, so no entry is left with a
  // missing parent.
  for (Id f : sub_folders) remove_folder_forever(f);
  state.folders.erase(id);
  std::erase_if(state.shares, [&](const auto& p) { return p.second.item_type == "folder" && p.second.item_id == id; });
  std::erase_if(state.links, [&](const auto& p) { return p.second.item_type == "folder" && p.second.item_id == id; });
  std::erase_if(state.favorites, [&](const auto& t) { return std::get<1>(t) == "folder" && std::get<2>(t) == id; });
}

// Only a missing parameter is an error; the content is not judged, which is left to callers such
// as need_type.
std::string App::need_text(Ctx& ctx, const char* name) {
  auto v = ctx.get(name);
  if (!v) throw ActionError{400, std::string("Parameter \u201e") + name + "\u201c fehlt."};
  return *v;
}

Id App::need_int(Ctx& ctx, const char* name) {
  auto v = ctx.get(name);
  if (!v) throw ActionError{400, std::string("Parameter \u201e") + name + "\u201c fehlt."};
  // Surrounding blanks are accepted, so " 42 " gives 42, while blank text fails as not a number.
  auto n = parse_int(trim(*v));
  if (!n) throw ActionError{400, std::string("Parameter \u201e") + name + "\u201c ist keine Zahl."};
  return *n;
}

// Missing and blank both mean "not given", but text that is no number is still refused rather than
// silently ignored.
std::optional<std::int64_t> App::opt_int(Ctx& ctx, const char* name) {
  auto v = ctx.get(name);
  if (!v || trim(*v).empty()) return std::nullopt;
  auto n = parse_int(trim(*v));
  if (!n) throw ActionError{400, std::string("Parameter \u201e") + name + "\u201c ist keine Zahl."};
  return n;
}

// Guarantees exactly "file" or "folder". Several helpers treat everything that is not "file" as a
// folder and rely on this.
std::string App::need_type(Ctx& ctx, const char* name) {
  std::string t = need_text(ctx, name);
  if (t != "file" && t != "folder")
    throw ActionError{400, std::string("Parameter \u201e") + name + "\u201c muss file oder folder sein."};
  return t;
}

// The limit of 255 counts bytes, so a name with umlauts in UTF-8 reaches it with fewer characters.
// Refusing slashes also keeps the paths from folder_path unambiguous.
void App::check_name(const std::string& name) {
  bool bad = name.empty() || name == "." || name == ".." || name.size() > 255 || trim(name).empty();
  // The unsigned type matters: as a signed char, UTF-8 bytes from 0x80 up would be negative and be
  // refused as control characters.
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) bad = true;
  if (bad) throw ActionError{400, "Ung\u00fcltiger Name."};
}

}  // namespace qbts
