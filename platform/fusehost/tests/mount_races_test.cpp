// Files of the mount meeting other calls while the server makes, refuses or
// answers late: a creation refused or answered after the stall bound, a
// removal or a new file of the same name meanwhile, a rename over a file
// another process rewrites, and calls begun while the server is silent.
// Each ends as on a local disk, and no call waits past its bound.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "fixture/fault.h"
#include "platform/fileprovider/with_number.h"
#include "platform/fusehost/tests/mount_fixture.h"

namespace {

using namespace vq::mounttest;
using namespace std::chrono_literals;
using vq::testing::Fault;
namespace fs = std::filesystem;

// Opens, writes and closes a file in a forked process (another writer, as
// far as the host can tell): the errno of the first failing step. Plain
// calls only in the child.
int writeInChild(const fs::path& path, const std::string& bytes, int flags) {
  const std::string p = path.string();
  const pid_t child = ::fork();
  if (child < 0) return errno;
  if (child == 0) {
    const int fd = ::open(p.c_str(), flags, 0600);
    if (fd < 0) ::_exit(errno & 0xff);
    if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) ::_exit(errno & 0xff);
    ::_exit(::close(fd) == 0 ? 0 : errno & 0xff);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

std::chrono::milliseconds ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d);
}

class MountRaces : public MountTest {
 protected:
  // Whether the server was asked for an action since the log was cleared.
  bool asked(const std::string& action) {
    for (const auto& r : server->requests()) {
      if (r.value("path", "").ends_with("/" + action)) return true;
    }
    return false;
  }
  // Whether the call answered within `bound`; when it did not, the host is
  // stopped, which ends the call (a call left waiting would hold the test).
  bool answeredWithin(TimedCall& call, std::chrono::milliseconds bound) {
    const bool inTime = eventually([&] { return call.done.load(); }, bound);
    if (!inTime) {
      ADD_FAILURE() << "no answer within " << bound.count() << " ms\n" << hostLog();
      const auto pid = fp::Manager::forDomain(domain)->status().pid;
      if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
    call.thread.join();
    return inTime;
  }
  std::int64_t folderId(const std::string& name) { return serverFolder(name)["id"].get<std::int64_t>(); }
  long hostPid() { return fp::Manager::forDomain(domain)->status().pid; }
  bool hostAlive() {
    const auto pid = hostPid();
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
  }
  // The descriptors the host holds open on copies in its staging folder.
  int hostDescriptors() {
    const auto staging = (unsentFolder().parent_path() / "staging").string();
    int n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(hostPid()) + "/fd", ec)) {
      n += fs::read_symlink(e.path(), ec).string().starts_with(staging);
    }
    return n;
  }
  // The notes of files the host still has to remove from the server.
  fs::path removalNotes() const { return unsentFolder().parent_path() / "entfernen"; }
  // The host ends (its stop, as at SIGTERM), and a new one starts.
  void stopHost() {
    fp::channel::request(domain.identifier, "stop", 5s);
    ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  }
  void startHost() {
    const auto error = fp::Manager::addAndWait(domain);
    ASSERT_FALSE(error) << error->message;
    ASSERT_TRUE(mounted(mp));
  }
  // The file of that name in the folder (in the trash or not); null when
  // none.
  nlohmann::json fileIn(std::int64_t folder, const std::string& name, bool trashed = false) {
    const auto all = server->control("GET", "/files");
    for (const auto& f : all["files"]) {
      if (f["folder_id"] == folder && f["name"] == name && f["in_trash"].get<bool>() == trashed) return f;
    }
    return nullptr;
  }
  std::string contentOf(const nlohmann::json& file) {
    const auto bytes = client().downloadFile(file["id"].get<std::int64_t>());
    return std::string(bytes.data(), bytes.data() + bytes.size());
  }
  // The mount lists what the server holds in the folder, also after a look
  // for changes.
  void expectSameNames(const fs::path& folder, std::int64_t id) {
    for (int look = 0; look < 2; ++look) {
      EXPECT_TRUE(eventually([&] { return names(folder) == serverNames(id); }))
          << look << ": " << ::testing::PrintToString(names(folder)) << " / "
          << ::testing::PrintToString(serverNames(id)) << "\n"
          << hostLog();
      signalHost();
    }
    EXPECT_FALSE(anyNumbered(serverNames(id))) << ::testing::PrintToString(serverNames(id));
  }
};

TEST_F(MountRaces, RefusedCreationOfARemovedFileFreesItsName) {
  // One process holds a new file open; another writes it and closes, which
  // sends its creation; the file is removed while the creation is on its
  // way, and the server refuses it. The name is free at once afterwards:
  // a folder, a rename and a new file may take it.
  for (const int status : {507, 400}) {
    SCOPED_TRACE(status);
    const std::string folder = fp::withNumber("abgelehnt", static_cast<std::uint64_t>(status));
    const auto d = mp / folder;
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(writeAll(d / "y", "y"), 0);
    // Held by a process of its own: the one that closes it below does not
    // descend from it.
    OtherProcessOpen first(d / "a", O_CREAT | O_WRONLY);
    ASSERT_EQ(first.opened(), 0);
    server->clear_requests();
    server->inject_fault(Fault::status("upload_finalize", status).delay_ms(1500));
    TimedCall second([&] { return writeInChild(d / "a", "zweiter", O_WRONLY); });
    ASSERT_TRUE(eventually([&] { return asked("upload_finalize"); }));
    EXPECT_EQ(::unlink((d / "a").c_str()), 0) << std::strerror(errno);
    ASSERT_TRUE(answeredWithin(second, 12s));
    EXPECT_EQ(second.err, 0) << std::strerror(second.err);  // the file was removed: nothing to keep
    EXPECT_EQ(first.close(), 0);
    TimedCall made([&] { return errnoOf(::mkdir((d / "a").c_str(), 0700)); });
    ASSERT_TRUE(answeredWithin(made, 3s));
    std::cout << "mkdir: " << ms(made.took).count() << " ms" << std::endl;
    EXPECT_EQ(made.err, 0) << std::strerror(made.err);
    EXPECT_EQ(::rmdir((d / "a").c_str()), 0);
    TimedCall written([&] { return writeAll(d / "a", "x"); });
    ASSERT_TRUE(answeredWithin(written, 3s));
    EXPECT_EQ(written.err, 0) << std::strerror(written.err);
    EXPECT_EQ(::unlink((d / "a").c_str()), 0);
    TimedCall renamed([&] { return errnoOf(::rename((d / "y").c_str(), (d / "a").c_str())); });
    ASSERT_TRUE(answeredWithin(renamed, 3s));
    EXPECT_EQ(renamed.err, 0) << std::strerror(renamed.err);
    expectSameNames(d, folderId(folder));
    EXPECT_EQ(serverNames(folderId(folder)), std::set<std::string>{"a"});
    EXPECT_EQ(readAll(d / "a").first, "y");
    EXPECT_TRUE(names(unsentFolder()).empty()) << ::testing::PrintToString(names(unsentFolder()));
  }
}

TEST_F(MountRaces, CreationAnsweredLateEndsAsALocalDiskWould) {
  // A new file's creation that the server makes at once and answers after
  // the stall bound (its close gets EIO, its bytes are kept), the file
  // removed while the creation is on its way or after its close's error:
  // the removal holds, however late the answer, also when the host stops
  // before it (then at the next start). A file of that name written
  // meanwhile ends as the one file of that name on the server, with its
  // bytes, as on a local disk.
  struct Order {
    const char* what;
    bool afterTheError;  // removed once the close has answered, else while it waits
    bool stopBeforeAnswer;
    std::optional<std::string> thenWritten;  // a new file of the name right after the removal
  };
  const Order orders[] = {
      {"removed", false, false, std::nullopt},
      {"removed after the close's error", true, false, std::nullopt},
      {"removed, host stopped before the answer", false, true, std::nullopt},
      {"removed, then written anew", false, false, std::string("neu geschrieben")},
      {"removed, then made empty", false, false, std::string()},
  };
  int round = 0;
  for (const auto& o : orders) {
    SCOPED_TRACE(o.what);
    const std::string folder = fp::withNumber("spaet", ++round);
    const auto d = mp / folder;
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    const auto id = folderId(folder);
    server->clear_requests();
    server->inject_fault(Fault::delay("upload_finalize", 14000));
    TimedCall copy([&] { return writeAll(d / "x", "geloescht"); });
    ASSERT_TRUE(eventually([&] { return asked("upload_finalize"); }));
    if (o.afterTheError) {
      ASSERT_TRUE(answeredWithin(copy, 15s));
      EXPECT_EQ(copy.err, EIO);
    }
    EXPECT_EQ(::unlink((d / "x").c_str()), 0) << std::strerror(errno);
    std::unique_ptr<TimedCall> next;
    if (o.thenWritten) {
      next = std::make_unique<TimedCall>([&] {
        if (!o.thenWritten->empty()) return writeAll(d / "x", *o.thenWritten);
        const int fd = ::open((d / "x").c_str(), O_CREAT | O_WRONLY, 0600);  // as touch does
        return fd < 0 ? errno : errnoOf(::close(fd));
      });
    }
    if (!o.afterTheError) {
      ASSERT_TRUE(answeredWithin(copy, 15s));
    }
    EXPECT_LT(copy.took, 12500ms) << ms(copy.took).count();
    if (next) {
      ASSERT_TRUE(answeredWithin(*next, 15s));
      EXPECT_EQ(next->err, 0) << std::strerror(next->err);
      EXPECT_LT(next->took, 12500ms) << ms(next->took).count();
    }
    if (o.stopBeforeAnswer) {
      remount();
      ASSERT_NE(fp::Manager::forDomain(domain)->status().pid, 0);
    }
    // The server made the removed file; once its answer came (or at the
    // next start) it is in the trash.
    EXPECT_TRUE(eventually(
        [&] {
          if (fileIn(id, "x", true).is_null()) return false;
          const auto f = fileIn(id, "x");
          return o.thenWritten ? !f.is_null() && contentOf(f) == *o.thenWritten : f.is_null();
        },
        30s))
        << server->control("GET", "/files").dump() << "\n"
        << hostLog();
    for (const bool trashed : {false, true}) {
      const auto f = fileIn(id, "x", trashed);
      if (!f.is_null()) {
        std::cout << o.what << ": x" << (trashed ? " in the trash, " : ", ") << f["size"] << " bytes"
                  << (trashed ? std::string() : " \"" + contentOf(f) + "\"") << std::endl;
      }
    }
    std::cout << o.what << ": " << ::testing::PrintToString(serverNames(id)) << std::endl;
    std::set<std::string> expected;
    if (o.thenWritten) expected.insert("x");
    EXPECT_EQ(serverNames(id), expected);
    expectSameNames(d, id);
    if (o.thenWritten) {
      EXPECT_EQ(readAll(d / "x").first, *o.thenWritten);
    }
  }
}

TEST_F(MountRaces, CallsOnANameHeldForASendAnswerWithinTheirBound) {
  // A file written into the mount whose upload takes long (each block
  // comes slowly, so the upload never stalls) is removed meanwhile; a
  // rename to its name and a listing of its folder each answer within the
  // bound of their own start, an error or not.
  const auto d = mp / "langsam";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  ASSERT_EQ(writeAll(d / "y", "y"), 0);
  server->control("POST", "/config", {{"chunk_size", 64 << 10}});
  server->clear_requests();
  server->inject_fault(Fault::delay("upload_chunk", 800).times(40));
  const std::string big(32 * (64 << 10), 'g');
  TimedCall copy([&] { return writeAll(d / "a", big); });
  ASSERT_TRUE(eventually([&] { return asked("upload_chunk"); }));
  EXPECT_EQ(::unlink((d / "a").c_str()), 0) << std::strerror(errno);
  TimedCall moved([&] { return errnoOf(::rename((d / "y").c_str(), (d / "a").c_str())); });
  std::this_thread::sleep_for(200ms);  // the listing comes after the rename
  TimedCall listed([&] {
    int err = 0;
    names(d, &err);
    return err;
  });
  ASSERT_TRUE(answeredWithin(moved, 70s));
  ASSERT_TRUE(answeredWithin(listed, 70s));
  std::cout << "mv: " << ms(moved.took).count() << " ms, ls: " << ms(listed.took).count() << " ms" << std::endl;
  EXPECT_LT(moved.took, 11500ms) << ms(moved.took).count() << " " << std::strerror(moved.err);
  EXPECT_LT(listed.took, 11500ms) << ms(listed.took).count();
  EXPECT_EQ(listed.err, 0);
  ASSERT_TRUE(answeredWithin(copy, 70s));
  // Whether the rename got through or not, the folder ends as the server
  // has it, with no numbered name, and nothing of the removed file.
  const auto id = folderId("langsam");
  EXPECT_TRUE(eventually([&] { return serverNames(id) == std::set<std::string>{moved.err == 0 ? "a" : "y"}; }, 30s))
      << ::testing::PrintToString(serverNames(id));
  expectSameNames(d, id);
  EXPECT_EQ(readAll(d / (moved.err == 0 ? "a" : "y")).first, "y");
}

TEST_F(MountRaces, RenameOverAFileAnotherProcessRewritesSucceeds) {
  // One process writes a file again and again (open with O_TRUNC, write,
  // close); another writes a second file and renames it over the first,
  // again and again, from the same folder or another one. Every call
  // answers as on a local disk, and the server ends with what the mount
  // shows. VQ_RENAME_SECONDS sets how long the processes run.
  const auto running = std::chrono::seconds(fromEnvironment("VQ_RENAME_SECONDS", 5));
  const auto host = fp::Manager::forDomain(domain)->status().pid;
  for (const bool twoFolders : {false, true}) {
    SCOPED_TRACE(twoFolders ? "two folders" : "one folder");
    const std::string folder = twoFolders ? "ziel2" : "ziel1";
    const auto d = mp / folder;
    const auto from = twoFolders ? mp / "quelle2" : d;
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    if (twoFolders) {
      ASSERT_EQ(::mkdir(from.c_str(), 0700), 0);
    }
    const auto counts = root / (folder + ".fehler");
    const int failed = inProcesses(2, running, host, [&](int p, Dice&, auto until) {
      int opens = 0, closes = 0, renames = 0, eio = 0, firstErr = 0, rounds = 0;
      const auto note = [&](int& count) {
        ++count;
        if (!firstErr) firstErr = errno;
        eio += errno == EIO;
      };
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i, ++rounds) {
        const auto path = p == 0 ? d / "b" : from / "a";
        const std::string bytes = (p == 0 ? "eins " : "zwei ") + std::to_string(i) + "\n";
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0) {
          note(opens);
          continue;
        }
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) note(closes);
        if (::close(fd) != 0) note(closes);
        if (p == 1 && ::rename(path.c_str(), (d / "b").c_str()) != 0) note(renames);
      }
      std::ofstream(counts.string() + std::to_string(p)) << rounds << " rounds: open " << opens << " close " << closes << " rename "
                                                         << renames << " EIO " << eio << " first errno " << firstErr
                                                         << "\n";
      return std::min(opens + closes + renames, 100);
    });
    for (int p = 0; p < 2; ++p) std::cout << folder << " " << p << ": " << readAll(counts.string() + std::to_string(p)).first;
    EXPECT_EQ(failed, 0) << hostLog();
    const auto id = folderId(folder);
    EXPECT_EQ(serverNames(id), std::set<std::string>{"b"});
    if (twoFolders) {
      EXPECT_TRUE(serverNames(folderId("quelle2")).empty());
    }
    const auto shown = readAll(d / "b");
    EXPECT_EQ(shown.second, 0);
    EXPECT_EQ(contentOf(fileIn(id, "b")), shown.first);
    expectSameNames(d, id);
    EXPECT_TRUE(names(unsentFolder()).empty()) << ::testing::PrintToString(names(unsentFolder()));
  }
}

TEST_F(MountRaces, ChangesAnsweredWithAnErrorAreNotMade) {
  // A rename the server answers after the stall bound gets EIO; changes
  // begun after that either go through (the server answers them) or fail
  // and are not made: a create, a mkdir, an unlink, also one the server
  // answers slowly. While the server answers nothing at all, a change
  // fails within moments and is never sent.
  const auto d = mp / "still";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  for (const char* f : {"r1", "r2", "weg1", "weg2", "weg3"}) ASSERT_EQ(writeAll(d / f, f), 0);
  const auto id = folderId("still");
  struct Step {
    const char* what;
    std::function<int()> call;
    std::function<bool()> made;  // on the server
  };
  const auto fileThere = [&](const std::string& name) {
    const auto f = fileIn(id, name);
    return !f.is_null();
  };
  int round = 0;
  for (const bool slowMkdir : {false, true}) {
    SCOPED_TRACE(slowMkdir ? "mkdir answered in 1.5 s" : "answers at once");
    ++round;
    server->inject_fault(Fault::delay("rename", 16000));
    if (slowMkdir) server->inject_fault(Fault::delay("mkdir", 1500));
    const auto r = fp::withNumber("r", round);
    TimedCall renamed([&] { return errnoOf(::rename((d / r).c_str(), (d / (r + "-neu")).c_str())); });
    ASSERT_TRUE(answeredWithin(renamed, 15s));
    EXPECT_EQ(renamed.err, EIO);
    if (!slowMkdir) std::this_thread::sleep_for(1200ms);  // well after the bound
    const auto dir = fp::withNumber("ordner", round), copy = fp::withNumber("kopie", round),
               gone = fp::withNumber("weg", round);
    const Step steps[] = {
        {"mkdir", [&] { return errnoOf(::mkdir((d / dir).c_str(), 0700)); },
         [&] { return serverNames(id).count(dir) == 1; }},
        {"create", [&] { return writeAll(d / copy, "k"); }, [&] { return fileThere(copy); }},
        {"unlink", [&] { return errnoOf(::unlink((d / gone).c_str())); }, [&] { return !fileThere(gone); }},
    };
    for (const auto& s : steps) {
      const auto started = std::chrono::steady_clock::now();
      const int err = s.call();
      const auto took = std::chrono::steady_clock::now() - started;
      std::cout << s.what << ": " << (err ? std::strerror(err) : "0") << " in " << ms(took).count()
                << " ms, on the server: " << (s.made() ? "made" : "not made") << std::endl;
      EXPECT_LT(took, 11s) << s.what;
      EXPECT_EQ(err, 0) << s.what << ": " << std::strerror(err) << "\n" << hostLog();
      EXPECT_EQ(s.made(), err == 0) << s.what;
    }
    server->clear_faults();
  }
  // Nothing answers: the first change meets the bound; the next ones fail
  // within moments and never reach the server.
  server->inject_fault(Fault::delay(Fault::kAnyAction, 20000).times(1000));
  TimedCall first([&] { return errnoOf(::mkdir((d / "erst").c_str(), 0700)); });
  ASSERT_TRUE(answeredWithin(first, 15s));
  EXPECT_EQ(first.err, EIO);
  std::this_thread::sleep_for(1200ms);
  server->clear_requests();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(::mkdir((d / "dann").c_str(), 0700), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(::unlink((d / "weg3").c_str()), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(asked("mkdir"));
  EXPECT_FALSE(asked("rm"));
  server->clear_faults();
  EXPECT_EQ(serverNames(id).count("dann"), 0u);
  EXPECT_TRUE(fileThere("weg3"));
}

TEST_F(MountRaces, TemporaryRenamedTwiceWhileItsCreationIsLateKeepsTheHost) {
  // A temporary renamed to an ordinary name goes to the server as its
  // creation; the server makes it but answers after the bound, so the
  // rename gets EIO. The same rename again waits for that creation within
  // its own bound, and the host stays: the server ends with the one file,
  // which the mount shows under its name.
  const auto d = mp / "zweimal";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  const auto id = folderId("zweimal");
  ASSERT_EQ(writeAll(d / "a~", "xtemp"), 0);
  server->clear_requests();
  server->inject_fault(Fault::delay("upload_finalize", 20000));
  TimedCall first([&] { return errnoOf(::rename((d / "a~").c_str(), (d / "a").c_str())); });
  ASSERT_TRUE(answeredWithin(first, 15s));
  EXPECT_EQ(first.err, EIO) << std::strerror(first.err);
  TimedCall again([&] { return errnoOf(::rename((d / "a~").c_str(), (d / "a").c_str())); });
  ASSERT_TRUE(answeredWithin(again, 15s));
  std::cout << "first mv: " << ms(first.took).count() << " ms, " << std::strerror(first.err)
            << "; second: " << ms(again.took).count() << " ms, " << (again.err ? std::strerror(again.err) : "0")
            << "; host " << (hostAlive() ? "running" : "ended") << std::endl;
  ASSERT_TRUE(hostAlive()) << hostLog();
  EXPECT_LT(again.took, 11s);
  int err = 0;
  names(d, &err);
  EXPECT_EQ(err, 0) << std::strerror(err);
  // However the second answered, the server ends with one "a" of those bytes.
  EXPECT_TRUE(eventually([&] { return serverNames(id) == std::set<std::string>{"a"}; }, 30s))
      << ::testing::PrintToString(serverNames(id));
  EXPECT_EQ(contentOf(fileIn(id, "a")), "xtemp");
  expectSameNames(d, id);
  EXPECT_EQ(readAll(d / "a").first, "xtemp");
}

TEST_F(MountRaces, NewFileNotSentWhileTheServerWasSilentIsSentByItsNextClose) {
  // Every answer comes after 20 s: a mkdir gets EIO at the bound, and the
  // server is taken for silent. A new file closed then is not sent (EIO).
  // Once the server answers again (the mkdir's late answer), the next close
  // of that file sends it, and no close leaves a descriptor of the host
  // behind.
  const auto d = mp / "schweigen";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  const auto id = folderId("schweigen");
  const int descriptors = hostDescriptors();
  server->inject_fault(Fault::delay(Fault::kAnyAction, 20000).times(1000));
  TimedCall made([&] { return errnoOf(::mkdir((d / "x").c_str(), 0700)); });
  ASSERT_TRUE(answeredWithin(made, 15s));
  EXPECT_EQ(made.err, EIO);
  TimedCall unsent([&] { return writeAll(d / "neu", "a"); });
  ASSERT_TRUE(answeredWithin(unsent, 12s));
  EXPECT_EQ(unsent.err, EIO) << std::strerror(unsent.err);
  EXPECT_LT(unsent.took, 3s);
  server->clear_faults();
  ASSERT_TRUE(eventually([&] { return names(d).count("x") == 1; }, 20s)) << hostLog();
  TimedCall sent([&] { return writeAll(d / "neu", "bbb"); });
  ASSERT_TRUE(answeredWithin(sent, 12s));
  EXPECT_EQ(sent.err, 0) << std::strerror(sent.err);
  const bool arrived = eventually([&] { return !fileIn(id, "neu").is_null(); }, 20s);
  std::cout << "second write: " << (sent.err ? std::strerror(sent.err) : "0") << " in " << ms(sent.took).count()
            << " ms; the server " << (arrived ? "holds \"" + contentOf(fileIn(id, "neu")) + "\"" : "lacks neu")
            << "; the host's descriptors of staged copies " << descriptors << " -> " << hostDescriptors() << std::endl;
  ASSERT_TRUE(arrived) << hostLog();
  EXPECT_EQ(contentOf(fileIn(id, "neu")), "bbb");
  EXPECT_EQ(readAll(d / "neu").first, "bbb");
  expectSameNames(d, id);
  EXPECT_TRUE(eventually([&] { return hostDescriptors() == 0; })) << descriptors << " " << hostDescriptors();
}

TEST_F(MountRaces, LeftoversOfARemovedCreationLeaveOnlyTheFileItMade) {
  // A new file removed while its creation is on its way is removed from the
  // server once made; a host that ends first leaves a note for its next
  // start. That removes the file the creation made and nothing else: not a
  // file made again by the user after the removal met the bound, nor another
  // client's file of the same name and size; and a note whose folder is
  // gone ends.
  enum class Other { none, sameBytesAgain, otherBytesAfterRefusal, replacedWithOtherBytes, folderRemoved };
  struct Case {
    const char* what;
    bool refused;   // the server refuses the creation (else makes it)
    bool slowRemoval;  // the removal of the made file is answered after the bound
    Other other;
    std::optional<std::string> liveAtEnd;  // the bytes of the live "x" at the end
  };
  const std::string mine(100, 'm'), theirs(100, 't');
  const Case cases[] = {
      {"made, removed after its removal met the bound, made again", false, true, Other::sameBytesAgain, mine},
      {"made, host ended, removed at the next start", false, false, Other::none, std::nullopt},
      {"refused, host ended, another client made x", true, false, Other::otherBytesAfterRefusal, theirs},
      {"made, host ended, another client replaced x", false, false, Other::replacedWithOtherBytes, theirs},
      {"made, host ended, its folder removed", false, false, Other::folderRemoved, std::nullopt},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = fp::withNumber("rest", ++round);
    const auto d = mp / folder;
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    const auto id = folderId(folder);
    server->clear_requests();
    if (c.refused) {
      server->inject_fault(Fault::status("upload_finalize", 507).delay_ms(3000));
    } else {
      server->inject_fault(Fault::delay("upload_finalize", 3000));
    }
    if (c.slowRemoval) server->inject_fault(Fault::delay("rm", 15000));
    TimedCall copy([&] { return writeAll(d / "x", mine); });
    ASSERT_TRUE(eventually([&] { return asked("upload_finalize"); }));
    EXPECT_EQ(::unlink((d / "x").c_str()), 0) << std::strerror(errno);
    if (c.other == Other::sameBytesAgain) {
      ASSERT_TRUE(answeredWithin(copy, 15s));
      // The made file's removal is on its way when the user makes x again.
      ASSERT_TRUE(eventually([&] { return asked("rm"); }, 10s));
      TimedCall again([&] { return writeAll(d / "x", mine); });
      ASSERT_TRUE(answeredWithin(again, 15s));
      EXPECT_EQ(again.err, 0) << std::strerror(again.err);
      ASSERT_TRUE(eventually([&] { return !fileIn(id, "x").is_null(); }, 15s));
    }
    // Else the host ends before the creation's answer.
    stopHost();
    if (copy.thread.joinable()) {
      ASSERT_TRUE(answeredWithin(copy, 15s));
    }
    // The server answers the creation as it is asked to (made or refused).
    ASSERT_TRUE(eventually([&] { return c.refused || !fileIn(id, "x").is_null() || !fileIn(id, "x", true).is_null(); }, 10s));
    if (c.refused) std::this_thread::sleep_for(3500ms);  // the refusal has come; nothing shows it
    switch (c.other) {
      case Other::otherBytesAfterRefusal:
        client().uploadFile(id, "x", "application/octet-stream", varnelcore::Bytes{{theirs.begin(), theirs.end()}},
                            std::nullopt, std::nullopt);
        break;
      case Other::replacedWithOtherBytes:
        client().deleteItem("file", fileIn(id, "x")["id"].get<std::int64_t>());
        client().uploadFile(id, "x", "application/octet-stream", varnelcore::Bytes{{theirs.begin(), theirs.end()}},
                            std::nullopt, std::nullopt);
        break;
      case Other::folderRemoved: client().deleteItem("folder", id); break;
      default: break;
    }
    startHost();
    // Every note ends at this start (the removal answered, or nothing to remove).
    EXPECT_TRUE(eventually([&] { return names(removalNotes()).empty(); }, 40s))
        << ::testing::PrintToString(names(removalNotes())) << "\n" << hostLog();
    const auto live = fileIn(id, "x");
    const auto trashed = fileIn(id, "x", true);
    std::cout << c.what << ": x " << (live.is_null() ? "not live" : "live \"" + contentOf(live).substr(0, 3) + "…\"")
              << (trashed.is_null() ? ", none in the trash" : ", one in the trash") << std::endl;
    if (c.liveAtEnd) {
      EXPECT_FALSE(live.is_null()) << hostLog();
      if (!live.is_null()) {
        EXPECT_EQ(contentOf(live), *c.liveAtEnd);
      }
    } else if (c.other != Other::folderRemoved) {
      EXPECT_TRUE(live.is_null()) << hostLog();
    }
  }
}

TEST_F(MountRaces, BytesTheServerTookLateLeaveNichtGesendet) {
  // New files whose creations the server makes and answers after the
  // bound: their closes get EIO and keep the bytes in "Nicht gesendet".
  // Once the late answers show the server holds exactly those bytes, the
  // copies leave it.
  const auto d = mp / "spaetgesendet";
  ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
  const auto id = folderId("spaetgesendet");
  server->clear_requests();
  server->inject_fault(Fault::delay("upload_finalize", 14000).times(2));
  TimedCall one([&] { return writeAll(d / "eins", "erste Bytes"); });
  TimedCall two([&] { return writeAll(d / "zwei", "zweite Bytes"); });
  ASSERT_TRUE(answeredWithin(one, 15s));
  ASSERT_TRUE(answeredWithin(two, 15s));
  EXPECT_EQ(one.err, EIO);
  EXPECT_EQ(two.err, EIO);
  const auto kept = names(unsentFolder()).size();
  ASSERT_TRUE(eventually([&] { return !fileIn(id, "eins").is_null() && !fileIn(id, "zwei").is_null(); }, 15s));
  const bool left = eventually([&] { return names(unsentFolder()).empty(); }, 10s);
  std::cout << "in \"Nicht gesendet\": " << kept << " after the closes, " << names(unsentFolder()).size()
            << " after the late answers" << std::endl;
  EXPECT_EQ(kept, 2u);
  EXPECT_TRUE(left) << ::testing::PrintToString(names(unsentFolder())) << "\n" << hostLog();
  EXPECT_EQ(contentOf(fileIn(id, "eins")), "erste Bytes");
  expectSameNames(d, id);
}

}  // namespace

TEST_F(MountRaces, SlowServerIsNotTakenForASilentOne) {
  // Every answer comes after 8 s: the server answers each request within
  // the bound, though a call of several requests takes longer than it.
  // Four processes at once, each in a folder of its own (the kernel runs
  // the changes of one folder one after another), make a folder, write a
  // new file and rename a file. Every call answers within the bound of its
  // own start; one that fails does so at that bound, not within moments
  // unsent; and the host never takes the server for silent.
  constexpr int kProcesses = 4;
  for (int p = 0; p < kProcesses; ++p) {
    const auto d = mp / fp::withNumber("langsam", p + 1);
    ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
    ASSERT_EQ(writeAll(d / "r", "r"), 0);
  }
  const auto logBefore = hostLog().size();
  server->inject_fault(Fault::delay(Fault::kAnyAction, 8000).times(1000));
  struct Result {
    std::string what;
    int err = 0;
    std::chrono::steady_clock::duration took{};
    std::function<bool()> made;  // on the server
  };
  std::vector<std::vector<Result>> results(kProcesses);
  std::vector<std::thread> processes;
  for (int p = 0; p < kProcesses; ++p) {
    processes.emplace_back([&, p] {
      const auto folder = fp::withNumber("langsam", p + 1);
      const auto d = mp / folder;
      const auto timed = [&](std::string what, const std::function<int()>& call, std::function<bool()> made) {
        const auto started = std::chrono::steady_clock::now();
        const int err = call();
        results[p].push_back({folder + " " + what, err, std::chrono::steady_clock::now() - started, std::move(made)});
      };
      timed("mkdir", [&] { return errnoOf(::mkdir((d / "neu").c_str(), 0700)); },
            [this, folder] { return serverNames(folderId(folder)).count("neu") == 1; });
      timed("write", [&] { return writeInChild(d / "datei", "bytes", O_WRONLY | O_CREAT | O_TRUNC); },
            [this, folder] { return !fileIn(folderId(folder), "datei").is_null(); });
      timed("rename", [&] { return errnoOf(::rename((d / "r").c_str(), (d / "r2").c_str())); },
            [this, folder] { return !fileIn(folderId(folder), "r2").is_null(); });
    });
  }
  for (auto& t : processes) t.join();
  const auto log = hostLog().substr(logBefore);
  server->clear_faults();
  int failed = 0, failedAtOnce = 0, failedButMade = 0;
  for (const auto& process : results) {
    for (const auto& r : process) {
      failed += r.err != 0;
      failedAtOnce += r.err != 0 && r.took < 1s;
    }
  }
  // A failed call sent at its bound may still be made by a late answer.
  const auto madeOfFailed = [&] {
    int n = 0;
    for (const auto& process : results) {
      for (const auto& r : process) n += r.err != 0 && r.made();
    }
    return n;
  };
  eventually([&] { return madeOfFailed() == failed; }, 30s);
  failedButMade = madeOfFailed();
  std::cout << "calls: " << kProcesses * 3 << ", failed: " << failed << ", within 1 s: " << failedAtOnce
            << ", failed but made: " << failedButMade << std::endl;
  for (const auto& process : results) {
    for (const auto& r : process) {
      std::cout << r.what << ": " << (r.err ? std::strerror(r.err) : "0") << " in " << ms(r.took).count() << " ms"
                << std::endl;
      EXPECT_LT(r.took, 14s) << r.what;
      EXPECT_TRUE(r.err == 0 || r.err == EIO) << r.what << ": " << std::strerror(r.err);
      if (r.err) {
        EXPECT_GE(r.took, 9s) << r.what << " failed before its bound";
      }
    }
  }
  EXPECT_EQ(log.find("keine Antwort vom Server"), std::string::npos) << log;
  EXPECT_EQ(log.find("der Server schweigt"), std::string::npos) << log;
}
