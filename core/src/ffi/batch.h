#pragma once
// Multi-item actions: one operation per position, one answer row per
// position, and the result that says which positions failed and why.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/api_client/answers.h"
#include "varnel_quillbank_core/records.h"

namespace vq::ffi {

// "folder_id" as sent: the id in decimal above 0, the empty text otherwise.
std::string folder_id_param(std::int64_t folder_id);

// One operation per item with "type" and "id", and "folder_id" when given.
std::vector<vq::net::BatchOperation> item_operations(const std::vector<FfiBatchItem>& items, const std::string& action,
                                                     std::optional<std::int64_t> folder_id);

// Position by position: a row with success counts, a row without it is a
// failure with its error text (or "Nicht ausgeführt."), a missing row is a
// failure of its own; rows beyond the positions are ignored.
FfiBatchResult build_batch_result(const std::vector<FfiBatchItem>& items,
                                  const std::vector<vq::net::BatchResultItem>& rows);

}  // namespace vq::ffi
