#pragma once
// The core's client of the server's action interface: one instance per
// server base address. Every server action is one blocking method; every
// failure is an ApiError.
//
// Requests go through one shared HTTP agent (a pool of kept-alive
// connections) that is rebuilt after idle time (more than 10 s before a GET,
// more than 2 s before any other request) and after a connection broke. A GET
// or byte fetch that meets a stale pooled connection is sent once more on a
// fresh agent, and no more; a request with a body is never sent twice (the
// server may have carried it out before the connection broke). A
// request with a body never follows a redirect: it fails naming the address
// the server points to, so a password or file content never goes elsewhere.
// A byte fetch follows redirects within the server's origin only and fails
// the same way at one to another origin.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/read.h"
#include "models/models.h"
#include "net/api_client/answers.h"
#include "net/api_client/api_error.h"
#include "net/api_client/http_agent.h"
#include "net/api_client/url.h"

namespace vq::net {

class HttpAgent;

// Ordered name/value pairs of a query or a form.
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Raw bytes of a file, a range or a thumbnail.
using Bytes = std::vector<std::uint8_t>;

// A prepared request, not yet sent: method ("GET" or "POST"), the full URL
// with its query, and extra header lines ("Name: value").
struct Request {
  std::string method;
  std::string url;
  std::vector<std::string> headers;
};

// Makes the request to send. Called more than once per call (the sender
// rebuilds it for a retry), so it must be free of side effects.
using RequestBuilder = std::function<Request()>;

// The body of one request.
struct RequestBody {
  enum class Kind { None, Form, Json, Bytes };
  Kind kind = Kind::None;
  Pairs form;        // Form: sent as application/x-www-form-urlencoded, in order
  std::string data;  // Json: the JSON text; Bytes: the raw bytes (the builder sets Content-Type)

  static RequestBody none() { return {}; }
  static RequestBody of_form(Pairs pairs) { return {Kind::Form, std::move(pairs), {}}; }
  static RequestBody of_json(std::string json_text) { return {Kind::Json, {}, std::move(json_text)}; }
  static RequestBody of_bytes(std::string bytes) { return {Kind::Bytes, {}, std::move(bytes)}; }
};

// An answer that arrived: status and body text (error statuses included).
struct HttpAnswer {
  std::uint16_t status = 0;
  std::string body;
};

// The range of a byte fetch.
struct ByteRange {
  enum class Kind { None, Open, Bounded };
  Kind kind = Kind::None;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // Bounded only

  static ByteRange none() { return {}; }
  static ByteRange open(std::uint64_t offset) { return {Kind::Open, offset, 0}; }
  static ByteRange bounded(std::uint64_t offset, std::uint64_t length) { return {Kind::Bounded, offset, length}; }
};

// How much of a byte answer a fetch keeps. `need`: the most bytes kept from
// the range's first byte (from `cut_from` of a request without range); a
// body is read no further than that. `cap`: a body of a request without
// range that is longer fails (a thumbnail).
struct ByteNeed {
  std::uint64_t cut_from = 0;
  std::uint64_t need = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t cap = std::numeric_limits<std::uint64_t>::max();
};

class ApiClient {
 public:
  using TokenGetter = std::function<std::optional<std::string>()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    Clock clock;  // wall clock for the agent's idle rules; the system clock when empty
    std::chrono::milliseconds connect_timeout{20000};
    std::chrono::seconds io_timeout{60};
  };

  // Answer bodies read as text are limited to this many bytes.
  static constexpr std::size_t kMaxTextAnswer = 10 * 1024 * 1024;
  // Below this remaining lifetime (seconds) the token is renewed.
  static constexpr std::int64_t kRefreshThreshold = 2592000;

  ApiClient(std::string base_url, TokenGetter token_getter);
  ApiClient(std::string base_url, TokenGetter token_getter, Options options);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // ---- Request layer --------------------------------------------------------

  const std::string& base_url() const { return base_url_; }
  // base_url without trailing "/", then "/api/quillbank-external/" and the action.
  std::string url(std::string_view action) const;

  // Builders of the four request kinds.
  RequestBuilder get_with_query(std::string action, Pairs query) const;
  RequestBuilder plain_get(std::string url) const;
  RequestBuilder post(std::string action) const;
  RequestBuilder post_with_content_type(std::string action, std::string content_type) const;

  // Sends one request and returns status and body, or the transport failure.
  // With `token`, that one is sent instead of the token getter's.
  Result<HttpAnswer, ApiError> send_request(const RequestBuilder& builder, const RequestBody& body,
                                            const std::optional<std::string>* token = nullptr);

  // POST of a form to an action without result: only status and `error` count.
  Result<Unit, ApiError> post_action(std::string_view action, Pairs form,
                                     const std::optional<std::string>* token = nullptr);

  // The answer rule of every action that returns data: status, then the
  // `error` member, then the reply type.
  template <class T>
  static Result<T, ApiError> read_answer(Result<HttpAnswer, ApiError> sent);

  // Status and `error` member only (nothing when the answer is a success).
  static std::optional<ApiError> answer_error(const HttpAnswer& answer);

  // GET of an action with query pairs, read as T.
  template <class T>
  Result<T, ApiError> get_json(std::string action, Pairs query) {
    return read_answer<T>(send_request(get_with_query(std::move(action), std::move(query)), RequestBody::none()));
  }
  // POST of a form to an action, read as T.
  template <class T>
  Result<T, ApiError> post_json(std::string action, Pairs form) {
    return read_answer<T>(send_request(post(std::move(action)), RequestBody::of_form(std::move(form))));
  }

  std::string device_name() const;
  void set_device_name(std::string_view name);
  std::string language() const;
  void set_language(std::string_view tag);
  std::int64_t token_expires_in() const { return token_expiry_.load(); }

  // Counts agents built so far (the first one included); for diagnostics.
  std::uint64_t agent_generation() const;

  // ---- Sign-in, token lifetime and account -----------------------------------

  Result<AuthLoginResponse, ApiError> login(const std::string& email, const std::string& password,
                                            const std::optional<std::string>& totp,
                                            const std::optional<std::string>& approval_client);
  Result<AuthLoginResponse, ApiError> refresh_token();
  Result<Unit, ApiError> logout();
  // The same with the given token (one already taken from the token getter).
  Result<Unit, ApiError> logout(const std::optional<std::string>& token);
  bool should_refresh_token() const;
  Result<std::optional<AuthLoginResponse>, ApiError> refresh_token_if_needed();
  Result<ServerDiscovery, ApiError> discover();
  Result<models::UserProfile, ApiError> get_me();
  Result<models::UserQuota, ApiError> get_quota();
  Result<UserStats, ApiError> get_stats();
  Result<std::vector<models::AuthToken>, ApiError> get_tokens();
  Result<Unit, ApiError> revoke_token(std::int64_t token_id);
  Result<Unit, ApiError> push_register(const std::string& push_token, const std::string& platform,
                                       const std::optional<std::string>& device_name);
  Result<Unit, ApiError> push_unregister(const std::string& push_token);
  Result<models::Capabilities, ApiError> get_capabilities();
  Result<models::ServerInfo, ApiError> server_info();

  // ---- Items -------------------------------------------------------------------

  Result<ListResponse, ApiError> list_folder(std::int64_t folder_id, std::int64_t limit, std::int64_t offset,
                                             const std::string& sort, const std::string& dir);
  Result<ItemInfoResponse, ApiError> get_item_info(const std::string& item_type, std::int64_t id);
  Result<std::vector<TreeNode>, ApiError> get_folder_tree(std::int64_t parent_id, std::int64_t max_depth);
  Result<SearchResponse, ApiError> search(const std::string& query, std::int64_t limit, std::int64_t offset);
  Result<std::vector<models::FileItem>, ApiError> get_recent(std::int64_t limit);
  Result<std::vector<FavoriteEntry>, ApiError> get_favorites();
  Result<bool, ApiError> toggle_favorite(const std::string& item_type, std::int64_t item_id);
  Result<TrashResponse, ApiError> get_trash(std::int64_t limit, std::int64_t offset);
  Result<Unit, ApiError> empty_trash();
  Result<Unit, ApiError> restore_item(const std::string& item_type, std::int64_t id);
  Result<models::Folder, ApiError> create_folder(const std::string& name, std::int64_t parent_id);
  Result<Unit, ApiError> rename_item(const std::string& item_type, std::int64_t id, const std::string& name);
  Result<Unit, ApiError> move_item(const std::string& item_type, std::int64_t id, std::int64_t folder_id);
  Result<Unit, ApiError> copy_item(const std::string& item_type, std::int64_t id, std::int64_t folder_id);
  Result<Unit, ApiError> delete_item(const std::string& item_type, std::int64_t id);
  Result<models::ChangesResponse, ApiError> get_changes(const std::optional<std::string>& cursor, std::int64_t limit,
                                                      bool count_only);
  Result<std::vector<models::ActivityEntry>, ApiError> get_activity(std::int64_t limit, std::int64_t offset,
                                                                   const std::optional<std::string>& item_type,
                                                                   std::optional<std::int64_t> item_id);
  // Generic list getter: GET of `action`, the member `files` of the answer.
  Result<std::vector<models::FileItem>, ApiError> get_file_list(std::string action, Pairs pairs);

  // ---- Byte fetches --------------------------------------------------------------

  Result<Bytes, ApiError> download_bytes(std::int64_t file_id);
  Result<Bytes, ApiError> download_bytes_range(std::int64_t file_id, std::int64_t offset, std::int64_t length);
  Result<Bytes, ApiError> download_version_bytes(std::int64_t file_id, std::int64_t version_id);
  Result<Bytes, ApiError> thumbnail_bytes(std::int64_t file_id);
  std::string download_url(std::int64_t file_id) const;
  std::string thumbnail_url(std::int64_t file_id) const;
  std::string download_version_url(std::int64_t file_id, std::int64_t version_id) const;
  // The byte sender shared by the methods above.
  Result<Bytes, ApiError> fetch_bytes(const std::string& address, ByteRange range);
  Request build_download_request(const std::string& address, ByteRange range) const;
  Result<Bytes, ApiError> fetch_whole_and_cut(const std::string& address, std::uint64_t offset,
                                              std::optional<std::uint64_t> length);
  // The same fetches into a block given by the caller: the body is received
  // in place behind the block's head, without a further copy. A block that
  // is too small grows.
  Result<ByteBlock, ApiError> download_block(std::int64_t file_id, ByteBlock into);
  Result<ByteBlock, ApiError> download_block_range(std::int64_t file_id, std::int64_t offset, std::int64_t length,
                                                   ByteBlock into);
  Result<ByteBlock, ApiError> download_version_block(std::int64_t file_id, std::int64_t version_id, ByteBlock into);
  Result<ByteBlock, ApiError> download_version_block_range(std::int64_t file_id, std::int64_t version_id,
                                                           std::int64_t offset, std::int64_t length, ByteBlock into);
  Result<ByteBlock, ApiError> thumbnail_block(std::int64_t file_id, ByteBlock into);

  // ---- Sharing, links, tags, comments, versions, locks, batch --------------------

  Result<models::Share, ApiError> share_item(const std::string& item_type, std::int64_t item_id,
                                             std::int64_t shared_with, const std::string& permission);
  Result<Unit, ApiError> unshare(std::int64_t share_id);
  Result<std::vector<models::Share>, ApiError> get_item_shares(const std::string& item_type, std::int64_t item_id);
  Result<std::vector<SharedEntry>, ApiError> get_shared_with_me();
  Result<std::vector<SharedEntry>, ApiError> get_shared_by_me(std::int64_t limit, std::int64_t offset);
  Result<std::vector<models::User>, ApiError> search_users(const std::string& query, std::int64_t limit);
  Result<models::PublicLink, ApiError> create_public_link(const std::string& item_type, std::int64_t item_id,
                                                          const std::optional<std::string>& password,
                                                          const std::optional<std::string>& expires_at,
                                                          std::optional<std::int64_t> download_limit);
  Result<models::PublicLink, ApiError> update_public_link(std::int64_t link_id,
                                                          const std::optional<std::string>& password,
                                                          const std::optional<std::string>& expires_at,
                                                          std::optional<std::int64_t> download_limit);
  Result<Unit, ApiError> revoke_public_link(std::int64_t link_id);
  Result<std::vector<models::PublicLink>, ApiError> get_public_links(const std::string& item_type,
                                                                    std::int64_t item_id);
  Result<std::vector<models::Tag>, ApiError> get_tags();
  Result<models::Tag, ApiError> create_tag(const std::string& name, const std::string& color);
  Result<Unit, ApiError> tag_file(std::int64_t file_id, std::int64_t tag_id);
  Result<Unit, ApiError> untag_file(std::int64_t file_id, std::int64_t tag_id);
  Result<std::vector<models::Tag>, ApiError> get_file_tags(std::int64_t file_id);
  Result<std::vector<models::FileItem>, ApiError> get_files_by_tag(std::int64_t tag_id, std::int64_t limit,
                                                                  std::int64_t offset);
  Result<std::vector<models::Comment>, ApiError> get_comments(std::int64_t file_id);
  Result<models::Comment, ApiError> add_comment(std::int64_t file_id, const std::string& body);
  Result<Unit, ApiError> delete_comment(std::int64_t comment_id);
  Result<std::vector<models::FileVersion>, ApiError> get_versions(std::int64_t file_id);
  Result<Unit, ApiError> restore_version(std::int64_t file_id, std::int64_t version_id);
  Result<LockResponse, ApiError> lock_file(std::int64_t file_id, std::int64_t duration);
  Result<Unit, ApiError> unlock_file(std::int64_t file_id, const std::string& lock_token);
  Result<LockStatus, ApiError> get_lock_status(std::int64_t file_id);
  Result<BatchResponse, ApiError> batch(const std::vector<BatchOperation>& operations);
  // Generic list getters: the member `items`, respectively `tags`, of a GET answer.
  Result<std::vector<SharedEntry>, ApiError> get_shared_items(std::string action, Pairs pairs);
  Result<std::vector<models::Tag>, ApiError> get_tag_list(std::string action, Pairs pairs);
  // The link's address completed from the base address when the server sent none.
  models::PublicLink fill_public_link_url(models::PublicLink link) const;

  // ---- Chunked upload actions (defined with the upload, net/upload) ---------------

  Result<UploadInitResponse, ApiError> upload_init(const std::string& filename, std::int64_t total_size,
                                                   std::int64_t total_chunks, const std::string& checksum,
                                                   const std::string& mime_type, std::int64_t folder_id,
                                                   std::optional<std::int64_t> replace_file_id);
  Result<CheckExistsResponse, ApiError> check_exists(const std::string& checksum,
                                                     std::optional<std::int64_t> folder_id,
                                                     const std::optional<std::string>& filename);
  Result<UploadChunkResponse, ApiError> upload_chunk(const std::string& upload_id, std::int64_t chunk_index,
                                                     const std::string& chunk_checksum,
                                                     std::span<const std::uint8_t> bytes);
  Result<UploadFinalizeResponse, ApiError> upload_finalize(const std::string& upload_id,
                                                           const std::optional<std::string>& if_match);
  Result<Unit, ApiError> upload_abort(const std::string& upload_id);
  Result<UploadStatusResponse, ApiError> upload_status(const std::string& upload_id);
  Result<BatchCheckResponse, ApiError> batch_check_exists(const std::vector<std::string>& checksums);

  // Whether the token getter yields a token now (none after a sign-out).
  bool holds_token() const { return current_token().has_value(); }

 private:
  // The byte fetch behind every method above, for a body of type Body (the
  // byte vector or ByteBlock).
  template <class Body>
  Result<Unit, ApiError> fetch_into(const std::string& address, ByteRange range, Body& body, ByteNeed need);
  template <class Body>
  Result<Unit, ApiError> fetch_whole_and_cut_into(const std::string& address, std::uint64_t offset,
                                                  std::uint64_t length, Body& body);
  // A range of the content at address, as the *_block_range methods ask for it.
  Result<ByteBlock, ApiError> block_range(const std::string& address, std::int64_t offset, std::int64_t length,
                                          ByteBlock into);
  struct Outcome;

  std::shared_ptr<HttpAgent> take_agent(bool is_get);
  std::shared_ptr<HttpAgent> force_new_agent();
  std::shared_ptr<HttpAgent> build_agent();
  void mark_agent_used();
  void note_token_expiry(const std::optional<std::string>& header);
  std::optional<std::string> current_token() const;

  const std::string base_url_;
  const TokenGetter token_getter_;
  const Options options_;

  mutable std::mutex agent_mutex_;
  std::shared_ptr<HttpAgent> agent_;
  std::optional<std::chrono::system_clock::time_point> last_used_;
  std::uint64_t agent_generation_ = 0;

  std::atomic<std::int64_t> token_expiry_{-1};

  mutable std::mutex device_mutex_;
  std::string device_name_;

  mutable std::shared_mutex language_mutex_;
  std::string language_;
};

// Decimal text of a signed 64-bit number.
inline std::string dec(std::int64_t v) { return std::to_string(v); }

template <class T>
Result<T, ApiError> ApiClient::read_answer(Result<HttpAnswer, ApiError> sent) {
  if (!sent.ok()) return err(std::move(sent).error());
  const HttpAnswer& answer = sent.value();
  if (auto failure = answer_error(answer)) return err(std::move(*failure));
  auto reply = vq::json::read<T>(answer.body);
  if (!reply.ok()) return err(ApiError::decoding(std::move(reply).error().message));
  return std::move(reply).value();
}

}  // namespace vq::net
