#pragma once
// Comments on a file, stored versions of a file and the activity log.

#include <cstdint>
#include <optional>
#include <string>

namespace vq::models {

struct Comment {
  std::int64_t id = 0;
  std::int64_t file_id = 0;
  std::int64_t user_id = 0;
  std::optional<std::string> user_name;
  std::string body;
  std::string created_at;

  bool operator==(const Comment&) const = default;
};

struct FileVersion {
  std::int64_t id = 0;
  std::optional<std::int64_t> file_id;
  std::int64_t version_nr = 0;
  std::int64_t size = 0;
  std::optional<std::string> checksum_sha256;
  std::int64_t created_by = 0;
  std::optional<std::string> created_by_name;
  std::string created_at;

  bool operator==(const FileVersion&) const = default;
};

struct ActivityEntry {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string user_name;  // null reads as ""
  std::string action;
  std::string item_type;
  std::int64_t item_id = 0;
  std::optional<std::string> item_name;
  std::optional<std::string> details;  // only a JSON text is accepted
  std::string created_at;

  bool operator==(const ActivityEntry&) const = default;
};

}  // namespace vq::models
