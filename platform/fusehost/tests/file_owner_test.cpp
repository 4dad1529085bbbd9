// The files of the mount without FUSE: the tree, the files' owners and the
// name holds driven as the kernel's calls drive them, against a server
// whose answers come in time, refused or after the stall bound, on a clock
// of the test's own. Every order of a small set of events on one new file
// ends with every call answered within its bound, no name held, and the
// server holding what a local disk would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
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

// Runs one order; empty when it ended as it should, else what went wrong.
// The server answers every call at once but the first creation, which
// waits for the order's answer (or meets the bound before). As the
// kernel does, a call on d's names waits for the one before to answer.
std::string runOrder(const fs::path& dir, const std::vector<Event>& order, bool made, bool stop) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  TestClock clock;
  TestServer server(clock);
  server.files[1] = TestServer::File{Mount::kFolder, "y", "Y", 1, false};
  std::vector<std::shared_ptr<Answer>> answers;
  std::string steps;
  LocalDisk disk;  // what a local disk holds after the calls that were answered 0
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
          if (c->kind == TestServer::Call::create && !first && !firstAnswered) first = c;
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
          if (first && !firstAnswered) {
            firstAnswered = true;
            server.answer(first, made);
          }
          break;
        case bound: clock.advance(kStallBound); break;
      }
      drain();
    }
    if (stop) {
      // The kernel's calls not begun yet never come.
      steps += "stop ";
      waiting.clear();
      server.stop();
      mount.files().stop();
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
      if (first && !firstAnswered) {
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
    // The next start removes what the stopped host still had to remove.
    TestClock later;
    server.setClock(later);
    server.stopped = false;
    server.calls.clear();
    Mount next(dir / "host", later, server);
    next.files().removeLeftovers(server);
    for (int round = 0; round < 5; ++round) {
      for (const auto& c : server.open()) server.answer(c, true);
      later.advance(kStallBound);
    }
    if (next.files().names().size() != 0) return steps + ": a name is still held after the next start";
    const auto names = disk.shown();
    for (const auto& [name, bytes] : server.in(Mount::kFolder)) {
      if (!names.count(name)) return steps + ": after the next start the server holds " + name;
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
    const bool refusedFile = !made && (a->what.rfind("close", 0) == 0 || a->err == ENOENT);
    if (a->err != 0 && took < kStallBound && !stop && !refusedFile) {
      return steps + ": " + a->what + " failed at once (" + std::to_string(a->err) + ")";
    }
  }
  return {};
}

TEST(FileOwner, EveryOrderOfOpensClosesRemovalsAndAnswersEndsAsALocalDiskWould) {
  // One process made d/a and holds it open; another opens it, writes,
  // closes; it is removed, and y is renamed over it; the first answer of
  // the server comes in time, refused or after the bound; the host stops
  // at the end or not. Every order of these.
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
  int orders = 0;
  std::vector<std::string> wrong;
  do {
    const auto at = [&](Event e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
    if (!(at(open2) < at(write2) && at(write2) < at(close2))) continue;
    for (const bool made : {true, false}) {
      for (const bool stop : {false, true}) {
        ++orders;
        auto failed = runOrder(dir, events, made, stop);
        if (!failed.empty() && wrong.size() < 20) {
          wrong.push_back((made ? "[made" : "[refused") + std::string(stop ? ", stop] " : "] ") + failed);
        }
      }
    }
  } while (std::next_permutation(events.begin(), events.end()));
  std::cerr.rdbuf(shown);
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " orders (the first 20 below) of " << orders << ":\n" << all;
}

}  // namespace
