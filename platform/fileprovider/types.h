#pragma once
// The vocabulary of the file-provider framework: identifiers, domains,
// items and their versions, content types, item fields, pages and anchors.
// The desktop has no such framework; this layer gives the extension the
// shapes it is written against, and the FUSE host drives it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VarnelCore/file_provider_felder.h"

namespace fp {

using Bytes = std::vector<std::uint8_t>;
using Date = std::chrono::system_clock::time_point;

// The text that names one item of a domain. Three identifiers are the
// framework's own and never name a server item.
class ItemIdentifier {
 public:
  ItemIdentifier() = default;
  explicit ItemIdentifier(std::string raw) : raw_(std::move(raw)) {}

  static const ItemIdentifier& rootContainer();
  static const ItemIdentifier& workingSet();
  static const ItemIdentifier& trashContainer();

  const std::string& rawValue() const { return raw_; }
  // One of the three framework identifiers above.
  bool isSystemIdentifier() const;

  bool operator==(const ItemIdentifier&) const = default;
  auto operator<=>(const ItemIdentifier&) const = default;

 private:
  std::string raw_;
};

// One registered storage: the identifier names it everywhere (registry,
// socket, log, caches), the display name is what the file manager shows.
struct Domain {
  std::string identifier;
  std::string displayName;

  bool operator==(const Domain&) const = default;
};

// True for identifiers the layer can use as a file name part: 1 to 64
// characters of A-Z a-z 0-9 . _ -, not starting with a dot.
bool isValidDomainIdentifier(const std::string& identifier);

// Two opaque byte strings: the content version changes when the bytes of
// a file change, the metadata version when anything else does.
struct ItemVersion {
  Bytes contentVersion;
  Bytes metadataVersion;

  bool operator==(const ItemVersion&) const = default;
};

// What the user may do with an item.
enum Capability : std::uint32_t {
  allowsReading = 1u << 0,
  allowsWriting = 1u << 1,
  allowsReparenting = 1u << 2,
  allowsRenaming = 1u << 3,
  allowsTrashing = 1u << 4,
  allowsDeleting = 1u << 5,
  allowsAddingSubItems = 1u << 6,
  allowsContentEnumerating = 1u << 7,
};
using Capabilities = std::uint32_t;

// A type of content, named by an identifier in a small conformance tree:
// item > data > (any MIME type), item > directory > folder, item > symlink.
class ContentType {
 public:
  static ContentType item();
  static ContentType data();
  static ContentType directory();
  static ContentType folder();
  static ContentType symbolicLink();
  // The type of a MIME type; data when the text is empty.
  static ContentType fromMime(const std::string& mime);

  const std::string& identifier() const { return identifier_; }
  bool conformsTo(const ContentType& other) const;
  // The MIME type the type stands for; none for the abstract types.
  std::optional<std::string> preferredMimeType() const;

  bool operator==(const ContentType&) const = default;

 private:
  explicit ContentType(std::string identifier) : identifier_(std::move(identifier)) {}
  std::string identifier_;
};

// The item fields as bit flags (the shared helpers name them).
using ItemFields = std::uint64_t;
using Field = varnelcore::FileProviderFelder::Field;

enum CreateItemOption : std::uint32_t { mayAlreadyExist = 1u << 0 };
using CreateItemOptions = std::uint32_t;
enum ModifyItemOption : std::uint32_t { mayAlreadyExistModify = 1u << 0 };
using ModifyItemOptions = std::uint32_t;
enum DeleteItemOption : std::uint32_t { recursive = 1u << 0 };
using DeleteItemOptions = std::uint32_t;

// Where an enumeration continues: the extension's own bytes, or one of the
// two initial pages.
struct Page {
  Bytes data;

  static Page initialPageSortedByName();
  static Page initialPageSortedByDate();
  static Page fromText(const std::string& text) { return Page{Bytes(text.begin(), text.end())}; }
  std::string text() const { return std::string(data.begin(), data.end()); }
  bool isInitial() const;

  bool operator==(const Page&) const = default;
};

// The position in the change feed after which changes are asked for.
struct SyncAnchor {
  Bytes data;

  static SyncAnchor fromText(const std::string& text) { return SyncAnchor{Bytes(text.begin(), text.end())}; }
  std::string text() const { return std::string(data.begin(), data.end()); }

  bool operator==(const SyncAnchor&) const = default;
};

// One item as the extension describes it.
class Item {
 public:
  virtual ~Item() = default;

  virtual ItemIdentifier itemIdentifier() const = 0;
  virtual ItemIdentifier parentItemIdentifier() const = 0;
  virtual std::string filename() const = 0;
  virtual std::optional<ContentType> contentType() const { return std::nullopt; }
  virtual std::optional<std::int64_t> documentSize() const { return std::nullopt; }
  virtual std::optional<Date> creationDate() const { return std::nullopt; }
  virtual std::optional<Date> contentModificationDate() const { return std::nullopt; }
  virtual ItemVersion itemVersion() const { return {}; }
  // Where the extension counts an item's content versions: the number of
  // this one (a later version has a higher number). Versions are otherwise
  // only equal or not; with the number, a host can tell an older report of
  // an item from a newer one.
  virtual std::optional<std::int64_t> contentVersionNumber() const { return std::nullopt; }
  virtual Capabilities capabilities() const { return allowsReading; }

  bool isFolder() const;
};

// Whether `item` speaks of an older content version than `than` (both
// numbered, of the same item).
bool olderVersion(const Item& item, const Item& than);

// An item made of plain fields: the template that the host hands to create
// and modify, and a stand-in in tests.
class PlainItem : public Item {
 public:
  ItemIdentifier identifier;
  ItemIdentifier parent = ItemIdentifier::rootContainer();
  std::string name;
  std::optional<ContentType> type;
  std::optional<std::int64_t> size;
  std::optional<Date> created;
  std::optional<Date> modified;
  ItemVersion version;
  std::optional<std::int64_t> versionNumber;
  Capabilities caps = allowsReading;

  ItemIdentifier itemIdentifier() const override { return identifier; }
  ItemIdentifier parentItemIdentifier() const override { return parent; }
  std::string filename() const override { return name; }
  std::optional<ContentType> contentType() const override { return type; }
  std::optional<std::int64_t> documentSize() const override { return size; }
  std::optional<Date> creationDate() const override { return created; }
  std::optional<Date> contentModificationDate() const override { return modified; }
  ItemVersion itemVersion() const override { return version; }
  std::optional<std::int64_t> contentVersionNumber() const override { return versionNumber; }
  Capabilities capabilities() const override { return caps; }

  // A copy of any item's fields.
  static PlainItem copyOf(const Item& item);
};

using ItemPtr = std::shared_ptr<const Item>;

}  // namespace fp
