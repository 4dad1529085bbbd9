#pragma once
// Folder listings in pages of 200, the working set (favourites), the sync
// anchor from the server's change cursor and the change enumeration.

#include <memory>
#include <optional>
#include <string>

#include "extension/file_provider_session.h"
#include "platform/fileprovider/extension.h"

namespace vqext {

inline constexpr std::int64_t kPageSize = 200;
// Bound of every loop over the change feed or a folder's pages.
inline constexpr int kMaxPageRequests = 500;

// The last change cursor a change enumeration or anchor query finished
// with; one per process, under its own lock. An empty cursor is never
// stored. It is cleared only when the server refused the very cursor it
// holds, so the next anchor query starts afresh.
class LastCursorStore {
 public:
  static std::optional<std::string> get();
  static void set(const std::string& cursor);
  static void clearIf(const std::string& refused);
  static void resetForTests();
};

class FileProviderEnumerator final : public fp::Enumerator {
 public:
  FileProviderEnumerator(fp::ItemIdentifier container, std::shared_ptr<const FileProviderSession> session)
      : container_(std::move(container)), session_(std::move(session)) {}

  void invalidate() override {}
  void enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page page) override;
  void enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) override;
  void currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) override;

 private:
  fp::ItemIdentifier container_;
  std::shared_ptr<const FileProviderSession> session_;
};

// The cursor after the change feed's last page (at most kMaxPageRequests
// calls); throws the core's error.
std::string drainChangeCursor(const FileProviderSession& session);
// The body of a change enumeration, run inside its job.
void enumerateChangesImpl(const FileProviderSession& session, fp::ChangeObserver& observer, const fp::SyncAnchor& anchor);
// The offset a page stands for.
std::int64_t pageOffset(const fp::Page& page);

}  // namespace vqext
