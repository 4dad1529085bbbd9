#pragma once
// The change plan: one page of the server's change feed folded into what the
// file-manager integration reports. Each item appears once, by its last
// entry: as the entry itself when it carries the item, as an item to look up
// when it does not, or as an item to report deleted.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VarnelCore/varnel_quillbank_core/records.h"

namespace varnelcore {

// One server item: its kind ("file" or "folder") and id.
struct GegenstandsZeiger {
  std::string art;
  std::int64_t id = 0;

  bool operator==(const GegenstandsZeiger&) const = default;
};

struct Aenderungsplan {
  std::vector<FfiChange> direkt;              // last entries that carry their item
  std::vector<GegenstandsZeiger> nachschlagen;  // changed, but the entry carries no item
  std::vector<GegenstandsZeiger> loeschen;      // deleted

  // Folds the entries; within each list items keep the order of their
  // first appearance. Only the action "delete" (exact) deletes.
  static Aenderungsplan aus(const std::vector<FfiChange>& entries);

  bool operator==(const Aenderungsplan&) const = default;
};

}  // namespace varnelcore

template <>
struct std::hash<varnelcore::GegenstandsZeiger> {
  std::size_t operator()(const varnelcore::GegenstandsZeiger& z) const noexcept {
    varnelcore::Hasher h;
    h.feed(z.art);
    h.feed(z.id);
    return h.finish();
  }
};
