#pragma once
// A server file, a server folder or the storage root as a file-provider
// item, and the identifier scheme that ties items to server records:
// "f<id>" for a file, "d<id>" for a folder, the framework's root container
// for the root (the server's folder 0 is never "d0").

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "platform/fileprovider/types.h"

namespace vqext {

using varnelcore::FileItem;
using varnelcore::Folder;

// A server item: kind "file" or "folder" and its id.
struct ServerReference {
  std::string kind;
  std::int64_t id = 0;

  bool operator==(const ServerReference&) const = default;
};

class FileProviderItem final : public fp::Item {
 public:
  struct Root {
    bool operator==(const Root&) const = default;
  };
  using ItemData = std::variant<FileItem, Folder, Root>;

  explicit FileProviderItem(ItemData data) : data_(std::move(data)) {}

  const ItemData& data() const { return data_; }
  const FileItem* file() const { return std::get_if<FileItem>(&data_); }
  const Folder* folder() const { return std::get_if<Folder>(&data_); }

  fp::ItemIdentifier itemIdentifier() const override;
  fp::ItemIdentifier parentItemIdentifier() const override;
  // The display name when present and not empty, else the stored name; "/"
  // for the root.
  std::string filename() const override;
  std::optional<fp::ContentType> contentType() const override;
  std::optional<std::int64_t> documentSize() const override;
  std::optional<fp::Date> creationDate() const override;
  std::optional<fp::Date> contentModificationDate() const override;
  fp::ItemVersion itemVersion() const override;
  std::optional<std::int64_t> contentVersionNumber() const override;
  fp::Capabilities capabilities() const override;

 private:
  ItemData data_;
};

fp::ItemIdentifier fileIdentifier(std::int64_t id);
// The root container for folder 0.
fp::ItemIdentifier folderIdentifier(std::int64_t id);
// "f"/"d" and a decimal signed 64-bit number (optional sign); nothing else.
std::optional<ServerReference> parseItemIdentifier(const fp::ItemIdentifier& identifier);
// The server folder a container stands for: 0 (the root) for the root
// container and for anything that is not a folder identifier.
std::int64_t folderId(const fp::ItemIdentifier& container);
// "yyyy-MM-dd HH:mm:ss" in UTC, else ISO 8601 with "T", an optional
// fraction and a zone ("Z" or +hh:mm); nothing for any other text.
std::optional<fp::Date> parseServerDate(const std::string& text);
fp::ItemVersion makeItemVersion(const FileProviderItem::ItemData& data);
// A file's content version: its tag (checksum:version), else the 8 bytes of
// its version number, big-endian.
fp::Bytes fileContentVersion(const FileItem& file);
// True for the content version of a file with a checksum: "<hex>:<digits>".
bool isChecksumVersion(const fp::Bytes& contentVersion);
// The label the user sees: the display name when present and not empty.
std::string labelOf(const std::optional<std::string>& displayName, const std::string& name);
// Names compare as Unicode text: canonically equivalent spellings are
// equal, letter case matters.
bool sameName(const std::string& a, const std::string& b);

}  // namespace vqext
