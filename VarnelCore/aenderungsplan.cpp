/*
 * Two passes build the plan: the first keeps a pointer to each item's latest entry in the caller's
 * vector, the second sorts the items by it and copies.
 */
#include "VarnelCore/aenderungsplan.h"

#include <optional>
#include <unordered_map>

namespace varnelcore {

Aenderungsplan Aenderungsplan::aus(const std::vector<FfiChange>& entries) {
  // Per item its last entry; nothing stored means deleted.
  std::unordered_map<GegenstandsZeiger, std::optional<const FfiChange*>> lastEntry;
  std::vector<GegenstandsZeiger> order;
  for (const FfiChange& entry : entries) {
    GegenstandsZeiger key{entry.item_type, entry.item_id};
    // The key is copied here, so it may be moved afterwards. A repeated item keeps its first
    // place: change A, change B, delete A gives the order A, B with A deleted.
    auto [it, added] = lastEntry.try_emplace(key);
    if (added) order.push_back(std::move(key));
    if (entry.action == "delete") {
      it->second = std::nullopt;
    } else {
      it->second = &entry;
    }
  }
  Aenderungsplan plan;
  for (const auto& key : order) {
    const auto& last = lastEntry.at(key);
    if (!last) {
      plan.loeschen.push_back(key);
    } else if (!(*last)->file && !(*last)->folder) {
      plan.nachschlagen.push_back(key);
    } else {
      plan.direkt.push_back(**last);
    }
  }
  return plan;
}

}  // namespace varnelcore
