// A server of the test's own for the mount's files without FUSE, on a
// clock that moves only when the test says so: each call is answered in
// time, refused, at the stall bound, never sent, or late, as the test
// decides; its folders list the files it holds.
#pragma once

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fusehost/host_support.h"
#include "platform/fusehost/server_calls.h"
#include "platform/fusehost/timers.h"

namespace fusehost::testing {

namespace fs = std::filesystem;
using Clock = Timers::Clock;
using namespace std::chrono_literals;


// A clock that moves only when told; what is due runs in time order.
class TestClock final : public fusehost::Timers {
 public:
  Clock::time_point now() const override { return now_; }
  void at(Clock::time_point when, std::function<void()> f) override { due_.emplace(when, std::move(f)); }
  void advance(Clock::duration by) {
    const auto until = now_ + by;
    while (!due_.empty() && due_.begin()->first <= until) {
      auto it = due_.begin();
      now_ = std::max(now_, it->first);
      auto f = std::move(it->second);
      due_.erase(it);
      f();
    }
    now_ = until;
  }

 private:
  Clock::time_point now_ = Clock::time_point(24h);
  std::multimap<Clock::time_point, std::function<void()>> due_;
};

// The server, answering each change when the test says: in time, refused,
// or after the bound (the call gets the stall error at the bound of its
// start, the answer goes to `late`). A name taken in a folder gets a
// number, as the real server's does.
class TestServer final : public fusehost::ServerCalls, public fp::ReplicatedExtension {
 public:
  struct File {
    std::string folder, name, bytes;
    std::int64_t version = 1;
    bool trash = false;
  };
  struct Call {
    enum Kind { create, modify, remove } kind;
    std::string what;
    std::string folder, name, bytes;
    std::int64_t id = 0;
    bool hasBytes = false, moves = false;
    fp::ItemVersion base;
    fp::ItemChangeCompletion done;
    fp::DeleteCompletion removed;
    Late late;
    LateRemoval lateRemoval;
    bool expired = false;
    bool neverSent = false;  // never leaves: the error of a call not sent at the bound, nothing later
    bool racing = false;     // made just as the bound passes: its late answer comes before the error
  };

  explicit TestServer(TestClock& clock) : clock_(&clock) {}
  void setClock(TestClock& clock) { clock_ = &clock; }

  std::map<std::int64_t, File> files;
  std::vector<std::shared_ptr<Call>> calls;  // every call, in the order made
  std::int64_t nextId = 10;
  bool stopped = false;

  static fp::ItemIdentifier idOf(std::int64_t id) { return fp::ItemIdentifier("f" + std::to_string(id)); }
  fp::ItemPtr itemOf(std::int64_t id) const {
    const auto& f = files.at(id);
    auto item = std::make_shared<fp::PlainItem>();
    item->identifier = idOf(id);
    item->parent = fp::ItemIdentifier(f.folder);
    item->name = f.name;
    item->size = static_cast<std::int64_t>(f.bytes.size());
    // As the server's: the SHA-256 of the bytes and the version's number.
    const auto tag = QCryptographicHash::hash(QByteArray::fromStdString(f.bytes), QCryptographicHash::Sha256)
                         .toHex()
                         .toStdString() +
                     ":" + std::to_string(f.version);
    item->version.contentVersion = fp::Bytes(tag.begin(), tag.end());
    item->versionNumber = f.version;
    item->type = fp::ContentType::data();
    item->caps = fp::allowsReading | fp::allowsWriting;
    return item;
  }
  std::int64_t add(const std::string& folder, const std::string& name, const std::string& bytes) {
    const auto id = nextId++;
    files[id] = File{folder, name, bytes, 1, false};
    return id;
  }
  // The names in a folder (none in the trash), with their bytes.
  std::map<std::string, std::string> in(const std::string& folder) const {
    std::map<std::string, std::string> out;
    for (const auto& [id, f] : files) {
      if (f.folder == folder && !f.trash) out[f.name] = f.bytes;
    }
    return out;
  }
  // Calls not answered yet (neither in time nor late).
  std::vector<std::shared_ptr<Call>> open() const {
    std::vector<std::shared_ptr<Call>> out;
    for (const auto& c : calls) {
      if (c->done || c->removed || c->late || c->lateRemoval) out.push_back(c);
    }
    return out;
  }

  // Answers a call: made (or refused with insufficient quota).
  void answer(const std::shared_ptr<Call>& c, bool made) {
    fp::OptionalError error;
    fp::ItemPtr item;
    if (!made) {
      error = fp::Error::fileProvider(fp::ErrorCode::insufficientQuota, "voll");
    } else if (c->kind == Call::create) {
      std::string name = c->name;
      for (int k = 1; taken(c->folder, name); ++k) {
        const auto dot = c->name.rfind('.');
        name = dot == std::string::npos || dot == 0 ? c->name + " (" + std::to_string(k) + ")"
                                                    : c->name.substr(0, dot) + " (" + std::to_string(k) + ")" +
                                                          c->name.substr(dot);
      }
      item = itemOf(add(c->folder, name, c->bytes));
    } else if (!files.count(c->id) || files[c->id].trash) {
      error = fp::Error::fileProvider(fp::ErrorCode::noSuchItem);
    } else if (c->kind == Call::modify) {
      auto& f = files[c->id];
      if (c->hasBytes && itemOf(c->id)->itemVersion().contentVersion != c->base.contentVersion) {
        error = fp::Error::fileProvider(fp::ErrorCode::cannotSynchronize, "412");
      } else {
        if (c->moves) {
          if (taken(c->folder, c->name)) {
            error = fp::Error::fileProvider(fp::ErrorCode::filenameCollision);
          } else {
            f.folder = c->folder;
            f.name = c->name;
          }
        }
        if (!error && c->hasBytes) {
          f.bytes = c->bytes;
          ++f.version;
        }
        if (!error) item = itemOf(c->id);
      }
    } else {
      if (itemOf(c->id)->itemVersion().contentVersion != c->base.contentVersion) {
        error = fp::Error::fileProvider(fp::ErrorCode::deletionRejected);
      } else {
        files[c->id].trash = true;
      }
    }
    auto done = std::exchange(c->done, nullptr);
    auto removed = std::exchange(c->removed, nullptr);
    auto late = std::exchange(c->late, nullptr);
    auto lateRemoval = std::exchange(c->lateRemoval, nullptr);
    if (c->expired) {
      if (late && !stopped) late(item, error);
      if (lateRemoval && !stopped) lateRemoval(error);
      return;
    }
    if (done) done(item, 0, false, error);
    if (removed) removed(error);
  }

  // The host stops: every call still waiting gets the stall error, no late
  // answer reaches it.
  void stop() {
    stopped = true;
    for (const auto& c : calls) {
      if (c->expired) continue;
      c->expired = true;
      auto done = std::exchange(c->done, nullptr);
      auto removed = std::exchange(c->removed, nullptr);
      if (done) done(nullptr, 0, false, fusehost::stallError());
      if (removed) removed(fusehost::stallError());
    }
  }

  // ---- ServerCalls
  fp::ProgressPtr createItem(const fp::Item& tmpl, fp::ItemFields, std::optional<fs::path> contents,
                             fp::CreateItemOptions, fp::ItemChangeCompletion completion, Late late) override {
    auto c = std::make_shared<Call>();
    c->kind = Call::create;
    c->folder = tmpl.parentItemIdentifier().rawValue();
    c->name = tmpl.filename();
    if (contents) c->bytes = readAll(*contents);
    c->what = "anlegen " + c->name;
    return begin(c, std::move(completion), nullptr, std::move(late));
  }
  fp::ProgressPtr modifyItem(const fp::Item& item, const fp::ItemVersion& base, fp::ItemFields changed,
                             std::optional<fs::path> contents, fp::ModifyItemOptions,
                             fp::ItemChangeCompletion completion, Late late) override {
    auto c = std::make_shared<Call>();
    c->kind = Call::modify;
    c->id = numberOf(item.itemIdentifier());
    c->base = base;
    c->hasBytes = (changed & fp::Field::contents) && contents;
    if (c->hasBytes) c->bytes = readAll(*contents);
    c->moves = changed & (fp::Field::filename | fp::Field::parentItemIdentifier);
    c->folder = item.parentItemIdentifier().rawValue();
    c->name = item.filename();
    c->what = "ändern " + item.filename();
    return begin(c, std::move(completion), nullptr, std::move(late));
  }
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& id, const fp::ItemVersion& base, fp::DeleteItemOptions options,
                             fp::DeleteCompletion completion) override {
    return deleteItem(id, base, options, std::move(completion), nullptr);
  }
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& id, const fp::ItemVersion& base, fp::DeleteItemOptions,
                             fp::DeleteCompletion completion, LateRemoval late) override {
    auto c = std::make_shared<Call>();
    c->kind = Call::remove;
    c->id = numberOf(id);
    c->base = base;
    c->what = "löschen " + id.rawValue();
    c->lateRemoval = std::move(late);
    return begin(c, nullptr, std::move(completion), nullptr);
  }

  // ---- The extension: folders listed from the files (for the leftovers
  // of a host that ended).
  void invalidate() override {}
  fp::ProgressPtr item(const fp::ItemIdentifier&, fp::ItemCompletion completion) override {
    completion(nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
    return fp::Progress::make(1);
  }
  std::unique_ptr<fp::Enumerator> enumerator(const fp::ItemIdentifier& container) override;
  // Delivered at once, as a file of its own in `fetched`.
  fs::path fetched;
  fp::ProgressPtr fetchContents(const fp::ItemIdentifier& id, std::optional<fp::ItemVersion>,
                                fp::FetchCompletion completion) override {
    const auto n = numberOf(id);
    if (n < 0 || !files.count(n)) {
      completion(std::nullopt, nullptr, fp::Error::fileProvider(fp::ErrorCode::noSuchItem));
      return fp::Progress::make(1);
    }
    const auto file = fetched / ("f" + std::to_string(++deliveries_));
    std::ofstream(file, std::ios::binary) << files.at(n).bytes;
    completion(file, itemOf(n), std::nullopt);
    return fp::Progress::make(1);
  }
  fp::ProgressPtr createItem(const fp::Item&, fp::ItemFields, std::optional<fs::path>, fp::CreateItemOptions,
                             fp::ItemChangeCompletion completion) override {
    completion(nullptr, 0, false, fp::Error::fileProvider(fp::ErrorCode::cannotSynchronize));
    return fp::Progress::make(1);
  }
  fp::ProgressPtr modifyItem(const fp::Item&, const fp::ItemVersion&, fp::ItemFields, std::optional<fs::path>,
                             fp::ModifyItemOptions, fp::ItemChangeCompletion completion) override {
    completion(nullptr, 0, false, fp::Error::fileProvider(fp::ErrorCode::cannotSynchronize));
    return fp::Progress::make(1);
  }

  // The number of one of its files ("f12"); a call for anything else is
  // wrong (-1, and told).
  std::vector<std::string> wrongIds;
  std::int64_t numberOf(const fp::ItemIdentifier& id) {
    const auto& raw = id.rawValue();
    if (raw.size() > 1 && raw[0] == 'f' && raw.find_first_not_of("0123456789", 1) == std::string::npos) {
      return std::stoll(raw.substr(1));
    }
    wrongIds.push_back(raw);
    return -1;
  }

  static std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  bool taken(const std::string& folder, const std::string& name) const {
    for (const auto& [id, f] : files) {
      if (f.folder == folder && f.name == name && !f.trash) return true;
    }
    return false;
  }
  fp::ProgressPtr begin(const std::shared_ptr<Call>& c, fp::ItemChangeCompletion done, fp::DeleteCompletion removed,
                        Late late) {
    c->done = std::move(done);
    c->removed = std::move(removed);
    c->late = std::move(late);
    if (stopped) {
      c->expired = true;
      if (c->done) std::exchange(c->done, nullptr)(nullptr, 0, false, fusehost::stallError());
      if (c->removed) std::exchange(c->removed, nullptr)(fusehost::stallError());
      return fp::Progress::make(1);
    }
    calls.push_back(c);
    // The bound of its start: the error now, the answer later goes to late.
    clock_->at(clock_->now() + kStallBound, [this, c] {
      if (c->expired || (!c->done && !c->removed)) return;
      if (c->racing) {
        auto done = std::exchange(c->done, nullptr);
        c->expired = true;
        answer(c, true);  // to late
        if (done) done(nullptr, 0, false, fusehost::stallError());
        return;
      }
      c->expired = true;
      auto done = std::exchange(c->done, nullptr);
      auto removed = std::exchange(c->removed, nullptr);
      const auto error = c->neverSent ? fusehost::notSentError() : fusehost::stallError();
      if (c->neverSent) {
        c->late = nullptr;
        c->lateRemoval = nullptr;
      }
      if (done) done(nullptr, 0, false, error);
      if (removed) removed(error);
    });
    return fp::Progress::make(1);
  }

  TestClock* clock_;
  int deliveries_ = 0;
};

class ListedFolder final : public fp::Enumerator {
 public:
  ListedFolder(TestServer& server, std::string folder) : server_(server), folder_(std::move(folder)) {}
  void invalidate() override {}
  void enumerateItems(std::shared_ptr<fp::EnumerationObserver> observer, fp::Page) override {
    std::vector<fp::ItemPtr> items;
    for (const auto& [id, f] : server_.files) {
      if (f.folder == folder_ && !f.trash) items.push_back(server_.itemOf(id));
    }
    observer->didEnumerate(std::move(items));
    observer->finishEnumerating(std::nullopt);
  }
  void enumerateChanges(std::shared_ptr<fp::ChangeObserver> observer, fp::SyncAnchor) override {
    observer->finishEnumeratingWithError(fp::Error::fileProvider(fp::ErrorCode::syncAnchorExpired));
  }
  void currentSyncAnchor(std::function<void(std::optional<fp::SyncAnchor>)> completion) override {
    completion(std::nullopt);
  }

 private:
  TestServer& server_;
  std::string folder_;
};

inline std::unique_ptr<fp::Enumerator> TestServer::enumerator(const fp::ItemIdentifier& container) {
  return std::make_unique<ListedFolder>(*this, container.rawValue());
}

}  // namespace fusehost::testing
