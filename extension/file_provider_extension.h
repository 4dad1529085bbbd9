#pragma once
// The extension of one domain: item look-ups, enumerators, content fetch
// in ranges of 8 MiB, and create, modify and delete on the server.
// Every operation returns its progress at once and completes exactly once
// from its own job on fp::tasks().

#include <filesystem>
#include <memory>
#include <optional>

#include "extension/file_provider_item.h"
#include "extension/file_provider_session.h"
#include "platform/fileprovider/extension.h"

namespace vqext {

inline constexpr std::int64_t kRangeSize = 8 * 1024 * 1024;

class FileProviderExtension final : public fp::ReplicatedExtension {
 public:
  // The session from the app-group store and the keychain.
  explicit FileProviderExtension(fp::Domain domain);
  // A given session (tests).
  FileProviderExtension(fp::Domain domain, std::shared_ptr<const FileProviderSession> session);

  const fp::Domain& domain() const { return domain_; }
  const std::shared_ptr<const FileProviderSession>& session() const { return session_; }

  void invalidate() override;
  fp::ProgressPtr item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) override;
  std::unique_ptr<fp::Enumerator> enumerator(const fp::ItemIdentifier& container) override;
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchCompletion completion) override;
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchPartial partial, fp::FetchCompletion completion) override;
  fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                             std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                             fp::ItemChangeCompletion completion) override;
  fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion, fp::ItemFields changedFields,
                             std::optional<std::filesystem::path> contents, fp::ModifyItemOptions options,
                             fp::ItemChangeCompletion completion) override;
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                             fp::DeleteItemOptions options, fp::DeleteCompletion completion) override;

  // The domain's folder in the private temporary folder:
  // <tmp>/VarnelQuillbank-<domain>. Throws std::system_error.
  std::filesystem::path temporaryFolder() const;
  // Removes entries of the temporary folder older than one hour, on the
  // utility queue.
  void cleanUpTemporaryFiles() const;

 private:
  fp::Domain domain_;
  std::shared_ptr<const FileProviderSession> session_;
};

// Removes the folder's direct entries (hidden ones kept) whose modification
// time lies strictly before the cutoff, or cannot be read. Errors are ignored.
void removeOldTemporaryFiles(const std::filesystem::path& folder, std::filesystem::file_time_type cutoff);

// A server name as one safe file name: the part after the last "/"; an
// empty name, ".", "..", or one with a NUL byte becomes the id.
std::string safeFileName(const std::string& serverName, std::int64_t id);

// The body of a fetch, run inside its job; completes exactly once. Each
// range but the last is told to partial once written; the last one only
// by the completion, after the version is checked again.
void downloadInRanges(const FileProviderSession& session, const std::filesystem::path& domainFolder,
                      const ServerReference& ref, const std::optional<fp::ItemVersion>& requested,
                      const fp::ProgressPtr& progress, const fp::FetchCompletion& completion,
                      const fp::FetchPartial& partial = {});

// Create, modify and delete (extension_changes.cpp).
void performCreateItem(const FileProviderSession& session, const fp::PlainItem& tmpl, fp::ItemFields fields,
                       const std::optional<std::filesystem::path>& contents, fp::CreateItemOptions options,
                       const fp::ProgressPtr& progress, const fp::ItemChangeCompletion& completion);
std::optional<Folder> findExistingFolder(const FileProviderSession& session, const std::string& name,
                                         std::int64_t parent);
void deleteOnServer(const FileProviderSession& session, const std::string& kind, std::int64_t id);

struct Modification {
  std::string kind;
  std::int64_t id = 0;
  std::string newName;
  std::int64_t newParent = 0;
  bool filenameChanged = false;
  bool parentChanged = false;
  bool contentsChanged = false;
  std::optional<std::filesystem::path> contents;
  fp::ItemVersion baseVersion;
  std::string mimeType;
};
// The server steps of a change, in order (move, rename with roll-back,
// upload, look-up); the item's final record. Throws on failure.
varnelcore::ItemInfoResponse applyModification(const FileProviderSession& session, const Modification& m);


}  // namespace vqext
