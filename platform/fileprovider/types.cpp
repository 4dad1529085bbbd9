/*
 * Gives the framework's value types their fixed texts and the rules for comparing them. System
 * identifiers, abstract content types and initial pages are reserved strings, recognised by
 * equality, while MIME types carry a prefix that sets them apart. Folder checks on items build on
 * the content type rules.
 */
#include "platform/fileprovider/types.h"

namespace fp {

// The framework's own identifiers start with a dot, so they never read as
// an item of the extension (those start with a letter).
const ItemIdentifier& ItemIdentifier::rootContainer() {
  // Built on first use and kept until the program ends, so the returned reference stays valid and
  // other static objects may use it during their own construction.
  static const ItemIdentifier id(".rootContainer");
  return id;
}
const ItemIdentifier& ItemIdentifier::workingSet() {
  static const ItemIdentifier id(".workingSet");
  return id;
}
const ItemIdentifier& ItemIdentifier::trashContainer() {
  static const ItemIdentifier id(".trashContainer");
  return id;
}

bool ItemIdentifier::isSystemIdentifier() const {
  return *this == rootContainer() || *this == workingSet() || *this == trashContainer();
}

bool isValidDomainIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier.size() > 64 || identifier.front() == '.') return false;
  // Explicit ASCII ranges keep the result independent of the locale and reject every byte of a
  // UTF-8 character such as "ü".
  for (char c : identifier) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

namespace {
constexpr const char* kItem = "public.item";
constexpr const char* kData = "public.data";
constexpr const char* kDirectory = "public.directory";
constexpr const char* kFolder = "public.folder";
constexpr const char* kSymlink = "public.symlink";
constexpr const char* kMimePrefix = "mime:";
}  // namespace

ContentType ContentType::item() { return ContentType(kItem); }
ContentType ContentType::data() { return ContentType(kData); }
ContentType ContentType::directory() { return ContentType(kDirectory); }
ContentType ContentType::folder() { return ContentType(kFolder); }
ContentType ContentType::symbolicLink() { return ContentType(kSymlink); }

ContentType ContentType::fromMime(const std::string& mime) {
  if (mime.empty()) return data();
  std::string lower;
  lower.reserve(mime.size());
  // Lowercases ASCII letters only, so "Application/PDF" and "application/pdf" become equal types.
  for (char c : mime) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return ContentType(kMimePrefix + lower);
}

// Conformance runs upwards only: folder conforms to directory but not the reverse, and two
// different MIME types never conform to each other.
bool ContentType::conformsTo(const ContentType& other) const {
  if (*this == other || other.identifier_ == kItem) return true;
  const bool isMime = identifier_.rfind(kMimePrefix, 0) == 0;
  if (other.identifier_ == kData) return isMime;
  if (other.identifier_ == kDirectory) return identifier_ == kFolder;
  return false;
}

std::optional<std::string> ContentType::preferredMimeType() const {
  if (identifier_.rfind(kMimePrefix, 0) == 0) return identifier_.substr(std::char_traits<char>::length(kMimePrefix));
  return std::nullopt;
}

Page Page::initialPageSortedByName() { return fromText(".initialPageSortedByName"); }
Page Page::initialPageSortedByDate() { return fromText(".initialPageSortedByDate"); }
// Compares the whole content, so a page with any other bytes, even none, counts as a continuation.
bool Page::isInitial() const { return *this == initialPageSortedByName() || *this == initialPageSortedByDate(); }

// An item without a content type is not a folder, and neither is a symbolic link.
bool Item::isFolder() const {
  const auto type = contentType();
  return type && type->conformsTo(ContentType::directory());
}

// Reads through the virtual getters, so a field the source leaves out arrives as the default of
// Item.
PlainItem PlainItem::copyOf(const Item& item) {
  PlainItem p;
  p.identifier = item.itemIdentifier();
  p.parent = item.parentItemIdentifier();
  p.name = item.filename();
  p.type = item.contentType();
  p.size = item.documentSize();
  p.created = item.creationDate();
  p.modified = item.contentModificationDate();
  p.version = item.itemVersion();
  p.versionNumber = item.contentVersionNumber();
  p.caps = item.capabilities();
  return p;
}

bool olderVersion(const Item& item, const Item& than) {
  const auto a = item.contentVersionNumber(), b = than.contentVersionNumber();
  // False also when either number is missing, so false does not mean newer: 3 against 5 is true, 5
  // against 5 or none against 5 is false.
  return a && b && *a < *b;
}

}  // namespace fp
