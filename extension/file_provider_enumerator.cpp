/*
 * Serves folder listings, favourites and the change feed to the framework's observers, with the
 * server calls made on tasks. A listing page goes from fetchPage, read ahead or on demand, through
 * ListingTrail, which joins it to the page before, and on to the observer with the offset of the
 * next page. A change enumeration walks the feed by cursor, turns what it collected into updates
 * and deletions, and leaves its final cursor in a process-wide store that later anchor queries
 * answer from. Tasks hold shared pointers to the session and the listing state, so they do not
 * need the enumerator to stay alive.
 */
#include "extension/file_provider_enumerator.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <system_error>

#include "VarnelCore/aenderungsplan.h"
#include "extension/file_provider_error.h"
#include "extension/file_provider_item.h"
#include "platform/fileprovider/tasks.h"
#include "platform/fileprovider/with_number.h"


namespace vqext {
namespace {

std::mutex& cursorMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference into shared state, so callers hold cursorMutex() for as long as they use it.
std::optional<std::string>& storedCursor() {
  static std::optional<std::string> cursor;
  return cursor;
}

// Decodes each sequence and refuses overlong forms, surrogates and values past U+10FFFF. For
// example, E2 82 AC gives n = 2 and the payloads 2, 02 and 2C, which join to 20AC, above the
// minimum of 800; E0 80 80 joins to 0 and fails that minimum.
bool validUtf8(const fp::Bytes& b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const unsigned c = b[i];
    std::size_t n;
    unsigned min;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, min = 0x10000;
    } else {
      return false;
    }
    // The last continuation byte sits at i + n, so this keeps the reads below inside the buffer.
    if (i + n >= b.size()) return false;
    // The lead byte keeps 5, 4 or 3 payload bits for n = 1, 2 or 3.
    unsigned cp = c & (0x3F >> n);
    for (std::size_t k = 1; k <= n; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

fp::ItemPtr itemOver(FileItem f) { return std::make_shared<FileProviderItem>(std::move(f)); }
fp::ItemPtr itemOver(Folder d) { return std::make_shared<FileProviderItem>(std::move(d)); }

bool isServerKind(const std::string& kind) { return kind == "file" || kind == "folder"; }

}  // namespace

std::optional<std::string> LastCursorStore::get() {
  std::lock_guard lock(cursorMutex());
  return storedCursor();
}

void LastCursorStore::set(const std::string& cursor) {
  // An empty cursor leaves the stored one as it was.
  if (cursor.empty()) return;
  std::lock_guard lock(cursorMutex());
  storedCursor() = cursor;
}

void LastCursorStore::clearIf(const std::string& refused) {
  std::lock_guard lock(cursorMutex());
  // Compared and cleared under one lock: a newer cursor stored meanwhile by another enumeration
  // does not match and stays.
  if (storedCursor() == refused) storedCursor().reset();
}

void LastCursorStore::resetForTests() {
  std::lock_guard lock(cursorMutex());
  storedCursor().reset();
}

// Reads the whole text as a decimal number: "400" and "+400" give 400, while an empty text, "400x"
// or a number too large for 64 bits gives 0, the start of the listing.
std::int64_t pageOffset(const fp::Page& page) {
  if (page.isInitial() || !validUtf8(page.data)) return 0;
  std::string_view text(reinterpret_cast<const char*>(page.data.data()), page.data.size());
  // std::from_chars accepts no leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool PagesAhead::take(std::int64_t offset, Deliver deliver) {
  std::optional<Answer> ready;
  {
    std::lock_guard lock(mutex_);
    auto it = slots_.find(offset);
    // An answer that is already here leaves together with its claim, so a later request for the
    // same offset is fetched afresh.
    if (it != slots_.end() && it->second.answer) {
      ready = std::move(it->second.answer);
      slots_.erase(it);
      claimed_.erase(offset);
    } else if (claimed_.contains(offset) && (it == slots_.end() || !it->second.waiting)) {
      // Claimed but still on its way: the request is parked and arrived() runs it. The slot may be
      // new, since claim() creates none.
      slots_[offset].waiting = std::move(deliver);
      return true;
    } else {
      return false;  // never asked for ahead, or someone waits for it already
    }
  }
  // Runs after the lock is released, because deliver claims further pages and so takes the same
  // mutex.
  fp::tasks().run([deliver = std::move(deliver), answer = std::move(*ready)]() mutable { deliver(std::move(answer)); });
  return true;
}

bool PagesAhead::claim(std::int64_t offset) {
  std::lock_guard lock(mutex_);
  return claimed_.insert(offset).second;
}

// Leaves the answer for take(), or hands it to a request already parked there. Both sides look and
// store under one lock, so whichever comes second finds what the first left.
void PagesAhead::arrived(std::int64_t offset, Answer answer) {
  Deliver waiting;
  {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[offset];
    if (!slot.waiting) {
      slot.answer = std::move(answer);
      return;
    }
    waiting = std::move(slot.waiting);
    slots_.erase(offset);
    claimed_.erase(offset);
  }
  // Called without the lock, since the waiting request calls claim() and would block on mutex_.
  waiting(std::move(answer));
}

namespace {

template <class T>
bool full(const std::vector<T>& entries) {
  // 201 entries mean that more may follow; 200 or fewer end the listing of that kind.
  return static_cast<std::int64_t>(entries.size()) >= kPageWindow;
}

// Whether `next` holds one of the entries of `before`.
template <class T>
bool sharesOne(const std::vector<T>& before, const std::vector<T>& next) {
  std::set<std::int64_t> ids;
  for (const auto& e : before) ids.insert(e.id);
  return std::any_of(next.begin(), next.end(), [&](const T& e) { return ids.contains(e.id); });
}

// Appends what `from` holds beyond `seen`, and marks it seen.
template <class T>
void appendNew(std::vector<T>& to, const std::vector<T>& from, std::set<std::int64_t>& seen) {
  for (const auto& e : from) {
    if (seen.insert(e.id).second) to.push_back(e);
  }
}

}  // namespace

// A kind that did not fill its window demands nothing: after 201 folders and 30 files, the next
// page must share a folder, but no file.
bool ListingTrail::continues(const varnelcore::ListResponse& before, const varnelcore::ListResponse& next) {
  if (full(before.folders) && !sharesOne(before.folders, next.folders)) return false;
  if (full(before.files) && !sharesOne(before.files, next.files)) return false;
  return true;
}

// Chooses the pages that join on to last_, then builds the answer from them. When fetch throws or
// no page continues, last_ and the held entries are still untouched, so the same offset can be
// asked for again.
ListingTrail::Answer ListingTrail::take(std::int64_t offset, varnelcore::ListResponse page, const Fetch& fetch) {
  std::lock_guard lock(mutex_);
  // A listing starts anew at its first page, and wherever it was not left.
  if (!last_ || offset == 0 || offset != last_->offset + kPageSize) {
    last_.reset();
    heldFolders_.clear();
    heldFiles_.clear();
  }
  Window asked{offset, std::move(page)};
  std::vector<Window> windows;
  if (!last_ || continues(last_->page, asked.page)) {
    windows.push_back(std::move(asked));
  } else {
    // The first round reads the asked page again, as it may have been read ahead before a change.
    // Say page 0 held entries 0 to 200 and entry 5 is then removed: page 200 now starts at entry
    // 201 and shares nothing. Page 0 read again reaches entry 201, so it continues last_, and the
    // asked page continues it in turn.
    for (int back = 0; back <= kPagesBack && windows.empty(); ++back) {
      const std::int64_t at = std::max<std::int64_t>(0, offset - back * kPageSize);
      Window fresh{at, fetch(at)};
      if (continues(last_->page, fresh.page)) windows.push_back(std::move(fresh));
      // Further rounds would only read offset 0 again.
      if (at == 0) break;
    }
    // The folder changes faster than it can be read: the listing fails,
    // the next look reads it again.
    if (windows.empty()) throw std::system_error(EIO, std::generic_category(), "listing shifted");
    // A page from further back bridges to the page asked for when that one
    // continues it.
    if (windows.front().offset < offset && continues(windows.front().page, asked.page)) {
      windows.push_back(std::move(asked));
    }
  }

  Answer answer;
  std::set<std::int64_t> seenFolders, seenFiles;
  // The previous page's ids count as seen, including the entry held back from it: that one goes
  // out from the held copy, and its repeat in the new page is skipped.
  if (last_) {
    for (const auto& e : last_->page.folders) seenFolders.insert(e.id);
    for (const auto& e : last_->page.files) seenFiles.insert(e.id);
  }
  answer.folders = std::move(heldFolders_);
  answer.files = std::move(heldFiles_);
  heldFolders_.clear();
  heldFiles_.clear();
  for (const auto& w : windows) {
    appendNew(answer.folders, w.page.folders, seenFolders);
    appendNew(answer.files, w.page.files, seenFiles);
  }
  // The next offset follows from the last page used, not from the one asked for: asked for 600 but
  // continued only by the page at 400, the answer names 600 again.
  last_ = std::move(windows.back());
  const auto& end = last_->page;
  if (full(end.folders) || full(end.files)) {
    // The last entry of a full page comes again as the next page's first:
    // passed on then.
    auto holdBack = [](auto& entries, auto& held, std::int64_t lastId) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == lastId; });
      // The entry is absent when an earlier answer passed it on, as can happen after stepping
      // back; then nothing is held.
      if (it == entries.end()) return;
      held.push_back(std::move(*it));
      entries.erase(it);
    };
    if (full(end.folders)) holdBack(answer.folders, heldFolders_, end.folders.back().id);
    if (full(end.files)) holdBack(answer.files, heldFiles_, end.files.back().id);
    answer.next = last_->offset + kPageSize;
  }
  return answer;
}

namespace {

// One page of a folder by the client. The pages of one listing are one
// step: the token is read from the keychain for the first page the
// enumerator asks for, and the client keeps it for the pages after it.
PagesAhead::Answer fetchPage(const FileProviderSession& session, std::atomic<bool>& tokenRead, std::int64_t folder,
                             std::int64_t offset) {
  try {
    // Pages run side by side, and the exchange lets just one of them read the token.
    if (!tokenRead.exchange(true)) session.setToken();
    return session.client->listFolder(folder, kPageWindow, offset, "name", "ASC");
  } catch (...) {
    // Returned as a value, because a page read ahead can fail before anyone waits for it; deliver
    // rethrows it for the request that takes the page.
    return std::current_exception();
  }
}

}  // namespace

void FileProviderEnumerator::enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page page) {
  if (container_ == fp::ItemIdentifier::workingSet()) {
    // Favourites come as one batch without a next page, so the page argument plays no part here.
    fp::tasks().run([session = session_, observer] {
      try {
        std::vector<fp::ItemPtr> items;
        const auto favorites = session->call([](auto& c) { return c.getFavorites(); });
        for (const auto& entry : favorites) {
          if (entry.file) items.push_back(itemOver(*entry.file));
          if (entry.folder) items.push_back(itemOver(*entry.folder));
        }
        observer->didEnumerate(std::move(items));
        observer->finishEnumerating(std::nullopt);
      } catch (...) {
        observer->finishEnumeratingWithError(currentFileProviderError());
      }
    });
    return;
  }
  const std::int64_t folder = folderId(container_);
  const std::int64_t offset = pageOffset(page);
  // Counted once for each request of the host, before it is known whether the page was read ahead.
  const bool goesOn = ahead_->goesOn();
  auto deliver = [session = session_, tokenRead = tokenRead_, ahead = ahead_, trail = trail_, folder, offset, goesOn,
                  observer](PagesAhead::Answer answer) {
    try {
      if (auto* failed = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*failed);
      auto& listed = std::get<varnelcore::ListResponse>(answer);
      if ((full(listed.folders) || full(listed.files)) && goesOn) {
        // The pages the folder still has, by its own count, a few ahead.
        const std::int64_t total = std::max(listed.total_files, listed.total_folders);
        // At offset 200 with a total of 950 this claims 400, 600 and 800; 1000 lies past the end.
        // The larger total decides, since folders and files share one offset.
        for (int k = 1; k <= kPagesAhead; ++k) {
          const std::int64_t next = offset + k * kPageSize;
          if (next >= total || !ahead->claim(next)) continue;
          fp::tasks().run([session, tokenRead, ahead, folder, next] {
            ahead->arrived(next, fetchPage(*session, *tokenRead, folder, next));
          });
        }
      }
      // Comes after the requests ahead are started, so they run while take() waits for its lock or
      // reads pages again.
      auto taken = trail->take(offset, std::move(listed), [&](std::int64_t at) {
        auto fresh = fetchPage(*session, *tokenRead, folder, at);
        if (auto* failed = std::get_if<std::exception_ptr>(&fresh)) std::rethrow_exception(*failed);
        return std::get<varnelcore::ListResponse>(std::move(fresh));
      });
      std::vector<fp::ItemPtr> items;
      items.reserve(taken.folders.size() + taken.files.size());
      for (auto& d : taken.folders) items.push_back(itemOver(std::move(d)));
      for (auto& f : taken.files) items.push_back(itemOver(std::move(f)));
      observer->didEnumerate(std::move(items));
      if (taken.next) {
        observer->finishEnumerating(fp::Page::fromText(std::to_string(*taken.next)));
      } else {
        observer->finishEnumerating(std::nullopt);
      }
    } catch (...) {
      observer->finishEnumeratingWithError(currentFileProviderError());
    }
  };
  // Passes a copy, since the fetch below still needs deliver when take() returns false.
  if (ahead_->take(offset, deliver)) return;
  fp::tasks().run([session = session_, tokenRead = tokenRead_, folder, offset, deliver = std::move(deliver)] {
    deliver(fetchPage(*session, *tokenRead, folder, offset));
  });
}

// Starts without a cursor and drops the entries, keeping just the position. A cursor that stays
// the same ends the loop even if more is announced, as the next call would repeat the last one.
std::string drainChangeCursor(const FileProviderSession& session) {
  std::optional<std::string> cursor;
  for (int calls = 0; calls < kMaxPageRequests; ++calls) {
    const auto page = session.call([&](auto& c) { return c.getChanges(cursor, false); });
    const bool moved = !cursor || *cursor != page.cursor;
    cursor = page.cursor;
    if (!page.has_more || !moved) break;
  }
  return cursor.value_or("");
}

void FileProviderEnumerator::currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) {
  // A stored cursor is answered inside this call, without asking the server; otherwise the
  // completion runs on a task.
  if (auto stored = LastCursorStore::get()) {
    completion(fp::SyncAnchor::fromText(*stored));
    return;
  }
  fp::tasks().run([session = session_, completion = std::move(completion)] {
    std::string cursor;
    try {
      cursor = drainChangeCursor(*session);
    } catch (...) {
      completion(std::nullopt);
      return;
    }
    LastCursorStore::set(cursor);
    completion(fp::SyncAnchor::fromText(cursor));
  });
}

// Reads the feed from the anchor, plans the changes as a whole and reports them. Any error thrown
// on the way leaves before the observer gets a change or the cursor is stored, so the same anchor
// can be used again.
void enumerateChangesImpl(const FileProviderSession& session, fp::ChangeObserver& observer,
                          const fp::SyncAnchor& anchor) {
  std::optional<std::string> cursor;
  // An anchor that is not valid UTF-8 is dropped, and the feed is read without a cursor.
  if (validUtf8(anchor.data)) cursor = anchor.text();
  std::vector<varnelcore::FfiChange> collected;
  bool moreComing = false;
  for (int calls = 0;; ++calls) {
    if (calls == kMaxPageRequests) {
      // Bounded: report what came; the caller asks again from here.
      moreComing = true;
      break;
    }
    const auto sent = cursor;
    auto page = session.call([&](auto& c) { return c.getChanges(sent, false); });
    if (!page.cursor_valid) {
      // Forgets the refused cursor before reporting, so that the next anchor query does not hand
      // it out again.
      if (sent) LastCursorStore::clearIf(*sent);
      observer.finishEnumeratingWithError(fp::Error::fileProvider(fp::ErrorCode::syncAnchorExpired));
      return;
    }
    for (auto& e : page.entries) {
      // Only files and folders are items; other kinds of the feed have no
      // identifier here.
      if (isServerKind(e.item_type)) collected.push_back(std::move(e));
    }
    const bool moved = !sent || *sent != page.cursor;
    cursor = page.cursor;
    if (!page.has_more || !moved) break;
  }

  // Planned once over all pages, so changes to one item on different pages are seen together.
  const auto plan = varnelcore::Aenderungsplan::aus(collected);
  std::vector<fp::ItemIdentifier> deleted;
  for (const auto& ref : plan.loeschen) {
    deleted.push_back(ref.art == "file" ? fileIdentifier(ref.id) : fp::ItemIdentifier(fp::withNumber("d", ref.id)));
  }
  std::vector<fp::ItemPtr> updated;
  for (const auto& change : plan.direkt) {
    if (change.file) updated.push_back(itemOver(*change.file));
    else if (change.folder) updated.push_back(itemOver(*change.folder));
  }
  for (const auto& ref : plan.nachschlagen) {
    try {
      const auto info = session.call([&](auto& c) { return c.getItemInfo(ref.art, ref.id); });
      if (info.file) updated.push_back(itemOver(*info.file));
      else if (info.folder) updated.push_back(itemOver(*info.folder));
    } catch (const varnelcore::FfiError& e) {
      // An item gone since the feed named it is left out; any other error ends the enumeration.
      if (e.kind != varnelcore::FfiError::Kind::NotFound) throw;
    }
  }
  if (!updated.empty()) observer.didUpdate(std::move(updated));
  if (!deleted.empty()) observer.didDelete(std::move(deleted));
  const std::string finalCursor = cursor.value_or("");
  // Stored once the look-ups have succeeded. After a bounded run this is the cursor of the last
  // page read, where the next enumeration goes on.
  LastCursorStore::set(finalCursor);
  observer.finishEnumeratingChanges(fp::SyncAnchor::fromText(finalCursor), moreComing);
}

void FileProviderEnumerator::enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) {
  fp::tasks().run([session = session_, observer, anchor = std::move(anchor)] {
    try {
      enumerateChangesImpl(*session, *observer, anchor);
    } catch (...) {
      observer->finishEnumeratingWithError(currentFileProviderError());
    }
  });
}

}  // namespace vqext
