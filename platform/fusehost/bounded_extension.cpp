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

fp::Error stallError() {
  return fp::Error::fileProvider(fp::ErrorCode::serverUnreachable, "Der Server antwortet nicht.");
}

}  // namespace

struct BoundedExtension::Call {
  std::string what;  // for the log
  std::optional<std::filesystem::path> contents;
  std::function<void()> fail;
  Late late;
  std::atomic<bool> answered{false};
  // Begun while the server was silent: the error at this time unless it
  // answers something first (the deadlines' thread only).
  std::optional<Clock::time_point> silentDue;
  // Its contents were read since the last look (mutex_); the last progress
  // (the deadlines' thread only).
  bool read = false;
  Clock::time_point progress;
};

BoundedExtension::BoundedExtension(std::unique_ptr<fp::ReplicatedExtension> inner, Deadlines& deadlines,
                                   std::function<void(const fp::ItemPtr&)> late)
    : inner_(std::move(inner)), deadlines_(deadlines), late_(std::move(late)) {
  reads_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (reads_ < 0) log("Lesen gesendeter Inhalte nicht beobachtbar: " + std::string(std::strerror(errno)));
}

BoundedExtension::~BoundedExtension() {
  if (reads_ >= 0) ::close(reads_);
}

std::shared_ptr<BoundedExtension::Call> BoundedExtension::begin(std::string what,
                                                                std::optional<std::filesystem::path> contents,
                                                                std::function<void()> fail) {
  auto call = std::make_shared<Call>();
  call->what = std::move(what);
  call->fail = std::move(fail);
  call->progress = Clock::now();
  {
    std::lock_guard lock(mutex_);
    if (givenUp_) return nullptr;
    if (silentSince_) call->silentDue = std::max(call->progress, *silentSince_ + kSilentGrace);
    if (contents && reads_ >= 0) {
      const std::string folder = contents->parent_path().string();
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
  auto first = call->progress + (call->contents ? Clock::duration(kReadLook) : Clock::duration(kStallBound));
  if (call->silentDue) first = std::min(first, *call->silentDue);
  watch(call, first);
  return call;
}

bool BoundedExtension::answer(const std::shared_ptr<Call>& call, const fp::ItemPtr& item) {
  const bool inTime = !call->answered.exchange(true);
  bool tell;
  {
    std::lock_guard lock(mutex_);
    silentSince_.reset();  // the server answers
    if (inTime) {
      forget(call);
      return true;
    }
    tell = !givenUp_;
  }
  log("späte Antwort des Servers (" + call->what + "): Änderungen werden abgefragt");
  if (tell && late_) late_(item);
  return false;
}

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

void BoundedExtension::takeReads() {
  if (reads_ < 0) return;
  alignas(inotify_event) char buf[16384];
  for (;;) {
    const ssize_t n = ::read(reads_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        // Which files were read is lost: every one counts as read.
        for (const auto& c : waiting_) c->read = true;
        continue;
      }
      const auto folder = watchFolder_.find(e->wd);
      if (!(e->mask & IN_ACCESS) || e->len == 0 || folder == watchFolder_.end()) continue;
      const auto file = std::filesystem::path(folder->second) / e->name;
      for (const auto& c : waiting_) {
        if (c->contents && *c->contents == file) c->read = true;
      }
    }
  }
}

void BoundedExtension::watch(const std::shared_ptr<Call>& call, Clock::time_point when) {
  deadlines_.at(when, [this, weak = std::weak_ptr<Call>(call)] {
    const auto c = weak.lock();
    if (!c || c->answered) return;
    const auto now = Clock::now();
    if (c->silentDue) {
      bool silent;
      {
        std::lock_guard lock(mutex_);
        silent = silentSince_.has_value();
      }
      if (silent && now >= *c->silentDue) return expire(c);
      // The server answered meanwhile: this call waits as any other.
      if (!silent) c->silentDue.reset();
    }
    if (c->contents) {
      bool read;
      {
        std::lock_guard lock(mutex_);
        takeReads();
        read = std::exchange(c->read, false);
      }
      if (read) c->progress = now;
    }
    const auto due = c->progress + kStallBound;
    if (now < due) {
      auto next = c->contents ? std::min<Clock::time_point>(due, now + kReadLook) : due;
      if (c->silentDue) next = std::min(next, *c->silentDue);
      return watch(c, next);
    }
    expire(c);
  });
}

void BoundedExtension::expire(const std::shared_ptr<Call>& call) {
  if (call->answered.exchange(true)) return;
  {
    std::lock_guard lock(mutex_);
    if (!silentSince_) silentSince_ = Clock::now();
    forget(call);
  }
  log("keine Antwort vom Server in " + std::to_string(kStallBound.count()) + " s (" + call->what + ")");
  // Off the deadlines' thread: the answer may keep a large copy.
  try {
    std::thread(call->fail).detach();
  } catch (const std::system_error&) {
    call->fail();
  }
}

void BoundedExtension::giveUp() {
  std::vector<std::shared_ptr<Call>> calls;
  {
    std::lock_guard lock(mutex_);
    givenUp_ = true;
    calls.assign(waiting_.begin(), waiting_.end());
  }
  for (const auto& c : calls) {
    if (c->answered.exchange(true)) continue;
    {
      std::lock_guard lock(mutex_);
      forget(c);
    }
    c->fail();
  }
}

fp::ProgressPtr BoundedExtension::item(const fp::ItemIdentifier& identifier, fp::ItemCompletion completion) {
  auto call = begin("Abfrage", std::nullopt, [completion] { completion(nullptr, stallError()); });
  if (!call) {
    completion(nullptr, stallError());
    return fp::Progress::make(1);
  }
  return inner_->item(identifier, [this, call, completion](fp::ItemPtr item, fp::OptionalError error) {
    if (answer(call, error ? nullptr : item)) completion(std::move(item), std::move(error));
  });
}

fp::ProgressPtr BoundedExtension::changeCall(std::string what, const std::optional<std::filesystem::path>& contents,
                                             fp::ItemChangeCompletion completion, Late late,
                                             const std::function<fp::ProgressPtr(fp::ItemChangeCompletion)>& start) {
  auto call = begin(std::move(what), contents, [completion] { completion(nullptr, 0, false, stallError()); });
  if (!call) {
    completion(nullptr, 0, false, stallError());
    return fp::Progress::make(1);
  }
  call->late = std::move(late);
  return start([this, call, completion](fp::ItemPtr item, fp::ItemFields pending, bool fetch, fp::OptionalError error) {
    if (answer(call, error ? nullptr : item)) return completion(std::move(item), pending, fetch, std::move(error));
    if (call->late) call->late(error ? nullptr : item, error);
  });
}

fp::ProgressPtr BoundedExtension::createItem(const fp::Item& itemTemplate, fp::ItemFields fields,
                                             std::optional<std::filesystem::path> contents,
                                             fp::CreateItemOptions options, fp::ItemChangeCompletion completion,
                                             Late late) {
  return changeCall("Anlegen von " + itemTemplate.filename(), contents, std::move(completion), std::move(late),
                    [&](fp::ItemChangeCompletion done) {
                      return inner_->createItem(itemTemplate, fields, contents, options, std::move(done));
                    });
}

fp::ProgressPtr BoundedExtension::modifyItem(const fp::Item& item, const fp::ItemVersion& baseVersion,
                                             fp::ItemFields changedFields,
                                             std::optional<std::filesystem::path> contents,
                                             fp::ModifyItemOptions options, fp::ItemChangeCompletion completion,
                                             Late late) {
  return changeCall("Ändern von " + item.filename(), contents, std::move(completion), std::move(late),
                    [&](fp::ItemChangeCompletion done) {
                      return inner_->modifyItem(item, baseVersion, changedFields, contents, options, std::move(done));
                    });
}

fp::ProgressPtr BoundedExtension::deleteItem(const fp::ItemIdentifier& identifier, const fp::ItemVersion& baseVersion,
                                             fp::DeleteItemOptions options, fp::DeleteCompletion completion) {
  auto call = begin("Löschen von " + identifier.rawValue(), std::nullopt, [completion] { completion(stallError()); });
  if (!call) {
    completion(stallError());
    return fp::Progress::make(1);
  }
  return inner_->deleteItem(identifier, baseVersion, options, [this, call, completion](fp::OptionalError error) {
    if (answer(call)) completion(std::move(error));
  });
}

}  // namespace fusehost
