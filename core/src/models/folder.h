#pragma once
// The server's description of one folder, and one step of a folder's path.

#include <cstdint>
#include <optional>
#include <string>

namespace vq::models {

struct Folder {
  std::int64_t id = 0;
  std::optional<std::int64_t> parent_id;  // none: directly in the root
  std::int64_t owner_id = 0;
  std::string name;  // the name on the server, used in every call about the folder
  std::optional<std::string> path;
  std::int64_t depth = 0;
  std::optional<std::string> color;
  std::string created_at;
  std::string updated_at;
  bool is_favorite = false;
  std::string item_type;
  std::optional<std::string> owner_name;
  std::optional<std::string> display_name;  // the name for a file-system view

  // The name to show: `display_name` when it holds at least one byte,
  // otherwise `name`. Refers into this folder.
  const std::string& anzeigename() const&;
  const std::string& anzeigename() const&& = delete;

  bool operator==(const Folder&) const = default;
};

struct Breadcrumb {
  std::int64_t id = 0;
  std::string name;

  bool operator==(const Breadcrumb&) const = default;
};

// The kind of a folder record whose `item_type` the server left out.
std::string default_folder_type();

}  // namespace vq::models
