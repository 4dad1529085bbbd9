#pragma once
// The extension as the host calls it. A look-up, a creation, a change or a
// removal that the server leaves unanswered for the stall bound gets the
// error then (EIO, as a stalled read or listing does); one that sends
// contents waits on while the extension still reads further in them (the
// core reads each block while the one before is on its way), since a large
// upload takes long without stalling. The answer that comes after the error
// is not passed on: the host looks for server changes instead, so the tree
// shows what the server did (a sender may take it as well, see Late).
// Once a call has met the bound and the server has answered nothing since,
// a new call gets its error after a moment's grace: the kernel runs the
// changes of one folder one after another, and each would otherwise wait
// the whole bound after those before it. Any answer ends that. Fetches and
// listings pass through; they have stall watches of their own
// (content_fetch.h, listing_cache.h).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/content_stream.h"

namespace fusehost {

class BoundedExtension final : public fp::ReplicatedExtension {
 public:
  // late: a call that got the error was answered after all, with the item
  // as the server has it now (none for a removal or a failure); any thread.
  BoundedExtension(std::unique_ptr<fp::ReplicatedExtension> inner, Deadlines& deadlines,
                   std::function<void(const fp::ItemPtr&)> late);
  ~BoundedExtension() override;
  BoundedExtension(const BoundedExtension&) = delete;
  BoundedExtension& operator=(const BoundedExtension&) = delete;

  void invalidate() override { inner_->invalidate(); }
  fp::ProgressPtr item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) override;
  std::unique_ptr<fp::Enumerator> enumerator(const fp::ItemIdentifier& container) override {
    return inner_->enumerator(container);
  }
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchCompletion completion) override {
    return inner_->fetchContents(identifier, std::move(requestedVersion), std::move(completion));
  }
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchPartial partial, fp::FetchCompletion completion) override {
    return inner_->fetchContents(identifier, std::move(requestedVersion), std::move(partial), std::move(completion));
  }
  fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                             std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                             fp::ItemChangeCompletion completion) override {
    return createItem(itemTemplate, fields, std::move(contents), options, std::move(completion), nullptr);
  }
  fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion, fp::ItemFields changedFields,
                             std::optional<std::filesystem::path> contents, fp::ModifyItemOptions options,
                             fp::ItemChangeCompletion completion) override {
    return modifyItem(item, baseVersion, changedFields, std::move(contents), options, std::move(completion), nullptr);
  }
  // The answer to a creation or change that came after the call got its
  // error: the item as the server has it then, or the error (any thread).
  using Late = std::function<void(const fp::ItemPtr&, const fp::OptionalError&)>;
  fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                             std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                             fp::ItemChangeCompletion completion, Late late);
  fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion, fp::ItemFields changedFields,
                             std::optional<std::filesystem::path> contents, fp::ModifyItemOptions options,
                             fp::ItemChangeCompletion completion, Late late);
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                             fp::DeleteItemOptions options, fp::DeleteCompletion completion) override;

  // The host stops: every call still waiting gets the error now, and every
  // later one at once.
  void giveUp();

 private:
  using Clock = std::chrono::steady_clock;
  struct Call;

  // A waiting call that answers `fail` when given up; none when the host
  // stops (the caller answers at once).
  std::shared_ptr<Call> begin(std::string what, std::optional<std::filesystem::path> contents,
                              std::function<void()> fail);
  // Whether the answer is the caller's (not given up before).
  bool answer(const std::shared_ptr<Call>& call, const fp::ItemPtr& item = nullptr);
  // A creation or change, started by start with the completion to give the
  // extension.
  fp::ProgressPtr changeCall(std::string what, const std::optional<std::filesystem::path>& contents,
                             fp::ItemChangeCompletion completion, Late late,
                             const std::function<fp::ProgressPtr(fp::ItemChangeCompletion)>& start);
  void watch(const std::shared_ptr<Call>& call, Clock::time_point when);
  void expire(const std::shared_ptr<Call>& call);
  // Out of the waiting calls (mutex_ held).
  void forget(const std::shared_ptr<Call>& call);
  // Marks the calls whose contents were read since the last look (mutex_ held).
  void takeReads();

  std::unique_ptr<fp::ReplicatedExtension> inner_;
  Deadlines& deadlines_;
  std::function<void(const fp::ItemPtr&)> late_;
  std::mutex mutex_;
  std::set<std::shared_ptr<Call>> waiting_;
  bool givenUp_ = false;
  // A call met the bound at this time, and no answer has come since.
  std::optional<Clock::time_point> silentSince_;
  // Reads of files in the folders of contents being sent (inotify).
  int reads_ = -1;
  std::map<std::string, int> folderWatch_;  // folder -> watch
  std::map<int, std::string> watchFolder_;
  std::map<std::string, int> folderUsers_;  // folder -> calls sending from it
};

}  // namespace fusehost
