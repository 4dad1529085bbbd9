#pragma once
// Shares of an item with a user, and public links to an item.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::models {

// The right a share grants. Texts on the wire: "view", "download", "edit".
enum class SharePermission { View, Download, Edit };

// The wire text of a permission.
std::string_view to_string(SharePermission permission);
// Exactly "download" and "edit" name those rights; every other text is View.
SharePermission share_permission_from(std::string_view text);

struct Share {
  std::int64_t id = 0;  // what `unshare` takes as share_id
  std::string item_type;
  std::int64_t item_id = 0;
  std::optional<std::int64_t> shared_with;
  std::optional<std::string> shared_with_name;
  std::int64_t shared_by = 0;
  std::optional<std::string> shared_by_name;
  SharePermission permission = SharePermission::View;
  std::string created_at;
  std::optional<std::string> item_name;

  bool operator==(const Share&) const = default;
};

struct PublicLink {
  std::int64_t id = 0;
  std::string item_type;
  std::int64_t item_id = 0;
  std::string token;
  std::string url;  // the server sends none; see complete_url
  bool password_set = false;  // the server's key is "has_password"
  std::optional<std::string> expires_at;
  std::optional<std::int64_t> download_limit;
  std::int64_t download_count = 0;
  std::string created_at;

  // Fills an empty `url` from the server base URL (trailing slashes removed),
  // "/share/" and the token; leaves it empty when the token is empty and
  // untouched when the server sent one.
  void complete_url(std::string_view base_url);

  bool operator==(const PublicLink&) const = default;
};

}  // namespace vq::models
