/*
 * Puts a time limit on look-ups, creations, changes and removals that it hands to an inner
 * extension. begin() registers a Call and arms a timer; then either the inner extension's answer,
 * the timer or giveUp() sets Call::answered first, and the one that does gives the caller its
 * result. A call that runs out can put the whole extension into a silent state, in which new
 * changes are held while a small probe goes out. An answer that counts as the server's, also from
 * listings and fetches, ends that state through heard() and releases the held changes. Callbacks
 * into other code run after mutex_ is released.
 */
#include "platform/fusehost/bounded_extension.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/fusehost/host_support.h"

namespace fusehost {
namespace {

using namespace std::chrono_literals;

// How often a call that sends contents looks whether they are still read.
constexpr auto kReadLook = 1s;
// How long a call waits for an answer while the server has been silent for
// the bound: long enough for a server that answers again, short enough
// that calls the kernel queued behind each other all get theirs in time.
constexpr auto kSilentGrace = 1s;
// How much later than its call a request may go out.
constexpr auto kRequestLag = 1s;

// Whether an answer is a word of the server's: not a failure to reach it.
bool fromServer(const fp::OptionalError& error) {
  // Success counts, and so does a refusal with another code, since the server had to be reached
  // for it. A cancellation arises on this side and proves nothing.
  return !error || !(error->is(fp::ErrorCode::serverUnreachable) || error->isUserCancelled());
}

}  // namespace

// The change may have reached the server before this error was given, unlike with notSentError().
// Both carry the same code, so only the message tells them apart.
fp::Error stallError() {
  return fp::Error::fileProvider(fp::ErrorCode::serverUnreachable, "Der Server antwortet nicht.");
}

// Shared by waiting_, held_ and the callback given to the inner extension, so it is still there
// when an answer comes after the error.
struct BoundedExtension::Call {
  std::string what;  // for the log
  // Set only when reads can be observed; without it the call has the plain bound, counted from its
  // start.
  std::optional<std::filesystem::path> contents;
  std::function<void(const fp::Error&)> fail;
  // Whoever turns this from false to true owns the completion, so the caller is answered once even
  // if the answer and the deadline meet.
  std::atomic<bool> answered{false};
  // A change begun while the server was silent: sent once it answers
  // anything, else given up at silentDue without being sent (mutex_).
  std::function<void()> held;
  // A look-up begun while the server was silent: the error at this time
  // unless it answers something first (the deadlines' thread only).
  std::optional<Clock::time_point> silentDue;
  // Its contents were read since the last look (mutex_); the last progress
  // (the deadlines' thread only).
  bool read = false;
  Clock::time_point progress;
};

// Compares the message as well as the code, because an unsent change and other failures to reach
// the server share serverUnreachable.
bool isStallError(const fp::Error& error) {
  const auto stall = stallError();
  return error.is(fp::ErrorCode::serverUnreachable) && error.message == stall.message;
}

// Given for changes that were still held, and for calls begun after giveUp(): the inner extension
// has not been asked, so no late answer can follow.
fp::Error notSentError() {
  return fp::Error::fileProvider(fp::ErrorCode::serverUnreachable, "Nicht gesendet: Der Server antwortet nicht.");
}

bool isNotSentError(const fp::Error& error) {
  const auto notSent = notSentError();
  return error.is(fp::ErrorCode::serverUnreachable) && error.message == notSent.message;
}

BoundedExtension::BoundedExtension(std::unique_ptr<fp::ReplicatedExtension> inner, Timers& timers,
                                   std::function<void(const fp::ItemPtr&)> late,
                                   std::function<std::optional<std::chrono::milliseconds>()> unansweredFor)
    : inner_(std::move(inner)), timers_(timers), late_(std::move(late)), unansweredFor_(std::move(unansweredFor)) {
  // Non-blocking, because takeReads() reads until the queue is empty while it holds mutex_; a
  // blocking read would stop the timers and the answers there.
  reads_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (reads_ < 0) log("Lesen gesendeter Inhalte nicht beobachtbar: " + std::string(std::strerror(errno)));
}

// Closing the descriptor also ends the folder watches still set on it.
BoundedExtension::~BoundedExtension() {
  if (reads_ >= 0) ::close(reads_);
}

// Only changes pass send. A look-up passes none and goes out from item() after this returns, even
// during a silence, as asking twice alters nothing on the server.
std::shared_ptr<BoundedExtension::Call> BoundedExtension::begin(std::string what,
                                                                std::optional<std::filesystem::path> contents,
                                                                std::function<void(const fp::Error&)> fail, Send send,
                                                                const fp::ItemIdentifier& probe) {
  auto call = std::make_shared<Call>();
  call->what = std::move(what);
  call->fail = std::move(fail);
  call->progress = timers_.now();
  std::function<void()> asking;
  bool held = false;
  {
    std::lock_guard lock(mutex_);
    // Checked under the same lock that giveUp() takes, so a call is either in the set it fails or
    // refused here.
    if (givenUp_) return nullptr;
    if (silentSince_) {
      if (send) {
        // Not sent until the server answers something: a change that fails
        // now must not be made. A look-up asks whether it answers again
        // (another one once the last has gone unanswered for the bound);
        // the calls begun meanwhile wait for that one's grace, no longer, so
        // that the kernel's queue in a folder moves on.
        held = true;
        // The function is stored in the call itself, so a shared pointer here would be a cycle
        // that keeps the call alive for good.
        call->held = [send, weak = std::weak_ptr<Call>(call)] {
          if (auto c = weak.lock()) send(c);
        };
        // One probe serves the changes begun near each other. A new one starts when the last has
        // been answered, even with an error, or has been out for the bound.
        if (!probing_ || call->progress - probeStarted_ >= kStallBound) {
          probeStarted_ = call->progress;
          asking = probeLocked(probe);
        }
        // With a probe started at 10.0 s, a change begun at 10.4 s is due at 11.0 s. One begun at
        // 12.0 s with that probe still open is due at once, because its grace is already over.
        call->silentDue = std::max(call->progress, probeStarted_ + kSilentGrace);
        held_.push_back(call);
      } else {
        // A look-up counts its grace from the start of the silence: silent since 20.0 s, one begun
        // at 20.3 s is due at 21.0 s, one begun at 25.0 s at once. It is still sent, and its late
        // answer can end the silence.
        call->silentDue = std::max(call->progress, *silentSince_ + kSilentGrace);
      }
    }
    if (contents && reads_ >= 0) {
      const std::string folder = contents->parent_path().string();
      // Calls sending from one folder share a watch, so only the first adds it. If adding fails,
      // the count is kept all the same, no reads are seen and the call keeps the bound from its
      // start.
      if (folderUsers_[folder]++ == 0) {
        const int wd = ::inotify_add_watch(reads_, folder.c_str(), IN_ACCESS | IN_ONLYDIR);
        if (wd >= 0) {
          folderWatch_[folder] = wd;
          watchFolder_[wd] = folder;
        }
      }
      call->contents = std::move(contents);
    }
    waiting_.insert(call);
  }
  // A call with contents is looked at each second to notice reads; another one needs to wake only
  // at its bound, or earlier at silentDue.
  auto first = call->progress + (call->contents ? Clock::duration(kReadLook) : Clock::duration(kStallBound));
  if (call->silentDue) first = std::min(first, *call->silentDue);
  // Armed before anything is sent, so that a request that blocks or gets no answer already has its
  // deadline.
  watch(call, first);
  // Run without the lock: the inner extension may answer within the call, and heard() then takes
  // mutex_, which is not recursive.
  if (asking) asking();
  if (send && !held) send(call);
  return call;
}

// Returns the request instead of making it, since the caller holds mutex_. An answer that says the
// server was not reached clears probing_ but leaves the silence, so the next change asks again.
std::function<void()> BoundedExtension::probeLocked(const fp::ItemIdentifier& target) {
  probing_ = true;
  log("der Server schweigt: eine Abfrage prüft, ob er wieder antwortet");
  auto done = [this](const fp::OptionalError& error) {
    {
      std::lock_guard lock(mutex_);
      probing_ = false;
    }
    heard(error);
  };
  // An empty identifier is what begin() passes on when no probe target was given; it is treated
  // like the root.
  if (target.rawValue().empty() || target.isSystemIdentifier()) {
    // The root is no item of the server's: its first page is asked for.
    struct Observer : fp::EnumerationObserver {
      std::function<void(const fp::OptionalError&)> done;
      void didEnumerate(std::vector<fp::ItemPtr>) override {}
      void finishEnumerating(std::optional<fp::Page>) override { done(std::nullopt); }
      void finishEnumeratingWithError(fp::Error e) override { done(e); }
    };
    return [this, done] {
      auto observer = std::make_shared<Observer>();
      observer->done = done;
      std::shared_ptr<fp::Enumerator> e = inner_->enumerator(fp::ItemIdentifier::rootContainer());
      e->enumerateItems(observer, fp::Page::initialPageSortedByName());
    };
  }
  return [this, target, done] {
    inner_->item(target, [done](fp::ItemPtr, fp::OptionalError error) { done(error); });
  };
}

// Taking held out of a call marks it as sent, which makes expire() choose the stall error from
// here on. Calls answered already are left out, so a change reported as unsent does not go out
// later.
std::vector<std::function<void()>> BoundedExtension::endSilenceLocked() {
  silentSince_.reset();
  silent_ = false;
  std::vector<std::function<void()>> sends;
  for (const auto& c : held_) {
    if (c->answered || !c->held) continue;
    sends.push_back(std::move(c->held));
    c->held = nullptr;
  }
  held_.clear();
  return sends;
}

void BoundedExtension::heard(const fp::OptionalError& error) {
  // silent_ mirrors silentSince_ so that the frequent case, a server that is not silent, costs no
  // lock.
  if (!silent_ || !fromServer(error)) return;
  std::vector<std::function<void()>> sends;
  {
    std::lock_guard lock(mutex_);
    // When two threads get here together, the second finds held_ empty and sends nothing, so no
    // change goes out twice.
    sends = endSilenceLocked();
  }
  if (!sends.empty()) log("der Server antwortet wieder: " + std::to_string(sends.size()) + " Änderungen gesendet");
  // After the lock is released, because a send may be answered at once and come back here through
  // answer().
  for (auto& s : sends) s();
}

// On true the caller must run the completion; on false the caller has had its error and only the
// late handlers may see the answer.
bool BoundedExtension::answer(const std::shared_ptr<Call>& call, const fp::ItemPtr& item,
                              const fp::OptionalError& error) {
  const bool inTime = !call->answered.exchange(true);
  bool tell;
  {
    // expire() and giveUp() call forget() for the calls they win, so only an answer in time does
    // it here.
    std::lock_guard lock(mutex_);
    if (inTime) forget(call);
    tell = !givenUp_;
  }
  // Also done for a late answer, which shows just as well that the server is back, and before the
  // completion, so held changes go out first.
  heard(error);
  if (inTime) return true;
  log("späte Antwort des Servers (" + call->what + "): Änderungen werden abgefragt");
  // A removal or a failure comes with no item, and late_ is called nonetheless. After giveUp() it
  // is not called.
  if (tell && late_) late_(item);
  return false;
}

// Gives back this call's share of the folder watch. With two uploads from one folder the count
// goes 2, 1, 0, and only the last ends the watch. A second call for the same Call does nothing.
void BoundedExtension::forget(const std::shared_ptr<Call>& call) {
  if (!waiting_.erase(call) || !call->contents) return;
  const std::string folder = call->contents->parent_path().string();
  auto users = folderUsers_.find(folder);
  if (users == folderUsers_.end() || --users->second > 0) return;
  folderUsers_.erase(users);
  if (auto w = folderWatch_.find(folder); w != folderWatch_.end()) {
    ::inotify_rm_watch(reads_, w->second);
    watchFolder_.erase(w->second);
    folderWatch_.erase(w);
  }
  // Events of the watch just ended mean nothing any more.
  if (folderWatch_.empty()) takeReads();
}

// Empties the whole queue, not just the events of one call: each event marks the waiting calls
// that send that file, and their own looks pick the mark up later.
void BoundedExtension::takeReads() {
  if (reads_ < 0) return;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(reads_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      // Moved on before the checks, so that continue cannot loop on one event. The record is 16
      // bytes plus the padded name: with a len of 16 the next one starts 32 bytes on.
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        // Which files were read is lost: every one counts as read.
        for (const auto& c : waiting_) c->read = true;
        continue;
      }
      const auto folder = watchFolder_.find(e->wd);
      // Passes over events about the folder itself, which carry no name, and those left from a
      // watch that forget() has ended.
      if (!(e->mask & IN_ACCESS) || e->len == 0 || folder == watchFolder_.end()) continue;
      const auto file = std::filesystem::path(folder->second) / e->name;
      for (const auto& c : waiting_) {
        if (c->contents && *c->contents == file) c->read = true;
      }
    }
  }
}

// Runs one look at the call and arms the next, until it is answered or expires. The timer holds
// the call weakly, so a finished call and its completion are not kept until the deadline.
void BoundedExtension::watch(const std::shared_ptr<Call>& call, Clock::time_point when) {
  timers_.at(when, [this, weak = std::weak_ptr<Call>(call)] {
    const auto c = weak.lock();
    if (!c || c->answered) return;
    const auto now = timers_.now();
    if (c->silentDue) {
      bool silent, held;
      {
        std::lock_guard lock(mutex_);
        silent = silentSince_.has_value();
        held = static_cast<bool>(c->held);
      }
      // A held change and a look-up begun in the silence both end here once their grace is over;
      // expire() picks the error by whether held is still set.
      if ((silent || held) && now >= *c->silentDue) return expire(c);
      // The server answered meanwhile: this call waits as any other.
      if (!silent && !held) c->silentDue.reset();
    }
    if (c->contents) {
      bool read;
      {
        std::lock_guard lock(mutex_);
        takeReads();
        // Taken and cleared in one go under the lock, so each look counts only reads since the one
        // before.
        read = std::exchange(c->read, false);
      }
      // Counts from the look, not from the read itself: a block read at 3.2 s and seen at 4.0 s
      // moves the deadline to 4.0 s plus the bound.
      if (read) c->progress = now;
    }
    // A held change that was released keeps the progress of its start, so the time it was held
    // counts towards its bound.
    const auto due = c->progress + kStallBound;
    if (now < due) {
      auto next = c->contents ? std::min<Clock::time_point>(due, now + kReadLook) : due;
      if (c->silentDue) next = std::min(next, *c->silentDue);
      return watch(c, next);
    }
    expire(c);
  });
}

// Claims the call first; if an answer was quicker, nothing is logged, no silence begins and no
// error goes out.
void BoundedExtension::expire(const std::shared_ptr<Call>& call) {
  if (call->answered.exchange(true)) return;
  // A call is several requests: while none of them, nor any other, has
  // waited about the bound for its answer, the server is slow, not silent
  // (a request goes out within moments of its call).
  bool answering = false;
  if (unansweredFor_) {
    const auto waited = unansweredFor_();
    // No open request means that what was asked has been answered. The lag is taken off because a
    // request sent 1 s after its call has waited only the bound less 1 s when the call expires,
    // and must still count as silence.
    answering = !waited || *waited < kStallBound - kRequestLag;
  }
  bool sent;
  {
    std::lock_guard lock(mutex_);
    // Read before held is cleared, under the lock endSilenceLocked() needs, so the change is
    // either released or reported as unsent.
    sent = !call->held;
    call->held = nullptr;
    // An existing silence keeps its start time, from which the grace of look-ups is counted.
    if (!silentSince_ && !(sent && answering)) {
      silentSince_ = timers_.now();
      silent_ = true;
    }
    forget(call);
  }
  if (sent && answering) {
    log("nach " + std::to_string(kStallBound.count()) + " s ohne Antwort, der Server antwortet aber langsam (" +
        call->what + ")");
  } else if (sent) {
    log("keine Antwort vom Server in " + std::to_string(kStallBound.count()) + " s (" + call->what + ")");
  } else {
    log("nicht gesendet, der Server schweigt (" + call->what + ")");
  }
  // Off the deadlines' thread: the answer may keep a large copy.
  auto fail = [call, error = sent ? stallError() : notSentError()] { call->fail(error); };
  try {
    // If no thread can be started, the error is given on this one: slower for the other deadlines,
    // but the caller is not left waiting.
    std::thread(fail).detach();
  } catch (const std::system_error&) {
    fail();
  }
}

void BoundedExtension::giveUp() {
  std::vector<std::shared_ptr<Call>> calls;
  std::set<std::shared_ptr<Call>> unsent;
  {
    std::lock_guard lock(mutex_);
    givenUp_ = true;
    // Copied because forget() erases from waiting_ and because the errors are given without the
    // lock.
    calls.assign(waiting_.begin(), waiting_.end());
    for (const auto& c : held_) {
      // Remembered before held is cleared, since that was the only sign that the change had not
      // gone out.
      if (c->held) unsent.insert(c);
      c->held = nullptr;
    }
    held_.clear();
  }
  for (const auto& c : calls) {
    if (c->answered.exchange(true)) continue;
    {
      std::lock_guard lock(mutex_);
      forget(c);
    }
    c->fail(unsent.count(c) ? notSentError() : stallError());
  }
}

fp::ProgressPtr BoundedExtension::item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) {
  // The completion is copied into both the error path and the answer path; Call::answered decides
  // which of them uses it.
  auto call = begin("Abfrage", std::nullopt, [completion](const fp::Error& e) { completion(nullptr, e); });
  if (!call) {
    completion(nullptr, notSentError());
    return fp::Progress::make(1);
  }
  return inner_->item(identifier, [this, call, completion](fp::ItemPtr item, fp::OptionalError error) {
    if (answer(call, error ? nullptr : item, error)) completion(std::move(item), std::move(error));
  });
}

// Shared by creation and change. send may run during begin(), much later from heard(), or not at
// all, so start must own what it uses.
fp::ProgressPtr BoundedExtension::changeCall(std::string what, const std::optional<std::filesystem::path>& contents,
                                             fp::ItemChangeCompletion completion, Late late,
                                             const fp::ItemIdentifier& probe,
                                             std::function<fp::ProgressPtr(fp::ItemChangeCompletion)> start) {
  // The host follows its changes by their answers, not their progress.
  auto send = [this, completion, late = std::move(late), start = std::move(start)](const std::shared_ptr<Call>& call) {
    start([this, call, completion, late](fp::ItemPtr item, fp::ItemFields pending, bool fetch,
                                         fp::OptionalError error) {
      if (answer(call, error ? nullptr : item, error)) {
        return completion(std::move(item), pending, fetch, std::move(error));
      }
      // Reached only when the caller has already had the error; the sender then learns here what
      // became of its change.
      if (late) late(error ? nullptr : item, error);
    });
  };
  auto call = begin(
      std::move(what), contents, [completion](const fp::Error& e) { completion(nullptr, 0, false, e); }, send,
      probe);
  if (!call) completion(nullptr, 0, false, notSentError());
  return fp::Progress::make(1);
}

fp::ProgressPtr BoundedExtension::createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                                             std::optional<std::filesystem::path> contents,
                                             fp::CreateItemOptions options, fp::ItemChangeCompletion completion,
                                             Late late) {
  // The caller's item is only a reference and may be gone when a held creation is sent, so a copy
  // travels with it.
  auto tmpl = std::make_shared<fp::PlainItem>(fp::PlainItem::copyOf(itemTemplate));
  return changeCall("Anlegen von " + itemTemplate.filename(), contents, std::move(completion), std::move(late),
                    itemTemplate.parentItemIdentifier(),
                    [this, tmpl, fields, contents, options](fp::ItemChangeCompletion done) {
                      return inner_->createItem(*tmpl, fields, contents, options, std::move(done));
                    });
}

fp::ProgressPtr BoundedExtension::modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion,
                                             fp::ItemFields changedFields,
                                             std::optional<std::filesystem::path> contents,
                                             fp::ModifyItemOptions options, fp::ItemChangeCompletion completion,
                                             Late late) {
  auto changed = std::make_shared<fp::PlainItem>(fp::PlainItem::copyOf(item));
  return changeCall("Ändern von " + item.filename(), contents, std::move(completion), std::move(late),
                    item.itemIdentifier(),
                    [this, changed, baseVersion, changedFields, contents, options](fp::ItemChangeCompletion done) {
                      return inner_->modifyItem(*changed, baseVersion, changedFields, contents, options,
                                                std::move(done));
                    });
}

fp::ProgressPtr BoundedExtension::deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                                             fp::DeleteItemOptions options, fp::DeleteCompletion completion,
                                             LateRemoval late) {
  // Does not go through changeCall() because a removal answers with an error alone; holding,
  // deadline and late answer work the same way.
  auto send = [this, identifier, baseVersion, options, completion, late](const std::shared_ptr<Call>& call) {
    inner_->deleteItem(identifier, baseVersion, options, [this, call, completion, late](fp::OptionalError error) {
      if (answer(call, nullptr, error)) return completion(std::move(error));
      if (late) late(error);
    });
  };
  auto call = begin("Löschen von " + identifier.rawValue(), std::nullopt,
                    [completion](const fp::Error& e) { completion(e); }, send, identifier);
  if (!call) completion(notSentError());
  return fp::Progress::make(1);
}

namespace {

// Observers whose every answer tells the extension the server answers.
struct HeardListing final : fp::EnumerationObserver {
  HeardListing(BoundedExtension& ext, std::shared_ptr<fp::EnumerationObserver> inner)
      : ext(ext), inner(std::move(inner)) {}
  void didEnumerate(std::vector<fp::ItemPtr> items) override {
    ext.heard();
    inner->didEnumerate(std::move(items));
  }
  void finishEnumerating(std::optional<fp::Page> next) override {
    ext.heard();
    inner->finishEnumerating(std::move(next));
  }
  void finishEnumeratingWithError(fp::Error e) override {
    ext.heard(e);
    inner->finishEnumeratingWithError(std::move(e));
  }
  BoundedExtension& ext;
  std::shared_ptr<fp::EnumerationObserver> inner;
};

struct HeardChanges final : fp::ChangeObserver {
  HeardChanges(BoundedExtension& ext, std::shared_ptr<fp::ChangeObserver> inner) : ext(ext), inner(std::move(inner)) {}
  void didUpdate(std::vector<fp::ItemPtr> items) override {
    ext.heard();
    inner->didUpdate(std::move(items));
  }
  void didDelete(std::vector<fp::ItemIdentifier> ids) override {
    ext.heard();
    inner->didDelete(std::move(ids));
  }
  void finishEnumeratingChanges(fp::SyncAnchor anchor, bool more) override {
    ext.heard();
    inner->finishEnumeratingChanges(std::move(anchor), more);
  }
  void finishEnumeratingWithError(fp::Error e) override {
    // The error is passed along because one that says the server was not reached must not end the
    // silence.
    ext.heard(e);
    inner->finishEnumeratingWithError(std::move(e));
  }
  BoundedExtension& ext;
  std::shared_ptr<fp::ChangeObserver> inner;
};

// Wraps the observers rather than the calls: asking proves nothing, only what comes back does.
class HeardEnumerator final : public fp::Enumerator {
 public:
  HeardEnumerator(BoundedExtension& ext, std::unique_ptr<fp::Enumerator> inner) : ext_(ext), inner_(std::move(inner)) {}
  void invalidate() override { inner_->invalidate(); }
  void enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page page) override {
    inner_->enumerateItems(std::make_shared<HeardListing>(ext_, std::move(observer)), std::move(page));
  }
  void enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor anchor) override {
    inner_->enumerateChanges(std::make_shared<HeardChanges>(ext_, std::move(observer)), std::move(anchor));
  }
  // The anchor may come from what is stored here: no word of the server.
  void currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) override {
    inner_->currentSyncAnchor(std::move(completion));
  }

 private:
  BoundedExtension& ext_;
  std::unique_ptr<fp::Enumerator> inner_;
};

}  // namespace

std::unique_ptr<fp::Enumerator> BoundedExtension::enumerator(const fp::ItemIdentifier& container) {
  return std::make_unique<HeardEnumerator>(*this, inner_->enumerator(container));
}

fp::ProgressPtr BoundedExtension::fetchContents(const fp::ItemIdentifier& identifier,
                                                std::optional<fp::ItemVersion> requestedVersion,
                                                fp::FetchPartial partial, fp::FetchCompletion completion) {
  // Stays empty when the caller wants no partial contents, so the inner extension can still see
  // that none are wanted.
  fp::FetchPartial told;
  if (partial) {
    told = [this, partial = std::move(partial)](const std::filesystem::path& file, std::int64_t ready) {
      // Bytes arriving end a silence long before a large fetch is complete.
      heard();
      partial(file, ready);
    };
  }
  return inner_->fetchContents(
      identifier, std::move(requestedVersion), std::move(told),
      [this, completion = std::move(completion)](std::optional<std::filesystem::path> file, fp::ItemPtr item,
                                                 fp::OptionalError error) {
        heard(error);
        completion(std::move(file), std::move(item), std::move(error));
      });
}

}  // namespace fusehost
