// Actions on files and folders with JSON answers.

#include "net/api_client/api_client.h"
#include "net/api_client/request_util.h"

namespace vq::net {

namespace {

// Target folders of `mv`, `cp` and `tree` go out empty for the root.
std::string id_or_empty(std::int64_t id) { return id > 0 ? dec(id) : std::string(); }

}  // namespace

// Every parameter goes out on each call, without a range check here. Unlike the targets of `mv`,
// `cp` and `tree`, a folder_id of 0 is sent as the number 0, not as empty text.
Result<ListResponse, ApiError> ApiClient::list_folder(std::int64_t folder_id, std::int64_t limit, std::int64_t offset,
                                                      const std::string& sort, const std::string& dir) {
  return get_json<ListResponse>(
      "ls", {{"folder_id", dec(folder_id)}, {"limit", dec(limit)}, {"offset", dec(offset)}, {"sort", sort}, {"dir", dir}});
}

Result<ItemInfoResponse, ApiError> ApiClient::get_item_info(const std::string& item_type, std::int64_t id) {
  return get_json<ItemInfoResponse>("info", {{"type", item_type}, {"id", dec(id)}});
}

Result<std::vector<TreeNode>, ApiError> ApiClient::get_folder_tree(std::int64_t parent_id, std::int64_t max_depth) {
  // A parent_id of 7 goes out as "7", while 0 or a negative one goes out as empty text with its
  // key still present. max_depth has no such rule and is sent as given.
  return member(get_json<TreeWrapper>("tree", {{"parent_id", id_or_empty(parent_id)}, {"max_depth", dec(max_depth)}}),
                &TreeWrapper::tree);
}

Result<SearchResponse, ApiError> ApiClient::search(const std::string& query, std::int64_t limit, std::int64_t offset) {
  return get_json<SearchResponse>("search", {{"q", query}, {"limit", dec(limit)}, {"offset", dec(offset)}});
}

// Shared path for actions whose JSON answer has the shape of FilesWrapper; get_recent only adds
// its action name and limit. Both arguments are taken by value so that they can be moved on into
// the request.
Result<std::vector<models::FileItem>, ApiError> ApiClient::get_file_list(std::string action, Pairs pairs) {
  return member(get_json<FilesWrapper>(std::move(action), std::move(pairs)), &FilesWrapper::files);
}

Result<std::vector<models::FileItem>, ApiError> ApiClient::get_recent(std::int64_t limit) {
  return get_file_list("recent", {{"limit", dec(limit)}});
}

Result<std::vector<FavoriteEntry>, ApiError> ApiClient::get_favorites() {
  return member(get_json<FavoritesResponse>("favorites", {}), &FavoritesResponse::items);
}

// The request names no wanted state, so the caller learns the resulting one from the flag in the
// answer. The keys here are item_type and item_id, not the type and id of rename, move or delete.
Result<bool, ApiError> ApiClient::toggle_favorite(const std::string& item_type, std::int64_t item_id) {
  return member(post_json<FavoriteResponse>("favorite", {{"item_type", item_type}, {"item_id", dec(item_id)}}),
                &FavoriteResponse::is_favorite);
}

Result<TrashResponse, ApiError> ApiClient::get_trash(std::int64_t limit, std::int64_t offset) {
  return get_json<TrashResponse>("trash", {{"limit", dec(limit)}, {"offset", dec(offset)}});
}

// No ids go along, so the call cannot be narrowed to single entries.
Result<Unit, ApiError> ApiClient::empty_trash() { return post_action("empty_trash", {}); }

Result<Unit, ApiError> ApiClient::restore_item(const std::string& item_type, std::int64_t id) {
  return post_action("restore", {{"type", item_type}, {"id", dec(id)}});
}

Result<models::Folder, ApiError> ApiClient::create_folder(const std::string& name, std::int64_t parent_id) {
  // parent_id is sent as a number even when it is 0; the empty text for the root is used by `mv`
  // and `cp`, not here.
  return member(post_json<FolderWrapper>("mkdir", {{"name", name}, {"parent_id", dec(parent_id)}}),
                &FolderWrapper::folder);
}

Result<Unit, ApiError> ApiClient::rename_item(const std::string& item_type, std::int64_t id, const std::string& name) {
  return post_action("rename", {{"type", item_type}, {"id", dec(id)}, {"name", name}});
}

Result<Unit, ApiError> ApiClient::move_item(const std::string& item_type, std::int64_t id, std::int64_t folder_id) {
  // Only the target may become empty text (folder_id 0 or below); the id of the item itself is
  // sent unchanged.
  return post_action("mv", {{"type", item_type}, {"id", dec(id)}, {"folder_id", id_or_empty(folder_id)}});
}

Result<Unit, ApiError> ApiClient::copy_item(const std::string& item_type, std::int64_t id, std::int64_t folder_id) {
  return post_action("cp", {{"type", item_type}, {"id", dec(id)}, {"folder_id", id_or_empty(folder_id)}});
}

Result<Unit, ApiError> ApiClient::delete_item(const std::string& item_type, std::int64_t id) {
  return post_action("rm", {{"type", item_type}, {"id", dec(id)}});
}

Result<models::ChangesResponse, ApiError> ApiClient::get_changes(const std::optional<std::string>& cursor,
                                                               std::int64_t limit, bool count_only) {
  Pairs q{{"limit", dec(limit)}};
  // Without a cursor the key is left out altogether, whereas a cursor that is set but empty is
  // still sent.
  if (cursor) q.emplace_back("cursor", *cursor);
  // The flag is either "1" or absent; false is never sent as a value.
  if (count_only) q.emplace_back("count_only", "1");
  return get_json<models::ChangesResponse>("changes", std::move(q));
}

Result<std::vector<models::ActivityEntry>, ApiError> ApiClient::get_activity(std::int64_t limit, std::int64_t offset,
                                                                            const std::optional<std::string>& item_type,
                                                                            std::optional<std::int64_t> item_id) {
  Pairs q{{"limit", dec(limit)}, {"offset", dec(offset)}};
  // The two filters are independent: either can go out alone, and an item_id that is set to 0 is
  // still sent.
  if (item_type) q.emplace_back("item_type", *item_type);
  if (item_id) q.emplace_back("item_id", dec(*item_id));
  return member(get_json<ActivityResponse>("activity", std::move(q)), &ActivityResponse::entries);
}

}  // namespace vq::net
