#pragma once
// The server's description of one file.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/tag.h"

namespace vq::models {

struct FileItem {
  std::int64_t id = 0;
  std::int64_t folder_id = 0;  // 0 is the root (the server sends null there)
  std::int64_t owner_id = 0;
  std::string name;  // the name on the server, used in every call about the file
  std::int64_t size = 0;
  std::string mime_type;
  std::optional<std::string> checksum_sha256;
  std::int64_t current_version = 0;
  bool has_thumbnail = false;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::string> description;
  std::string created_at;
  std::string updated_at;
  bool is_favorite = false;
  bool is_locked = false;
  std::optional<std::string> locked_by;
  std::optional<std::int64_t> locked_by_user_id;
  std::optional<std::string> lock_expires_at;
  std::int64_t share_count = 0;
  bool is_shared = false;
  std::optional<std::vector<Tag>> tags;
  std::string item_type;
  std::optional<std::string> owner_name;
  std::optional<std::string> display_name;  // the name for a file-system view

  // The name to show: `display_name` when it holds at least one byte,
  // otherwise `name`. Refers into this file, so it cannot be taken from a
  // temporary.
  const std::string& anzeigename() const&;
  const std::string& anzeigename() const&& = delete;

  // The content tag: checksum, ':' and current version in decimal; none when
  // the checksum is missing or empty. The one place this tag is composed.
  std::optional<std::string> etag() const;

  bool operator==(const FileItem&) const = default;
};

// The kind of a file record whose `item_type` the server left out.
std::string default_file_type();

}  // namespace vq::models
