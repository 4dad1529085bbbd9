// The names of the mount under change rounds answered late, without FUSE:
// a file renamed and renamed back, removed and made anew, while change
// rounds are asked before and answered after each step, in every order.
// After each the mount shows the server's names, none numbered.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fusehost/content_cache.h"
#include "platform/fusehost/content_fetch.h"
#include "platform/fusehost/file_owner.h"
#include "platform/fusehost/files.h"
#include "platform/fusehost/host_support.h"
#include "platform/fusehost/inode_table.h"
#include "platform/fusehost/listing_cache.h"
#include "platform/fusehost/server_calls.h"
#include "platform/fusehost/staging.h"
#include "platform/fusehost/sync_loop.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fusehost::Files;
using fusehost::Handle;
using fusehost::kStallBound;
using Clock = fusehost::Timers::Clock;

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
    bool expired = false;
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
    item->version.contentVersion = fp::Bytes{static_cast<std::uint8_t>('v'), static_cast<std::uint8_t>(f.version)};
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
      if (c->done || c->removed || c->late) out.push_back(c);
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
    if (c->expired) {
      if (late && !stopped) late(item, error);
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
  // Removals here are answered in time or at the bound; no late answer.
  fp::ProgressPtr deleteItem(const fp::ItemIdentifier& id, const fp::ItemVersion& base, fp::DeleteItemOptions,
                             fp::DeleteCompletion completion, LateRemoval) override {
    auto c = std::make_shared<Call>();
    c->kind = Call::remove;
    c->id = numberOf(id);
    c->base = base;
    c->what = "löschen " + id.rawValue();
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
    clock_->at(clock_->now() + kStallBound, [c] {
      if (c->expired || (!c->done && !c->removed)) return;
      c->expired = true;
      auto done = std::exchange(c->done, nullptr);
      auto removed = std::exchange(c->removed, nullptr);
      if (done) done(nullptr, 0, false, fusehost::stallError());
      if (removed) removed(fusehost::stallError());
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

std::unique_ptr<fp::Enumerator> TestServer::enumerator(const fp::ItemIdentifier& container) {
  return std::make_unique<ListedFolder>(*this, container.rawValue());
}

// One host's files over a folder "d" (listed) holding the server's file
// "s".
class Mount {
 public:
  static constexpr const char* kFolder = "d1";

  Mount(const fs::path& dir, TestClock& clock, TestServer& server)
      : server_(server),
        cache_(std::make_unique<fusehost::ContentCache>(dir / "inhalt", 1ull << 30)),
        listings_(tree_, server, clock),
        sync_(tree_, server, cache_, std::chrono::seconds(3600)),
        content_(tree_, server, cache_, sync_, clock),
        staging_(dir),
        files_(tree_, listings_, &content_, staging_, sync_, server, clock, cache_) {
    fs::create_directories(dir / "staging");
    fs::create_directories(dir / "geholt");
    server.fetched = dir / "geholt";
    staging_.setFolder(dir / "staging");
    files_.setRemovalFolder(dir / "entfernen");
    auto folder = std::make_shared<fp::PlainItem>();
    folder->identifier = fp::ItemIdentifier(kFolder);
    folder->name = "d";
    folder->type = fp::ContentType::folder();
    folder->caps = fp::allowsReading | fp::allowsWriting;
    std::lock_guard lock(tree_.mutex);
    fusehost::Node* d = tree_.makeNode(folder);
    tree_.attach(tree_.node(FUSE_ROOT_ID), d, "d");
    d->listed = true;
    d_ = d->ino;
    for (const auto& [id, f] : server.files) {
      if (f.folder != kFolder || f.trash) continue;
      tree_.attach(d, tree_.makeNode(server.itemOf(id)), f.name);
    }
  }
  ~Mount() {
    for (auto& [ino, n] : tree_.nodes) {
      if (n->file) n->file->letGoOfFill();
    }
  }

  Files& files() { return files_; }
  fuse_ino_t d() const { return d_; }
  // The names the mount shows in d.
  std::set<std::string> shown() {
    std::set<std::string> out;
    std::lock_guard lock(tree_.mutex);
    for (const auto& [name, ino] : tree_.node(d_)->children) out.insert(name);
    return out;
  }

  // A change round: asked now (what the server holds now, its number),
  // answered later.
  struct Round {
    std::uint64_t number = 0;
    std::vector<fp::ItemPtr> updated;
    std::vector<fp::ItemIdentifier> deleted;
  };
  Round ask() {
    Round r;
    for (const auto& [id, f] : server_.files) {
      if (f.trash)
        r.deleted.push_back(TestServer::idOf(id));
      else
        r.updated.push_back(server_.itemOf(id));
    }
    std::lock_guard lock(tree_.mutex);
    r.number = tree_.startRound();
    return r;
  }
  void answer(const Round& r) {
    std::lock_guard lock(tree_.mutex);
    tree_.forgetGone(r.number);
    tree_.applyChanges(r.updated, r.deleted, nullptr, r.number);
  }

 private:
  TestServer& server_;
  fusehost::InodeTable tree_;
  std::unique_ptr<fusehost::ContentCache> cache_;
  fusehost::ListingCache listings_;
  fusehost::SyncLoop sync_;
  fusehost::ContentFetch content_;
  fusehost::Staging staging_;
  Files files_;
  fuse_ino_t d_ = 0;
};

// The steps of the kernel, each begun once the one before was answered
// (as one process makes them), the server's answer to each, and two change
// rounds, the second asked once the first was answered.
enum Event { call, answer, ask1, answer1, ask2, answer2 };

std::string names(const std::set<std::string>& s) {
  std::string out = "{";
  for (const auto& n : s) out += " " + n;
  return out + " }";
}

// Runs one order; empty when it ended as it should, else what went wrong.
std::string runOrder(const fs::path& dir, const std::vector<Event>& order) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  TestClock clock;
  TestServer server(clock);
  server.files[1] = TestServer::File{Mount::kFolder, "s", "alt", 1, false};
  std::string steps;
  Mount mount(dir / "host", clock, server);
  std::vector<int> results;
  Handle* handle = nullptr;
  const char* stepNames[] = {"rename s s-r", "rename s-r s", "unlink s", "neues s"};
  const auto done = [&](int err) { results.push_back(err); };
  const std::vector<std::function<void()>> calls = {
      [&] { mount.files().rename(mount.d(), "s", mount.d(), "s-r", 0, done); },
      [&] { mount.files().rename(mount.d(), "s-r", mount.d(), "s", 0, done); },
      [&] { mount.files().remove(mount.d(), "s", false, done); },
      [&] {
        mount.files().create(mount.d(), "s", [&](int err, std::unique_ptr<Handle> h, const fuse_entry_param&) {
          if (err) return done(err);
          handle = h.release();
          if (mount.files().write(handle, "neu", 3, 0) != 0) return done(EIO);
          mount.files().flush(handle, false, false, [&](int err) {
            mount.files().release(std::exchange(handle, nullptr));
            done(err);
          });
        });
      },
  };
  std::size_t next = 0;
  std::optional<Mount::Round> round1, round2;
  for (const Event e : order) {
    switch (e) {
      case call:
        steps += std::string(stepNames[next]) + ", ";
        if (results.size() != next) return steps + ": begun before the step before was answered";
        calls[next++]();
        break;
      case answer:
        steps += "Antwort, ";
        for (const auto& c : server.open()) server.answer(c, true);
        break;
      case ask1: steps += "Runde 1 gefragt, "; round1 = mount.ask(); break;
      case answer1: steps += "Runde 1 beantwortet, "; mount.answer(*round1); break;
      case ask2: steps += "Runde 2 gefragt, "; round2 = mount.ask(); break;
      case answer2: steps += "Runde 2 beantwortet, "; mount.answer(*round2); break;
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i] != 0) return steps + ": " + stepNames[i] + " answered " + std::to_string(results[i]);
  }
  if (results.size() != calls.size()) return steps + ": a step was never answered";
  if (!server.open().empty()) return steps + ": a call of the server is left";
  const auto check = [&](const std::string& when) -> std::string {
    std::set<std::string> held;
    for (const auto& [name, bytes] : server.in(Mount::kFolder)) held.insert(name);
    const auto shown = mount.shown();
    if (held != std::set<std::string>{"s"}) return steps + when + ": the server holds " + names(held);
    if (server.in(Mount::kFolder).at("s") != "neu") return steps + when + ": s holds the removed bytes";
    if (shown != held) return steps + when + ": the mount shows " + names(shown) + ", the server " + names(held);
    return {};
  };
  if (auto wrong = check(""); !wrong.empty()) return wrong;
  // A round asked after everything changes nothing.
  mount.answer(mount.ask());
  return check(" (after a later round)");
}

TEST(Names, EveryOrderOfRenamesRemovalsAndLateChangeRoundsKeepsTheServersNames) {
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("vq-names-" + std::to_string(::getpid()));
  struct : std::streambuf {
    int overflow(int c) override { return c; }
  } quiet;
  auto* shownLog = std::cerr.rdbuf(&quiet);
  // Four steps, each a call and its answer; two rounds among them.
  int orders = 0, failures = 0;
  std::vector<std::string> wrong;
  const int slots = 12;
  for (int a = 0; a < slots; ++a)
    for (int b = a + 1; b < slots; ++b)
      for (int c = b + 1; c < slots; ++c)
        for (int d = c + 1; d < slots; ++d) {
          std::vector<Event> order;
          int kernel = 0;
          for (int i = 0; i < slots; ++i) {
            if (i == a) order.push_back(ask1);
            else if (i == b) order.push_back(answer1);
            else if (i == c) order.push_back(ask2);
            else if (i == d) order.push_back(answer2);
            else order.push_back(kernel++ % 2 == 0 ? call : answer);
          }
          ++orders;
          auto failed = runOrder(dir, order);
          if (failed.empty()) continue;
          ++failures;
          if (wrong.size() < 20) wrong.push_back(failed);
        }
  std::cerr.rdbuf(shownLog);
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  EXPECT_EQ(orders, 495);
  EXPECT_EQ(failures, 0) << "of " << orders << " orders (the first 20 below):\n" << all;
}

}  // namespace
