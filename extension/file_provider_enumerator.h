#pragma once
// Folder listings in pages of 200 (one enumerator lists one folder once),
// the working set (favourites), the sync anchor from the server's change
// cursor and the change enumeration.

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "extension/file_provider_item.h"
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

// The pages of one listing asked for ahead of the host: once a page tells
// how large the folder is, the next few are on their way side by side while
// the host takes in the one before, instead of one round trip after the
// other. A page is asked for once; an answer waits for the host to ask.
// Asking ahead starts with the second page the host asks for, so a caller
// that takes one page alone costs no more requests.
class PagesAhead {
 public:
  using Answer = std::variant<varnelcore::ListResponse, std::exception_ptr>;
  using Deliver = std::function<void(Answer)>;

  // Hands the page at `offset` to `deliver` (on a task, never inside this
  // call) once it is here; false when it was never asked for ahead.
  bool take(std::int64_t offset, Deliver deliver);
  // Claims `offset` for asking ahead; false when it was claimed before.
  bool claim(std::int64_t offset);
  // The answer of a page asked for ahead.
  void arrived(std::int64_t offset, Answer answer);
  // Counts a page the host asks for; true from the second on, when the
  // enumerator is known to go through the folder's pages.
  bool goesOn() { return asked_.fetch_add(1) > 0; }

 private:
  struct Slot {
    std::optional<Answer> answer;
    Deliver waiting;
  };
  std::mutex mutex_;
  std::map<std::int64_t, Slot> slots_;
  std::set<std::int64_t> claimed_;
  std::atomic<int> asked_{0};
};

// Pages asked for ahead of the one the host asks for.
inline constexpr int kPagesAhead = 4;

// A listing by offset misses entries when the folder changes between its
// pages: an entry added or removed before the offset shifts the rest across
// a page already read. So each page asks for one entry more than it steps
// (its last is the next page's first), and a page continues the one before
// only when it holds one of that page's entries, for each kind that page
// filled: every entry that stays in the folder meanwhile is then read. A
// page that does not is read again, then a page further back at a time,
// until one continues; the page asked for still counts when it continues
// that one. Entries read twice are passed on once; the last entry of a
// full page is passed on with the next answer.
class ListingTrail {
 public:
  using Fetch = std::function<varnelcore::ListResponse(std::int64_t offset)>;
  struct Answer {
    std::vector<Folder> folders;
    std::vector<FileItem> files;
    std::optional<std::int64_t> next;  // the offset of the next page
  };
  // The answer for the page at `offset`; fetch reads a page afresh. Throws
  // fetch's errors, and a file-provider error when no page continues.
  Answer take(std::int64_t offset, varnelcore::ListResponse page, const Fetch& fetch);

 private:
  struct Window {
    std::int64_t offset = 0;
    varnelcore::ListResponse page;
  };
  // Whether `next` holds one of the entries of each kind `before` filled.
  static bool continues(const varnelcore::ListResponse& before, const varnelcore::ListResponse& next);

  std::mutex mutex_;
  std::optional<Window> last_;  // the page the next one must continue
  std::vector<Folder> heldFolders_;
  std::vector<FileItem> heldFiles_;
};

// Entries a listing page asks for: a page, and the next page's first.
inline constexpr std::int64_t kPageWindow = kPageSize + 1;
// Pages read further back at most to find one that continues a listing.
inline constexpr int kPagesBack = 4;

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
  // Set once the first page of this enumerator read the token.
  std::shared_ptr<std::atomic<bool>> tokenRead_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PagesAhead> ahead_ = std::make_shared<PagesAhead>();
  std::shared_ptr<ListingTrail> trail_ = std::make_shared<ListingTrail>();
};

// The cursor after the change feed's last page (at most kMaxPageRequests
// calls); throws the core's error.
std::string drainChangeCursor(const FileProviderSession& session);
// The body of a change enumeration, run inside its job.
void enumerateChangesImpl(const FileProviderSession& session, fp::ChangeObserver& observer, const fp::SyncAnchor& anchor);
// The offset a page stands for.
std::int64_t pageOffset(const fp::Page& page);

}  // namespace vqext
