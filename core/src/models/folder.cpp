/*
 * Chooses the name shown for a folder and supplies its default type.
 */
#include "models/folder.h"

namespace vq::models {

const std::string& Folder::anzeigename() const& {
  if (display_name && !display_name->empty()) return *display_name;
  return name;
}

std::string default_folder_type() { return "folder"; }

}  // namespace vq::models
