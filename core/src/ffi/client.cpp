/*
 * Runs the interface's operations on one server client and shapes what comes back for the caller.
 * A plain operation calls api_ and sends the result through pass, which keeps or converts the
 * value and maps an error to FfiError. Two pieces of state are shared between calls: the token
 * cell, which api_ and the live channel read through getters, and the slot live_, which is touched
 * only under live_mutex_. Server requests and the stopping of a channel happen outside that lock.
 * Batches build a list of operations and a parallel list describing them, and send_batch joins the
 * descriptions with the answers.
 */
#include "ffi/client.h"

#include <span>
#include <stdexcept>
#include <utility>

#include "ffi/batch.h"
#include "ffi/conversions.h"
#include "ffi/errors.h"
#include "net/api_client/url.h"
#include "net/upload/upload.h"

namespace vq::ffi {

namespace {

// A server client result as the interface's outcome: the value unchanged,
// the error converted.
template <class T>
Outcome<T> pass(vq::Result<T, vq::net::ApiError> r) {
  // The value is asked for only once this check has passed. Both the error and the value are moved
  // out, as r belongs to this call and long lists need not be copied.
  if (!r.ok()) return vq::err(to_ffi_error(std::move(r).error()));
  return std::move(r).value();
}

// The same with a conversion of the value.
template <class T, class F>
auto pass(vq::Result<T, vq::net::ApiError> r, F&& convert) -> Outcome<decltype(convert(std::move(r).value()))> {
  // convert runs on success only, and what it returns decides the type of the Outcome: with
  // to_ffi_discovery the result is an Outcome<FfiDiscovery>, with a lambda returning p.user it is
  // an Outcome of the user. An error skips the conversion altogether.
  if (!r.ok()) return vq::err(to_ffi_error(std::move(r).error()));
  return convert(std::move(r).value());
}

// The wrapper type matters more than its content: lower_result recognises BlockBytes and gives the
// block away through buffer_from_block, where the count is written in front of the bytes. Used as
// the convert step of every byte download.
BlockBytes to_bytes(vq::ByteBlock b) { return BlockBytes{std::move(b)}; }

// The tag batches receive bare file ids, while a batch result is built from items with a type;
// this supplies the type. Id 7 becomes {"file", 7}.
FfiBatchItem file_item(std::int64_t id) { return FfiBatchItem{"file", id}; }

}  // namespace

// The getter holds a share of the cell, not a copy of the token. A token set, refreshed or taken
// later is therefore what the next call of the getter returns, and the cell stays alive for as
// long as some getter does, even past the FfiClient.
std::function<std::optional<std::string>()> read_shared_token(std::shared_ptr<TokenCell> cell) {
  return [cell = std::move(cell)] { return cell->get(); };
}

// token_ has to exist before api_, because the getter given to api_ shares it; the declaration
// order in the class ensures that, whatever order is written here. The live options are only kept,
// for use by each later start_live.
FfiClient::FfiClient(std::string base_url, ClientOptions options)
    : token_(std::make_shared<TokenCell>()),
      api_(std::move(base_url), read_shared_token(token_), options.api),
      live_options_(std::move(options.live)) {}

// The channel is stopped explicitly while all members still exist; with an empty slot this does
// nothing.
FfiClient::~FfiClient() { stop_live(); }

// ---- session -------------------------------------------------------------------

iface::Void FfiClient::set_token(std::optional<std::string> token) {
  // Replaces the value inside the shared cell rather than the cell itself, so api_ and a running
  // live channel see it through the getters they already hold. An empty optional clears the token.
  token_->set(std::move(token));
  return {};
}

iface::Void FfiClient::set_device_name(std::string name) {
  api_.set_device_name(name);
  return {};
}

std::int64_t FfiClient::token_expires_in() { return api_.token_expires_in(); }

// On success the new token goes into the cell as well as to the caller, so no set_token is needed
// afterwards. On failure the old token stays in place.
Outcome<vq::net::AuthLoginResponse> FfiClient::refresh_token() {
  auto r = api_.refresh_token();
  // Must come before pass, which moves the response out of r; read afterwards, the token could
  // already be gone.
  if (r.ok()) token_->set(r.value().token);
  return pass(std::move(r));
}

// A successful but empty optional means that no refresh was due, which is different from an error.
// The limit itself does not refresh: 2591999 does, 2592000 does not. The value -1 turns into
// 18446744073709551615 in the cast and so lands on the side that leaves the token alone.
Outcome<std::optional<vq::net::AuthLoginResponse>> FfiClient::refresh_token_if_needed() {
  // Negative values (-1: unknown) read as very large and never refresh.
  if (static_cast<std::uint64_t>(api_.token_expires_in()) >= 2'592'000u)
    return std::optional<vq::net::AuthLoginResponse>{};
  // Goes through the method above rather than api_, so that the new token is stored in the cell
  // here too.
  auto r = refresh_token();
  // The error is already an FfiError at this point and is passed on without a second conversion.
  if (!r.ok()) return vq::err(std::move(r).error());
  return std::optional<vq::net::AuthLoginResponse>(std::move(r).value());
}

Outcome<vq::net::AuthLoginResponse> FfiClient::login(std::string email, std::string password,
                                                     std::optional<std::string> totp,
                                                     std::optional<std::string> approval_client) {
  // Only returns the answer: unlike refresh_token, nothing is written to the cell here, so the
  // caller has to hand the token over with set_token before later calls can use it.
  return pass(api_.login(email, password, totp, approval_client));
}

// Ends the session locally and at the server. The token cell is empty and the live channel stopped
// on return even when the outcome is an error, so a caller must not take a failure to mean that it
// is still signed in.
Outcome<Unit> FfiClient::logout() {
  // The token leaves the client before the sign-out is sent: from here on
  // nothing else goes out in its name (a running upload stops at its next
  // step). The local session ends whatever the server says.
  const auto token = token_->take();
  // The token is passed along explicitly because the cell is empty by now and the getter inside
  // api_ would return nothing.
  auto r = api_.logout(token);
  stop_live();
  return pass(std::move(r));
}

// A conversion with a record of the interface's own; the plain overload of pass serves the calls
// whose value crosses as it is.
Outcome<FfiDiscovery> FfiClient::discover() { return pass(api_.discover(), to_ffi_discovery); }

// ---- account ---------------------------------------------------------------------

Outcome<vq::models::ServerInfo> FfiClient::server_info() { return pass(api_.server_info()); }
Outcome<vq::models::Capabilities> FfiClient::get_capabilities() { return pass(api_.get_capabilities()); }
// The server client answers with a whole profile; only its user part is moved out and the rest is
// dropped.
Outcome<vq::models::User> FfiClient::get_me() {
  return pass(api_.get_me(), [](vq::models::UserProfile p) { return std::move(p.user); });
}
Outcome<vq::models::UserQuota> FfiClient::get_quota() { return pass(api_.get_quota()); }
Outcome<std::vector<vq::models::AuthToken>> FfiClient::get_tokens() { return pass(api_.get_tokens()); }
Outcome<Unit> FfiClient::revoke_token(std::int64_t token_id) { return pass(api_.revoke_token(token_id)); }
Outcome<Unit> FfiClient::push_register(std::string push_token, std::string platform,
                                       std::optional<std::string> device_name) {
  return pass(api_.push_register(push_token, platform, device_name));
}
Outcome<Unit> FfiClient::push_unregister(std::string push_token) { return pass(api_.push_unregister(push_token)); }

// ---- live channel ------------------------------------------------------------------

Outcome<bool> FfiClient::start_live(std::shared_ptr<ForeignWsListener> listener, std::int64_t start_seq) {
  {
    // The block ends the lock before the capabilities request, since stop_live and live_last_seq
    // take the same mutex and would otherwise wait for the server. The slot may change in the
    // meantime, which is why the last step swaps out whatever it finds there.
    std::lock_guard lock(live_mutex_);
    // A channel that ended for good is replaced below; a live one stays and
    // the new listener is released on return.
    if (live_ && !live_->ended->load()) return true;
  }
  auto caps = api_.get_capabilities();
  if (!caps.ok()) return vq::err(to_ffi_error(std::move(caps).error()));
  // No live address is an ordinary answer, not an error: the caller gets false, no channel is
  // started and the listener is released.
  if (!caps.value().websocket_url) return false;
  const std::string url = *caps.value().websocket_url;
  // Checked before the start because the channel is given a getter for the token. A refused
  // address ends as a declared error, and the slot keeps what it held.
  if (!vq::net::ws_url_passt_zum_server(url, api_.base_url())) {
    FfiError e;
    e.kind = FfiError::Kind::Server;
    e.detail = "Der Server nennt eine Live-Adresse auf einem anderen Rechner (" + url +
               ") — abgelehnt, weil dorthin die Anmeldung mitginge.";
    return vq::err(std::move(e));
  }
  // One flag with two holders: the handler, which passes it to dispatch_live_event, and the Live
  // record, where the next start_live reads it. It is made before the service starts because
  // events may arrive before the slot is filled, and sharing keeps it valid whichever holder goes
  // first.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto handler = [listener, ended](const vq::net::ws::LiveEvent& event) {
    dispatch_live_event(*listener, event, *ended);
  };
  listener.reset();  // the handler holds it now
  // The getter is made from the same cell that api_ uses, so the channel follows token changes.
  // live_options_ stays a member for the next start.
  auto started = vq::net::ws::WebSocketService::start_at(api_.base_url(), url, read_shared_token(token_),
                                                         std::move(handler), start_seq, live_options_);
  // A failed start is not an FfiError: the exception reaches guarded, which ends the call with
  // status 2 and this message. The slot has not been touched yet.
  if (!started.ok()) throw std::runtime_error(started.error());
  std::optional<Live> previous;
  {
    std::lock_guard lock(live_mutex_);
    // Takes out the ended channel, or one that another call put there since the first check, so
    // that the newest start wins and the older service is still stopped.
    previous.swap(live_);
    live_.emplace(Live{std::move(started).value(), std::move(ended)});
  }
  // Stopped after the lock is gone, so a call of live_last_seq meanwhile does not have to wait for
  // the stop to finish.
  if (previous) previous->service.stop();
  return true;
}

iface::Void FfiClient::stop_live() {
  // Declared outside the locked block so that both the stop and the destruction of the service
  // happen without the mutex. Of two concurrent calls, one takes the channel and the other finds
  // the slot empty and returns at once.
  std::optional<Live> taken;
  {
    std::lock_guard lock(live_mutex_);
    taken.swap(live_);
  }
  if (taken) taken->service.stop();
  return {};
}

std::int64_t FfiClient::live_last_seq() {
  std::lock_guard lock(live_mutex_);
  // Without a channel the answer is 0, so a caller who wants to resume from the last number has to
  // read it before stop_live or logout. A channel that has ended by itself remains in the slot and
  // can still be asked.
  return live_ ? live_->service.last_seq() : 0;
}

// ---- files and folders ---------------------------------------------------------------

Outcome<vq::net::ListResponse> FfiClient::list_folder(std::int64_t folder_id, std::int64_t limit, std::int64_t offset,
                                                      std::string sort, std::string dir) {
  return pass(api_.list_folder(folder_id, limit, offset, sort, dir));
}
Outcome<std::vector<FfiTreeEntry>> FfiClient::get_folder_tree(std::int64_t parent_id, std::int64_t max_depth) {
  // parent_id is used twice: for the request, and in flatten_tree, which needs it beside the
  // nested nodes to produce the flat entries.
  return pass(api_.get_folder_tree(parent_id, max_depth),
              [parent_id](const std::vector<vq::net::TreeNode>& nodes) { return flatten_tree(nodes, parent_id); });
}
Outcome<vq::net::ItemInfoResponse> FfiClient::get_item_info(std::string item_type, std::int64_t id) {
  return pass(api_.get_item_info(item_type, id));
}
Outcome<FfiSearchResult> FfiClient::search(std::string query, std::int64_t limit, std::int64_t offset) {
  return pass(api_.search(query, limit, offset), to_ffi_search_result);
}
Outcome<std::vector<vq::models::FileItem>> FfiClient::get_recent(std::int64_t limit) {
  return pass(api_.get_recent(limit));
}
Outcome<FfiChanges> FfiClient::get_changes(std::optional<std::string> cursor, bool count_only) {
  // The 100 is fixed here; callers choose only the cursor and whether to count.
  return pass(api_.get_changes(cursor, 100, count_only), to_ffi_changes);
}
Outcome<std::vector<vq::models::ActivityEntry>> FfiClient::get_activity(std::int64_t limit, std::int64_t offset,
                                                                        std::optional<std::string> item_type,
                                                                        std::optional<std::int64_t> item_id) {
  return pass(api_.get_activity(limit, offset, item_type, item_id));
}
Outcome<FfiUploadResult> FfiClient::upload_file(std::int64_t folder_id, std::string name, std::string mime_type,
                                                std::span<const std::uint8_t> bytes, std::optional<std::int64_t> replace_file_id,
                                                std::optional<std::string> if_match) {
  // bytes is a view into the argument buffer, read in place by lift and freed when the call ends,
  // so nothing may keep it beyond this method.
  return pass(vq::net::upload::upload_bytes(api_, bytes, name, mime_type,
                                            folder_id, replace_file_id, std::move(if_match)),
              [](vq::net::upload::UploadOutcome o) {
                return FfiUploadResult{std::move(o.file), o.deduplicated, o.replaced, o.renamed};
              });
}
Outcome<FfiUploadResult> FfiClient::upload_file_from_path(std::int64_t folder_id, std::string name,
                                                          std::string mime_type, std::string path,
                                                          std::optional<std::int64_t> replace_file_id,
                                                          std::optional<std::string> if_match) {
  // Only the path crosses the interface here, not the content. The outcome is reduced to the same
  // record as for upload_file.
  return pass(vq::net::upload::upload_file_at(api_, path, name, mime_type, folder_id, replace_file_id,
                                              std::move(if_match)),
              [](vq::net::upload::UploadOutcome o) {
                return FfiUploadResult{std::move(o.file), o.deduplicated, o.replaced, o.renamed};
              });
}
Outcome<BlockBytes> FfiClient::download_file(std::int64_t file_id) {
  // result_block supplies a block with room for the count already in front, the server client
  // receives into it, and to_bytes marks it for the hand-over without a copy. An empty file still
  // yields a buffer with its count; an error yields no block to the caller.
  return pass(api_.download_block(file_id, result_block()), to_bytes);
}
Outcome<BlockBytes> FfiClient::download_file_range(std::int64_t file_id, std::int64_t offset, std::int64_t length) {
  // Offset and length are passed on unchecked by this layer; the block takes the same route as for
  // a whole file.
  return pass(api_.download_block_range(file_id, offset, length, result_block()), to_bytes);
}
Outcome<BlockBytes> FfiClient::download_version(std::int64_t file_id, std::int64_t version_id) {
  return pass(api_.download_version_block(file_id, version_id, result_block()), to_bytes);
}
Outcome<BlockBytes> FfiClient::download_version_range(std::int64_t file_id, std::int64_t version_id,
                                                      std::int64_t offset, std::int64_t length) {
  return pass(api_.download_version_block_range(file_id, version_id, offset, length, result_block()), to_bytes);
}
Outcome<BlockBytes> FfiClient::get_thumbnail(std::int64_t file_id) {
  return pass(api_.thumbnail_block(file_id, result_block()), to_bytes);
}
Outcome<vq::models::Folder> FfiClient::create_folder(std::string name, std::int64_t parent_id) {
  return pass(api_.create_folder(name, parent_id));
}
Outcome<Unit> FfiClient::rename_item(std::string item_type, std::int64_t id, std::string name) {
  return pass(api_.rename_item(item_type, id, name));
}
Outcome<Unit> FfiClient::move_item(std::string item_type, std::int64_t id, std::int64_t folder_id) {
  return pass(api_.move_item(item_type, id, folder_id));
}
Outcome<Unit> FfiClient::delete_item(std::string item_type, std::int64_t id) {
  return pass(api_.delete_item(item_type, id));
}
Outcome<std::vector<vq::models::FileVersion>> FfiClient::get_versions(std::int64_t file_id) {
  return pass(api_.get_versions(file_id));
}
Outcome<Unit> FfiClient::restore_version(std::int64_t file_id, std::int64_t version_id) {
  return pass(api_.restore_version(file_id, version_id));
}
Outcome<vq::net::TrashResponse> FfiClient::get_trash(std::int64_t limit, std::int64_t offset) {
  return pass(api_.get_trash(limit, offset));
}
Outcome<Unit> FfiClient::restore_item(std::string item_type, std::int64_t id) {
  return pass(api_.restore_item(item_type, id));
}
Outcome<Unit> FfiClient::empty_trash() { return pass(api_.empty_trash()); }
Outcome<std::vector<vq::net::FavoriteEntry>> FfiClient::get_favorites() { return pass(api_.get_favorites()); }
Outcome<bool> FfiClient::toggle_favorite(std::string item_type, std::int64_t item_id) {
  return pass(api_.toggle_favorite(item_type, item_id));
}

// ---- sharing, links, tags, comments, locks ----------------------------------------------

Outcome<vq::models::Share> FfiClient::share_item(std::string item_type, std::int64_t item_id, std::int64_t shared_with,
                                                 vq::models::SharePermission permission) {
  // The server client takes the permission as text, so the enum value is turned into its written
  // form here.
  return pass(api_.share_item(item_type, item_id, shared_with, std::string(vq::models::to_string(permission))));
}
Outcome<Unit> FfiClient::unshare(std::int64_t share_id) { return pass(api_.unshare(share_id)); }
Outcome<std::vector<vq::models::Share>> FfiClient::get_item_shares(std::string item_type, std::int64_t item_id) {
  return pass(api_.get_item_shares(item_type, item_id));
}
Outcome<std::vector<vq::net::SharedEntry>> FfiClient::get_shared_with_me() { return pass(api_.get_shared_with_me()); }
Outcome<std::vector<vq::net::SharedEntry>> FfiClient::get_shared_by_me(std::int64_t limit, std::int64_t offset) {
  return pass(api_.get_shared_by_me(limit, offset));
}
Outcome<std::vector<vq::models::User>> FfiClient::search_users(std::string query, std::int64_t limit) {
  return pass(api_.search_users(query, limit));
}
Outcome<vq::models::PublicLink> FfiClient::create_public_link(std::string item_type, std::int64_t item_id,
                                                              std::optional<std::string> password,
                                                              std::optional<std::string> expires_at,
                                                              std::optional<std::int64_t> download_limit) {
  return pass(api_.create_public_link(item_type, item_id, password, expires_at, download_limit));
}
Outcome<vq::models::PublicLink> FfiClient::update_public_link(std::int64_t link_id, std::optional<std::string> password,
                                                              std::optional<std::string> expires_at,
                                                              std::optional<std::int64_t> download_limit) {
  return pass(api_.update_public_link(link_id, password, expires_at, download_limit));
}
Outcome<Unit> FfiClient::revoke_public_link(std::int64_t link_id) { return pass(api_.revoke_public_link(link_id)); }
Outcome<std::vector<vq::models::PublicLink>> FfiClient::get_public_links(std::string item_type, std::int64_t item_id) {
  return pass(api_.get_public_links(item_type, item_id));
}
Outcome<std::vector<vq::models::Tag>> FfiClient::get_tags() { return pass(api_.get_tags()); }
Outcome<vq::models::Tag> FfiClient::create_tag(std::string name, std::string color) {
  return pass(api_.create_tag(name, color));
}
Outcome<Unit> FfiClient::tag_file(std::int64_t file_id, std::int64_t tag_id) {
  return pass(api_.tag_file(file_id, tag_id));
}
Outcome<Unit> FfiClient::untag_file(std::int64_t file_id, std::int64_t tag_id) {
  return pass(api_.untag_file(file_id, tag_id));
}
Outcome<std::vector<vq::models::Tag>> FfiClient::get_file_tags(std::int64_t file_id) {
  return pass(api_.get_file_tags(file_id));
}
Outcome<std::vector<vq::models::FileItem>> FfiClient::get_files_by_tag(std::int64_t tag_id, std::int64_t limit,
                                                                       std::int64_t offset) {
  return pass(api_.get_files_by_tag(tag_id, limit, offset));
}
Outcome<std::vector<vq::models::Comment>> FfiClient::get_comments(std::int64_t file_id) {
  return pass(api_.get_comments(file_id));
}
Outcome<vq::models::Comment> FfiClient::add_comment(std::int64_t file_id, std::string body) {
  return pass(api_.add_comment(file_id, body));
}
Outcome<Unit> FfiClient::delete_comment(std::int64_t comment_id) { return pass(api_.delete_comment(comment_id)); }
Outcome<vq::net::LockResponse> FfiClient::lock_file(std::int64_t file_id, std::int64_t duration_minutes) {
  return pass(api_.lock_file(file_id, duration_minutes));
}
Outcome<Unit> FfiClient::unlock_file(std::int64_t file_id, std::string lock_token) {
  return pass(api_.unlock_file(file_id, lock_token));
}
Outcome<vq::net::LockStatus> FfiClient::get_lock_status(std::int64_t file_id) {
  return pass(api_.get_lock_status(file_id));
}

// ---- batches ----------------------------------------------------------------------------

Outcome<FfiBatchResult> FfiClient::send_batch(std::vector<vq::net::BatchOperation> operations,
                                              const std::vector<FfiBatchItem>& described) {
  // Capturing described by reference is fine because pass runs the conversion before send_batch
  // returns. If the request as a whole fails, the conversion is skipped and the caller gets an
  // FfiError instead of results per item.
  return pass(api_.batch(operations),
              [&](const vq::net::BatchResponse& answer) { return build_batch_result(described, answer.results); });
}

Outcome<FfiBatchResult> FfiClient::run_batch(std::vector<FfiBatchItem> items, std::string action,
                                             std::optional<std::int64_t> folder_id) {
  // items serves twice, to derive the operations and to describe them in the result, so it must
  // not be moved into the first use.
  return send_batch(item_operations(items, action, folder_id), items);
}
Outcome<FfiBatchResult> FfiClient::batch_copy(std::vector<FfiBatchItem> items, std::int64_t folder_id) {
  // Copy, move and delete differ only in the action word and the target folder; item_operations
  // builds the rest.
  return run_batch(std::move(items), "cp", folder_id);
}
Outcome<FfiBatchResult> FfiClient::batch_move(std::vector<FfiBatchItem> items, std::int64_t folder_id) {
  return run_batch(std::move(items), "mv", folder_id);
}
Outcome<FfiBatchResult> FfiClient::batch_delete(std::vector<FfiBatchItem> items) {
  // Deleting has no target, hence the empty folder.
  return run_batch(std::move(items), "rm", std::nullopt);
}
Outcome<FfiBatchResult> FfiClient::batch_favorite(std::vector<FfiBatchItem> items) {
  // Built here rather than by item_operations. Parameters are text throughout: the item {"file",
  // 7} gives item_type "file" and item_id "7".
  std::vector<vq::net::BatchOperation> ops;
  ops.reserve(items.size());
  for (const auto& item : items)
    ops.push_back({"favorite", std::map<std::string, std::string>{{"item_type", item.item_type},
                                                                  {"item_id", std::to_string(item.id)}}});
  // The operations were made from items in order, one for each, so items itself can serve as the
  // description.
  return send_batch(std::move(ops), items);
}
Outcome<FfiBatchResult> FfiClient::batch_tag(std::vector<std::int64_t> file_ids, std::int64_t tag_id) {
  std::vector<vq::net::BatchOperation> ops;
  std::vector<FfiBatchItem> described;
  for (auto id : file_ids) {
    // Ids are written as decimal text: file 5 and tag 3 give file_id "5" and tag_id "3". Each
    // operation gets its description in the same pass of the loop, which keeps both lists equally
    // long and in the same order, also for repeated ids.
    ops.push_back({"file_tag", std::map<std::string, std::string>{{"file_id", std::to_string(id)},
                                                                  {"tag_id", std::to_string(tag_id)}}});
    described.push_back(file_item(id));
  }
  return send_batch(std::move(ops), described);
}
Outcome<FfiBatchResult> FfiClient::batch_file_untag(std::vector<std::int64_t> file_ids, std::int64_t tag_id) {
  // Same construction as batch_tag with the opposite operation; a change to how one pairs
  // operations and descriptions belongs in both.
  std::vector<vq::net::BatchOperation> ops;
  std::vector<FfiBatchItem> described;
  for (auto id : file_ids) {
    ops.push_back({"file_untag", std::map<std::string, std::string>{{"file_id", std::to_string(id)},
                                                                    {"tag_id", std::to_string(tag_id)}}});
    described.push_back(file_item(id));
  }
  return send_batch(std::move(ops), described);
}
Outcome<FfiBatchResult> FfiClient::batch_unshare(std::vector<std::int64_t> share_ids) {
  std::vector<vq::net::BatchOperation> ops;
  std::vector<FfiBatchItem> described;
  for (auto id : share_ids) {
    ops.push_back({"unshare", std::map<std::string, std::string>{{"share_id", std::to_string(id)}}});
    // The id names a share here, not a file, so the description carries the type "share" instead
    // of going through file_item.
    described.push_back(FfiBatchItem{"share", id});
  }
  // An empty list is not filtered out: as in the other batches, the request is made with no
  // operations.
  return send_batch(std::move(ops), described);
}

}  // namespace vq::ffi
