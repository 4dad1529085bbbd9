#pragma once
// The server's change feed: one change, and one page of changes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "models/file_item.h"
#include "models/folder.h"

namespace vq::models {

struct ChangeEntry {
  std::int64_t id = 0;
  std::string action;  // "delete" marks a deletion; null reads as ""
  std::string type;    // "file" or "folder"; null reads as ""
  std::int64_t item_id = 0;
  std::optional<json::Value> item;  // the item after the change, as sent
  std::optional<std::map<std::string, json::Value>> details;
  std::string timestamp;

  // The item read as a file when `type` is exactly "file" and it reads
  // completely; none otherwise. Never fails.
  std::optional<FileItem> file() const;
  // The same for "folder" and a folder.
  std::optional<Folder> folder() const;
  // The text member "name" of an object `item`; none otherwise.
  std::optional<std::string> item_name() const;

  bool operator==(const ChangeEntry&) const = default;
};

struct ChangesResponse {
  std::optional<std::vector<ChangeEntry>> entries;
  std::optional<std::int64_t> count;
  std::string cursor;
  std::optional<bool> cursor_valid;
  bool has_more = false;

  bool operator==(const ChangesResponse&) const = default;
};

}  // namespace vq::models
