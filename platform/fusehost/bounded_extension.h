#pragma once
// The extension as the host calls it. A look-up, a creation, a change or a
// removal that the server leaves unanswered for the stall bound gets the
// error then (EIO, as a stalled read or listing does); one that sends
// contents waits on while the extension still reads further in them (the
// core reads each block while the one before is on its way), since a large
// upload takes long without stalling. The answer that comes after the error
// is not passed on: the host looks for server changes instead, so the tree
// shows what the server did (a sender may take it as well, see Late).
// Once a call has met the bound while a request has waited about that long
// for its answer (unansweredFor: a call is several requests, each of which
// a slow server may answer in time), and the server has answered nothing
// since, it is silent: the kernel runs the changes of one folder one after
// another, and each would otherwise wait the whole bound after those before
// it. A change begun then is not sent at once: a look-up asks whether the
// server answers again, and the change goes out once anything is answered
// (that look-up, a listing, a change round, a fetch, a late answer), or
// fails unsent after a moment's grace. An error therefore never stands for
// a change the server made meanwhile, save the late answers. Fetches and
// listings pass through; they have stall watches of their own
// (content_fetch.h, listing_cache.h).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/fileprovider/extension.h"
#include "platform/fusehost/server_calls.h"
#include "platform/fusehost/timers.h"

namespace fusehost {

class BoundedExtension final : public fp::ReplicatedExtension, public ServerCalls {
 public:
  // late: a call that got the error was answered after all, with the item
  // as the server has it now (none for a removal or a failure); any thread.
  // unansweredFor: how long the request that waits longest for the
  // server's answer has waited (none while none waits); without it, every
  // call that meets the bound makes the server silent.
  BoundedExtension(std::unique_ptr<fp::ReplicatedExtension> inner, Timers& timers,
                   std::function<void(const fp::ItemPtr&)> late,
                   std::function<std::optional<std::chrono::milliseconds>()> unansweredFor = {});
  ~BoundedExtension() override;
  BoundedExtension(const BoundedExtension&) = delete;
  BoundedExtension& operator=(const BoundedExtension&) = delete;

  void invalidate() override { inner_->invalidate(); }
  fp::ProgressPtr item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) override;
  // Listings, change rounds and fetches: passed through, their answers
  // ending the server's silence.
  std::unique_ptr<fp::Enumerator> enumerator(const fp::ItemIdentifier& container) override;
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchCompletion completion) override {
    return fetchContents(identifier, std::move(requestedVersion), {}, std::move(completion));
  }
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& identifier, std::optional<fp::ItemVersion> requestedVersion,
                                fp::FetchPartial partial, fp::FetchCompletion completion) override;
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
  fp::ProgressPtr createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                             std::optional<std::filesystem::path> contents, fp::CreateItemOptions options,
                             fp::ItemChangeCompletion completion, Late late) override;
  fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion, fp::ItemFields changedFields,
                             std::optional<std::filesystem::path> contents, fp::ModifyItemOptions options,
                             fp::ItemChangeCompletion completion, Late late) override;
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                             fp::DeleteItemOptions options, fp::DeleteCompletion completion) override {
    return deleteItem(identifier, baseVersion, options, std::move(completion), nullptr);
  }
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                             fp::DeleteItemOptions options, fp::DeleteCompletion completion,
                             LateRemoval late) override;

  // The host stops: every call still waiting gets the error now, and every
  // later one at once.
  void giveUp();

  // The server answered something (a listing page, a change round, bytes
  // of a fetch, a look-up): it is not silent. error: the answer was an
  // error, which counts unless it says the server was not reached. Any
  // thread; cheap while the server is not silent.
  void heard(const fp::OptionalError& error = std::nullopt);

 private:
  using Clock = Timers::Clock;
  struct Call;
  using Send = std::function<void(const std::shared_ptr<Call>&)>;

  // A waiting call that answers `fail` when given up (with the stall error
  // once sent, else the error of a call not sent); none when the host
  // stops (the caller answers at once, not sent). A change passes send,
  // which runs now, or once the server answers again when it is silent
  // (probe: what to look up meanwhile); it never runs for a call given up
  // before.
  std::shared_ptr<Call> begin(std::string what, std::optional<std::filesystem::path> contents,
                              std::function<void(const fp::Error&)> fail, Send send = {},
                              const fp::ItemIdentifier& probe = {});
  // Whether the answer is the caller's (not given up before).
  bool answer(const std::shared_ptr<Call>& call, const fp::ItemPtr& item, const fp::OptionalError& error);
  // A creation or change, started by start with the completion to give the
  // extension.
  fp::ProgressPtr changeCall(std::string what, const std::optional<std::filesystem::path>& contents,
                             fp::ItemChangeCompletion completion, Late late, const fp::ItemIdentifier& probe,
                             std::function<fp::ProgressPtr(fp::ItemChangeCompletion)> start);
  void watch(const std::shared_ptr<Call>& call, Clock::time_point when);
  void expire(const std::shared_ptr<Call>& call);
  // Asks the server something small while it is silent (mutex_ held; the
  // look-up goes out after).
  std::function<void()> probeLocked(const fp::ItemIdentifier& target);
  // The calls held while the server was silent, sent now (mutex_ held;
  // the sends run after).
  std::vector<std::function<void()>> endSilenceLocked();
  // Out of the waiting calls (mutex_ held).
  void forget(const std::shared_ptr<Call>& call);
  // Marks the calls whose contents were read since the last look (mutex_ held).
  void takeReads();

  std::unique_ptr<fp::ReplicatedExtension> inner_;
  Timers& timers_;
  std::function<void(const fp::ItemPtr&)> late_;
  std::function<std::optional<std::chrono::milliseconds>()> unansweredFor_;
  std::mutex mutex_;
  std::set<std::shared_ptr<Call>> waiting_;
  bool givenUp_ = false;
  // A call met the bound at this time, and no answer has come since.
  std::optional<Clock::time_point> silentSince_;
  std::atomic<bool> silent_{false};  // silentSince_ is set: heard() needs the lock
  // Changes begun while silent, not sent yet; whether a look-up asks.
  std::vector<std::shared_ptr<Call>> held_;
  bool probing_ = false;
  Clock::time_point probeStarted_;
  // Reads of files in the folders of contents being sent (inotify).
  int reads_ = -1;
  std::map<std::string, int> folderWatch_;  // folder -> watch
  std::map<int, std::string> watchFolder_;
  std::map<std::string, int> folderUsers_;  // folder -> calls sending from it
};

}  // namespace fusehost
