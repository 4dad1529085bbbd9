/*
 * Turns the server client's answers into the flat records that cross the foreign interface.
 * Arguments taken by value are moved from, so their strings are not copied a second time, while
 * the by-reference ones are copied and left intact. A changes page goes through to_ffi_changes,
 * which converts entry by entry with to_ffi_change. No state is shared, so calls are independent
 * of each other.
 */
#include "ffi/conversions.h"

#include <optional>
#include <string>
#include <utility>

namespace vq::ffi {

namespace {

// An empty string becomes an absent value, so a reader of the record only has to test for
// presence.
std::optional<std::string> absent_if_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

FfiPalette to_palette(vq::net::ColorPalette p) {
  return FfiPalette{std::move(p.primary), std::move(p.primary_dark), std::move(p.accent), std::move(p.brown)};
}

}  // namespace

FfiChange to_ffi_change(const vq::models::ChangeEntry& entry) {
  FfiChange c;
  c.action = entry.action;
  c.item_type = entry.type;
  c.item_id = entry.item_id;
  c.name = entry.item_name();
  c.file = entry.file();
  c.folder = entry.folder();
  return c;
}

FfiChanges to_ffi_changes(vq::models::ChangesResponse page) {
  FfiChanges out;
  // A page without an entry list gives an empty list; count, cursor and has_more are still carried
  // over.
  if (page.entries) {
    out.entries.reserve(page.entries->size());
    for (const auto& e : *page.entries) out.entries.push_back(to_ffi_change(e));
  }
  out.count = page.count;
  out.cursor = std::move(page.cursor);
  // A missing flag counts as valid: only an explicit false from the server makes the cursor
  // invalid.
  out.cursor_valid = page.cursor_valid.value_or(true);
  out.has_more = page.has_more;
  return out;
}

std::vector<FfiTreeEntry> flatten_tree(const std::vector<vq::net::TreeNode>& nodes, std::int64_t parent_id) {
  struct Level {
    const std::vector<vq::net::TreeNode>* nodes;
    std::size_t next;
    std::int64_t parent_id;
  };
  std::vector<FfiTreeEntry> rows;
  std::vector<Level> stack{{&nodes, 0, parent_id}};
  while (!stack.empty()) {
    // This reference points into the stack and dies when push_back reallocates, so nothing may use
    // it after the push at the end of the loop.
    Level& level = stack.back();
    if (level.next == level.nodes->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before any child level is pushed, so the parent resumes at its next
    // sibling once that level is popped.
    const auto& node = (*level.nodes)[level.next++];
    // With A holding B, and C beside A, the rows are A at depth 0 (one level on the stack), B at 1
    // (two levels), then C at 0 again.
    const auto depth = static_cast<std::int32_t>(stack.size() - 1);
    rows.push_back(FfiTreeEntry{node.id, node.name, depth, level.parent_id});
    if (node.children && !node.children->empty()) stack.push_back(Level{&*node.children, 0, node.id});
  }
  return rows;
}

FfiDiscovery to_ffi_discovery(vq::net::ServerDiscovery d) {
  FfiDiscovery out;
  out.system = std::move(d.system);
  out.company_name = std::move(d.config.company_name);
  out.logo_url = absent_if_empty(std::move(d.config.logo_url));
  out.dark_logo_url = absent_if_empty(std::move(d.config.dark_logo_url));
  out.login_background = absent_if_empty(std::move(d.config.login_background));
  out.favicon_url = absent_if_empty(std::move(d.config.favicon_url));
  out.footer_text = absent_if_empty(std::move(d.config.footer_text));
  out.accent_theme = std::move(d.theme.accent_theme);
  out.theme_name = std::move(d.theme.theme_name);
  out.theme_mode = std::move(d.theme.theme_mode);
  out.colors_light = to_palette(std::move(d.theme.colors.light));
  out.colors_dark = to_palette(std::move(d.theme.colors.dark));
  return out;
}

FfiSearchResult to_ffi_search_result(vq::net::SearchResponse page) {
  return FfiSearchResult{std::move(page.files), page.total};
}

}  // namespace vq::ffi
