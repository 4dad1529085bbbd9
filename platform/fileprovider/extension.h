#pragma once
// The interface that a file-provider extension implements for one domain,
// with its enumerators and their observers. Every operation returns at once;
// the ones with a progress create it before any work starts and complete
// exactly once, from the operation's own job (see tasks.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/fileprovider/error.h"
#include "platform/fileprovider/progress.h"
#include "platform/fileprovider/types.h"

namespace fp {

class EnumerationObserver {
 public:
  virtual ~EnumerationObserver() = default;
  virtual void didEnumerate(std::vector<ItemPtr> items) = 0;
  // The enumeration ended; nextPage when more items follow.
  virtual void finishEnumerating(std::optional<Page> nextPage) = 0;
  virtual void finishEnumeratingWithError(Error error) = 0;
};

class ChangeObserver {
 public:
  virtual ~ChangeObserver() = default;
  virtual void didUpdate(std::vector<ItemPtr> items) = 0;
  virtual void didDelete(std::vector<ItemIdentifier> identifiers) = 0;
  virtual void finishEnumeratingChanges(SyncAnchor anchor, bool moreComing) = 0;
  virtual void finishEnumeratingWithError(Error error) = 0;
};

class Enumerator {
 public:
  virtual ~Enumerator() = default;
  virtual void invalidate() = 0;
  virtual void enumerateItems(std::shared_ptr<EnumerationObserver> observer, Page page) = 0;
  virtual void enumerateChanges(std::shared_ptr<ChangeObserver> observer, SyncAnchor anchor) = 0;
  virtual void currentSyncAnchor(std::function<void(std::optional<SyncAnchor>)> completion) = 0;
};

using ItemCompletion = std::function<void(ItemPtr item, OptionalError error)>;
// During a fetch: the file being written and how many of its leading bytes
// are written and final. Called in order, before the completion.
using FetchPartial = std::function<void(const std::filesystem::path& file, std::int64_t readyBytes)>;
// The delivered file (the receiver may move it), the item it holds.
using FetchCompletion =
    std::function<void(std::optional<std::filesystem::path> file, ItemPtr item, OptionalError error)>;
// The item after the change, the fields not applied, whether to fetch again.
using ItemChangeCompletion =
    std::function<void(ItemPtr item, ItemFields pendingFields, bool shouldFetchContent, OptionalError error)>;
using DeleteCompletion = std::function<void(OptionalError error)>;

class ReplicatedExtension {
 public:
  virtual ~ReplicatedExtension() = default;

  // The domain goes away or the host stops; running work is not cancelled.
  virtual void invalidate() = 0;

  virtual ProgressPtr item(const ItemIdentifier& identifier, ItemCompletion completion) = 0;
  // Never fails; the container is not checked.
  virtual std::unique_ptr<Enumerator> enumerator(const ItemIdentifier& container) = 0;
  virtual ProgressPtr fetchContents(const ItemIdentifier& identifier, std::optional<ItemVersion> requestedVersion,
                                    FetchCompletion completion) = 0;
  // The same, telling the bytes as they arrive (the completion holds back
  // none); an extension that cannot tells nothing before its completion.
  virtual ProgressPtr fetchContents(const ItemIdentifier& identifier, std::optional<ItemVersion> requestedVersion,
                                    FetchPartial partial, FetchCompletion completion) {
    (void)partial;
    return fetchContents(identifier, std::move(requestedVersion), std::move(completion));
  }
  virtual ProgressPtr createItem(const Item& itemTemplate, ItemFields fields,
                                 std::optional<std::filesystem::path> contents, CreateItemOptions options,
                                 ItemChangeCompletion completion) = 0;
  virtual ProgressPtr modifyItem(const Item& item, const ItemVersion& baseVersion, ItemFields changedFields,
                                 std::optional<std::filesystem::path> contents, ModifyItemOptions options,
                                 ItemChangeCompletion completion) = 0;
  virtual ProgressPtr deleteItem(const ItemIdentifier& identifier, const ItemVersion& baseVersion,
                                 DeleteItemOptions options, DeleteCompletion completion) = 0;
};

}  // namespace fp
