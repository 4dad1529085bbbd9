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


// One host's files over a folder "d" (listed) holding the server's file
// "s".
class Mount {
 public:
  static constexpr const char* kFolder = "d1";

  // The server's files must be in place before this runs: the folder and its children are attached
  // by hand here, not listed through the mount. Each file not in the trash becomes a child of d
  // under the name the server holds at that moment.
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
    // Held to the end of the constructor, so the folder, its listed flag and its children are all
    // set under one hold of the tree's mutex.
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
  // The body runs before the members are destroyed, so the tree and the cache still exist while
  // each file lets go of its fill. Nodes without a file are passed over.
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
  // Copies the server's state into items now, so a step answered between ask and answer makes the
  // round stale. With ask1, call, answer, answer1, the round still says f1 is named "s" although
  // the server already calls it "s-r". A trashed file stays in the server's map, so every later
  // round reports it as deleted again.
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
  // Forgetting and applying happen under one lock and with the number taken at ask, not a new one.
  // That number is what tells the tree how old the round's contents are.
  void answer(const Round& r) {
    std::lock_guard lock(tree_.mutex);
    tree_.forgetGone(r.number);
    tree_.applyChanges(r.updated, r.deleted, nullptr, r.number);
  }

 private:
  TestServer& server_;
  // Members are built in this order and destroyed in reverse. The tree and the cache come before
  // the parts constructed with them, and files_, which is given nearly all the others, comes last
  // and goes first.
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

// Gives "{ s s-r }" for two names and "{ }" for none; the set keeps them sorted.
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
  // Nothing here advances this clock, so the stall bound never passes: each call stays open until
  // an answer event, and its answer goes to the normal completion, not the late one.
  TestClock clock;
  TestServer server(clock);
  // Must stand before the mount is built, which attaches what the server holds. This is f1 with
  // the bytes "alt"; the file made by the last step gets a new number, as the server counts from
  // 10, so the two differ in identifier as well as bytes.
  server.files[1] = TestServer::File{Mount::kFolder, "s", "alt", 1, false};
  std::string steps;
  Mount mount(dir / "host", clock, server);
  // One entry per finished step, in order, so its size is also the number of steps answered so
  // far.
  std::vector<int> results;
  Handle* handle = nullptr;
  const char* stepNames[] = {"rename s s-r", "rename s-r s", "unlink s", "neues s"};
  const auto done = [&](int err) { results.push_back(err); };
  const std::vector<std::function<void()>> calls = {
      [&] { mount.files().rename(mount.d(), "s", mount.d(), "s-r", 0, done); },
      [&] { mount.files().rename(mount.d(), "s-r", mount.d(), "s", 0, done); },
      [&] { mount.files().remove(mount.d(), "s", false, done); },
      [&] {
        // This step counts as answered only when the flush is, since done is called there or on an
        // error before it. The raw handle is kept outside the callback because write, flush and
        // release all need it.
        mount.files().create(mount.d(), "s", [&](int err, std::unique_ptr<Handle> h, const fuse_entry_param&) {
          if (err) return done(err);
          handle = h.release();
          if (mount.files().write(handle, "neu", 3, 0) != 0) return done(EIO);
          mount.files().flush(handle, false, false, [&](int err) {
            // The exchange clears the variable as the handle is given back, so no pointer to a
            // released handle remains.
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
        // Before the third step next is 2, so exactly two results must be there. Fewer means a
        // step still waits, more means one was answered twice.
        if (results.size() != next) return steps + ": begun before the step before was answered";
        calls[next++]();
        break;
      case answer:
        steps += "Antwort, ";
        // open() returns a list of its own, so calls made by the callbacks during the loop cannot
        // disturb it. Such a call is not answered here but waits for the next answer event.
        for (const auto& c : server.open()) server.answer(c, true);
        break;
      case ask1: steps += "Runde 1 gefragt, "; round1 = mount.ask(); break;
      // The round is set by then, because the test places each ask before its answer.
      case answer1: steps += "Runde 1 beantwortet, "; mount.answer(*round1); break;
      case ask2: steps += "Runde 2 gefragt, "; round2 = mount.ask(); break;
      case answer2: steps += "Runde 2 beantwortet, "; mount.answer(*round2); break;
    }
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i] != 0) return steps + ": " + stepNames[i] + " answered " + std::to_string(results[i]);
  }
  if (results.size() != calls.size()) return steps + ": a step was never answered";
  // Catches a call that no step waited for, which the results alone would not show.
  if (!server.open().empty()) return steps + ": a call of the server is left";
  const auto check = [&](const std::string& when) -> std::string {
    std::set<std::string> held;
    for (const auto& [name, bytes] : server.in(Mount::kFolder)) held.insert(name);
    const auto shown = mount.shown();
    // If the create reached the server while the old "s" was still there, the server would name
    // the new file "s (1)", and this comparison would fail.
    if (held != std::set<std::string>{"s"}) return steps + when + ": the server holds " + names(held);
    // The name alone cannot tell the removed file from the new one; the bytes can, "alt" against
    // "neu".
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
  // Every order clears and rebuilds the folder, so shared memory is preferred where it exists. The
  // process number keeps runs at the same time apart.
  const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path dir = base / ("vq-names-" + std::to_string(::getpid()));
  struct : std::streambuf {
    // The buffer has no space of its own, so each character comes here; returning it reports
    // success and drops it.
    int overflow(int c) override { return c; }
  } quiet;
  auto* shownLog = std::cerr.rdbuf(&quiet);
  // Four steps, each a call and its answer; two rounds among them.
  int orders = 0, failures = 0;
  std::vector<std::string> wrong;
  // Eight places for the four calls and their answers, four for the two rounds. The loops pick a <
  // b < c < d, which gives 12 over 4 = 495 orders.
  const int places = 12;
  for (int a = 0; a < places; ++a)
    for (int b = a + 1; b < places; ++b)
      for (int c = b + 1; c < places; ++c)
        for (int d = c + 1; d < places; ++d) {
          std::vector<Event> order;
          int kernel = 0;
          for (int i = 0; i < places; ++i) {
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
  // Put back before quiet goes out of scope, as std::cerr would otherwise keep a pointer to a
  // destroyed buffer.
  std::cerr.rdbuf(shownLog);
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string all;
  for (const auto& w : wrong) all += w + "\n";
  // Guards the loops themselves: without it, a change that skipped orders would still pass with no
  // failures.
  EXPECT_EQ(orders, 495);
  EXPECT_EQ(failures, 0) << "of " << orders << " orders (the first 20 below):\n" << all;
}

}  // namespace
