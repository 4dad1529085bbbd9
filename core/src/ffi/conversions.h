#pragma once
// Interface records made from the server's answers.

#include <cstdint>
#include <vector>

#include "net/api_client/answers.h"
#include "varnel_quillbank_core/records.h"

namespace vq::ffi {

FfiChange to_ffi_change(const vq::models::ChangeEntry& entry);
FfiChanges to_ffi_changes(vq::models::ChangesResponse page);

// The tree in pre-order: every folder directly followed by all folders below
// it. Top-level rows carry `parent_id` and depth 0. Walks without recursion,
// since the server decides how deep the tree is.
std::vector<FfiTreeEntry> flatten_tree(const std::vector<vq::net::TreeNode>& nodes, std::int64_t parent_id);

FfiDiscovery to_ffi_discovery(vq::net::ServerDiscovery discovery);
FfiSearchResult to_ffi_search_result(vq::net::SearchResponse page);

}  // namespace vq::ffi
