// The files of the mount without FUSE: the tree, the files' owners and the
// name holds driven as the kernel's calls drive them, against a server
// whose answers come in time, refused or after the stall bound, on a clock
// of the test's own. Every order of a small set of events on one new file
// ends with every call answered within its bound, no name held, and the
// server holding what a local disk would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCryptographicHash>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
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
#include "platform/fusehost/tests/test_server.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using fusehost::Files;
using fusehost::Handle;
using fusehost::kStallBound;
using Clock = fusehost::Timers::Clock;

using fusehost::testing::TestClock;
using fusehost::testing::TestServer;


// A call of the kernel: when it began, when (and how) it was answered.
struct Answer {
  std::string what;
  Clock::time_point started;
  std::optional<Clock::time_point> at;
  int err = -1;
};

// One host's files over a folder "d" (listed) holding a file "y" of the
// server, and what the test's processes hold open.
class Mount {
 public:
  static constexpr const char* kFolder = "d1";

  Mount(const fs::path& dir, TestClock& clock, TestServer& server)
      : dir_(dir),
        clock_(clock),
        server_(server),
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
  fusehost::InodeTable& tree() { return tree_; }
  fusehost::Staging& staging() { return staging_; }

  std::optional<fuse_ino_t> lookup(const std::string& name) {
    std::lock_guard lock(tree_.mutex);
    auto* d = tree_.node(d_);
    auto it = d->children.find(name);
    if (it == d->children.end()) return std::nullopt;
    return it->second;
  }
  // The names the mount shows in d, with the bytes a read gets.
  std::map<std::string, std::string> shown() {
    std::map<std::string, std::string> out;
    std::vector<std::pair<std::string, fuse_ino_t>> children;
    {
      std::lock_guard lock(tree_.mutex);
      for (const auto& [name, ino] : tree_.node(d_)->children) children.emplace_back(name, ino);
    }
    for (const auto& [name, ino] : children) {
      std::shared_ptr<fusehost::FileOwner> owner;
      fp::ItemPtr item;
      {
        std::lock_guard lock(tree_.mutex);
        auto* n = tree_.node(ino);
        owner = n->file;
        item = n->item;
      }
      std::optional<fusehost::FileOwner::Copy> copy = owner ? owner->sharedCopy(*item) : std::nullopt;
      if (copy) {
        out[name] = TestServer::readAll(copy->path);
      } else {
        const auto id = item->itemIdentifier().rawValue();
        out[name] = id.rfind('f', 0) == 0 && server_.files.count(std::stoll(id.substr(1)))
                        ? server_.files.at(std::stoll(id.substr(1))).bytes
                        : "<fehlt>";
      }
    }
    return out;
  }
  // A change round: what the server holds now reaches the tree.
  void lookForChanges() {
    std::vector<fp::ItemPtr> updated;
    std::vector<fp::ItemIdentifier> deleted;
    for (const auto& [id, f] : server_.files) {
      if (f.trash) {
        deleted.push_back(TestServer::idOf(id));
      } else {
        updated.push_back(server_.itemOf(id));
      }
    }
    std::lock_guard lock(tree_.mutex);
    tree_.forgetGone(tree_.startRound());
    tree_.applyChanges(updated, deleted, nullptr);
  }

  fuse_ino_t d() const { return d_; }

 private:
  fs::path dir_;
  TestClock& clock_;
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

// The events of one order.
enum Event { open2, write2, close1, close2, unlinkA, renameOver, answerFirst, bound };
const char* nameOf(Event e) {
  static const char* names[] = {"open2", "write2", "close1", "close2", "unlink a", "rename y a", "answer", "bound"};
  return names[e];
}

// What a local disk holds after the same steps: d's names with their bytes.
struct LocalDisk {
  std::map<std::string, int> names{{"y", 0}};  // name -> file
  std::map<int, std::string> bytes{{0, "Y"}};
  int nextFile = 1;
  std::map<int, int> opens;  // process -> file
  void open(int p) {
    auto it = names.find("a");
    if (it == names.end()) {
      bytes[nextFile] = "";
      it = names.emplace("a", nextFile++).first;
    }
    opens[p] = it->second;
  }
  void write(int p, const std::string& b) { bytes[opens.at(p)] = b; }
  void unlink(const std::string& n) { names.erase(n); }
  void rename(const std::string& from, const std::string& to) {
    auto it = names.find(from);
    if (it == names.end()) return;
    const int file = it->second;
    names.erase(it);
    names[to] = file;
  }
  std::map<std::string, std::string> shown() const {
    std::map<std::string, std::string> out;
    for (const auto& [n, f] : names) out[n] = bytes.at(f);
    return out;
  }
};

std::string describe(const std::map<std::string, std::string>& m) {
  std::string out = "{";
  for (const auto& [k, v] : m) out += " " + k + "=\"" + v + "\"";
  return out + " }";
}

// How the first creation ends: made, refused, never sent (the server was
// taken for silent: the error of a call not sent at the bound), or made
// just as its bound passes (its late answer reaches the host before the
// error does).
enum class First { made, refused, notSent, racing };
// What another client does between a stop and the next start: nothing, or
// it makes a file "a" of the size of the bytes the first creation sent,
// with those bytes or others.
enum class Other { none, sameBytes, otherBytes };

// Runs one order; empty when it ended as it should, else what went wrong.
// The server answers every call at once but the first creation, which
// waits for the order's answer (or meets the bound before). As the
// kernel does, a call on d's names waits for the one before to answer.
// At a stop the kernel then releases what is still open.
std::string runOrder(const fs::path& dir, const std::vector<Event>& order, First mode, bool stop, Other other) {
  const bool made = mode != First::refused;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  TestClock clock;
  TestServer server(clock);
  server.files[1] = TestServer::File{Mount::kFolder, "y", "Y", 1, false};
  std::vector<std::shared_ptr<Answer>> answers;
  std::string steps;
  LocalDisk disk;  // what a local disk holds after the calls that were answered 0
  std::string firstSent;  // the bytes of the first creation
  {
    Mount mount(dir / "host", clock, server);
    Handle* handles[3] = {nullptr, nullptr, nullptr};
    std::shared_ptr<TestServer::Call> first;  // the first creation
    bool firstAnswered = false;
    std::deque<std::function<void()>> kernel;   // releases, after their close's answer
    std::deque<std::function<void()>> waiting;  // calls on d's names behind the one under way
    bool dirBusy = false;
    const auto call = [&](const std::string& what, std::function<void(int)> then = {}) {
      auto a = std::make_shared<Answer>();
      a->what = what;
      a->started = clock.now();
      answers.push_back(a);
      return [a, &clock, then](int err) {
        a->err = err;
        a->at = clock.now();
        if (then) then(err);
      };
    };
    // The second process's steps, one after another: a write or close
    // waits for its open.
    bool p2Opening = false, writeFailed = false;
    std::vector<std::function<void()>> p2Next;
    const auto p2 = [&](std::function<void()> step) {
      if (p2Opening) return p2Next.push_back(std::move(step));
      step();
    };
    const auto nameCall = [&](std::function<void(std::function<void(int)> done)> start) {
      waiting.push_back([&, start] {
        dirBusy = true;
        start([&](int) { kernel.push_back([&] { dirBusy = false; }); });
      });
    };
    const auto drain = [&] {
      for (bool moved = true; moved;) {
        moved = false;
        while (!kernel.empty()) {
          auto f = std::move(kernel.front());
          kernel.pop_front();
          f();
          moved = true;
        }
        if (!dirBusy && !waiting.empty()) {
          auto f = std::move(waiting.front());
          waiting.pop_front();
          f();
          moved = true;
        }
        for (const auto& c : server.open()) {
          if (c->kind == TestServer::Call::create && !first && !firstAnswered) {
            first = c;
            first->neverSent = mode == First::notSent;
            first->racing = mode == First::racing;
            firstSent = c->bytes;
          }
          if (c == first && !firstAnswered) continue;
          server.answer(c, true);
          moved = true;
        }
      }
    };
    const auto openA = [&](int p, std::function<void(int)> done) {
      disk.open(p);
      auto answered = call(p == 1 ? "open1" : "open2", done);
      if (auto ino = mount.lookup("a")) {
        return mount.files().openCopy(*ino, true, false, [&, answered, p](int err, std::unique_ptr<Handle> h, bool) {
          if (!err) {
            h->file->countWriter(h.get());
            handles[p] = h.release();
          }
          answered(err);
        });
      }
      mount.files().create(mount.d(), "a", [&, answered, p](int err, std::unique_ptr<Handle> h,
                                                             const fuse_entry_param&) {
        if (!err) handles[p] = h.release();
        answered(err);
      });
    };
    const auto closeA = [&](int p) {
      Handle* h = std::exchange(handles[p], nullptr);
      if (!h) return;
      mount.files().flush(h, false, false, call(p == 1 ? "close1" : "close2", [&, h](int) {
        kernel.push_back([&mount, h] { mount.files().release(h); });
      }));
    };
    nameCall([&](auto done) { openA(1, done); });
    drain();
    for (const Event e : order) {
      steps += std::string(nameOf(e)) + " ";
      switch (e) {
        case open2:
          p2Opening = true;
          nameCall([&](auto done) {
            openA(2, [&, done](int err) {
              done(err);
              // What the process does next waited for its open.
              kernel.push_back([&] {
                p2Opening = false;
                auto next = std::move(p2Next);
                p2Next.clear();
                for (auto& f : next) f();
              });
            });
          });
          break;
        case write2:
          p2([&] {
            if (Handle* h = handles[2]) {
              disk.write(2, "zwei");
              if (mount.files().write(h, "zwei", 4, 0) != 0) writeFailed = true;
            }
          });
          break;
        case close1: closeA(1); break;
        case close2: p2([&] { closeA(2); }); break;
        case unlinkA:
          nameCall([&](auto done) {
            mount.files().remove(mount.d(), "a", false, call("unlink", [&, done](int err) {
              if (!err) disk.unlink("a");
              done(err);
            }));
          });
          break;
        case renameOver:
          nameCall([&](auto done) {
            mount.files().rename(mount.d(), "y", mount.d(), "a", 0, call("rename", [&, done](int err) {
              if (!err) disk.rename("y", "a");
              done(err);
            }));
          });
          break;
        case answerFirst:
          if (first && !firstAnswered && mode != First::notSent && mode != First::racing) {
            firstAnswered = true;
            server.answer(first, made);
          }
          break;
        case bound: clock.advance(kStallBound); break;
      }
      drain();
    }
    if (stop) {
      // The kernel's calls not begun yet never come; what is still open is
      // released.
      steps += "stop ";
      waiting.clear();
      server.stop();
      mount.files().stop();
      drain();
      for (auto*& h : handles) {
        if (h) mount.files().release(std::exchange(h, nullptr));
      }
      drain();
    }
    // The processes end (those that are still open close), the rest is
    // answered in time; the clock moves on past every bound.
    if (!stop) {
      drain();
      closeA(1);
      p2([&] { closeA(2); });
      drain();
    }
    for (int round = 0; round < 20; ++round) {
      if (first && !firstAnswered && mode != First::notSent && mode != First::racing) {
        firstAnswered = true;
        server.answer(first, made);
      }
      drain();
      clock.advance(kStallBound);
      drain();
      if (server.open().empty() && kernel.empty() && waiting.empty()) break;
    }
    // Opens the test left open end with the host.
    for (auto* h : handles) {
      if (h) h->file->drop(h);
    }
    if (!server.wrongIds.empty()) return steps + ": a call for " + server.wrongIds.front();
    if (writeFailed) return steps + ": a write failed";
    if (!stop) {
      mount.lookForChanges();
      const auto held = server.in(Mount::kFolder);
      const auto shown = mount.shown();
      if (shown != held) return steps + ": the mount shows " + describe(shown) + ", the server has " + describe(held);
      if (mount.files().names().size() != 0) return steps + ": a name is still held";
      // Nothing of the files stays here once they are sent or gone.
      for (const auto& f : fs::directory_iterator(dir / "host" / "staging", ec)) {
        return steps + ": " + f.path().filename().string() + " stays in the staging folder";
      }
    }
    // What a local disk holds, the server holds. A file the server refused
    // (the only one it may lack) has its bytes in "Nicht gesendet"; a host
    // that stopped has them still here, for its next start.
    const auto expected = disk.shown();
    const auto held = server.in(Mount::kFolder);
    for (const auto& [name, bytes] : held) {
      if (stop) break;  // the next start removes what is left, see below
      if (!expected.count(name)) return steps + ": the server holds " + name + " " + describe(held);
      if (expected.at(name) != bytes) {
        return steps + ": " + name + " holds \"" + bytes + "\", not \"" + expected.at(name) + "\"";
      }
    }
    if (!stop) {
      for (const auto& [name, bytes] : expected) {
        if (held.count(name)) continue;
        bool kept = false;
        for (const auto& f : fs::directory_iterator(dir / "host" / "Nicht gesendet", ec)) {
          kept = kept || TestServer::readAll(f.path()) == bytes;
        }
        if (made || !kept) return steps + ": the server lacks " + name + " " + describe(held);
      }
    }
  }
  if (stop) {
    // Another client makes "a" meanwhile (where the name is free), of the
    // size of what the first creation sent.
    std::int64_t theirs = 0;
    std::string theirBytes;
    // (No other bytes of no bytes.)
    const bool makes = other == Other::sameBytes || (other == Other::otherBytes && !firstSent.empty());
    if (makes && !server.in(Mount::kFolder).count("a")) {
      const auto sentBytes = firstSent;
      theirBytes = other == Other::sameBytes ? sentBytes : std::string(sentBytes.size(), 'T');
      theirs = server.add(Mount::kFolder, "a", theirBytes);
      steps += other == Other::sameBytes ? "(another client makes a, same bytes) " : "(another client makes a) ";
    }
    // The next start removes what the stopped host still had to remove,
    // and keeps what it did not send.
    TestClock later;
    server.setClock(later);
    server.stopped = false;
    server.calls.clear();
    Mount next(dir / "host", later, server);
    next.staging().rescueStaging(true);
    next.files().removeLeftovers(server);
    for (int round = 0; round < 5; ++round) {
      for (const auto& c : server.open()) server.answer(c, true);
      later.advance(kStallBound);
    }
    if (next.files().names().size() != 0) return steps + ": a name is still held after the next start";
    for (const auto& f : fs::directory_iterator(dir / "host" / "entfernen", ec)) {
      return steps + ": the note " + f.path().filename().string() + " stays after the next start";
    }
    // Another client's file stays unless it holds the very bytes of the
    // one removed here (which cannot be told from it).
    if (theirs && other == Other::otherBytes && server.files.at(theirs).trash) {
      return steps + ": the next start removed another client's a";
    }
    auto names = disk.shown();
    if (theirs && !server.files.at(theirs).trash) names["a"] = theirBytes;
    const auto held = server.in(Mount::kFolder);
    for (const auto& [name, bytes] : held) {
      if (!names.count(name)) return steps + ": after the next start the server holds " + name;
    }
    // What the disk keeps is on the server with its bytes, or kept in
    // "Nicht gesendet" (never sent before the stop).
    for (const auto& [name, bytes] : names) {
      if (held.count(name) && held.at(name) == bytes) continue;
      bool kept = false;
      for (const auto& f : fs::directory_iterator(dir / "host" / "Nicht gesendet", ec)) {
        kept = kept || TestServer::readAll(f.path()) == bytes;
      }
      if (!kept) return steps + ": after the next start " + name + " is neither on the server nor kept";
    }
  }
  // Every call answered, within the bound of its own start; an error only
  // for a call that met its bound (or after the first creation's refusal,
  // or at the stop).
  for (const auto& a : answers) {
    if (!a->at) return steps + ": " + a->what + " was never answered";
    const auto took = *a->at - a->started;
    if (took > kStallBound) {
      return steps + ": " + a->what + " took " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
    }
    // A refused creation takes the file's entry along, and its close says so.
    const bool refusedFile = mode == First::refused && (a->what.rfind("close", 0) == 0 || a->err == ENOENT);
    if (a->err != 0 && took < kStallBound && !stop && !refusedFile) {
      return steps + ": " + a->what + " failed at once (" + std::to_string(a->err) + ")";
    }
  }
  return {};
}

// Under the sanitizers a seeded share of the orders runs (VQ_ORDER_SEED
// picks another share, VQ_ORDER_SHARE its size in percent; 100 runs all).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kDefaultShare = 12;
#else
constexpr int kDefaultShare = 100;
#endif

int fromEnvironment(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

TEST(FileOwner, EveryOrderOfOpensClosesRemovalsAndAnswersEndsAsALocalDiskWould) {
  // One process made d/a and holds it open; another opens it, writes,
  // closes; it is removed, and y is renamed over it; the first creation is
  // answered in time, refused, after the bound, made just as the bound
  // passes, or never sent (its error at the bound); the host stops at the end (the kernel then releases
  // what is open, and another client may make "a" before the next start,
  // of the same size, with the same bytes or others) or not. Every order
  // of these.
  // On a memory file system where there is one: the copies are many.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("vq-owner-" + std::to_string(::getpid()));
  // The host's log says what every order does: not shown here.
  struct : std::streambuf {
    int overflow(int c) override { return c; }
  } quiet;
  auto* shown = std::cerr.rdbuf(&quiet);
  std::vector<Event> events = {open2, write2, close1, close2, unlinkA, renameOver, answerFirst, bound};
  std::sort(events.begin(), events.end());
  const int share = std::min(fromEnvironment("VQ_ORDER_SHARE", kDefaultShare), 100);
  std::mt19937 dice(static_cast<std::uint32_t>(fromEnvironment("VQ_ORDER_SEED", 53)));
  int orders = 0, run = 0;
  std::vector<std::string> wrong;
  const auto started = std::chrono::steady_clock::now();
  do {
    const auto at = [&](Event e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    if (!(at(open2) < at(write2) && at(write2) < at(close2))) continue;
    for (const First mode : {First::made, First::refused, First::notSent, First::racing}) {
      for (const bool stop : {false, true}) {
        for (const Other other : {Other::none, Other::sameBytes, Other::otherBytes}) {
          if (!stop && other != Other::none) continue;
          ++orders;
          if (share < 100 && static_cast<int>(dice() % 100) >= share) continue;
          ++run;
          auto failed = runOrder(dir, events, mode, stop, other);
          if (!failed.empty() && wrong.size() < 20) {
            const char* how = mode == First::made      ? "[made"
                              : mode == First::refused ? "[refused"
                              : mode == First::notSent ? "[not sent"
                                                       : "[made at the bound";
            wrong.push_back(how + std::string(stop ? ", stop] " : "] ") + failed);
          }
        }
      }
    }
  } while (std::next_permutation(events.begin(), events.end()));
  std::cerr.rdbuf(shown);
  std::cout << run << " of " << orders << " orders in "
            << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
            << " s" << std::endl;
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " orders (the first 20 below) of " << orders << ":\n" << all;
}

// A temporary d/a~ (written and closed: not sent) renamed to d/a twice: the
// first rename sends its creation, which the server makes (or refuses, or
// which is never sent) in time or after the bound; the second comes once
// the first has answered, as the kernel runs them. Empty when it ended as
// it should, else what went wrong.
enum TempEvent { renameTemp, answerTemp, boundTemp };
std::string runTemporary(const fs::path& dir, const std::vector<TempEvent>& order, First mode) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  TestClock clock;
  TestServer server(clock);
  server.files[1] = TestServer::File{Mount::kFolder, "y", "Y", 1, false};
  Mount mount(dir / "host", clock, server);
  std::string steps;
  std::vector<std::shared_ptr<Answer>> answers;
  Handle* made = nullptr;
  mount.files().create(mount.d(), "a~", [&](int err, std::unique_ptr<Handle> h, const fuse_entry_param&) {
    if (!err) made = h.release();
  });
  if (!made) return "a~ not made";
  if (mount.files().write(made, "xtemp", 5, 0) != 0) return "a~ not written";
  int closed = -1;
  mount.files().flush(made, false, false, [&](int err) { closed = err; });
  mount.files().release(made);
  if (closed != 0) return "a~'s close failed";
  std::shared_ptr<TestServer::Call> first;
  bool firstAnswered = false;
  std::deque<std::function<void()>> waiting;  // renames behind the one under way
  bool busy = false, renamed = false;
  const auto drain = [&] {
    for (bool moved = true; moved;) {
      moved = false;
      if (!busy && !waiting.empty()) {
        auto f = std::move(waiting.front());
        waiting.pop_front();
        f();
        moved = true;
      }
      for (const auto& c : server.open()) {
        if (c->kind == TestServer::Call::create && !first) {
          first = c;
          first->neverSent = mode == First::notSent;
          first->racing = mode == First::racing;
        }
        if (c == first && !firstAnswered) continue;
        server.answer(c, true);
        moved = true;
      }
    }
  };
  const auto answerFirst = [&] {
    if (first && !firstAnswered && mode != First::notSent && mode != First::racing) {
      firstAnswered = true;
      server.answer(first, mode == First::made);
    }
  };
  for (const TempEvent e : order) {
    switch (e) {
      case renameTemp:
        steps += "mv ";
        waiting.push_back([&] {
          busy = true;
          auto a = std::make_shared<Answer>();
          a->what = "mv";
          a->started = clock.now();
          answers.push_back(a);
          mount.files().rename(mount.d(), "a~", mount.d(), "a", 0, [&, a](int err) {
            a->err = err;
            a->at = clock.now();
            renamed = renamed || err == 0;
            busy = false;
          });
        });
        break;
      case answerTemp:
        steps += "answer ";
        answerFirst();
        break;
      case boundTemp:
        steps += "bound ";
        clock.advance(kStallBound);
        break;
    }
    drain();
  }
  for (int round = 0; round < 10; ++round) {
    answerFirst();
    drain();
    clock.advance(kStallBound);
    drain();
  }
  for (const auto& a : answers) {
    if (!a->at) return steps + ": mv was never answered";
    if (*a->at - a->started > kStallBound) return steps + ": mv took longer than its bound";
  }
  mount.lookForChanges();
  const auto held = server.in(Mount::kFolder);
  auto shown = mount.shown();
  shown.erase("a~");  // a temporary is the mount's own
  if (shown != held) return steps + ": the mount shows " + describe(shown) + ", the server has " + describe(held);
  for (const auto& [name, bytes] : held) {
    if (name != "y" && !(name == "a" && bytes == "xtemp")) return steps + ": the server holds " + describe(held);
  }
  if (renamed && !held.count("a")) return steps + ": a rename answered 0, the server lacks a";
  if (mount.files().names().size() != 0) return steps + ": a name is still held";
  return {};
}

TEST(FileOwner, TemporaryRenamedTwiceEndsAsOneFileInEveryOrder) {
  // The two renames, the creation's answer (made, refused or never sent)
  // and the bound, in every order: no rename calls itself back (the host
  // would end), each answers within its bound, and the server ends with at
  // most the one file, shown as such.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("vq-owner-temp-" + std::to_string(::getpid()));
  struct : std::streambuf {
    int overflow(int c) override { return c; }
  } quiet;
  auto* shown = std::cerr.rdbuf(&quiet);
  std::vector<TempEvent> events = {renameTemp, renameTemp, answerTemp, boundTemp, boundTemp};
  std::sort(events.begin(), events.end());
  int orders = 0;
  std::vector<std::string> wrong;
  do {
    for (const First mode : {First::made, First::refused, First::notSent, First::racing}) {
      ++orders;
      auto failed = runTemporary(dir, events, mode);
      if (!failed.empty() && wrong.size() < 20) {
        const char* how = mode == First::made      ? "[made] "
                          : mode == First::refused ? "[refused] "
                          : mode == First::notSent ? "[not sent] "
                                                   : "[made at the bound] ";
        wrong.push_back(how + failed);
      }
    }
  } while (std::next_permutation(events.begin(), events.end()));
  std::cerr.rdbuf(shown);
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " orders of " << orders << ":\n" << all;
}

}  // namespace
