// The server's state, all in memory: accounts, sign-ins, folders, files with
// their versions, shares, links, tags, comments, activity, locks, the change
// feed and open uploads. File contents live as immutable blobs in the data
// folder; every version and every copy names its blob.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

struct evp_md_ctx_st;  // OpenSSL's hash state

namespace qbts {

using json = nlohmann::json;
using Id = std::int64_t;

enum class SecondFactor { None, Totp, TotpLegacy, Approval };

struct User {
  Id id = 0;
  std::string email;
  std::string name;
  std::string password;
  std::string role = "user";
  SecondFactor factor = SecondFactor::None;
  std::string totp_secret;  // base32, for Totp and TotpLegacy
  std::string backup_code;  // accepted once instead of a one-time code
  std::int64_t quota_bytes = 10LL << 30;
};

struct Token {
  Id id = 0;
  std::string token;
  Id user_id = 0;
  std::string device_name;
  std::string platform;
  std::time_t created = 0;
  std::time_t expires = 0;
  std::time_t last_used = 0;
};

struct Folder {
  Id id = 0;
  Id parent_id = 0;  // 0: in the owner's root
  Id owner_id = 0;
  std::string name;
  std::optional<std::string> color;
  std::time_t created = 0;
  std::time_t updated = 0;
  bool deleted = false;  // in the trash (only the top of a deleted subtree)
  std::time_t deleted_at = 0;
};

struct Version {
  Id id = 0;
  Id file_id = 0;
  std::int64_t version_nr = 1;
  std::int64_t size = 0;
  std::string checksum;
  std::string blob;  // path of the content
  Id created_by = 0;
  std::time_t created = 0;
};

struct File {
  Id id = 0;
  Id folder_id = 0;
  Id owner_id = 0;
  std::string name;
  std::string mime_type;
  std::optional<std::string> description;
  std::optional<int> width;
  std::optional<int> height;
  std::string thumbnail;  // blob path of a PNG, empty when none
  std::time_t created = 0;
  std::time_t updated = 0;
  bool deleted = false;
  std::time_t deleted_at = 0;
  std::vector<Version> versions;  // oldest first; the last is current

  const Version& current() const { return versions.back(); }
};

struct Share {
  Id id = 0;
  std::string item_type;
  Id item_id = 0;
  Id shared_with = 0;
  Id shared_by = 0;
  std::string permission;  // "view", "download" or "edit"
  std::time_t created = 0;
};

struct PublicLink {
  Id id = 0;
  std::string item_type;
  Id item_id = 0;
  Id created_by = 0;
  std::string token;
  std::string password_hash;  // salted SHA-256, empty: no password
  std::string salt;
  std::optional<std::string> expires_at;  // server time text
  std::optional<std::int64_t> download_limit;
  std::int64_t download_count = 0;
  std::time_t created = 0;
};

struct Tag {
  Id id = 0;
  Id owner_id = 0;
  std::string name;
  std::string color;
};

struct Comment {
  Id id = 0;
  Id file_id = 0;
  Id user_id = 0;
  std::string body;
  std::time_t created = 0;
};

struct Activity {
  Id id = 0;
  Id user_id = 0;
  std::string action;
  std::string item_type;
  Id item_id = 0;
  std::string item_name;
  std::optional<std::string> details;
  std::time_t created = 0;
  std::set<Id> audience;
};

struct Lock {
  Id file_id = 0;
  Id user_id = 0;
  std::string token;
  std::time_t created = 0;
  std::time_t expires = 0;
};

struct Change {
  Id id = 0;
  std::string action;
  std::string type;
  Id item_id = 0;
  json item;  // null when the item is gone
  std::time_t created = 0;
  std::set<Id> audience;
};

struct Upload {
  std::string id;
  Id user_id = 0;
  std::string filename;
  std::int64_t total_size = 0;
  std::int64_t total_chunks = 0;
  std::string checksum;
  std::string mime_type;
  Id folder_id = 0;
  std::optional<Id> replace_file_id;
  std::int64_t chunk_size = 0;
  std::map<std::int64_t, std::string> received;  // index -> block checksum
  std::string blob;                              // the content, written in place block by block
  // Running hash of the blocks 0 .. hashed-1; dropped when a block is
  // replaced by different content after it was hashed.
  std::shared_ptr<::evp_md_ctx_st> hash;
  std::int64_t hashed = 0;
  std::time_t created = 0;
};

enum class ApprovalStatus { Pending, Approved, Denied };

struct Approval {
  std::string id;  // 32 hex digits
  Id user_id = 0;
  std::string attempt;  // the client's attempt id, may be empty
  int number = 0;
  std::string code;
  std::time_t created = 0;
  std::time_t expires = 0;
  ApprovalStatus status = ApprovalStatus::Pending;
};

struct PushRegistration {
  Id user_id = 0;
  std::string push_token;
  std::string platform;
  std::optional<std::string> device_name;
};

struct LiveEvent {
  std::int64_t seq = 0;
  std::string type;
  json data;
  std::set<Id> audience;
};

struct Settings {
  std::int64_t token_lifetime_s = 90LL * 24 * 3600;
  std::int64_t approval_lifetime_s = 120;
  std::int64_t chunk_size = 5LL << 20;
  std::int64_t max_file_size = 4LL << 30;
  std::string welcome_seq = "head";  // "head", "none" or a number
};

// Listings kept between requests, so that a page of a large folder costs
// only its own items. They hold ids, never pointers, and are all dropped
// as soon as the state's revision moves on (see App::handle).
struct OrderedChildren {
  // Ascending in the requested order; descending pages read from the end
  // (ids keep the order strict, so the reverse is exact).
  std::vector<Id> folders;
  std::vector<Id> files;
  // In a root: the items shared with the viewer, and the names of the
  // viewer's own root items (a shared item with such a name shows another).
  std::set<std::pair<std::string, Id>> shared_in_root;
  std::set<std::string> own_names;
};

struct ListingCache {
  std::uint64_t revision = 0;  // the state's revision the entries belong to
  // (folder, viewer for a root or 0, sort key)
  std::map<std::tuple<Id, Id, std::string>, OrderedChildren> children;
  std::map<std::pair<Id, std::string>, std::vector<Id>> searches;   // (viewer, lower-case query)
  std::map<Id, std::vector<Id>> recent;                             // by viewer, newest first
  std::map<Id, std::pair<std::vector<Id>, std::vector<Id>>> trash;  // by owner: files, folders
};

struct State {
  // Counts up around every request that may change anything below.
  std::uint64_t revision = 0;
  ListingCache listings;

  std::map<Id, User> users;
  std::map<Id, Token> tokens;
  std::map<Id, Folder> folders;
  std::map<Id, File> files;
  std::map<Id, Share> shares;
  std::map<Id, PublicLink> links;
  std::map<Id, Tag> tags;
  std::set<std::pair<Id, Id>> file_tags;                // (file, tag)
  std::set<std::tuple<Id, std::string, Id>> favorites;  // (user, type, id)
  std::map<Id, Comment> comments;
  std::vector<Activity> activity;
  std::map<Id, Lock> locks;  // by file
  std::vector<Change> changes;
  std::map<std::string, Upload> uploads;
  std::vector<Approval> approvals;
  std::vector<PushRegistration> push;
  std::vector<LiveEvent> events;
  std::string change_epoch;  // part of every cursor; a new epoch expires old cursors
  Id next_id = 1;
  std::int64_t next_seq = 1;

  Id new_id() { return next_id++; }
};

}  // namespace qbts
