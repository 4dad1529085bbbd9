#pragma once
// The signed-in account: who it is, its storage use, its rights and its
// signed-in devices.

#include <cstdint>
#include <optional>
#include <string>

namespace vq::models {

struct User {
  std::int64_t id = 0;
  std::string email;
  std::string name;
  std::optional<std::string> role;

  bool operator==(const User&) const = default;
};

struct UserQuota {
  std::int64_t used_bytes = 0;
  std::int64_t quota_bytes = 0;
  double percent = 0;

  bool operator==(const UserQuota&) const = default;
};

struct UserPermissions {
  bool view = false;
  bool upload = false;
  bool download = false;
  bool share = false;
  bool public_share = false;
  bool delete_ = false;  // JSON key "delete" (a reserved word in C++)
  bool manage_all = false;
  bool manage_quotas = false;

  bool operator==(const UserPermissions&) const = default;
};

struct UserProfile {
  User user;
  UserQuota quota;
  std::optional<UserPermissions> permissions;

  bool operator==(const UserProfile&) const = default;
};

// One signed-in device of the account.
struct AuthToken {
  std::int64_t id = 0;  // what `auth_revoke_token` takes as token_id
  std::string device_name;
  std::string platform;
  std::string created_at;
  std::string expires_at;  // "" for a sign-in without expiry (null on the wire)
  std::optional<std::string> last_used_at;
  bool is_current = false;

  bool operator==(const AuthToken&) const = default;
};

}  // namespace vq::models
