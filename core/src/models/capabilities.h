/*
 * Holds two plain records of a server's limits and features, compared field by field. Optional
 * fields keep a value that was not given apart from zero, false or empty text.
 */
#pragma once
// What a server offers: details after sign-in and its public identity.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/user.h"

namespace vq::models {

struct Capabilities {
  std::string api_version;
  std::int64_t max_file_size = 0;
  std::int64_t chunk_size = 0;
  std::optional<std::string> allowed_mimes;
  std::optional<std::string> blocked_mimes;
  std::int64_t version_limit = 0;
  bool public_sharing_enabled = false;
  std::optional<std::int64_t> chunk_cleanup_hours;
  std::optional<std::string> websocket_url;  // none: no live channel
  // An empty optional and one holding false compare as different; ServerInfo has a plain bool
  // instead.
  std::optional<bool> realtime_supported;
  bool totp_enabled = false;
  std::optional<UserPermissions> permissions;
  // No list at all differs from an empty list. Order counts when lists are compared.
  std::optional<std::vector<std::string>> supported_actions;

  bool operator==(const Capabilities&) const = default;
};

struct ServerInfo {
  std::string server_name;
  std::string api_version;
  std::vector<std::string> auth_methods;
  std::int64_t max_file_size = 0;
  std::int64_t chunk_size = 0;
  std::int64_t php_upload_limit = 0;
  bool public_sharing_enabled = false;
  bool realtime_supported = false;
  std::vector<std::string> features;

  bool operator==(const ServerInfo&) const = default;
};

}  // namespace vq::models
