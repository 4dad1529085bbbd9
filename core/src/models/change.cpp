/*
 * Interprets the free-form item of a change on demand, turning a mismatched type, a missing item
 * or a failed read into an empty result.
 */
#include "models/change.h"

#include "json/read.h"

namespace vq::models {

std::optional<FileItem> ChangeEntry::file() const {
  if (type != "file" || !item) return std::nullopt;
  // from_value takes its argument by value, so this copies the item and the entry stays unchanged.
  auto result = json::from_value<FileItem>(*item);
  if (!result) return std::nullopt;  // an incomplete item: the caller looks the file up
  return std::move(result).value();
}

std::optional<Folder> ChangeEntry::folder() const {
  if (type != "folder" || !item) return std::nullopt;
  auto result = json::from_value<Folder>(*item);
  if (!result) return std::nullopt;
  return std::move(result).value();
}

std::optional<std::string> ChangeEntry::item_name() const {
  if (!item) return std::nullopt;
  const std::string* name = item->find_string("name");
  if (name == nullptr) return std::nullopt;
  // Copied out, because name points into item.
  return *name;
}

}  // namespace vq::models
