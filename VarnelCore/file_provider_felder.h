#pragma once
// The item fields that the file-manager integration applies itself when an
// item is created or changed, and the rest that it reports as not applied.

#include <cstdint>

namespace varnelcore {

class FileProviderFelder {
 public:
  FileProviderFelder() = delete;

  // Bit flags of the item fields, as the file-manager host reports them.
  enum Field : uint64_t {
    contents = 1u << 0,
    filename = 1u << 1,
    parentItemIdentifier = 1u << 2,
    lastUsedDate = 1u << 3,
    tagData = 1u << 4,
    favoriteRank = 1u << 5,
    creationDate = 1u << 6,
    contentModificationDate = 1u << 7,
    fileSystemFlags = 1u << 8,
    extendedAttributes = 1u << 9,
    typeAndCreator = 1u << 10,
  };

  // contents, filename and parentItemIdentifier.
  static constexpr uint64_t bedient = contents | filename | parentItemIdentifier;

  // The given fields without the served ones.
  static constexpr uint64_t offen(uint64_t fields) { return fields & ~bedient; }
};

}  // namespace varnelcore
