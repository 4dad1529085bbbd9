/*
 * Keeps a client's session in one object whose parts outlive single calls. A call from outside
 * adopts a reference to the object, lifts its arguments and runs one method, whose return value
 * hand_back then turns into a plain result or a declared error. The token sits in a shared cell,
 * so the getters given to the server client and to the live channel see each change without being
 * rebuilt. The live channel has its own slot and mutex; starting fills the slot, while stopping,
 * signing out and destruction empty it.
 */
#pragma once
// FfiClient: the one object the core exports. It serves one server base
// address: it owns the server client, the bearer token and the slot of the
// live channel, and offers every operation of the interface as a blocking
// method. Each method hands its arguments to the server client unchanged and
// returns the answer (converted where the interface has a record of its own)
// or the server client's error as FfiError.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "ffi/buffers.h"
#include "ffi/live.h"
#include "net/api_client/api_client.h"
#include "net/ws/ws.h"
#include "varnel_quillbank_core/records.h"
#include "varnel_quillbank_core/types.h"

namespace vq::ffi {

// hand_back recognises this type by its ok() and error() and reports a failure as status 1.
// Methods that return a bare value or iface::Void have no declared error, so whatever goes wrong
// in them can only surface as an exception and status 2.
template <class T>
using Outcome = vq::Result<T, FfiError>;
using vq::Unit;

// The bearer token, shared by the client object and every token getter made
// from it; held only to copy or replace its value.
class TokenCell {
 public:
  // Returns a copy made under the lock, never a reference, so a set or take on another thread
  // cannot change the string while the reader uses it.
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return token_;
  }
  void set(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    // After the swap the old value sits in the parameter, which is destroyed after the lock guard,
    // so freeing it does not lengthen the time the mutex is held.
    token_.swap(token);
  }
  // The token, leaving the cell empty.
  std::optional<std::string> take() {
    // Reading and clearing share one lock. With a separate get and set, a token stored in between
    // would be lost; here two simultaneous callers get the token once and an empty optional once.
    std::lock_guard lock(mutex_);
    return std::exchange(token_, std::nullopt);
  }

 private:
  // Mutable because get is const but still has to lock.
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
};

// A function object that copies the token out of the cell.
std::function<std::optional<std::string>()> read_shared_token(std::shared_ptr<TokenCell> cell);

// Settings fixed at construction; a default-made value takes the defaults of both parts.
struct ClientOptions {
  // Used once, to build the server client.
  vq::net::ApiClient::Options api;
  vq::net::ws::Options live;  // timings of the live channel
};

// Non-copyable, as it holds mutexes, a running channel and a server client that belong together.
// Its methods block, and the two mutexes cover only the token value and the live slot; neither is
// held during a server request.
class FfiClient {
 public:
  explicit FfiClient(std::string base_url, ClientOptions options = {});
  // Stops a running live channel before any member is destroyed.
  ~FfiClient();
  FfiClient(const FfiClient&) = delete;
  FfiClient& operator=(const FfiClient&) = delete;

  // ---- session ----
  iface::Void set_token(std::optional<std::string> token);
  // Handed to the server client and not kept here.
  iface::Void set_device_name(std::string name);
  std::int64_t token_expires_in();
  // Stores the new token in the cell by itself when it succeeds, besides returning it.
  Outcome<vq::net::AuthLoginResponse> refresh_token();
  // An empty optional inside a successful outcome says that the token was left as it is.
  Outcome<std::optional<vq::net::AuthLoginResponse>> refresh_token_if_needed();
  // Does not store the token it returns; set_token has to follow.
  Outcome<vq::net::AuthLoginResponse> login(std::string email, std::string password, std::optional<std::string> totp,
                                            std::optional<std::string> approval_client);
  // Clears the token and stops the live channel even if the server reports an error.
  Outcome<Unit> logout();
  Outcome<FfiDiscovery> discover();

  // ---- account ----
  Outcome<vq::models::ServerInfo> server_info();
  Outcome<vq::models::Capabilities> get_capabilities();
  Outcome<vq::models::User> get_me();
  Outcome<vq::models::UserQuota> get_quota();
  Outcome<std::vector<vq::models::AuthToken>> get_tokens();
  Outcome<Unit> revoke_token(std::int64_t token_id);
  Outcome<Unit> push_register(std::string push_token, std::string platform, std::optional<std::string> device_name);
  Outcome<Unit> push_unregister(std::string push_token);

  // ---- live channel ----
  Outcome<bool> start_live(std::shared_ptr<ForeignWsListener> listener, std::int64_t start_seq);
  // May be called with no channel running and any number of times.
  iface::Void stop_live();
  // Gives 0 when the slot is empty, so it has to be read before stop_live if the number is to be
  // passed to start_live as start_seq.
  std::int64_t live_last_seq();

  // ---- files and folders ----
  Outcome<vq::net::ListResponse> list_folder(std::int64_t folder_id, std::int64_t limit, std::int64_t offset,
                                             std::string sort, std::string dir);
  // Delivers the nested tree as one flat list of entries.
  Outcome<std::vector<FfiTreeEntry>> get_folder_tree(std::int64_t parent_id, std::int64_t max_depth);
  Outcome<vq::net::ItemInfoResponse> get_item_info(std::string item_type, std::int64_t id);
  Outcome<FfiSearchResult> search(std::string query, std::int64_t limit, std::int64_t offset);
  Outcome<std::vector<vq::models::FileItem>> get_recent(std::int64_t limit);
  // The number passed to the server client beside the cursor is fixed, not a parameter.
  Outcome<FfiChanges> get_changes(std::optional<std::string> cursor, bool count_only);
  Outcome<std::vector<vq::models::ActivityEntry>> get_activity(std::int64_t limit, std::int64_t offset,
                                                               std::optional<std::string> item_type,
                                                               std::optional<std::int64_t> item_id);
  // The span points into the caller's argument buffer and is valid only until the method returns.
  Outcome<FfiUploadResult> upload_file(std::int64_t folder_id, std::string name, std::string mime_type,
                                       std::span<const std::uint8_t> bytes, std::optional<std::int64_t> replace_file_id,
                                       std::optional<std::string> if_match);
  Outcome<FfiUploadResult> upload_file_from_path(std::int64_t folder_id, std::string name, std::string mime_type,
                                                 std::string path, std::optional<std::int64_t> replace_file_id,
                                                 std::optional<std::string> if_match);
  // Byte results are received straight into the block that becomes the
  // result buffer.
  Outcome<BlockBytes> download_file(std::int64_t file_id);
  // The range is handed on without a check here.
  Outcome<BlockBytes> download_file_range(std::int64_t file_id, std::int64_t offset, std::int64_t length);
  Outcome<BlockBytes> download_version(std::int64_t file_id, std::int64_t version_id);
  Outcome<BlockBytes> download_version_range(std::int64_t file_id, std::int64_t version_id, std::int64_t offset,
                                             std::int64_t length);
  Outcome<BlockBytes> get_thumbnail(std::int64_t file_id);
  Outcome<vq::models::Folder> create_folder(std::string name, std::int64_t parent_id);
  Outcome<Unit> rename_item(std::string item_type, std::int64_t id, std::string name);
  Outcome<Unit> move_item(std::string item_type, std::int64_t id, std::int64_t folder_id);
  Outcome<Unit> delete_item(std::string item_type, std::int64_t id);
  Outcome<std::vector<vq::models::FileVersion>> get_versions(std::int64_t file_id);
  Outcome<Unit> restore_version(std::int64_t file_id, std::int64_t version_id);
  Outcome<vq::net::TrashResponse> get_trash(std::int64_t limit, std::int64_t offset);
  Outcome<Unit> restore_item(std::string item_type, std::int64_t id);
  Outcome<Unit> empty_trash();
  Outcome<std::vector<vq::net::FavoriteEntry>> get_favorites();
  Outcome<bool> toggle_favorite(std::string item_type, std::int64_t item_id);

  // ---- sharing, links, tags, comments, locks ----
  Outcome<vq::models::Share> share_item(std::string item_type, std::int64_t item_id, std::int64_t shared_with,
                                        vq::models::SharePermission permission);
  Outcome<Unit> unshare(std::int64_t share_id);
  Outcome<std::vector<vq::models::Share>> get_item_shares(std::string item_type, std::int64_t item_id);
  Outcome<std::vector<vq::net::SharedEntry>> get_shared_with_me();
  Outcome<std::vector<vq::net::SharedEntry>> get_shared_by_me(std::int64_t limit, std::int64_t offset);
  Outcome<std::vector<vq::models::User>> search_users(std::string query, std::int64_t limit);
  Outcome<vq::models::PublicLink> create_public_link(std::string item_type, std::int64_t item_id,
                                                     std::optional<std::string> password,
                                                     std::optional<std::string> expires_at,
                                                     std::optional<std::int64_t> download_limit);
  Outcome<vq::models::PublicLink> update_public_link(std::int64_t link_id, std::optional<std::string> password,
                                                     std::optional<std::string> expires_at,
                                                     std::optional<std::int64_t> download_limit);
  Outcome<Unit> revoke_public_link(std::int64_t link_id);
  Outcome<std::vector<vq::models::PublicLink>> get_public_links(std::string item_type, std::int64_t item_id);
  Outcome<std::vector<vq::models::Tag>> get_tags();
  Outcome<vq::models::Tag> create_tag(std::string name, std::string color);
  Outcome<Unit> tag_file(std::int64_t file_id, std::int64_t tag_id);
  Outcome<Unit> untag_file(std::int64_t file_id, std::int64_t tag_id);
  Outcome<std::vector<vq::models::Tag>> get_file_tags(std::int64_t file_id);
  Outcome<std::vector<vq::models::FileItem>> get_files_by_tag(std::int64_t tag_id, std::int64_t limit,
                                                              std::int64_t offset);
  Outcome<std::vector<vq::models::Comment>> get_comments(std::int64_t file_id);
  Outcome<vq::models::Comment> add_comment(std::int64_t file_id, std::string body);
  Outcome<Unit> delete_comment(std::int64_t comment_id);
  Outcome<vq::net::LockResponse> lock_file(std::int64_t file_id, std::int64_t duration_minutes);
  Outcome<Unit> unlock_file(std::int64_t file_id, std::string lock_token);
  Outcome<vq::net::LockStatus> get_lock_status(std::int64_t file_id);

  // ---- batches ----
  Outcome<FfiBatchResult> run_batch(std::vector<FfiBatchItem> items, std::string action,
                                    std::optional<std::int64_t> folder_id);
  // The three below are run_batch with a fixed action, so they share its way of building
  // operations and results.
  Outcome<FfiBatchResult> batch_copy(std::vector<FfiBatchItem> items, std::int64_t folder_id);
  Outcome<FfiBatchResult> batch_move(std::vector<FfiBatchItem> items, std::int64_t folder_id);
  Outcome<FfiBatchResult> batch_delete(std::vector<FfiBatchItem> items);
  // Takes items of mixed type, unlike the tag batches, which take file ids only.
  Outcome<FfiBatchResult> batch_favorite(std::vector<FfiBatchItem> items);
  Outcome<FfiBatchResult> batch_tag(std::vector<std::int64_t> file_ids, std::int64_t tag_id);
  Outcome<FfiBatchResult> batch_file_untag(std::vector<std::int64_t> file_ids, std::int64_t tag_id);
  // Takes ids of shares, not of the shared items; the result describes them with the type "share".
  Outcome<FfiBatchResult> batch_unshare(std::vector<std::int64_t> share_ids);

  // A reference to the member, valid only while this object lives. Calls made through it use the
  // same token cell but skip the conversion to FfiError.
  vq::net::ApiClient& api() { return api_; }

 private:
  // One started channel; `ended` is set once it has ended for good.
  struct Live {
    // Whoever takes the record out of the slot calls stop on it, after releasing live_mutex_.
    vq::net::ws::WebSocketService service;
    // Shared with the event handler, which can set it before this record exists or after it has
    // left the slot. Atomic because start_live reads it while events may be arriving on another
    // thread.
    std::shared_ptr<std::atomic<bool>> ended;
  };

  // described must hold one entry for each operation, in the same order, since the result is built
  // from it and the answers together.
  Outcome<FfiBatchResult> send_batch(std::vector<vq::net::BatchOperation> operations,
                                     const std::vector<FfiBatchItem>& described);

  // Declared before api_ because members are initialised in this order and the getter for api_
  // shares the cell. Set once in the constructor; later changes go into the cell, not to this
  // pointer.
  std::shared_ptr<TokenCell> token_;
  vq::net::ApiClient api_;
  // Kept for the whole life of the object, as every start_live needs it again.
  vq::net::ws::Options live_options_;
  // Guards live_ alone. Held just long enough to look at or swap the slot, never while a channel
  // is started or stopped.
  std::mutex live_mutex_;
  // Empty when no channel was started or the last was taken out; a channel that ended by itself
  // stays until it is replaced or stopped. As the last member it is the first to be destroyed,
  // before the token cell and the server client.
  std::optional<Live> live_;
};

}  // namespace vq::ffi
