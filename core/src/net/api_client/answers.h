#pragma once
// The answer and wrapper records of the server's actions that are not
// records of the data model themselves, the error envelope every answer is
// first read as, and the bodies of the two actions that take JSON.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/models.h"

namespace vq::net {

// ---- Error envelope -------------------------------------------------------

struct ErrorEnvelope {
  std::string error;  // "" means the answer reports no error

  bool operator==(const ErrorEnvelope&) const = default;
};

// The server's error text of an answer: the non-empty `error` of the body
// read as an envelope; none when the body does not read as one or its
// `error` is missing or empty.
std::optional<std::string> read_error_envelope(std::string_view body);

// ---- Folder listings ------------------------------------------------------

struct ListResponse {
  std::vector<models::Folder> folders;
  std::vector<models::FileItem> files;
  std::int64_t total_files = 0;
  std::int64_t total_folders = 0;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
  std::vector<models::Breadcrumb> breadcrumb;

  bool operator==(const ListResponse&) const = default;
};

struct ItemInfoResponse {
  std::optional<models::FileItem> file;
  std::optional<models::Folder> folder;

  bool operator==(const ItemInfoResponse&) const = default;
};

struct TrashResponse {
  std::vector<models::FileItem> files;
  std::vector<models::Folder> folders;
  std::int64_t total = 0;

  bool operator==(const TrashResponse&) const = default;
};

struct SearchResponse {
  std::vector<models::FileItem> files;
  std::int64_t total = 0;

  bool operator==(const SearchResponse&) const = default;
};

struct FilesWrapper {
  std::vector<models::FileItem> files;

  bool operator==(const FilesWrapper&) const = default;
};

struct FolderWrapper {
  models::Folder folder;

  bool operator==(const FolderWrapper&) const = default;
};

// ---- Favourites and shared items ------------------------------------------

struct FavoriteEntry {
  std::optional<models::FileItem> file;
  std::optional<models::Folder> folder;

  bool operator==(const FavoriteEntry&) const = default;
};

struct FavoritesResponse {
  std::vector<FavoriteEntry> items;

  bool operator==(const FavoritesResponse&) const = default;
};

struct FavoriteResponse {
  bool is_favorite = false;

  bool operator==(const FavoriteResponse&) const = default;
};

struct SharedEntry {
  std::optional<models::FileItem> file;
  std::optional<models::Folder> folder;
  std::optional<models::Share> share;

  bool operator==(const SharedEntry&) const = default;
};

struct SharedItemsResponse {
  std::vector<SharedEntry> items;

  bool operator==(const SharedItemsResponse&) const = default;
};

// ---- Shares and public links ----------------------------------------------

struct ShareWrapper {
  models::Share share;

  bool operator==(const ShareWrapper&) const = default;
};

struct SharesWrapper {
  std::vector<models::Share> shares;

  bool operator==(const SharesWrapper&) const = default;
};

struct LinkWrapper {
  models::PublicLink link;

  bool operator==(const LinkWrapper&) const = default;
};

struct LinksWrapper {
  std::vector<models::PublicLink> links;

  bool operator==(const LinksWrapper&) const = default;
};

// ---- Tags -----------------------------------------------------------------

struct TagWrapper {
  models::Tag tag;

  bool operator==(const TagWrapper&) const = default;
};

struct TagsWrapper {
  std::vector<models::Tag> tags;

  bool operator==(const TagsWrapper&) const = default;
};

// ---- Comments, versions, activity -----------------------------------------

struct CommentWrapper {
  models::Comment comment;

  bool operator==(const CommentWrapper&) const = default;
};

struct CommentsWrapper {
  std::vector<models::Comment> comments;

  bool operator==(const CommentsWrapper&) const = default;
};

struct VersionsWrapper {
  std::vector<models::FileVersion> versions;

  bool operator==(const VersionsWrapper&) const = default;
};

struct ActivityResponse {
  std::vector<models::ActivityEntry> entries;

  bool operator==(const ActivityResponse&) const = default;
};

// ---- Account and sign-in --------------------------------------------------

struct UserStats {
  std::int64_t total_files = 0;
  std::int64_t total_shared = 0;
  models::UserQuota quota;

  bool operator==(const UserStats&) const = default;
};

struct UsersWrapper {
  std::vector<models::User> users;

  bool operator==(const UsersWrapper&) const = default;
};

struct TokensWrapper {
  std::vector<models::AuthToken> tokens;

  bool operator==(const TokensWrapper&) const = default;
};

struct AuthLoginResponse {
  std::string token;
  std::int64_t user_id = 0;
  std::string expires_at;

  bool operator==(const AuthLoginResponse&) const = default;
};

struct Login2FAResponse {
  bool requires_2fa = false;

  bool operator==(const Login2FAResponse&) const = default;
};

// ---- Discovery and brand --------------------------------------------------

struct ColorPalette {
  std::optional<std::string> primary;
  std::optional<std::string> primary_dark;  // JSON key "primary-dark"
  std::optional<std::string> accent;
  std::optional<std::string> brown;

  bool operator==(const ColorPalette&) const = default;
};

struct DiscoveryColors {
  ColorPalette light;
  ColorPalette dark;

  bool operator==(const DiscoveryColors&) const = default;
};

struct DiscoveryTheme {
  std::optional<std::string> accent_theme;
  std::optional<std::string> theme_name;
  std::optional<std::string> theme_mode;
  DiscoveryColors colors;

  bool operator==(const DiscoveryTheme&) const = default;
};

struct BrandConfig {
  std::string company_name;
  std::string logo_url;
  std::string dark_logo_url;
  std::string login_background;
  std::string favicon_url;
  std::string footer_text;

  bool operator==(const BrandConfig&) const = default;
};

struct ServerDiscovery {
  std::string system;  // a server of this system says "VARNEL"
  BrandConfig config;
  DiscoveryTheme theme;

  bool operator==(const ServerDiscovery&) const = default;
};

// ---- Locks ----------------------------------------------------------------

struct LockResponse {
  std::int64_t file_id = 0;
  std::int64_t user_id = 0;
  std::string lock_token;
  std::string expires_at;

  bool operator==(const LockResponse&) const = default;
};

struct LockStatusInner {
  std::int64_t file_id = 0;
  std::int64_t user_id = 0;
  std::optional<std::string> token;
  std::optional<std::string> user_name;
  std::string expires_at;
  std::optional<std::string> created_at;

  bool operator==(const LockStatusInner&) const = default;
};

struct LockWrapper {
  std::optional<LockResponse> lock;

  bool operator==(const LockWrapper&) const = default;
};

struct LockStatusWrapper {
  std::optional<LockStatusInner> lock;

  bool operator==(const LockStatusWrapper&) const = default;
};

// Built from a LockStatusWrapper, never read.
struct LockStatus {
  bool locked = false;
  std::optional<std::int64_t> file_id;
  std::optional<std::int64_t> user_id;
  std::optional<std::string> user_name;
  std::optional<std::string> lock_token;
  std::optional<std::string> expires_at;
  std::optional<std::string> created_at;

  bool operator==(const LockStatus&) const = default;
};

// The lock state an answer of `lock_status` describes: not locked when the
// answer names no lock.
LockStatus to_lock_status(LockStatusWrapper wrapper);

// ---- Upload ---------------------------------------------------------------

struct UploadInitResponse {
  std::string upload_id;
  std::int64_t chunk_size = 0;  // below 1: the upload uses its own size
  std::optional<std::int64_t> total_chunks;

  bool operator==(const UploadInitResponse&) const = default;
};

struct UploadChunkResponse {
  std::int64_t chunk_index = 0;
  std::int64_t chunk_size = 0;
  std::string status;

  bool operator==(const UploadChunkResponse&) const = default;
};

struct UploadStatusResponse {
  std::vector<std::int64_t> received_chunks;
  std::vector<std::int64_t> missing_chunks;
  bool complete = false;

  bool operator==(const UploadStatusResponse&) const = default;
};

struct UploadFinalizeResponse {
  models::FileItem file;
  std::optional<bool> replaced;

  bool operator==(const UploadFinalizeResponse&) const = default;
};

struct ExistingFile {
  std::int64_t id = 0;
  std::string name;
  std::int64_t folder_id = 0;  // null reads as 0, the root
  std::optional<std::string> checksum_sha256;
  std::int64_t size = 0;
  std::int64_t current_version = 0;

  bool operator==(const ExistingFile&) const = default;
};

struct CheckExistsResponse {
  bool exists = false;
  std::optional<std::vector<ExistingFile>> matches;

  bool operator==(const CheckExistsResponse&) const = default;
};

// ---- Batches --------------------------------------------------------------

// One action of a `batch` request; every parameter value is a text.
struct BatchOperation {
  std::string action;
  std::optional<std::map<std::string, std::string>> params;

  bool operator==(const BatchOperation&) const = default;
};

// The body of `batch`: {"operations":[{"action":…,"params":{…}},…]}, with
// an absent parameter map written as null.
std::string batch_body(const std::vector<BatchOperation>& operations);
// The body of `batch_check_exists`: {"checksums":[…]}.
std::string batch_check_exists_body(const std::vector<std::string>& checksums);

struct BatchResultItem {
  bool success = false;
  std::optional<std::string> error;

  bool operator==(const BatchResultItem&) const = default;
};

struct BatchResponse {
  std::vector<BatchResultItem> results;  // row n answers operation n

  bool operator==(const BatchResponse&) const = default;
};

struct BatchCheckResult {
  bool exists = false;
  std::optional<std::vector<ExistingFile>> files;

  bool operator==(const BatchCheckResult&) const = default;
};

struct BatchCheckResponse {
  std::map<std::string, BatchCheckResult> results;  // keyed by checksum

  bool operator==(const BatchCheckResponse&) const = default;
};

// ---- Folder tree ----------------------------------------------------------

struct TreeNode {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::vector<TreeNode>> children;

  bool operator==(const TreeNode&) const = default;
};

struct TreeWrapper {
  std::vector<TreeNode> tree;

  bool operator==(const TreeWrapper&) const = default;
};

}  // namespace vq::net
