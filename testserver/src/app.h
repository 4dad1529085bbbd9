// The test server's application: routing, sign-in, the actions, the control
// interface for tests, injected faults, the request log and the live channel.
// It runs on the network thread only and holds all state in memory.
#pragma once

#include "http_types.h"
#include "model.h"
#include "util.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace qbts {

// Who may do what with an item.
enum class Access { None = 0, View = 1, Download = 2, Edit = 3, Owner = 4 };

struct Ctx {
  const HttpRequest& req;
  Pairs params;  // query pairs, then form pairs, in order
  User* user = nullptr;
  Token* token = nullptr;

  std::optional<std::string> get(const std::string& name) const;
};

// A failed action: status, the text of the "error" member and further
// members of the answer (for example the state of a refused sign-in).
struct ActionError {
  int status;
  std::string message;
  json extra = nullptr;
};

struct Fault {
  std::string action;  // action name, "config", "ws", "share" or "*"
  std::int64_t times = 1;
  json spec;
};

struct LiveConnection {
  Id user_id = 0;
  bool subscribed = false;
};

class App : public Application {
 public:
  App(std::string data_dir, bool tls);
  ~App() override;

  void attach(LiveOutbox& outbox, int port);
  void reset(const std::string& dataset);

  HttpResponse handle(const HttpRequest& request) override;
  HttpResponse live_open(const HttpRequest& request, std::uint64_t connection) override;
  void live_ready(std::uint64_t connection) override;
  void live_message(std::uint64_t connection, const std::string& text) override;
  void live_closed(std::uint64_t connection) override;
  void unannounced_body_ended(std::uint64_t sent) override;

  using Action = json (App::*)(Ctx&);
  // Byte actions answer with a response of their own.
  using ByteAction = HttpResponse (App::*)(Ctx&);

 private:
  friend struct Datasets;

  // Routing and plumbing (app.cpp)
  HttpResponse handle_action(const HttpRequest& req, const std::string& action);
  HttpResponse run_action(Ctx& ctx, const std::string& action);
  std::optional<HttpResponse> apply_fault(const HttpRequest& req, const std::string& action);
  void log_request(const HttpRequest& req);
  void append_to_log(json entry);  // keeps the newest entries only
  Token* authenticate(const HttpRequest& req);
  HttpResponse json_response(int status, const json& body, const HttpRequest& req);
  HttpResponse error_response(int status, const std::string& message, const HttpRequest& req);
  HttpResponse discovery(const HttpRequest& req);
  HttpResponse static_file(const HttpRequest& req);
  HttpResponse public_share(const HttpRequest& req, const std::string& token);

  // Control interface (control.cpp)
  HttpResponse control(const HttpRequest& req);
  HttpResponse add_files(const json& body, const HttpRequest& req);

  // Shared helpers (state.cpp)
  std::string new_blob(std::string_view data);
  std::string blob_path();
  User* user_by_id(Id id);
  File* file_of(Id id);      // any file, trashed ones included
  Folder* folder_of(Id id);  // any folder, trashed ones included
  bool in_trash_file(const File& f) const;
  bool in_trash_folder(Id folder_id) const;
  Access access(Id viewer, const std::string& type, Id id) const;
  Access folder_access(Id viewer, Id folder_id) const;
  File& need_file(Ctx& ctx, Id id, Access needed);
  Folder& need_folder(Ctx& ctx, Id id, Access needed);
  void need_item(Ctx& ctx, const std::string& type, Id id, Access needed);  // "file" or a folder
  Id need_target_folder(Ctx& ctx, Id folder_id);                            // 0 = own root
  std::set<Id> audience(const std::string& type, Id id) const;
  std::string folder_path(Id folder_id) const;
  int folder_depth(Id folder_id) const;
  bool name_taken(Id owner, Id folder_id, const std::string& name, const std::string& except_type, Id except_id) const;
  std::string free_name(Id owner, Id folder_id, const std::string& name) const;
  void check_lock(Ctx& ctx, const File& f);
  std::int64_t used_bytes(Id user) const;
  json user_quota(Id user) const;
  json permissions_json() const;

  json file_json(const File& f, Id viewer) const;
  json folder_json(const Folder& f, Id viewer) const;
  json share_json(const Share& s) const;
  // A share with its file or folder as the share lists show it; none while
  // the item is gone or in the trash.
  std::optional<json> share_entry(const Share& s, Id viewer);
  json link_json(const PublicLink& l) const;
  json tag_json(const Tag& t) const;
  json item_json(const std::string& type, Id id, Id viewer) const;

  void changed(const std::string& action, const std::string& type, Id id, const std::string& event_type,
               const std::string& activity_action, Id actor, const std::optional<std::string>& details = {});
  void publish(const std::string& event_type, json data, const std::set<Id>& audience);
  // Users who saw the item before a change and no longer do get a deletion.
  void report_vanished(const std::string& type, Id id, const std::set<Id>& before);
  void remove_file_forever(Id id);
  void remove_folder_forever(Id id);

  // Parameters
  std::string need_text(Ctx& ctx, const char* name);
  Id need_int(Ctx& ctx, const char* name);
  std::optional<std::int64_t> opt_int(Ctx& ctx, const char* name);
  std::string need_type(Ctx& ctx, const char* name);
  static void check_name(const std::string& name);

  // Actions on items (actions_items.cpp)
  // False only for requests that read: those keep the listing caches.
  static bool may_change_state(const HttpRequest& req);
  ListingCache& listings();  // emptied when the revision has moved on
  const OrderedChildren& ordered_children(Id folder_id, Id viewer, const std::string& sort);
  json a_ls(Ctx&);
  json a_info(Ctx&);
  json a_tree(Ctx&);
  json a_search(Ctx&);
  json a_recent(Ctx&);
  json a_favorites(Ctx&);
  json a_favorite(Ctx&);
  json a_trash(Ctx&);
  json a_empty_trash(Ctx&);
  json a_restore(Ctx&);
  json a_mkdir(Ctx&);
  json a_rename(Ctx&);
  json a_mv(Ctx&);
  json a_cp(Ctx&);
  json a_rm(Ctx&);
  json a_changes(Ctx&);
  json a_activity(Ctx&);
  HttpResponse b_download(Ctx&);
  HttpResponse b_download_version(Ctx&);
  HttpResponse b_thumbnail(Ctx&);
  HttpResponse serve_blob(Ctx& ctx, const std::string& blob, std::int64_t size, const std::string& mime,
                          const std::string& name);
  Id copy_folder(Id src, Id dest_parent, const std::string& name, Id actor);
  Id copy_file(const File& src, Id dest_folder, const std::string& name, Id actor);

  // Sharing, links, tags, comments, versions, locks, batch (actions_social.cpp)
  json a_share(Ctx&);
  json a_unshare(Ctx&);
  json a_item_shares(Ctx&);
  json a_shares(Ctx&);
  json a_shares_by_me(Ctx&);
  json a_users(Ctx&);
  json a_public_link(Ctx&);
  json a_public_link_update(Ctx&);
  json a_public_link_revoke(Ctx&);
  json a_public_links(Ctx&);
  json a_tags(Ctx&);
  json a_tag_create(Ctx&);
  json a_tag_delete(Ctx&);
  json a_file_tag(Ctx&);
  json a_file_untag(Ctx&);
  json a_file_tags(Ctx&);
  json a_files_by_tag(Ctx&);
  json a_comments(Ctx&);
  json a_comment_add(Ctx&);
  json a_comment_delete(Ctx&);
  json a_versions(Ctx&);
  json a_restore_version(Ctx&);
  json a_lock(Ctx&);
  json a_unlock(Ctx&);
  json a_lock_status(Ctx&);
  json a_batch(Ctx&);
  void apply_link_options(Ctx& ctx, PublicLink& link);

  // Account and sign-in (actions_account.cpp)
  json a_auth_login(Ctx&);
  json a_auth_refresh(Ctx&);
  json a_auth_logout(Ctx&);
  json a_auth_tokens(Ctx&);
  json a_auth_revoke_token(Ctx&);
  json a_me(Ctx&);
  json a_quota(Ctx&);
  json a_stats(Ctx&);
  json a_push_register(Ctx&);
  json a_push_unregister(Ctx&);
  json a_capabilities(Ctx&);
  json a_server_info(Ctx&);
  Token& issue_token(Id user, const std::string& device, const std::string& platform,
                     std::optional<std::int64_t> lifetime = {});
  json login_answer(const Token& t) const;
  std::string websocket_url(const HttpRequest& req) const;

  // Uploads (actions_upload.cpp)
  json a_upload_init(Ctx&);
  json a_upload_chunk(Ctx&);
  json a_upload_finalize(Ctx&);
  json a_upload_abort(Ctx&);
  json a_upload_status(Ctx&);
  json a_check_exists(Ctx&);
  json a_batch_check_exists(Ctx&);
  Upload& need_upload(Ctx& ctx);
  void drop_upload(const std::string& id);
  json existing_json(const File& f) const;

  // Live channel (live.cpp)
  void live_send_event(const LiveEvent& e);
  std::string welcome_text() const;

 public:
  // Used by the data sets.
  State state;
  Settings settings;
  std::string data_dir;
  bool tls;
  int port = 0;
  // What /_control requests must carry (fixture/log_secrets.h), and the key
  // under which the log keeps secrets (none: they are dropped).
  std::string control_secret;
  std::string log_key;

 private:
  LiveOutbox* outbox = nullptr;
  std::deque<Fault> faults;
  json request_log = json::array();
  std::map<std::uint64_t, LiveConnection> live;
  std::uint64_t blob_counter = 0;
  std::string dataset_name = "default";
  std::string last_approval_id;
  json pending_range_fault;  // a download fault waiting for the byte action
  json unannounced_sent = json::array();  // bytes sent of each unannounced body that ended
  int pending_delay_ms = 0;  // an injected delay for the current request

  static const std::map<std::string, Action>& actions();
  static const std::map<std::string, ByteAction>& byte_actions();
};

// Builds the named sample state; false for an unknown name.
bool load_dataset(App& app, const std::string& name);

}  // namespace qbts
