// Actions on shares, public links, tags, comments, versions, locks and batches.

#include "net/api_client/api_client.h"
#include "net/api_client/request_util.h"

namespace vq::net {

namespace {

// Adds a pair for each option that is set and nothing for the others, so an absent option is
// missing from the form instead of being sent empty. The test is on presence, not on content: a
// password of "" still adds a pair with an empty value.
void add_link_options(Pairs& form, const std::optional<std::string>& password,
                      const std::optional<std::string>& expires_at, std::optional<std::int64_t> download_limit) {
  if (password) form.emplace_back("password", *password);
  if (expires_at) form.emplace_back("expires_at", *expires_at);
  // A limit of 0 is a set value as well and goes into the form as "0".
  if (download_limit) form.emplace_back("download_limit", dec(*download_limit));
}

}  // namespace

// Takes the link by value, completes its address from base_url_ and hands it back, so that
// creating and updating a link can end in one expression. get_public_links does the same in place
// for a whole list.
models::PublicLink ApiClient::fill_public_link_url(models::PublicLink link) const {
  link.complete_url(base_url_);
  return link;
}

// The answer wraps the new share in a record; member takes it out, or passes the request's error
// on unchanged.
Result<models::Share, ApiError> ApiClient::share_item(const std::string& item_type, std::int64_t item_id,
                                                      std::int64_t shared_with, const std::string& permission) {
  return member(post_json<ShareWrapper>("share", {{"item_type", item_type},
                                                  {"item_id", dec(item_id)},
                                                  {"shared_with", dec(shared_with)},
                                                  {"permission", permission}}),
                &ShareWrapper::share);
}

// Expects the id of the share itself, not the id of the shared item or of the user it is shared
// with.
Result<Unit, ApiError> ApiClient::unshare(std::int64_t share_id) {
  return post_action("unshare", {{"share_id", dec(share_id)}});
}

Result<std::vector<models::Share>, ApiError> ApiClient::get_item_shares(const std::string& item_type,
                                                                       std::int64_t item_id) {
  return member(get_json<SharesWrapper>("item_shares", {{"item_type", item_type}, {"item_id", dec(item_id)}}),
                &SharesWrapper::shares);
}

// Common path of both lists of shared entries: they differ only in action and pairs. Both are
// taken by value so that they can be moved on into the request.
Result<std::vector<SharedEntry>, ApiError> ApiClient::get_shared_items(std::string action, Pairs pairs) {
  return member(get_json<SharedItemsResponse>(std::move(action), std::move(pairs)), &SharedItemsResponse::items);
}

// Sends no pairs at all, so unlike get_shared_by_me the caller cannot ask for a part of the list.
Result<std::vector<SharedEntry>, ApiError> ApiClient::get_shared_with_me() { return get_shared_items("shares", {}); }

// Limit and offset go out as given; no range is checked here, so a negative number would reach the
// request too.
Result<std::vector<SharedEntry>, ApiError> ApiClient::get_shared_by_me(std::int64_t limit, std::int64_t offset) {
  return get_shared_items("shares_by_me", {{"limit", dec(limit)}, {"offset", dec(offset)}});
}

Result<std::vector<models::User>, ApiError> ApiClient::search_users(const std::string& query, std::int64_t limit) {
  return member(get_json<UsersWrapper>("users", {{"q", query}, {"limit", dec(limit)}}), &UsersWrapper::users);
}

// Builds the form in two steps, first the item the link is for, then the options that are set, and
// completes the address of the link that comes back.
Result<models::PublicLink, ApiError> ApiClient::create_public_link(const std::string& item_type, std::int64_t item_id,
                                                                   const std::optional<std::string>& password,
                                                                   const std::optional<std::string>& expires_at,
                                                                   std::optional<std::int64_t> download_limit) {
  Pairs form{{"item_type", item_type}, {"item_id", dec(item_id)}};
  add_link_options(form, password, expires_at, download_limit);
  auto link = member(post_json<LinkWrapper>("public_link", std::move(form)), &LinkWrapper::link);
  // An error is returned before value() is touched, as there is no link to complete then.
  if (!link.ok()) return link;
  return fill_public_link_url(std::move(link).value());
}

// Names the link by its own id, where creation names the item. Options left unset are not
// mentioned in the form, so a caller changing one option sends that one only.
Result<models::PublicLink, ApiError> ApiClient::update_public_link(std::int64_t link_id,
                                                                   const std::optional<std::string>& password,
                                                                   const std::optional<std::string>& expires_at,
                                                                   std::optional<std::int64_t> download_limit) {
  Pairs form{{"link_id", dec(link_id)}};
  add_link_options(form, password, expires_at, download_limit);
  auto link = member(post_json<LinkWrapper>("public_link_update", std::move(form)), &LinkWrapper::link);
  if (!link.ok()) return link;
  return fill_public_link_url(std::move(link).value());
}

Result<Unit, ApiError> ApiClient::revoke_public_link(std::int64_t link_id) {
  return post_action("public_link_revoke", {{"link_id", dec(link_id)}});
}

// Fetches the links of one item and completes each address before the caller sees the list, so
// that listed links look like those from create_public_link.
Result<std::vector<models::PublicLink>, ApiError> ApiClient::get_public_links(const std::string& item_type,
                                                                             std::int64_t item_id) {
  auto links = member(get_json<LinksWrapper>("public_links", {{"item_type", item_type}, {"item_id", dec(item_id)}}),
                      &LinksWrapper::links);
  if (!links.ok()) return links;
  // The loop must run by reference: completing a copy would leave the returned list unchanged. An
  // empty list passes through as it is.
  for (auto& link : links.value()) link.complete_url(base_url_);
  return links;
}

// Common path of the tag lists, used for all tags and for the tags of one file; both answers have
// the same wrapper.
Result<std::vector<models::Tag>, ApiError> ApiClient::get_tag_list(std::string action, Pairs pairs) {
  return member(get_json<TagsWrapper>(std::move(action), std::move(pairs)), &TagsWrapper::tags);
}

Result<std::vector<models::Tag>, ApiError> ApiClient::get_tags() { return get_tag_list("tags", {}); }

Result<models::Tag, ApiError> ApiClient::create_tag(const std::string& name, const std::string& color) {
  return member(post_json<TagWrapper>("tag_create", {{"name", name}, {"color", color}}), &TagWrapper::tag);
}

// Sends both ids because the action concerns the pair of file and tag, not the tag itself;
// untag_file takes the same pair.
Result<Unit, ApiError> ApiClient::tag_file(std::int64_t file_id, std::int64_t tag_id) {
  return post_action("file_tag", {{"file_id", dec(file_id)}, {"tag_id", dec(tag_id)}});
}

Result<Unit, ApiError> ApiClient::untag_file(std::int64_t file_id, std::int64_t tag_id) {
  return post_action("file_untag", {{"file_id", dec(file_id)}, {"tag_id", dec(tag_id)}});
}

Result<std::vector<models::Tag>, ApiError> ApiClient::get_file_tags(std::int64_t file_id) {
  return get_tag_list("file_tags", {{"file_id", dec(file_id)}});
}

// The answer is a list of files rather than tags, so this goes through get_file_list and not
// get_tag_list.
Result<std::vector<models::FileItem>, ApiError> ApiClient::get_files_by_tag(std::int64_t tag_id, std::int64_t limit,
                                                                           std::int64_t offset) {
  return get_file_list("files_by_tag", {{"tag_id", dec(tag_id)}, {"limit", dec(limit)}, {"offset", dec(offset)}});
}

Result<std::vector<models::Comment>, ApiError> ApiClient::get_comments(std::int64_t file_id) {
  return member(get_json<CommentsWrapper>("comments", {{"file_id", dec(file_id)}}), &CommentsWrapper::comments);
}

Result<models::Comment, ApiError> ApiClient::add_comment(std::int64_t file_id, const std::string& body) {
  return member(post_json<CommentWrapper>("comment_add", {{"file_id", dec(file_id)}, {"body", body}}),
                &CommentWrapper::comment);
}

Result<Unit, ApiError> ApiClient::delete_comment(std::int64_t comment_id) {
  return post_action("comment_delete", {{"comment_id", dec(comment_id)}});
}

Result<std::vector<models::FileVersion>, ApiError> ApiClient::get_versions(std::int64_t file_id) {
  return member(get_json<VersionsWrapper>("versions", {{"file_id", dec(file_id)}}), &VersionsWrapper::versions);
}

// Sends the file's id along with the version's id; take care with the order, as both are plain
// integers and the compiler would accept them swapped.
Result<Unit, ApiError> ApiClient::restore_version(std::int64_t file_id, std::int64_t version_id) {
  return post_action("restore_version", {{"file_id", dec(file_id)}, {"version_id", dec(version_id)}});
}

// Does not use member because the lock in the answer may be absent. A request can therefore
// succeed and still end in an error here, so that a caller with an ok result always holds a lock
// record.
Result<LockResponse, ApiError> ApiClient::lock_file(std::int64_t file_id, std::int64_t duration) {
  auto r = post_json<LockWrapper>("lock", {{"file_id", dec(file_id)}, {"duration", dec(duration)}});
  if (!r.ok()) return err(std::move(r).error());
  // Must stay ahead of the dereference below, which needs a lock to be present.
  if (!r.value().lock) return err(ApiError::server("Keine Lock-Antwort."));
  return std::move(*r.value().lock);
}

// Needs the lock token besides the file id, so whoever locks a file has to keep the token until
// this call.
Result<Unit, ApiError> ApiClient::unlock_file(std::int64_t file_id, const std::string& lock_token) {
  return post_action("unlock", {{"file_id", dec(file_id)}, {"lock_token", lock_token}});
}

// The wire record is turned into a LockStatus by to_lock_status; the error is passed on first,
// since only a successful answer has a record to convert.
Result<LockStatus, ApiError> ApiClient::get_lock_status(std::int64_t file_id) {
  auto r = get_json<LockStatusWrapper>("lock_status", {{"file_id", dec(file_id)}});
  if (!r.ok()) return err(std::move(r).error());
  return to_lock_status(std::move(r).value());
}

// Sends all operations in one request. Their list is a JSON body rather than form pairs, so the
// request is put together here with send_request and read_answer instead of going through
// post_json.
Result<BatchResponse, ApiError> ApiClient::batch(const std::vector<BatchOperation>& operations) {
  return read_answer<BatchResponse>(
      send_request(post("batch"), RequestBody::of_json(batch_body(operations))));
}

}  // namespace vq::net
