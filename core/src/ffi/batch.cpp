/*
 * Turns items into batch operations in list order and folds the answer rows back onto the items by
 * index alone, so both steps need the same list in the same order.
 */
#include "ffi/batch.h"

#include <map>

namespace vq::ffi {

std::string folder_id_param(std::int64_t folder_id) { return folder_id > 0 ? std::to_string(folder_id) : ""; }

std::vector<vq::net::BatchOperation> item_operations(const std::vector<FfiBatchItem>& items, const std::string& action,
                                                     std::optional<std::int64_t> folder_id) {
  std::vector<vq::net::BatchOperation> ops;
  ops.reserve(items.size());
  for (const auto& item : items) {
    std::map<std::string, std::string> params{{"type", item.item_type}, {"id", std::to_string(item.id)}};
    // No folder_id leaves the key out; a given 0 still sends the key, with empty text.
    if (folder_id) params.emplace("folder_id", folder_id_param(*folder_id));
    ops.push_back(vq::net::BatchOperation{action, std::move(params)});
  }
  return ops;
}

FfiBatchResult build_batch_result(const std::vector<FfiBatchItem>& items,
                                  const std::vector<vq::net::BatchResultItem>& rows) {
  FfiBatchResult result;
  result.total = static_cast<std::uint32_t>(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    // The bounds check must come first: with 3 items and 2 rows, the third lands in failures,
    // keeping success_count plus failures equal to total.
    if (i < rows.size() && rows[i].success) {
      ++result.success_count;
      continue;
    }
    // Only an absent error gets the fallback; a present but empty text stays empty.
    std::string error = i < rows.size() ? rows[i].error.value_or("Nicht ausgeführt.")
                                         : "Der Server hat zu dieser Position nichts gemeldet.";
    result.failures.push_back(FfiBatchFailure{item.item_type, item.id, std::move(error)});
  }
  return result;
}

}  // namespace vq::ffi
