// Actions that list, read and change files and folders, the change feed,
// the activity log and the byte downloads.
#include "app.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <unordered_map>

namespace qbts {

namespace {

// A missing, zero or negative value gives the fallback, and a larger one is cut to max. With
// fallback 100 and max 1000, 0 becomes 100 and 5000 becomes 1000.
std::int64_t clamp_limit(std::optional<std::int64_t> v, std::int64_t fallback, std::int64_t max) {
  if (!v || *v <= 0) return fallback;
  return std::min(*v, max);
}

// Copies at most limit elements starting at offset. A negative offset counts as 0, and an offset
// past the end gives an empty page. Of 5 elements, offset 3 and limit 10 give the last two.
template <class T>
std::vector<T> page(const std::vector<T>& all, std::int64_t offset, std::int64_t limit) {
  std::vector<T> out;
  for (std::int64_t i = std::max<std::int64_t>(offset, 0);
       i < static_cast<std::int64_t>(all.size()) && static_cast<std::int64_t>(out.size()) < limit; ++i)
    out.push_back(all[static_cast<std::size_t>(i)]);
  return out;
}

// Folders nest at most this deep, so that the recursive walks stay shallow.
constexpr int kMaxDepth = 200;

// Compares without regard to case first and falls back to the exact text, so that "a" and "A"
// still have a fixed order.
bool name_less(const std::string& a, const std::string& b) {
  std::string la = lower(a), lb = lower(b);
  return la != lb ? la < lb : a < b;
}

}  // namespace

// Answers true for whatever is not known to be a plain read, so an action that is not in the set
// counts as changing. A new reading action must be added here by the exact text that follows the
// prefix: "/api/quillbank-external/ls" is looked up as "ls" and gives false.
bool App::may_change_state(const HttpRequest& req) {
  static const std::set<std::string> reading = {"ls",
                                                "info",
                                                "tree",
                                                "search",
                                                "recent",
                                                "favorites",
                                                "trash",
                                                "changes",
                                                "activity",
                                                "item_shares",
                                                "shares",
                                                "shares_by_me",
                                                "users",
                                                "public_links",
                                                "tags",
                                                "file_tags",
                                                "files_by_tag",
                                                "comments",
                                                "versions",
                                                "lock_status",
                                                "me",
                                                "quota",
                                                "stats",
                                                "capabilities",
                                                "server_info",
                                                "upload_status",
                                                "check_exists",
                                                "download",
                                                "download_version",
                                                "thumbnail"};
  static const std::string prefix = "/api/quillbank-external/";
  if (req.path == "/mod-api/settings/config" || req.path.rfind("/static/", 0) == 0) return false;
  // The prefix test has to come first: it ends the expression for other paths, where substr could
  // throw because the path is shorter than the prefix.
  return req.path.rfind(prefix, 0) != 0 || !reading.count(req.path.substr(prefix.size()));
}

// The one way to the cached lists of children, searches, recent files and trash. They share a
// single revision and are dropped together as soon as state.revision differs. A change to the
// state that leaves the revision alone would therefore keep stale ids in use. References into the
// cache end with the next reset.
ListingCache& App::listings() {
  if (state.listings.revision != state.revision) {
    state.listings = ListingCache{};
    state.listings.revision = state.revision;
  }
  return state.listings;
}

// Builds the ascending order of a folder's children once per revision and keeps only ids; a_ls
// applies direction and paging. No access check happens here for a real folder, so the caller must
// have done it. The returned reference points into the cache.
const OrderedChildren& App::ordered_children(Id folder_id, Id viewer, const std::string& sort) {
  auto& cache = listings().children;
  // A real folder looks the same to each viewer, so they share one entry under viewer 0; the root
  // differs per user. Sorted by name, folder 7 seen by user 3 has the key (7, 0, "name"), but that
  // user's root has (0, 3, "name").
  auto key = std::make_tuple(folder_id, folder_id > 0 ? Id{0} : viewer, sort);
  if (auto it = cache.find(key); it != cache.end()) return it->second;

  std::vector<const Folder*> folders;
  std::vector<const File*> files;
  // Root items of all users carry parent 0, so only there the owner has to match the viewer.
  for (const auto& [id, f] : state.folders)
    if (f.parent_id == folder_id && !f.deleted && (folder_id > 0 || f.owner_id == viewer)) folders.push_back(&f);
  for (const auto& [id, f] : state.files)
    if (f.folder_id == folder_id && !f.deleted && (folder_id > 0 || f.owner_id == viewer)) files.push_back(&f);
  OrderedChildren out;
  // Items other users share with me appear in my root as well.
  if (folder_id == 0) {
    // The insert into shared_in_root stands last in each condition. Its result drops a second
    // share of the same item, and items that are gone or in the trash are never recorded as
    // shared.
    for (const auto& [sid, sh] : state.shares) {
      if (sh.shared_with != viewer) continue;
      if (sh.item_type == "folder") {
        const Folder* f = folder_of(sh.item_id);
        if (f && !in_trash_folder(f->id) && out.shared_in_root.insert({"folder", f->id}).second) folders.push_back(f);
      } else {
        const File* f = file_of(sh.item_id);
        if (f && !in_trash_file(*f) && out.shared_in_root.insert({"file", f->id}).second) files.push_back(f);
      }
    }
    // The viewer's own names serve only to tell a shared item from an own one of the same name, so
    // they are not collected when nothing is shared.
    if (!out.shared_in_root.empty()) {
      for (auto* f : folders)
        if (!out.shared_in_root.count({"folder", f->id})) out.own_names.insert(f->name);
      for (auto* f : files)
        if (!out.shared_in_root.count({"file", f->id})) out.own_names.insert(f->name);
    }
  }

  // Lowers each name once instead of in every comparison. The item's address is the key, which
  // lets folders and files use one map; it holds because the state is not changed while this
  // method runs.
  std::unordered_map<const void*, std::string> lowered;
  lowered.reserve(folders.size() + files.size());
  for (auto* f : folders) lowered.emplace(f, lower(f->name));
  for (auto* f : files) lowered.emplace(f, lower(f->name));
  auto names_less = [&](const void* a, const std::string& an, const void* b, const std::string& bn) {
    const std::string& la = lowered.at(a);
    const std::string& lb = lowered.at(b);
    return la != lb ? la < lb : an < bn;
  };
  // The id as last criterion makes the order total, so equal names do not swap places when the
  // list is built again. Folders have no size or MIME type: for these two sorts they go by name.
  std::sort(folders.begin(), folders.end(), [&](const Folder* a, const Folder* b) {
    if (sort == "updated_at" && a->updated != b->updated) return a->updated < b->updated;
    if (sort == "created_at" && a->created != b->created) return a->created < b->created;
    if (a->name != b->name) return names_less(a, a->name, b, b->name);
    return a->id < b->id;
  });
  std::sort(files.begin(), files.end(), [&](const File* a, const File* b) {
    if (sort == "size" && a->current().size != b->current().size) return a->current().size < b->current().size;
    if (sort == "updated_at" && a->updated != b->updated) return a->updated < b->updated;
    if (sort == "created_at" && a->created != b->created) return a->created < b->created;
    if (sort == "mime_type" && a->mime_type != b->mime_type) return a->mime_type < b->mime_type;
    if (a->name != b->name) return names_less(a, a->name, b, b->name);
    return a->id < b->id;
  });
  out.folders.reserve(folders.size());
  for (auto* f : folders) out.folders.push_back(f->id);
  out.files.reserve(files.size());
  for (auto* f : files) out.files.push_back(f->id);
  return cache.emplace(key, std::move(out)).first->second;
}

// Pages folders and files separately with the same offset and limit. A limit of 100 can thus
// return 100 folders and 100 files, while the totals count all children.
json App::a_ls(Ctx& ctx) {
  Id folder_id = opt_int(ctx, "folder_id").value_or(0);
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 100, 1000);
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  std::string sort = ctx.get("sort").value_or("name");
  // Any other value becomes "name". As sort is part of the cache key, this also keeps unknown
  // values from filling the cache with equal lists.
  if (sort != "size" && sort != "updated_at" && sort != "created_at" && sort != "mime_type") sort = "name";
  bool desc = iequals(ctx.get("dir").value_or("ASC"), "DESC");
  Id me = ctx.user->id;
  if (folder_id > 0)
    need_folder(ctx, folder_id, Access::View);
  else
    folder_id = 0;
  const OrderedChildren& children = ordered_children(folder_id, me, sort);
  // The ids of one page, in the asked direction.
  auto page_of = [&](const std::vector<Id>& ascending) {
    std::vector<Id> out;
    const auto n = static_cast<std::int64_t>(ascending.size());
    // The cached order is ascending, so descending pages read it from the back: of 5 ids, offset 0
    // and limit 2 give positions 4 and 3. Since i < n is tested first, offset + limit is only
    // computed for an offset inside the list.
    for (std::int64_t i = offset; i < n && i < offset + limit; ++i)
      out.push_back(ascending[static_cast<std::size_t>(desc ? n - 1 - i : i)]);
    return out;
  };

  // A shared item sits in my root under its own name, unless one of my own
  // root items bears that name: then it shows as "name (owner)".
  const auto& shared_in_root = children.shared_in_root;
  const auto& own_names = children.own_names;
  // Puts the owner before the last dot of a file name, so that the extension stays at the end:
  // "plan.pdf" of user "u2" becomes "plan (u2).pdf". Folders, names without a dot and names whose
  // only dot comes first, such as ".profile", get it at the end. An unknown owner is shown by id.
  auto shown_name = [&](const std::string& name, Id owner, bool is_file) {
    if (!own_names.count(name)) return name;
    auto u = state.users.find(owner);
    std::string who = " (" + (u == state.users.end() ? std::to_string(owner) : u->second.name) + ")";
    auto dot = is_file ? name.rfind('.') : std::string::npos;
    if (dot == std::string::npos || dot == 0) return name + who;
    return name.substr(0, dot) + who + name.substr(dot);
  };
  json jf = json::array(), jfiles = json::array();
  for (Id id : page_of(children.folders)) {
    const Folder* f = folder_of(id);
    if (!f) continue;
    json j = folder_json(*f, me);
    // The viewer meets the item in the root, so null replaces the id of the folder in which the
    // owner keeps it. display_name is set even when it equals the name.
    if (shared_in_root.count({"folder", f->id})) {
      j["parent_id"] = nullptr;
      j["display_name"] = shown_name(f->name, f->owner_id, false);
    }
    jf.push_back(std::move(j));
  }
  for (Id id : page_of(children.files)) {
    const File* f = file_of(id);
    if (!f) continue;
    json j = file_json(*f, me);
    if (shared_in_root.count({"file", f->id})) {
      j["folder_id"] = nullptr;
      j["display_name"] = shown_name(f->name, f->owner_id, true);
    }
    jfiles.push_back(std::move(j));
  }

  // Climbs from the folder to the top and inserts in front, so the path reads from the outside in.
  // It stops at the first folder the viewer has no access to: with 3 inside 2 inside 1 and access
  // from 2 downwards, the path is 2, 3 and the name of 1 stays hidden.
  json crumbs = json::array();
  for (Id cur = folder_id; cur > 0 && folder_access(me, cur) != Access::None;) {
    const Folder* f = folder_of(cur);
    if (!f) break;
    crumbs.insert(crumbs.begin(), json{{"id", f->id}, {"name", f->name}});
    cur = f->parent_id;
  }
  return {{"folders", jf},
          {"files", jfiles},
          {"total_files", children.files.size()},
          {"total_folders", children.folders.size()},
          {"limit", limit},
          {"offset", offset},
          {"breadcrumb", crumbs}};
}

json App::a_info(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  if (type == "file") return {{"file", file_json(need_file(ctx, id, Access::View), ctx.user->id)}};
  return {{"folder", folder_json(need_folder(ctx, id, Access::View), ctx.user->id)}};
}

json App::a_tree(Ctx& ctx) {
  Id parent = opt_int(ctx, "parent_id").value_or(0);
  std::int64_t max_depth = opt_int(ctx, "max_depth").value_or(10);
  // Zero, negative and larger values all become 50, which bounds the recursion below; a missing
  // value has already become 10.
  if (max_depth <= 0 || max_depth > 50) max_depth = 50;
  if (parent > 0)
    need_folder(ctx, parent, Access::View);
  else
    parent = 0;
  Id me = ctx.user->id;
  // Returns the subfolders of p as an array, sorted by name, and calls itself for their children.
  // The first call has depth 1, the direct children of the start folder.
  std::function<json(Id, std::int64_t)> level = [&](Id p, std::int64_t depth) {
    std::vector<const Folder*> subs;
    for (const auto& [id, f] : state.folders)
      if (f.parent_id == p && !f.deleted && (p > 0 || f.owner_id == me)) subs.push_back(&f);
    if (p == 0)  // folders shared with me sit in my root, as in the listing
      for (const auto& [sid, sh] : state.shares)
        if (sh.shared_with == me && sh.item_type == "folder")
          if (const Folder* f = folder_of(sh.item_id); f && !in_trash_folder(f->id)) subs.push_back(f);
    std::sort(subs.begin(), subs.end(), [](auto* a, auto* b) { return name_less(a->name, b->name); });
    json arr = json::array();
    for (auto* f : subs) {
      json node = {{"id", f->id}, {"name", f->name}};
      // A node at the depth limit gets no "children" key at all, while an empty folder above the
      // limit gets an empty array. This lets a client tell "not loaded" from "empty".
      if (depth < max_depth) node["children"] = level(f->id, depth + 1);
      arr.push_back(node);
    }
    return arr;
  };
  return {{"tree", level(parent, 1)}};
}

json App::a_search(Ctx& ctx) {
  // Trimming and lowering first lets " Plan" and "plan" share one cache entry and makes the search
  // ignore case.
  std::string q = lower(trim(ctx.get("q").value_or("")));
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 50, 1000);
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  Id me = ctx.user->id;
  auto& searches = listings().searches;
  auto found = searches.find({me, q});
  // At 64 entries the whole map is emptied, as it does not record which entries are old. That ends
  // the iterator found, which is set anew after the insert.
  if (found == searches.end()) {
    // Typing asks for every prefix of a word: keep the latest few.
    if (searches.size() >= 64) searches.clear();
    std::vector<const File*> hits;
    // The empty text would be found in every name, so an empty query is kept apart and gives no
    // hits. Access is only looked up for names that match.
    if (!q.empty())
      for (const auto& [id, f] : state.files)
        if (!in_trash_file(f) && lower(f.name).find(q) != std::string::npos && access(me, "file", id) != Access::None)
          hits.push_back(&f);
    std::sort(hits.begin(), hits.end(), [](auto* a, auto* b) { return name_less(a->name, b->name); });
    std::vector<Id> ids;
    ids.reserve(hits.size());
    for (auto* f : hits) ids.push_back(f->id);
    found = searches.emplace(std::make_pair(me, q), std::move(ids)).first;
  }
  json files = json::array();
  // The cache holds the full list of hits, so further pages need no new search, and total counts
  // all hits rather than this page.
  for (Id id : page(found->second, offset, limit))
    if (const File* f = file_of(id)) files.push_back(file_json(*f, me));
  return {{"files", files}, {"total", found->second.size()}};
}

json App::a_recent(Ctx& ctx) {
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 20, 1000);
  Id me = ctx.user->id;
  auto& recent = listings().recent;
  auto found = recent.find(me);
  if (found == recent.end()) {
    std::vector<const File*> all;
    for (const auto& [id, f] : state.files)
      if (!in_trash_file(f) && access(me, "file", id) != Access::None) all.push_back(&f);
    // Newest first; of files changed at the same time, the one with the higher id comes first.
    std::sort(all.begin(), all.end(),
              [](auto* a, auto* b) { return a->updated != b->updated ? a->updated > b->updated : a->id > b->id; });
    std::vector<Id> ids;
    ids.reserve(all.size());
    for (auto* f : all) ids.push_back(f->id);
    found = recent.emplace(me, std::move(ids)).first;
  }
  json files = json::array();
  // The limit is applied after the cache, so requests with different limits use the same list.
  for (Id id : page(found->second, 0, limit))
    if (const File* f = file_of(id)) files.push_back(file_json(*f, me));
  return {{"files", files}};
}

json App::a_favorites(Ctx& ctx) {
  json items = json::array();
  Id me = ctx.user->id;
  // Favorites whose item is in the trash or no longer accessible are skipped but not erased here,
  // so they can show up again after a restore or a new share.
  for (const auto& [user, type, id] : state.favorites) {
    if (user != me || access(me, type, id) == Access::None) continue;
    if (type == "file") {
      const File* f = file_of(id);
      if (f && !in_trash_file(*f)) items.push_back({{"file", file_json(*f, me)}, {"folder", nullptr}});
    } else {
      const Folder* f = folder_of(id);
      if (f && !in_trash_folder(id)) items.push_back({{"file", nullptr}, {"folder", folder_json(*f, me)}});
    }
  }
  return {{"items", items}};
}

// Toggles: a second identical call restores the earlier state. The new state is worked out before
// the set is changed, and the event and the answer both report it. The event is addressed to this
// user alone.
json App::a_favorite(Ctx& ctx) {
  std::string type = need_type(ctx, "item_type");
  Id id = need_int(ctx, "item_id");
  need_item(ctx, type, id, Access::View);
  auto key = std::make_tuple(ctx.user->id, type, id);
  bool now_favorite = !state.favorites.count(key);
  if (now_favorite)
    state.favorites.insert(key);
  else
    state.favorites.erase(key);
  publish("quillbank-favorite-changed", {{"item_type", type}, {"item_id", id}, {"is_favorite", now_favorite}},
          {ctx.user->id});
  return {{"success", true}, {"is_favorite", now_favorite}};
}

json App::a_trash(Ctx& ctx) {
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 100, 1000);
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  Id me = ctx.user->id;
  auto& trash = listings().trash;
  auto found = trash.find(me);
  if (found == trash.end()) {
    std::vector<const File*> files;
    std::vector<const Folder*> folders;
    // Only items that carry the deleted flag themselves are listed. The content of a deleted
    // folder does not appear separately unless it was deleted on its own.
    for (const auto& [id, f] : state.files)
      if (f.deleted && f.owner_id == me) files.push_back(&f);
    for (const auto& [id, f] : state.folders)
      if (f.deleted && f.owner_id == me) folders.push_back(&f);
    // The latest deletion comes first. Files and folders are later paged separately with the same
    // offset, but counted together in total.
    std::sort(files.begin(), files.end(), [](auto* a, auto* b) { return a->deleted_at > b->deleted_at; });
    std::sort(folders.begin(), folders.end(), [](auto* a, auto* b) { return a->deleted_at > b->deleted_at; });
    std::pair<std::vector<Id>, std::vector<Id>> ids;
    for (auto* f : files) ids.first.push_back(f->id);
    for (auto* f : folders) ids.second.push_back(f->id);
    found = trash.emplace(me, std::move(ids)).first;
  }
  json jf = json::array(), jd = json::array();
  for (Id id : page(found->second.first, offset, limit))
    if (const File* f = file_of(id)) jf.push_back(file_json(*f, me));
  for (Id id : page(found->second.second, offset, limit))
    if (const Folder* f = folder_of(id)) jd.push_back(folder_json(*f, me));
  return {{"files", jf}, {"folders", jd}, {"total", found->second.first.size() + found->second.second.size()}};
}

json App::a_empty_trash(Ctx& ctx) {
  Id me = ctx.user->id;
  // The ids are collected first because removing items changes the maps these loops walk over.
  std::vector<Id> files, folders;
  for (const auto& [id, f] : state.files)
    if (f.deleted && f.owner_id == me) files.push_back(id);
  for (const auto& [id, f] : state.folders)
    if (f.deleted && f.owner_id == me) folders.push_back(id);
  for (Id id : files) remove_file_forever(id);
  // A folder in the trash may lie inside another one that is removed earlier in this loop, so each
  // id is checked again before its turn.
  for (Id id : folders)
    if (state.folders.count(id)) remove_folder_forever(id);
  return {{"success", true}, {"removed", files.size() + folders.size()}};
}

json App::a_restore(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  Id me = ctx.user->id;
  if (type == "file") {
    File* f = file_of(id);
    // Only the owner can restore, even if others may edit the item. Unknown, foreign and undeleted
    // items all give the same answer.
    if (!f || !f->deleted || f->owner_id != me) throw ActionError{404, "Nicht im Papierkorb."};
    // If the old folder is itself in the trash, the file would stay hidden there after the
    // restore; it goes to the root instead.
    if (f->folder_id > 0 && in_trash_folder(f->folder_id)) f->folder_id = 0;
    f->deleted = false;
    // Another item may have taken the name while this one was in the trash, so a free one is asked
    // for rather than failing.
    f->name = free_name(f->owner_id, f->folder_id, f->name);
  } else {
    Folder* f = folder_of(id);
    if (!f || !f->deleted || f->owner_id != me) throw ActionError{404, "Nicht im Papierkorb."};
    if (f->parent_id > 0 && in_trash_folder(f->parent_id)) f->parent_id = 0;
    f->deleted = false;
    f->name = free_name(f->owner_id, f->parent_id, f->name);
  }
  changed("restore", type, id, "quillbank-restored", "restore", me);
  return {{"success", true}};
}

json App::a_mkdir(Ctx& ctx) {
  std::string name = need_text(ctx, "name");
  check_name(name);
  Id parent = need_target_folder(ctx, opt_int(ctx, "parent_id").value_or(0));
  // A folder made inside another belongs to the owner of that parent, not to the user who makes
  // it. The name check has to use this owner as well.
  Id owner = parent > 0 ? folder_of(parent)->owner_id : ctx.user->id;
  if (name_taken(owner, parent, name, "", 0)) throw ActionError{409, "Ein Element mit diesem Namen existiert bereits."};
  // The depth of the new folder must stay below kMaxDepth: a parent at depth 198 is accepted, one
  // at 199 is refused.
  if (parent > 0 && folder_depth(parent) + 1 >= kMaxDepth) throw ActionError{400, "Zu tief verschachtelt."};
  Folder f;
  f.id = state.new_id();
  f.parent_id = parent;
  f.owner_id = owner;
  f.name = name;
  f.created = f.updated = now();
  state.folders[f.id] = f;
  changed("create", "folder", f.id, "quillbank-folder-created", "create_folder", ctx.user->id);
  return {{"folder", folder_json(state.folders[f.id], ctx.user->id)}};
}

json App::a_rename(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  std::string name = need_text(ctx, "name");
  check_name(name);
  std::string old;
  if (type == "file") {
    File& f = need_file(ctx, id, Access::Edit);
    check_lock(ctx, f);
    // Passes the file's own type and id along, so that it does not collide with itself, for
    // example when only the case of its name changes.
    if (name_taken(f.owner_id, f.folder_id, name, "file", id))
      throw ActionError{409, "Ein Element mit diesem Namen existiert bereits."};
    old = f.name;
    f.name = name;
    f.updated = now();
  } else {
    Folder& f = need_folder(ctx, id, Access::Edit);
    if (name_taken(f.owner_id, f.parent_id, name, "folder", id))
      throw ActionError{409, "Ein Element mit diesem Namen existiert bereits."};
    // The old name is kept for the activity text, which shows both names.
    old = f.name;
    f.name = name;
    f.updated = now();
  }
  changed("rename", type, id, "quillbank-renamed", "rename", ctx.user->id, old + " \u2192 " + name);
  return {{"success", true}};
}

json App::a_mv(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  Id target = need_target_folder(ctx, opt_int(ctx, "folder_id").value_or(0));
  Id me = ctx.user->id;
  // Who can see the item may depend on the folder it lies in, so the audience is taken before the
  // move and handed to report_vanished afterwards.
  std::set<Id> before = audience(type, id);
  if (type == "file") {
    File& f = need_file(ctx, id, Access::Edit);
    check_lock(ctx, f);
    // The root shows items by owner, so a foreign file moved there would land in its owner's root
    // and not in that of the user who moves it.
    if (target == 0 && f.owner_id != me) throw ActionError{403, "Keine Berechtigung."};
    // A move to the same place succeeds without a new time stamp or an entry in the change feed.
    if (f.folder_id == target) return {{"success", true}};
    if (name_taken(f.owner_id, target, f.name, "file", id))
      throw ActionError{409, "Im Ziel existiert bereits ein Element dieses Namens."};
    f.folder_id = target;
    f.updated = now();
  } else {
    Folder& f = need_folder(ctx, id, Access::Edit);
    if (target == 0 && f.owner_id != me) throw ActionError{403, "Keine Berechtigung."};
    // Walks from the target up to the root. Meeting the moved folder means that the target is that
    // folder or lies inside it, and the move would close a loop that upward and downward walks
    // never leave. With 2 inside 1, moving 1 into 2 visits 2, then 1, and is refused.
    for (Id cur = target; cur > 0;) {
      if (cur == id) throw ActionError{400, "Ein Ordner kann nicht in sich selbst verschoben werden."};
      const Folder* c = folder_of(cur);
      cur = c ? c->parent_id : 0;
    }
    if (f.parent_id == target) return {{"success", true}};
    // Height of the moved subtree, level by level.
    int height = 0;
    // Each round replaces the level by all its direct subfolders. A folder without subfolders has
    // height 1, one with a child and a grandchild 3. Folders in the trash count too, as they move
    // along.
    for (std::vector<Id> level{id}; !level.empty(); ++height) {
      std::vector<Id> next;
      for (const auto& [cid, c] : state.folders)
        if (std::find(level.begin(), level.end(), c.parent_id) != level.end()) next.push_back(cid);
      level = std::move(next);
    }
    // The whole subtree has to fit, not just its top. With height 3, a target at depth 195 gives
    // 195 + 1 + 3 = 199 and passes; depth 196 gives 200 and is refused.
    if ((target > 0 ? folder_depth(target) + 1 : 0) + height >= kMaxDepth)
      throw ActionError{400, "Zu tief verschachtelt."};
    if (name_taken(f.owner_id, target, f.name, "folder", id))
      throw ActionError{409, "Im Ziel existiert bereits ein Element dieses Namens."};
    f.parent_id = target;
    f.updated = now();
  }
  changed("move", type, id, "quillbank-moved", "move", me);
  report_vanished(type, id, before);
  return {{"success", true}};
}

// Makes a new file from the current version of src alone; older versions stay behind. Inside a
// folder the copy belongs to that folder's owner, in the root to the actor. The caller must have
// checked access and chosen a free name.
Id App::copy_file(const File& src, Id dest_folder, const std::string& name, Id actor) {
  File f;
  f.id = state.new_id();
  f.folder_id = dest_folder;
  f.owner_id = dest_folder > 0 ? folder_of(dest_folder)->owner_id : actor;
  f.name = name;
  f.mime_type = src.mime_type;
  f.description = src.description;
  f.width = src.width;
  f.height = src.height;
  f.thumbnail = src.thumbnail;
  f.created = f.updated = now();
  // The copied version keeps the blob of the source, so no bytes are written and two files then
  // refer to the same content. Only ids, number, author and time are new.
  Version v = src.current();
  v.id = state.new_id();
  v.file_id = f.id;
  v.version_nr = 1;
  v.created_by = actor;
  v.created = f.created;
  f.versions.push_back(v);
  Id id = f.id;
  state.files[id] = std::move(f);
  return id;
}

// Copies a folder with its undeleted content by calling itself for each subfolder. The target must
// not lie inside src, which a_cp makes sure of.
Id App::copy_folder(Id src, Id dest_parent, const std::string& name, Id actor) {
  Folder f;
  f.id = state.new_id();
  f.parent_id = dest_parent;
  f.owner_id = dest_parent > 0 ? folder_of(dest_parent)->owner_id : actor;
  f.name = name;
  f.color = folder_of(src)->color;
  f.created = f.updated = now();
  // The new folder has to be in the state before its content is copied, since the copies look up
  // their owner through it.
  state.folders[f.id] = f;
  // The ids are collected before copying, because the copies are added to the same maps.
  std::vector<Id> files, folders;
  for (const auto& [id, x] : state.files)
    if (x.folder_id == src && !x.deleted) files.push_back(id);
  for (const auto& [id, x] : state.folders)
    if (x.parent_id == src && !x.deleted && id != f.id) folders.push_back(id);
  for (Id id : files) {
    // A copy of the source is passed on, so adding the new file to state.files cannot disturb it.
    File copy_src = state.files[id];
    copy_file(copy_src, f.id, copy_src.name, actor);
  }
  for (Id id : folders) copy_folder(id, f.id, state.folders[id].name, actor);
  return f.id;
}

json App::a_cp(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  Id target = need_target_folder(ctx, opt_int(ctx, "folder_id").value_or(0));
  Id me = ctx.user->id;
  Id owner = target > 0 ? folder_of(target)->owner_id : me;
  Id new_id;
  if (type == "file") {
    // Asks for download rather than view access, since the copy hands the content on.
    File src = need_file(ctx, id, Access::Download);
    // A taken name is no error here, unlike in a move: the copy gets a free name, so a file can be
    // copied into its own folder.
    new_id = copy_file(src, target, free_name(owner, target, src.name), me);
  } else {
    Folder& src = need_folder(ctx, id, Access::Download);
    // Without this check the copy would find its own result as a source. Copying 1 into its child
    // 2 puts the new folder into 2; copying 2 then meets that folder, and each round makes another
    // one to copy.
    for (Id cur = target; cur > 0;) {
      if (cur == id) throw ActionError{400, "Ein Ordner kann nicht in sich selbst kopiert werden."};
      const Folder* c = folder_of(cur);
      cur = c ? c->parent_id : 0;
    }
    new_id = copy_folder(id, target, free_name(owner, target, src.name), me);
  }
  // Only the top item is reported, not each file and folder copied below it.
  changed("create", type, new_id, "quillbank-copied", "copy", me);
  return {{"success", true}, {"id", new_id}};
}

json App::a_rm(Ctx& ctx) {
  std::string type = need_type(ctx, "type");
  Id id = need_int(ctx, "id");
  if (type == "file") {
    File& f = need_file(ctx, id, Access::Edit);
    check_lock(ctx, f);
    f.deleted = true;
    f.deleted_at = now();
  } else {
    Folder& f = need_folder(ctx, id, Access::Edit);
    // Only the folder itself is flagged. Its content keeps its own flags, so restoring the folder
    // brings the content back, except for what had been deleted separately.
    f.deleted = true;
    f.deleted_at = now();
  }
  changed("delete", type, id, "quillbank-deleted", "delete", ctx.user->id);
  return {{"success", true}};
}

json App::a_changes(Ctx& ctx) {
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 100, 1000);
  auto cursor = ctx.get("cursor");
  bool count_only = ctx.get("count_only").value_or("") == "1";
  Id me = ctx.user->id;
  // A cursor is the epoch, a colon and the number of changes already passed, which is also the
  // index of the next one to read.
  auto head = [&] { return state.change_epoch + ":" + std::to_string(state.changes.size()); };
  std::int64_t pos = 0;
  // Without a cursor the feed starts at the beginning. A cursor of another epoch, without a number
  // or beyond the end is answered as invalid, together with a fresh one for the present end.
  if (cursor) {
    auto colon = cursor->find(':');
    std::optional<std::int64_t> n;
    if (colon != std::string::npos && cursor->substr(0, colon) == state.change_epoch)
      n = parse_int(cursor->substr(colon + 1));
    if (!n || *n < 0 || *n > static_cast<std::int64_t>(state.changes.size()))
      return {{"entries", json::array()}, {"cursor", head()}, {"cursor_valid", false}, {"has_more", false}};
    pos = *n;
  }
  std::vector<const Change*> visible;
  for (std::size_t i = static_cast<std::size_t>(pos); i < state.changes.size(); ++i)
    if (state.changes[i].audience.count(me)) visible.push_back(&state.changes[i]);
  // Counting does not move the cursor on, so the counted entries can still be fetched with it.
  if (count_only)
    return {{"count", visible.size()},
            {"cursor", cursor ? *cursor : state.change_epoch + ":" + std::to_string(pos)},
            {"cursor_valid", true},
            {"has_more", false}};
  json entries = json::array();
  // Without a further page the cursor jumps to the end, past changes meant for others. Otherwise
  // it is the id of the last entry sent, which requires ids to be positions counted from 1. With 5
  // changes, 2, 4 and 5 visible and limit 2, entries 2 and 4 go out with cursor 4, and the next
  // call starts at change 5.
  std::int64_t last = static_cast<std::int64_t>(state.changes.size());
  bool more = static_cast<std::int64_t>(visible.size()) > limit;
  for (std::int64_t i = 0; i < std::min<std::int64_t>(limit, static_cast<std::int64_t>(visible.size())); ++i) {
    const Change& c = *visible[static_cast<std::size_t>(i)];
    entries.push_back({{"id", c.id},
                       {"action", c.action},
                       {"type", c.type},
                       {"item_id", c.item_id},
                       {"item", c.item},
                       {"timestamp", time_text(c.created)}});
    if (more) last = c.id;
  }
  return {{"entries", entries},
          {"count", visible.size()},
          {"cursor", state.change_epoch + ":" + std::to_string(last)},
          {"cursor_valid", true},
          {"has_more", more}};
}

json App::a_activity(Ctx& ctx) {
  std::int64_t limit = clamp_limit(opt_int(ctx, "limit"), 50, 1000);
  std::int64_t offset = std::max<std::int64_t>(opt_int(ctx, "offset").value_or(0), 0);
  auto type = ctx.get("item_type");
  auto item = opt_int(ctx, "item_id");
  Id me = ctx.user->id;
  std::vector<const Activity*> all;
  // Walks the log from its end, so the latest entries come first. An empty item_type filters
  // nothing.
  for (auto it = state.activity.rbegin(); it != state.activity.rend(); ++it) {
    if (!it->audience.count(me)) continue;
    if (type && !type->empty() && it->item_type != *type) continue;
    if (item && it->item_id != *item) continue;
    all.push_back(&*it);
  }
  json entries = json::array();
  for (auto* a : page(all, offset, limit)) {
    auto u = state.users.find(a->user_id);
    entries.push_back({{"id", a->id},
                       {"user_id", a->user_id},
                       {"user_name", u == state.users.end() ? json(nullptr) : json(u->second.name)},
                       {"action", a->action},
                       {"item_type", a->item_type},
                       {"item_id", a->item_id},
                       {"item_name", a->item_name},
                       {"details", a->details ? json(*a->details) : json(nullptr)},
                       {"created_at", time_text(a->created)}});
  }
  return {{"entries", entries}};
}

// Works out the honest answer to the Range header first and then bends it according to
// pending_range_fault, so that clients can be tested against faulty servers. Without a fault
// object, kind is empty and the answer stays as it is.
HttpResponse App::serve_blob(Ctx& ctx, const std::string& blob, std::int64_t size_signed, const std::string& mime,
                             const std::string&) {
  const std::uint64_t size = static_cast<std::uint64_t>(size_signed);
  HttpResponse r;
  r.set_header("Content-Type", mime.empty() ? "application/octet-stream" : mime);
  r.set_header("Accept-Ranges", "bytes");
  json fault = pending_range_fault;
  std::string kind = fault.is_object() ? fault.value("kind", "") : "";

  // One range "bytes=a-b", "bytes=a-" or "bytes=-n"; anything else is ignored.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  bool unsatisfiable = false;
  // These faults act as if no Range header had been sent and answer with 200; an endless body
  // respects the range only if "partial" is set.
  const bool whole_only = kind == "ignore_range" || (kind == "endless_body" && !fault.value("partial", false));
  if (auto h = ctx.req.header("Range"); h && !whole_only) {
    std::string v = trim(*h);
    if (v.rfind("bytes=", 0) == 0 && v.find(',') == std::string::npos) {
      std::string spec = v.substr(6);
      auto dash = spec.find('-');
      if (dash != std::string::npos) {
        auto a = spec.substr(0, dash), b = spec.substr(dash + 1);
        auto pa = parse_int(a), pb = parse_int(b);
        // The last n bytes: with size 1000, "bytes=-200" gives 800 to 999, and an n above the size
        // gives the whole file. An empty file has no last byte, so the range cannot be met.
        if (a.empty() && pb && *pb > 0) {
          if (size == 0)
            unsatisfiable = true;
          else
            range = {size - std::min<std::uint64_t>(size, static_cast<std::uint64_t>(*pb)), size - 1};
        } else if (pa && *pa >= 0 && (b.empty() || (pb && *pb >= *pa))) {
          // The end is cut to the last byte: with size 1000, "bytes=900-4000" gives 900 to 999,
          // while a start of 1000 cannot be met. A reversed range such as "5-2" does not get here
          // and is ignored.
          auto start = static_cast<std::uint64_t>(*pa);
          if (start >= size)
            unsatisfiable = true;
          else
            range = {start, b.empty() ? size - 1 : std::min<std::uint64_t>(static_cast<std::uint64_t>(*pb), size - 1)};
        }
      }
    }
  }
  // Returns before any fault is applied, so a range behind the end gets a plain 416 with the real
  // size.
  if (unsatisfiable) {
    HttpResponse e = error_response(416, "Der angefragte Bereich liegt hinter dem Dateiende.", ctx.req);
    e.set_header("Content-Range", "bytes */" + std::to_string(size));
    return e;
  }
  std::uint64_t start = range ? range->first : 0;
  std::uint64_t end = range ? range->second + 1 : size;  // exclusive
  r.status = range ? 206 : 200;
  std::uint64_t length = end - start;
  std::string total = std::to_string(size);
  auto content_range = [&](std::uint64_t s, std::uint64_t n) {
    return "bytes " + std::to_string(s) + "-" + std::to_string(s + n - 1) + "/" + total;
  };
  if (range) r.set_header("Content-Range", content_range(start, length));

  // From here on start and length stay what was asked for, and the body values are what is really
  // sent.
  std::uint64_t body_start = start, body_length = length;
  // Content-Range promises the full length, but the body is shorter, by half unless "missing" says
  // otherwise. For 1000 bytes the header says 0-999 and 500 bytes follow. The min keeps the
  // unsigned subtraction from wrapping. A request without a range is turned into a 206, as it
  // needs the header.
  if (kind == "short_body" && length > 0) {
    std::uint64_t missing = fault.value("missing", std::max<std::uint64_t>(1, length / 2));
    body_length = length - std::min(missing, length);
    if (!range) {
      r.status = 206;
      r.set_header("Content-Range", content_range(0, length));
    }
  } else if (kind == "truncate" && length > 0) {
    std::uint64_t missing = fault.value("missing", std::max<std::uint64_t>(1, length / 2));
    body_length = length - std::min(missing, length);
    // Unlike a short body, this one announces the full length and then ends early.
    r.announced_length = length;
  } else if (kind == "misplaced_range" && length > 0) {
    // Sends bytes from another place and names that place truthfully in the header. By default a
    // request for 0-99 of 1000 bytes gets "bytes 1-100/1000", and any other start gets 0. As
    // length is above 0, size - 1 cannot wrap.
    std::uint64_t s = fault.value("start", start == 0 ? std::uint64_t{1} : std::uint64_t{0});
    s = std::min<std::uint64_t>(s, size - 1);
    body_start = s;
    body_length = std::min<std::uint64_t>(length, size - s);
    r.status = 206;
    r.set_header("Content-Range", content_range(body_start, body_length));
  } else if (kind == "cap_range" && length > 0) {
    // Sends fewer bytes than asked, with a header that matches them: a request for 200-999 of 1000
    // gets 200-299 by default.
    body_length = std::min<std::uint64_t>(length, fault.value("max_bytes", std::uint64_t{100}));
    r.status = 206;
    r.set_header("Content-Range", content_range(start, body_length));
  } else if (kind == "wrong_content_range") {
    // Only the status and the header are bent, the body stays right. The default text has "="
    // where content_range writes a space, and the length test keeps an empty file from wrapping
    // below zero.
    r.status = 206;
    r.set_header("Content-Range",
                 fault.value("content_range", "bytes=" + std::to_string(start) + "-" +
                                                  std::to_string(start + length - (length ? 1 : 0)) + "/" + total));
  }
  if (kind == "endless_body") {
    // The answer's head as it is, then fill-pattern bytes without end (or
    // up to "limit") and without a length.
    r.unannounced_body = fault.value("limit", std::numeric_limits<std::uint64_t>::max());
    r.unannounced_from = start;
    return r;
  }
  r.file = FileSlice{blob, body_start, body_length};
  return r;
}

HttpResponse App::b_download(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::Download);
  const Version& v = f.current();
  return serve_blob(ctx, v.blob, v.size, f.mime_type, f.name);
}

HttpResponse App::b_download_version(Ctx& ctx) {
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::Download);
  Id vid = need_int(ctx, "version_id");
  // Looks only among the versions of this file, so the id of another file's version gives 404 and
  // cannot get round the access check above.
  for (const auto& v : f.versions)
    if (v.id == vid) return serve_blob(ctx, v.blob, v.size, f.mime_type, f.name);
  throw ActionError{404, "Version nicht gefunden."};
}

HttpResponse App::b_thumbnail(Ctx& ctx) {
  // View access is enough for the preview, while the file's bytes need download access.
  File& f = need_file(ctx, need_int(ctx, "file_id"), Access::View);
  if (f.thumbnail.empty()) throw ActionError{404, "Keine Vorschau vorhanden."};
  HttpResponse r;
  r.set_header("Content-Type", "image/png");
  // With an error code, a preview missing on disk becomes a 404 instead of a file system
  // exception.
  std::error_code ec;
  auto size = std::filesystem::file_size(f.thumbnail, ec);
  if (ec) throw ActionError{404, "Keine Vorschau vorhanden."};
  r.file = FileSlice{f.thumbnail, 0, size};
  // The endless body is the only fault that previews take part in. The file slice is removed so
  // that the pattern takes its place.
  if (pending_range_fault.is_object() && pending_range_fault.value("kind", "") == "endless_body") {
    r.file.reset();
    r.unannounced_body = pending_range_fault.value("limit", std::numeric_limits<std::uint64_t>::max());
  }
  return r;
}

}  // namespace qbts
