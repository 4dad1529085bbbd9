// The mount's names against the server's: a move with a new name between
// folders, names under change rounds answered late, and a stop while the
// kernel holds a folder. Mounted like mount_test.cpp.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "fixture/test_server.h"
#include "platform/fileprovider/manager.h"
#include "platform/fusehost/tests/mount_fixture.h"
#include "platform/fusehost/tests/mount_helpers.h"

namespace {

using namespace vq::mounttest;
using namespace std::chrono_literals;
using vq::testing::Fault;
namespace fs = std::filesystem;

class MountNames : public MountTest {
 protected:
  std::int64_t folderId(const std::string& name) { return serverFolder(name)["id"].get<std::int64_t>(); }
  // How many requests of the action the server has had since its log was
  // cleared.
  int requestsOf(const std::string& action) {
    int n = 0;
    for (const auto& r : server->requests()) {
      if (r.value("path", "").find("/" + action) != std::string::npos) ++n;
    }
    return n;
  }
  // The bytes of the file of that name in that folder on the server.
  std::string contentIn(std::int64_t folder, const std::string& name) {
    const auto all = server->control("GET", "/files");
    for (const auto& f : all["files"]) {
      if (f["folder_id"] == folder && f["name"] == name && !f["in_trash"].get<bool>()) {
        const auto bytes = client().downloadFile(f["id"].get<std::int64_t>());
        return std::string(bytes.data(), bytes.data() + bytes.size());
      }
    }
    return "<fehlt>";
  }
};

TEST_F(MountNames, MoveWithANewNameBetweenFoldersEndsAsOneStep) {
  // rename(B/n, A/m) where A holds n (and B holds m): 0, as on a local
  // disk; a server step that fails leaves the server as it was.
  struct Case {
    const char* what;
    bool sourceFolderHoldsNewName;
    const char* failing;  // a server step refused: "" for none
  };
  const Case cases[] = {
      {"A holds n", false, ""},
      {"A holds n, B holds m", true, ""},
      {"A holds n, the rename refused", false, "rename"},
      {"A holds n, B holds m, the move refused", true, "mv"},
      {"A holds n, B holds m, the last rename refused", true, "rename"},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = "A" + std::to_string(round), b = "B" + std::to_string(round);
    ++round;
    ASSERT_EQ(::mkdir((mp / a).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((mp / b).c_str(), 0700), 0);
    ASSERT_EQ(writeAll(mp / a / "n", "a/n"), 0);
    ASSERT_EQ(writeAll(mp / b / "n", "b/n"), 0);
    if (c.sourceFolderHoldsNewName) {
      ASSERT_EQ(writeAll(mp / b / "m", "b/m"), 0);
    }
    const auto before = std::make_pair(serverNames(folderId(a)), serverNames(folderId(b)));
    if (*c.failing) {
      // The last of its kind is refused: the earlier ones (if any) go through.
      const int n = std::string(c.failing) == "rename" && c.sourceFolderHoldsNewName ? 1 : 0;
      for (int i = 0; i < n; ++i) server->inject_fault(Fault::delay(c.failing, 1));
      server->inject_fault(Fault::status(c.failing, 500).error("Interner Fehler"));
    }
    const int err = errnoOf(::rename((mp / b / "n").c_str(), (mp / a / "m").c_str()));
    server->clear_faults();
    if (*c.failing) {
      EXPECT_NE(err, 0);
      EXPECT_EQ(serverNames(folderId(a)), before.first);
      EXPECT_EQ(serverNames(folderId(b)), before.second);
      EXPECT_EQ(contentIn(folderId(b), "n"), "b/n");
      EXPECT_EQ(names(mp / b).count("n"), 1u);
      continue;
    }
    EXPECT_EQ(err, 0);
    EXPECT_EQ(serverNames(folderId(a)), (std::set<std::string>{"m", "n"}));
    EXPECT_EQ(contentIn(folderId(a), "m"), "b/n");
    EXPECT_EQ(contentIn(folderId(a), "n"), "a/n");
    EXPECT_EQ(serverNames(folderId(b)), c.sourceFolderHoldsNewName ? std::set<std::string>{"m"} : std::set<std::string>{});
    EXPECT_EQ(names(mp / a), (std::set<std::string>{"m", "n"}));
    EXPECT_EQ(readAll(mp / a / "m").first, "b/n");
    signalHost();
    EXPECT_EQ(names(mp / a), (std::set<std::string>{"m", "n"}));
  }
}

TEST_F(MountNames, RenameBackUnderALateChangeRoundStays) {
  // rename(s, s-r); a change round asked now and answered 1.5 s later (it
  // carries that rename); rename(s-r, s): the round changes nothing of it.
  // Then, as each row says, s is removed and written anew.
  struct Case {
    const char* what;
    bool unlink, writeNew;
  };
  const Case cases[] = {
      {"rename back", false, false},
      {"rename back and unlink", true, false},
      {"rename back, unlink and a new file", true, true},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = "R" + std::to_string(round++);
    ASSERT_EQ(::mkdir((mp / folder).c_str(), 0700), 0);
    ASSERT_EQ(writeAll(mp / folder / "s", "alt"), 0);
    const auto id = folderId(folder);
    ASSERT_EQ(errnoOf(::rename((mp / folder / "s").c_str(), (mp / folder / "s-r").c_str())), 0);
    server->clear_requests();
    // The second round waits too: between the two, the mount shows what
    // the first made of it.
    server->inject_fault(Fault::delay("changes", 1500));
    server->inject_fault(Fault::delay("changes", 3000));
    signalHost();
    ASSERT_TRUE(eventually([&] { return requestsOf("changes") == 1; }));
    ASSERT_EQ(errnoOf(::rename((mp / folder / "s-r").c_str(), (mp / folder / "s").c_str())), 0);
    // The next round is asked once the late one is applied.
    signalHost();
    ASSERT_TRUE(eventually([&] { return requestsOf("changes") == 2; }));
    struct stat st {};
    EXPECT_EQ(errnoOf(::stat((mp / folder / "s").c_str(), &st)), 0);
    EXPECT_EQ(names(mp / folder), (std::set<std::string>{"s"}));
    EXPECT_EQ(serverNames(id), (std::set<std::string>{"s"}));
    // And once the round is through.
    signalHost();
    ASSERT_TRUE(eventually([&] { return requestsOf("changes") >= 3; }));
    EXPECT_EQ(names(mp / folder), (std::set<std::string>{"s"}));
    std::set<std::string> expected{"s"};
    if (c.unlink) {
      EXPECT_EQ(errnoOf(::unlink((mp / folder / "s").c_str())), 0);
      expected.clear();
    }
    if (c.writeNew) {
      EXPECT_EQ(writeAll(mp / folder / "s", "neu"), 0);
      expected.insert("s");
    }
    EXPECT_EQ(serverNames(id), expected);
    EXPECT_EQ(names(mp / folder), expected);
    if (c.writeNew) {
      EXPECT_EQ(contentIn(id, "s"), "neu");
    }
    // Another round: still the server's names.
    const auto before = requestsOf("changes");
    signalHost();
    ASSERT_TRUE(eventually([&] { return requestsOf("changes") > before; }));
    signalHost();
    ASSERT_TRUE(eventually([&] { return requestsOf("changes") > before + 1; }));
    EXPECT_EQ(names(mp / folder), expected);
    EXPECT_EQ(serverNames(id), expected);
  }
}

TEST_F(MountNames, ProcessesMakingRemovingRenamingAndRewritingNamesEndAsTheServer) {
  // Processes on one folder (and on two): O_EXCL creations, removals,
  // renames over a name and rewrites of 30 names. Every call answers what
  // a local disk answers, and the server ends with the mount's names and
  // bytes, none numbered. VQ_NAMES_SECONDS sets how long they run.
  const auto running = std::chrono::seconds(fromEnvironment("VQ_NAMES_SECONDS", 5));
  const auto host = fp::Manager::forDomain(domain)->status().pid;
  struct Case {
    int processes, folders;
  };
  for (const Case c : {Case{4, 1}, Case{8, 2}}) {
    SCOPED_TRACE(std::to_string(c.processes) + " processes, " + std::to_string(c.folders) + " folders");
    std::vector<std::string> folders;
    for (int f = 0; f < c.folders; ++f) {
      folders.push_back("P" + std::to_string(c.processes) + "-" + std::to_string(f));
      ASSERT_EQ(::mkdir((mp / folders.back()).c_str(), 0700), 0);
    }
    const auto tallies = root / ("fehler-" + std::to_string(c.processes));
    fs::create_directories(tallies);
    // Changes are looked for every 0.2 s meanwhile, by a thread started
    // once the processes are forked (a child forked while another thread
    // allocates can wait forever for the allocator's lock).
    std::atomic<bool> done{false};
    std::thread looks;
    const auto startLooking = [&] {
      looks = std::thread([&] {
        const auto manager = fp::Manager::forDomain(domain);
        while (!done) {
          manager->signalAndWait(fp::ItemIdentifier::workingSet());
          std::this_thread::sleep_for(200ms);
        }
      });
    };
    const int failed = inProcesses(c.processes, running, host, [&](int p, Dice& dice, auto until) {
      std::map<std::string, int> wrong;  // call and errno a local disk does not answer
      const auto note = [&](const char* call, int err) { ++wrong[std::string(call) + " " + std::strerror(err)]; };
      while (std::chrono::steady_clock::now() < until) {
        const auto folder = mp / folders[dice.pick(folders.size())];
        const auto path = folder / ("n" + std::to_string(dice.pick(30)));
        const std::string bytes = dice.text(1 + dice.pick(3000), 'a');
        switch (dice.pick(4)) {
          case 0: {
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (fd < 0) {
              if (errno != EEXIST) note("open(O_EXCL)", errno);
              break;
            }
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) note("write", errno);
            if (::close(fd) != 0) note("close", errno);
            break;
          }
          case 1:
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) note("unlink", errno);
            break;
          case 2: {
            const auto made = folder / (".neu-" + std::to_string(p));
            if (const int err = writeAll(made, bytes)) note("write", err);
            if (::rename(made.c_str(), path.c_str()) != 0) note("rename", errno);
            break;
          }
          case 3: {
            const int err = writeAll(path, bytes, O_WRONLY | O_TRUNC);
            if (err && err != ENOENT) note("rewrite", err);
            break;
          }
        }
      }
      std::ofstream out(tallies / std::to_string(p));
      int sum = 0;
      for (const auto& [what, n] : wrong) {
        out << what << ": " << n << "\n";
        sum += n;
      }
      return std::min(sum, 100);
    }, startLooking);
    done = true;
    if (looks.joinable()) looks.join();
    std::string wrongCalls;
    for (const auto& t : fs::directory_iterator(tallies)) wrongCalls += readAll(t.path()).first;
    EXPECT_EQ(failed, 0) << wrongCalls;
    // The mount's names and bytes are the server's, also after a look for
    // changes; none numbered.
    for (int look = 0; look < 2; ++look) {
      for (const auto& f : folders) {
        const auto id = folderId(f);
        EXPECT_TRUE(eventually([&] { return names(mp / f) == serverNames(id); }))
            << look << " " << f << ": " << ::testing::PrintToString(names(mp / f)) << " / "
            << ::testing::PrintToString(serverNames(id));
        EXPECT_FALSE(anyNumbered(serverNames(id))) << ::testing::PrintToString(serverNames(id));
        for (const auto& n : names(mp / f)) EXPECT_EQ(readAll(mp / f / n).first, contentIn(id, n)) << f << "/" << n;
      }
      signalHost();
    }
  }
}

TEST_F(MountNames, ExclusiveCreationAfterARenameUnderALateRoundFindsTheName) {
  // The shortest sequence of the processes above that parted the mount
  // from the server: t written; a change round asked (it holds t); t
  // renamed to n; the round answered; open(n, O_CREAT | O_EXCL).
  ASSERT_EQ(::mkdir((mp / "K").c_str(), 0700), 0);
  const auto id = folderId("K");
  ASSERT_EQ(writeAll(mp / "K" / "t", "alt"), 0);
  server->clear_requests();
  server->inject_fault(Fault::delay("changes", 1500));
  server->inject_fault(Fault::delay("changes", 3000));
  signalHost();
  ASSERT_TRUE(eventually([&] { return requestsOf("changes") == 1; }));
  ASSERT_EQ(errnoOf(::rename((mp / "K" / "t").c_str(), (mp / "K" / "n").c_str())), 0);
  signalHost();
  ASSERT_TRUE(eventually([&] { return requestsOf("changes") == 2; }));
  const int fd = ::open((mp / "K" / "n").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  EXPECT_EQ(fd < 0 ? errno : 0, EEXIST);
  if (fd >= 0) {
    EXPECT_EQ(::write(fd, "neu", 3), 3);
    ::close(fd);
  }
  ASSERT_TRUE(eventually([&] { return requestsOf("changes") >= 2; }));
  EXPECT_EQ(serverNames(id), (std::set<std::string>{"n"}));
  EXPECT_EQ(contentIn(id, "n"), "alt");
  signalHost();
  EXPECT_TRUE(eventually([&] { return names(mp / "K") == serverNames(id); }))
      << ::testing::PrintToString(names(mp / "K"));
}

// The threads of a process in uninterruptible sleep (in the kernel, a
// folder's lock or a call of the mount).
int threadsWaitingInTheKernel(pid_t pid) {
  int n = 0;
  std::error_code ec;
  for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'D') ++n;
  }
  return n;
}

TEST_F(MountNames, StopEndsTheHostWhateverTheKernelHolds) {
  // A folder's notices wait in the kernel behind a rename there that waits
  // for the server; other processes wait to make files there. A SIGTERM
  // answers them all and the host ends within seconds.
  const auto pid = static_cast<pid_t>(fp::Manager::forDomain(domain)->status().pid);
  ASSERT_GT(pid, 0);
  const auto dir = mp / "Dokumente" / "Stau";
  client().createFolder("Stau", folderId("Dokumente"));
  const auto id = folderId("Stau");
  const auto made = server->control(
      "POST", "/files",
      {{"owner", "anna@quillbank.test"}, {"folder_id", id}, {"name", "f{n}.txt"}, {"size", 3}, {"count", 200}});
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(dir).size() == 200u; }));
  // Known to the kernel by name: each removal's notice takes the folder's lock.
  for (const auto& n : names(dir)) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / n).c_str(), &st), 0);
  }
  // Removed elsewhere: each is a notice about the folder.
  std::vector<std::int64_t> removed;  // all but f0.txt (ids in steps of 2)
  for (auto f = made["first_id"].get<std::int64_t>() + 2; f <= made["last_id"].get<std::int64_t>(); f += 2) {
    removed.push_back(f);
  }
  server->inject_fault(Fault::delay("rename", 20000));
  server->clear_requests();
  std::atomic<int> renamed{-1};
  std::thread renamer([&] { renamed = errnoOf(::rename((dir / "f0.txt").c_str(), (dir / "g0.txt").c_str())); });
  ASSERT_TRUE(eventually([&] { return requestsOf("rename") == 1; }));
  for (const auto f : removed) client().deleteItem("file", f);
  signalHost();
  // The host's notice waits for the folder's lock, which the rename holds.
  const bool blocked = eventually([&] { return threadsWaitingInTheKernel(pid) > 0; }, 5s);
  if (!blocked) {
    renamer.join();
    std::string states;
    for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
      std::ifstream w(t.path() / "wchan");
      std::string l;
      std::getline(w, l);
      states += l + " ";
    }
    FAIL() << "no notice waits; rounds asked: " << requestsOf("changes") << " " << states << " "
           << names(dir).size() << "\n" << hostLog();
  }
  // Processes that make files there wait behind it.
  std::vector<pid_t> makers;
  for (int i = 0; i < 4; ++i) {
    const pid_t child = ::fork();
    if (child == 0) {
      for (int k = 0;; ++k) {
        const int fd = ::open((dir / ("neu" + std::to_string(i) + "-" + std::to_string(k))).c_str(),
                              O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) ::_exit(0);
        ::close(fd);
      }
    }
    ASSERT_GT(child, 0);
    makers.push_back(child);
  }
  ASSERT_TRUE(eventually([&] {
    int waiting = 0;
    for (const auto m : makers) waiting += threadsWaitingInTheKernel(m);
    return waiting == static_cast<int>(makers.size());
  }));
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const bool ended = eventually([&] { return hostEnded(pid); }, 10s);
  EXPECT_TRUE(ended) << "host still there after 10 s";
  if (ended) {
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
    EXPECT_TRUE(eventually([&] { return renamed != -1; }, 5s));
    for (const auto m : makers) {
      int status = 0;
      EXPECT_TRUE(eventually([&] { return ::waitpid(m, &status, WNOHANG) == m; }, 5s));
    }
  } else {
    // Left to the kernel: what waits cannot be ended from here.
    for (const auto m : makers) ::kill(m, SIGKILL);
    ::kill(pid, SIGKILL);
  }
  if (ended) renamer.join(); else renamer.detach();
  server->clear_faults();
}

}  // namespace
