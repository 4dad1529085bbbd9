/*
 * Picks the name to show for a file and composes its content tag.
 */
#include "models/file_item.h"

namespace vq::models {

const std::string& FileItem::anzeigename() const& {
  if (display_name && !display_name->empty()) return *display_name;
  return name;
}

std::optional<std::string> FileItem::etag() const {
  if (!checksum_sha256 || checksum_sha256->empty()) return std::nullopt;
  // Checksum "ab12" at version 3 gives "ab12:3".
  return *checksum_sha256 + ":" + std::to_string(current_version);
}

std::string default_file_type() { return "file"; }

}  // namespace vq::models
