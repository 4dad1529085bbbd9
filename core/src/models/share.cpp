#include "models/share.h"

#include "models/schemas.h"

namespace vq::models {

std::string_view to_string(SharePermission permission) {
  switch (permission) {
    case SharePermission::View: break;
    case SharePermission::Download: return "download";
    case SharePermission::Edit: return "edit";
  }
  return "view";
}

SharePermission share_permission_from(std::string_view text) {
  if (text == "download") return SharePermission::Download;
  if (text == "edit") return SharePermission::Edit;
  return SharePermission::View;  // "view", "" and rights this client does not know
}

void PublicLink::complete_url(std::string_view base_url) {
  if (!url.empty() || token.empty()) return;
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  url.assign(base_url).append("/share/").append(token);
}

}  // namespace vq::models

namespace vq::json::detail {

// null is View; any other value must be a text, and no text is an error.
bool read_permission(Cursor& c, models::Share& share) {
  std::optional<std::string> text;
  if (!read_value(c, text)) return false;
  share.permission = text ? models::share_permission_from(*text) : models::SharePermission::View;
  return true;
}

}  // namespace vq::json::detail
