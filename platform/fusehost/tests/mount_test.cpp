// The host mounted in a temporary folder, driven with plain file calls,
// against the test server. Needs FUSE (as root here); without it the tests
// fail unless VQ_SKIP_FUSE=1.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "VarnelCore/app_group_store.h"
#include "VarnelCore/keychain_store.h"
#include "VarnelCore/varnel_quillbank_core/ffi_client.h"
#include "fixture/fill_pattern.h"
#include "fixture/test_server.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/domain_identifier.h"
#include "platform/fileprovider/manager.h"
#include "platform/fusehost/fuse_host.h"
#include "platform/fusehost/names.h"
#include "platform/fusehost/tests/mount_fixture.h"
#include "platform/fusehost/tests/mount_helpers.h"
#include "platform/fileprovider/with_number.h"


namespace {

using namespace vq::mounttest;
using namespace std::chrono_literals;
using vq::testing::Fault;
namespace fs = std::filesystem;


TEST_F(MountTest, PlainFileOperations) {
  EXPECT_EQ(names(mp), (std::set<std::string>{"Bilder", "Dokumente", "Gemeinsam", "Notizen.md"}));
  struct stat st {};
  ASSERT_EQ(::stat(mp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((mp / "Notizen.md").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(readAll(mp / "Dokumente" / "Bericht.txt"), (std::pair<std::string, int>{"Hallo Quillbank\n", 0}));

  // A new file reaches the server at close.
  ASSERT_EQ(writeAll(mp / "Neu.txt", "erste Fassung"), 0);
  const auto made = serverFile("Neu.txt");
  ASSERT_FALSE(made.is_null()) << server->control("GET", "/files").dump();
  EXPECT_EQ(made["size"], 13);
  // Overwriting keeps the id and adds a version.
  ASSERT_EQ(writeAll(mp / "Neu.txt", "zweite Fassung!"), 0);
  const auto again = serverFile("Neu.txt");
  EXPECT_EQ(again["id"], made["id"]);
  EXPECT_EQ(again["versions"], 2);
  EXPECT_EQ(readAll(mp / "Neu.txt").first, "zweite Fassung!");

  // Move into a folder, folders made and removed, deletion into the trash.
  ASSERT_EQ(::mkdir((mp / "Ablage").c_str(), 0700), 0);
  EXPECT_FALSE(serverFolder("Ablage").is_null());
  ASSERT_EQ(::rename((mp / "Neu.txt").c_str(), (mp / "Ablage" / "Verschoben.txt").c_str()), 0);
  const auto moved = serverFile("Verschoben.txt");
  ASSERT_FALSE(moved.is_null());
  EXPECT_EQ(moved["id"], made["id"]);
  EXPECT_EQ(moved["folder_id"], serverFolder("Ablage")["id"]);
  EXPECT_EQ(names(mp / "Ablage"), std::set<std::string>{"Verschoben.txt"});
  EXPECT_EQ(::rmdir((mp / "Ablage").c_str()), -1);
  EXPECT_EQ(errno, ENOTEMPTY);
  ASSERT_EQ(::unlink((mp / "Ablage" / "Verschoben.txt").c_str()), 0);
  EXPECT_EQ(serverFile("Verschoben.txt")["in_trash"], true);
  ASSERT_EQ(::rmdir((mp / "Ablage").c_str()), 0);
  EXPECT_EQ(serverFolder("Ablage")["in_trash"], true);

  // What the server cannot hold is refused.
  EXPECT_EQ(::symlink("x", (mp / "link").c_str()), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::mkdir((mp / ".Trash-0").c_str(), 0700), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(::chmod((mp / "Notizen.md").c_str(), 0644), 0);  // accepted, nothing changes
}

TEST_F(MountTest, SaveByRenameKeepsTheTargetsIdentity) {
  const auto before = serverFile("Notizen.md");
  ASSERT_EQ(writeAll(mp / ".Notizen.md.swp", "neuer Text"), 0);
  ASSERT_EQ(::rename((mp / ".Notizen.md.swp").c_str(), (mp / "Notizen.md").c_str()), 0)
      << std::strerror(errno) << "\n" << hostLog();
  const auto after = serverFile("Notizen.md");
  EXPECT_EQ(after["id"], before["id"]);
  EXPECT_EQ(after["versions"], before["versions"].get<int>() + 1);
  EXPECT_TRUE(serverFile(".Notizen.md.swp").is_null());  // an editor's temporary: never sent
  EXPECT_EQ(readAll(mp / "Notizen.md").first, "neuer Text");
  EXPECT_EQ(names(mp).count(".Notizen.md.swp"), 0u);
}

// A folder's first listing is read as its pages come: what came is there
// before the last page, a page that fails ends the reading with an error,
// and the next look lists the folder whole.
TEST_F(MountTest, FirstListingIsReadAsItsPagesCome) {
  const auto id = client().createFolder("Viele", 0).id;
  server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"folder_id", id}, {"name", "n{n}.txt"},
                                     {"content", "x"}, {"count", 450}});
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("Viele") == 1; }));
  server->inject_faults({Fault::delay("ls", 1), Fault::delay("ls", 1), Fault::status("ls", 503)});
  int err = 0;
  EXPECT_EQ(names(mp / "Viele", &err).size(), 400u);
  EXPECT_EQ(err, EIO);
  server->clear_faults();
  EXPECT_EQ(names(mp / "Viele", &err).size(), 450u);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(readAll(mp / "Viele" / "n1.txt"), (std::pair<std::string, int>{"x", 0}));
}

TEST_F(MountTest, FailuresAreErrorsAndNothingIsCachedAsComplete) {
  struct Case {
    Fault fault;
    bool listing;  // the fault hits a folder listing, else a read
  };
  const Case cases[] = {
      {Fault::status("ls", 500), true},
      {Fault::close("ls").times(20), true},
      {Fault::invalid_json("ls"), true},
      {Fault::status("info", 500), false},
      {Fault::short_body("download", 3), false},
      {Fault::truncate("download"), false},
  };
  int round = 0;
  for (const auto& c : cases) {
    // A fresh folder with a file per case, so nothing of an earlier case helps.
    const std::string folder = fp::withNumber("Fall", ++round);
    const auto id = client().createFolder(folder, 0).id;
    server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"folder_id", id}, {"name", "drin.txt"},
                                       {"content", "Inhalt " + folder}});
    signalHost();
    ASSERT_TRUE(eventually([&] { return names(mp).count(folder) == 1; })) << folder;
    const auto file = mp / folder / "drin.txt";
    if (!c.listing) {
      ASSERT_EQ(names(mp / folder), std::set<std::string>{"drin.txt"});
    }
    server->inject_fault(c.fault);
    if (c.listing) {
      int err = 0;
      names(mp / folder, &err);
      EXPECT_EQ(err, EIO) << c.fault.spec().dump();
      server->clear_faults();
      EXPECT_EQ(names(mp / folder, &err), std::set<std::string>{"drin.txt"}) << c.fault.spec().dump();
    } else {
      EXPECT_EQ(readAll(file).second, EIO) << c.fault.spec().dump();
      server->clear_faults();
    }
    EXPECT_EQ(readAll(file), (std::pair<std::string, int>{"Inhalt " + folder, 0})) << c.fault.spec().dump();
  }
}

TEST_F(MountTest, RefusedUploadFailsCloseAndKeepsTheBytes) {
  ASSERT_EQ(readAll(mp / "Notizen.md").second, 0);
  server->inject_fault(Fault::status("upload_finalize", 412).error("stale"));
  EXPECT_NE(writeAll(mp / "Notizen.md", "wichtige Arbeit"), 0);
  const auto kept = unsentFolder() / "Notizen.md";
  EXPECT_EQ(readAll(kept).first, "wichtige Arbeit");
}

TEST_F(MountTest, OddServerNamesBecomeDistinctSafeEntries) {
  // Real items (so each can be opened), listed under names no file system
  // takes as they are.
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 9; ++i) {
    ids.push_back(server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", fp::withNumber("o", i)},
                                                      {"content", fp::withNumber("Inhalt ", i)}})["file"]["id"]);
  }
  const auto folder = client().createFolder("Zwilling", 0);
  auto listing = nlohmann::json::parse(R"({"folders": [], "files": [], "total_files": 9, "total_folders": 1,
                                           "limit": 200, "offset": 0, "breadcrumb": []})");
  const std::string longName = std::string(300, 'x') + ".txt";
  const std::string rawNames[] = {"a/b",
                                  "",
                                  "..",
                                  std::string("nul\0l", 5),
                                  longName,
                                  "Zwilling",
                                  "Rechnung\u202efdp.sh",
                                  "esc\x1b[31m\x07",
                                  "\u200b\u200b"};
  for (int i = 0; i < 9; ++i) {
    listing["files"].push_back({{"id", ids[static_cast<std::size_t>(i)]}, {"folder_id", nullptr}, {"owner_id", 1},
                                {"name", rawNames[i]}, {"size", 8}, {"mime_type", "text/plain"},
                                {"current_version", 1}, {"created_at", "2026-01-01 00:00:00"},
                                {"updated_at", "2026-01-01 00:00:00"}});
  }
  listing["folders"].push_back({{"id", folder.id}, {"parent_id", nullptr}, {"owner_id", 1}, {"name", "Zwilling"},
                                {"created_at", "2026-01-01 00:00:00"}, {"updated_at", "2026-01-01 00:00:00"}});
  // The root is listed at mount already: look through a fresh mount.
  fp::channel::request(domain.identifier, "stop", 5s);
  ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  server->inject_fault(Fault::status("ls", 200).body(listing.dump()));
  ASSERT_FALSE(fp::Manager::addAndWait(domain));
  const auto entries = names(mp);
  const std::string f = "f";
  const std::set<std::string> expected = {
      "a\u2215b",
      f + std::to_string(ids[1]),
      f + std::to_string(ids[2]),
      f + std::to_string(ids[3]),
      std::string(251, 'x') + ".txt",
      "Zwilling",
      fp::withNumber("Zwilling (f", ids[5]) + ")",
      "Rechnung\u27E8U+202E\u27E9fdp.sh",
      "esc\u241B[31m\u2407",
      "\u27E8U+200B\u27E9\u27E8U+200B\u27E9",
  };
  EXPECT_EQ(entries, expected);
  for (int i : {0, 1, 3, 4, 5, 6, 7, 8}) {
    const std::string entry = i == 0   ? "a\u2215b"
                              : i == 4 ? std::string(251, 'x') + ".txt"
                              : i == 5 ? fp::withNumber("Zwilling (f", ids[5]) + ")"
                              : i == 6 ? "Rechnung\u27E8U+202E\u27E9fdp.sh"
                              : i == 7 ? "esc\u241B[31m\u2407"
                              : i == 8 ? "\u27E8U+200B\u27E9\u27E8U+200B\u27E9"
                                       : f + std::to_string(ids[static_cast<std::size_t>(i)]);
    EXPECT_EQ(readAll(mp / entry).first, fp::withNumber("Inhalt ", i)) << entry;
  }
  struct stat st {};
  ASSERT_EQ(::stat((mp / "Zwilling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(MountTest, ExpiredTokenKeepsWhatIsCached) {
  EXPECT_EQ(readAll(mp / "Notizen.md").second, 0);
  server->control("POST", "/tokens/expire", {{"token", token}});
  // Cached: still there.
  EXPECT_EQ(names(mp).count("Notizen.md"), 1u);
  EXPECT_EQ(readAll(mp / "Notizen.md").second, 0);
  // Server steps: refused.
  int err = 0;
  names(mp / "Dokumente", &err);
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(::mkdir((mp / "Neu").c_str(), 0700), -1);
  EXPECT_EQ(errno, EACCES);
  // A new token counts at once.
  saveToken();
  EXPECT_EQ(names(mp / "Dokumente", &err), std::set<std::string>{"Bericht.txt"});
}

TEST_F(MountTest, SignalShowsServerChangesAndExpiredCursorsRecover) {
  server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "Von aussen.txt"}, {"content", "a"}});
  signalHost();
  EXPECT_TRUE(eventually([&] { return names(mp).count("Von aussen.txt") == 1; }));
  EXPECT_EQ(readAll(mp / "Von aussen.txt").first, "a");

  server->control("POST", "/changes/expire");
  server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "Danach.txt"}, {"content", "b"}});
  signalHost();
  // Listings are read again from a fresh anchor; changes flow after that.
  EXPECT_TRUE(eventually([&] { return names(mp).count("Danach.txt") == 1; }));
  server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", "Zuletzt.txt"}, {"content", "c"}});
  signalHost();
  EXPECT_TRUE(eventually([&] { return names(mp).count("Zuletzt.txt") == 1; }));
}

TEST_F(MountTest, ContentChangedSinceListingIsReadAfresh) {
  ASSERT_EQ(names(mp).count("Notizen.md"), 1u);
  // Changed on the server, no signal: the host still holds the old version.
  const varnelcore::Bytes text{{'n', 'e', 'u'}};
  client().uploadFile(0, "Notizen.md", "text/markdown", text, 107, std::nullopt);
  EXPECT_EQ(readAll(mp / "Notizen.md"), (std::pair<std::string, int>{"neu", 0}));
}

// A file of `size` bytes of the fill pattern in the root, listed in the mount.
std::int64_t MountTest_bigFile(vq::testing::TestServer* server, const std::string& name, std::int64_t size) {
  return server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"name", name}, {"size", size}})
      ["file"]["id"];
}

bool isFillPattern(const std::string& bytes, std::uint64_t from = 0) {
  for (std::size_t i = 0; i < bytes.size(); i += 4093) {
    if (static_cast<std::uint8_t>(bytes[i]) != vq::testing::fill_byte(from + i)) return false;
  }
  return !bytes.empty() && static_cast<std::uint8_t>(bytes.back()) == vq::testing::fill_byte(from + bytes.size() - 1);
}

int downloadCount(vq::testing::TestServer* server) {
  int n = 0;
  for (const auto& r : server->requests()) n += r.value("path", "").ends_with("/download");
  return n;
}

TEST_F(MountTest, ReadsAreServedAsTheRangesArrive) {
  MountTest_bigFile(server, "film.bin", 40 << 20);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("film.bin") == 1; }));
  server->clear_requests();
  // Each of the five ranges takes 2 s.
  server->inject_fault(Fault::delay("download", 2000).times(5));
  const auto started = std::chrono::steady_clock::now();
  const int fd = ::open((mp / "film.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0) << errno;
  // The open waits for the first range only (it confirms the version the
  // server has), not for the whole content.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  // The first read needs the first range only: the last ones are not
  // asked for yet.
  char first[4096];
  ASSERT_EQ(::pread(fd, first, sizeof first, 0), static_cast<ssize_t>(sizeof first));
  EXPECT_TRUE(isFillPattern(std::string(first, sizeof first)));
  EXPECT_LT(downloadCount(server), 5);
  std::string rest(40 << 20, '\0');
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(rest.size())) {
    const ssize_t n = ::pread(fd, rest.data() + got, rest.size() - static_cast<std::size_t>(got), got);
    ASSERT_GT(n, 0) << errno;
    got += n;
  }
  char after;
  EXPECT_EQ(::pread(fd, &after, 1, got), 0);
  EXPECT_TRUE(isFillPattern(rest));
  EXPECT_EQ(::close(fd), 0);
  // The whole file stayed in the cache: no server needed for it now.
  server->clear_requests();
  server->inject_fault(Fault::status("download", 500).times(10));
  EXPECT_EQ(readAll(mp / "film.bin").first.size(), 40u << 20);
  EXPECT_EQ(downloadCount(server), 0);
}

TEST_F(MountTest, WritingOpensFetchNothingWithTruncateAndStreamWithout) {
  MountTest_bigFile(server, "ersetzt.bin", 24 << 20);
  MountTest_bigFile(server, "geaendert.bin", 40 << 20);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("geaendert.bin") == 1; }));
  // Replacing the content needs none of the old one, whatever the access.
  for (const int access : {O_WRONLY, O_RDWR}) {
    server->clear_requests();
    ASSERT_EQ(writeAll(mp / "ersetzt.bin", "neu", access | O_TRUNC), 0) << access;
    EXPECT_EQ(downloadCount(server), 0) << access;
    EXPECT_EQ(serverContent("ersetzt.bin"), "neu") << access;
  }

  // Without O_TRUNC the old bytes stream in behind the open, as for a read:
  // each of the five ranges takes 2 s.
  server->clear_requests();
  server->inject_fault(Fault::delay("download", 2000).times(5));
  const auto started = std::chrono::steady_clock::now();
  OpenFile file(::open((mp / "geaendert.bin").c_str(), O_RDWR));
  ASSERT_GE(file.fd, 0) << errno;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_LT(downloadCount(server), 5);
  // Written where the old bytes are here and where they are still coming.
  const std::string mark = "GEAENDERT";
  constexpr off_t early = 1 << 20, late = 30 << 20, end = 40 << 20;
  ASSERT_EQ(::pwrite(file.fd, mark.data(), mark.size(), early), static_cast<ssize_t>(mark.size()));
  ASSERT_EQ(::pwrite(file.fd, mark.data(), mark.size(), late), static_cast<ssize_t>(mark.size()));
  struct stat st {};
  ASSERT_EQ(::fstat(file.fd, &st), 0);
  EXPECT_EQ(st.st_size, end);
  // Reads see the writes, and the old bytes around them.
  std::string back(mark.size() + 16, '\0');
  ASSERT_EQ(::pread(file.fd, back.data(), back.size(), late - 8), static_cast<ssize_t>(back.size()));
  EXPECT_EQ(back.substr(8, mark.size()), mark);
  EXPECT_TRUE(isFillPattern(back.substr(0, 8), late - 8));
  EXPECT_TRUE(isFillPattern(back.substr(8 + mark.size()), late + mark.size()));
  ASSERT_EQ(::pwrite(file.fd, "!", 1, end), 1);  // appended
  EXPECT_EQ(file.close(), 0) << errno;

  const std::string sent = serverContent("geaendert.bin");
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(end + 1));
  EXPECT_EQ(sent.substr(early, mark.size()), mark);
  EXPECT_EQ(sent.substr(late, mark.size()), mark);
  EXPECT_EQ(sent.back(), '!');
  EXPECT_TRUE(isFillPattern(sent.substr(0, early)));
  EXPECT_TRUE(isFillPattern(sent.substr(early + mark.size(), late - early - mark.size()), early + mark.size()));
  EXPECT_TRUE(isFillPattern(sent.substr(late + mark.size(), end - late - mark.size()), late + mark.size()));

  // Old bytes that do not all come (a new version between the ranges): the
  // close says so, nothing is sent, the writer's bytes are kept.
  server->inject_fault(Fault::delay("download", 1000).times(5));
  OpenFile again(::open((mp / "geaendert.bin").c_str(), O_WRONLY));
  ASSERT_GE(again.fd, 0) << errno;
  ASSERT_EQ(::pwrite(again.fd, "X", 1, 0), 1);
  varnelcore::Bytes other;
  other.data.assign(8, 'n');
  client().uploadFile(0, "geaendert.bin", "application/octet-stream", other, serverFile("geaendert.bin")["id"],
                      std::nullopt);
  EXPECT_EQ(again.close(), -1);
  EXPECT_EQ(serverContent("geaendert.bin"), "nnnnnnnn");
  EXPECT_EQ(readAll(unsentFolder() / "geaendert.bin").first.substr(0, 1), "X");
}

TEST_F(MountTest, ContentChangedBetweenRangesIsAnError) {
  const auto id = MountTest_bigFile(server, "wechsel.bin", 24 << 20);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("wechsel.bin") == 1; }));
  // The later ranges come slowly enough for the upload below to land
  // between them, on a loaded machine too.
  server->inject_fault(Fault::delay("download", 2500).times(3));
  const int fd = ::open((mp / "wechsel.bin").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char c;
  ASSERT_EQ(::pread(fd, &c, 1, 0), 1);
  // A new version while the later ranges are on their way.
  varnelcore::Bytes other;
  other.data.assign(24 << 20, 'n');
  client().uploadFile(0, "wechsel.bin", "application/octet-stream", other, id, std::nullopt);
  std::vector<char> buf(1 << 20);
  int err = 0;
  for (off_t off = 0;; off += static_cast<off_t>(buf.size())) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), off);
    if (n < 0) {
      err = errno;
      break;
    }
    if (n == 0) break;
  }
  EXPECT_EQ(err, ESTALE);
  ::close(fd);
  // Opened again: the new version, whole.
  EXPECT_TRUE(readAll(mp / "wechsel.bin").first == std::string(24 << 20, 'n'));
}

TEST_F(MountTest, FetchesNoOneWaitsForAreCancelled) {
  MountTest_bigFile(server, "langsam.bin", 40 << 20);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("langsam.bin") == 1; }));
  const auto file = mp / "langsam.bin";
  const auto log = root / "state" / (domain.identifier + ".log");
  const auto cancelledFetches = [&] {
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    int n = 0;
    for (auto at = text.find("nicht geholt"); at != std::string::npos; at = text.find("nicht geholt", at + 1)) ++n;
    return n;
  };

  // A reader that takes the beginning and goes: the rest is not fetched.
  server->clear_requests();
  server->inject_fault(Fault::delay("download", 1500).times(5));
  int fd = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[4096];
  ASSERT_EQ(::pread(fd, buf, sizeof buf, 0), static_cast<ssize_t>(sizeof buf));
  ::close(fd);
  ASSERT_TRUE(eventually([&] { return cancelledFetches() == 1; }));
  EXPECT_LT(downloadCount(server), 5);

  // An open for writing that goes without a write (as touch does): the
  // old bytes are not wanted, their fetch ends.
  server->clear_faults();
  server->clear_requests();
  server->inject_fault(Fault::delay("download", 1500).times(5));
  fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << errno;
  ::close(fd);
  ASSERT_TRUE(eventually([&] { return cancelledFetches() == 2; }));
  EXPECT_LT(downloadCount(server), 5);

  // Truncating by path waits for the content it keeps; interrupted, it
  // ends with EINTR, changes nothing, and its fetch ends.
  server->clear_faults();
  server->clear_requests();
  server->inject_fault(Fault::delay("download", 1500).times(5));
  // A signal without restart: the kernel passes the interruption on.
  struct sigaction sa {};
  sa.sa_handler = [](int) {};
  ::sigaction(SIGUSR1, &sa, nullptr);
  std::atomic<int> truncateErrno{-1};
  std::thread writer([&] { truncateErrno = ::truncate(file.c_str(), (40 << 20) - 1) == 0 ? 0 : errno; });
  ASSERT_TRUE(eventually([&] { return downloadCount(server) >= 1; }));
  // Until the call is under way (a signal before it changes nothing).
  eventually([&] {
    ::pthread_kill(writer.native_handle(), SIGUSR1);
    return truncateErrno.load() != -1;
  });
  writer.join();
  EXPECT_EQ(truncateErrno.load(), EINTR);
  ASSERT_TRUE(eventually([&] { return cancelledFetches() == 3; })) << hostLog();
  EXPECT_LT(downloadCount(server), 5);
  server->clear_faults();
  EXPECT_EQ(readAll(file).first.size(), 40u << 20);
}

TEST_F(MountTest, HungServerGivesAnErrorAfterABoundAndLaterCallsSucceed) {
  // Every call that waits for the server: reads and listings, and changes.
  // A delayed answer comes after the server has made the change.
  struct Case {
    const char* what;
    const char* action;
  };
  const Case cases[] = {{"ls", "ls"},         {"read", "download"},           {"open-rw", "download"},
                        {"mkdir", "mkdir"},   {"mv", "rename"},               {"rm", "rm"},
                        {"new", "upload_finalize"}, {"fsync", "upload_finalize"}, {"close", "upload_init"},
                        {"truncate", "upload_finalize"}};
  const auto is = [](const Case& c, const char* what) { return std::string(c.what) == what; };
  int round = 0;
  for (const auto& c : cases) {
    const std::string folder = fp::withNumber("Haengt", ++round);
    const auto id = client().createFolder(folder, 0).id;
    server->control("POST", "/files", {{"owner", "anna@quillbank.test"}, {"folder_id", id}, {"name", "drin.txt"},
                                       {"content", "Inhalt " + folder}});
    signalHost();
    ASSERT_TRUE(eventually([&] { return names(mp).count(folder) == 1; })) << folder;
    const auto file = mp / folder / "drin.txt";
    if (!is(c, "ls")) {
      ASSERT_EQ(names(mp / folder).size(), 1u);
    }
    // The answer comes after 25 s: far later than the bound, sooner than the core's own time-out.
    server->inject_fault(Fault::delay(c.action, 25000));
    const auto started = std::chrono::steady_clock::now();
    int err = 0;
    if (is(c, "ls")) {
      names(mp / folder, &err);
    } else if (is(c, "read")) {
      err = readAll(file).second;
    } else if (is(c, "open-rw")) {
      const int fd = ::open(file.c_str(), O_RDWR);
      err = fd < 0 ? errno : 0;
      if (fd >= 0) ::close(fd);
    } else if (is(c, "mkdir")) {
      err = ::mkdir((mp / folder / "Neu").c_str(), 0700) == 0 ? 0 : errno;
    } else if (is(c, "mv")) {
      err = ::rename(file.c_str(), (mp / folder / "umbenannt.txt").c_str()) == 0 ? 0 : errno;
    } else if (is(c, "rm")) {
      err = ::unlink(file.c_str()) == 0 ? 0 : errno;
    } else if (is(c, "new")) {
      err = writeAll(mp / folder / "neu.txt", "neu " + folder);
    } else if (is(c, "fsync")) {
      OpenFile f(::open(file.c_str(), O_WRONLY | O_APPEND));
      ASSERT_GE(f.fd, 0) << errno;
      ASSERT_EQ(::write(f.fd, "+", 1), 1);
      err = ::fsync(f.fd) == 0 ? 0 : errno;
    } else if (is(c, "close")) {
      err = writeAll(file, "geaendert " + folder, O_WRONLY | O_TRUNC);
    } else {
      err = ::truncate(file.c_str(), 3) == 0 ? 0 : errno;
    }
    EXPECT_EQ(err, EIO) << c.what;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what;
    // The server answers again: the next call asks anew.
    if (is(c, "ls")) {
      EXPECT_EQ(names(mp / folder, &err), std::set<std::string>{"drin.txt"});
      EXPECT_EQ(err, 0);
    } else if (is(c, "read") || is(c, "open-rw")) {
      EXPECT_EQ(readAll(file), (std::pair<std::string, int>{"Inhalt " + folder, 0})) << c.what;
    } else {
      EXPECT_EQ(::mkdir((mp / folder / "Danach").c_str(), 0700), 0) << c.what << ": " << errno;
    }
  }
  // Once the late answers are in, the mount shows what the server made of
  // each change; bytes whose sending failed were kept in "Nicht gesendet"
  // till then, and leave it once the server shows it holds them.
  round = 0;
  for (const auto& c : cases) {
    const std::string folder = fp::withNumber("Haengt", ++round);
    const auto file = mp / folder / "drin.txt";
    const auto shows = [&](const std::string& name, const std::string& content) -> ::testing::AssertionResult {
      if (eventually([&] { return readAll(mp / folder / name) == std::pair<std::string, int>{content, 0}; }, 45s)) {
        return ::testing::AssertionSuccess();
      }
      const auto [shown, err] = readAll(mp / folder / name);
      return ::testing::AssertionFailure() << name << ": \"" << shown << "\" (" << err << ")\n" << hostLog();
    };
    const auto keptAt = unsentFolder() / (folder + "\u2215" + (is(c, "new") ? "neu.txt" : "drin.txt"));
    // (The mount may show the bytes from its copy before the late answer.)
    const auto leaves = [&] { return eventually([&] { return !fs::exists(keptAt); }, 45s); };
    if (is(c, "mkdir")) {
      EXPECT_TRUE(eventually([&] { return names(mp / folder).count("Neu") == 1; }, 45s));
    } else if (is(c, "mv")) {
      EXPECT_TRUE(eventually([&] { return names(mp / folder) == std::set<std::string>{"Danach", "umbenannt.txt"}; },
                             45s));
    } else if (is(c, "rm")) {
      EXPECT_TRUE(eventually([&] { return names(mp / folder) == std::set<std::string>{"Danach"}; }, 45s));
    } else if (is(c, "new")) {
      EXPECT_TRUE(shows("neu.txt", "neu " + folder));
      EXPECT_TRUE(leaves());
    } else if (is(c, "fsync")) {
      EXPECT_TRUE(shows("drin.txt", "Inhalt " + folder + "+"));
      EXPECT_TRUE(leaves());
    } else if (is(c, "close")) {
      EXPECT_TRUE(shows("drin.txt", "geaendert " + folder));
      EXPECT_TRUE(leaves());
    } else if (is(c, "truncate")) {
      EXPECT_TRUE(shows("drin.txt", "Inh"));
      EXPECT_TRUE(leaves());
    }
  }
}


TEST_F(MountTest, HostEndsAtOnceOnSigtermWhileACloseWaitsForTheServer) {
  const auto pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(names(mp).count("Notizen.md"), 1u);
  server->inject_fault(Fault::delay("upload_finalize", 25000));
  std::atomic<int> closeErr{-1};
  std::thread writer([&] { closeErr = writeAll(mp / "Wartet.txt", "nicht verloren"); });
  ASSERT_TRUE(eventually([&] {
    for (const auto& r : server->requests()) {
      if (r.value("path", "").find("upload_finalize") != std::string::npos) return true;
    }
    return false;
  }));
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  // Well before the stall bound: the waiting close is answered at the stop.
  EXPECT_TRUE(eventually([&] { return closeErr != -1; }, 5s));
  EXPECT_TRUE(eventually([&] { return hostEnded(pid); }, 8s));
  writer.join();
  EXPECT_EQ(closeErr, EIO);
  EXPECT_EQ(readAll(unsentFolder() / "Wartet.txt").first, "nicht verloren");
}

// The host's resident memory, MiB.
double hostMib(long pid) {
  std::ifstream in(fp::withNumber("/proc/", pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  return 0;
}

TEST_F(MountTest, FilesMadeAndRemovedLeaveNothingBehind) {
  // Rounds of small files made and removed: the host frees what each left
  // (its node once the kernel forgets it, its copy in the content cache, the
  // keychain's work), so its memory stays where the first round left it.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory back: the host's memory says nothing here";
#endif
  constexpr int kFiles = 300;
  const auto pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_GT(pid, 0);
  const auto folder = mp / "Wechsel";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0) << errno;
  const auto contents = root / "cache" / "VarnelQuillbank-fileprovider" / domain.identifier / "inhalt";
  std::vector<double> mib;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_EQ(writeAll(folder / fp::withNumber("klein-", i), "Runde " + std::to_string(round)), 0) << i;
    }
    for (int i = 0; i < kFiles; ++i) ASSERT_EQ(::unlink((folder / fp::withNumber("klein-", i)).c_str()), 0) << i;
    EXPECT_TRUE(eventually([&] { return fs::is_empty(contents); })) << round;
    mib.push_back(hostMib(pid));
  }
  // Each file left about 12 KiB before: some 3.5 MiB a round.
  EXPECT_LT(mib[3] - mib[1], 2.0) << mib[0] << " " << mib[1] << " " << mib[2] << " " << mib[3];
}

TEST_F(MountTest, TruncateByPathAndOverwriteWithoutFetching) {
  // Replacing a file's content needs none of the old one.
  ASSERT_EQ(names(mp / "Dokumente").count("Bericht.txt"), 1u);
  server->clear_requests();
  ASSERT_EQ(writeAll(mp / "Dokumente" / "Bericht.txt", "ganz neu"), 0);  // as a shell's ">" does
  EXPECT_EQ(downloadCount(server), 0);
  EXPECT_EQ(readAll(mp / "Dokumente" / "Bericht.txt").first, "ganz neu");

  ASSERT_EQ(writeAll(mp / "Kurz.txt", "abcdefgh"), 0);
  ASSERT_EQ(::truncate((mp / "Kurz.txt").c_str(), 3), 0) << errno;
  EXPECT_EQ(serverFile("Kurz.txt")["size"], 3);
  EXPECT_EQ(readAll(mp / "Kurz.txt").first, "abc");
  ASSERT_EQ(::truncate((mp / "Kurz.txt").c_str(), 0), 0) << errno;
  EXPECT_EQ(serverFile("Kurz.txt")["size"], 0);
  EXPECT_EQ(readAll(mp / "Kurz.txt"), (std::pair<std::string, int>{"", 0}));
}

TEST_F(MountTest, RemovedDomainLeavesNoContentsAndOpenFilesClose) {
  ASSERT_EQ(readAll(mp / "Notizen.md").second, 0);
  ASSERT_EQ(readAll(mp / "Dokumente" / "Bericht.txt").second, 0);
  server->inject_fault(Fault::status("upload_finalize", 412).error("stale"));
  EXPECT_NE(writeAll(mp / "Notizen.md", "nicht angekommen"), 0);
  const auto domainCache = root / "cache" / "VarnelQuillbank-fileprovider" / domain.identifier;
  ASSERT_FALSE(fs::is_empty(domainCache / "inhalt"));
  const int fd = ::open((mp / "Dokumente" / "Bericht.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const long pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_FALSE(fp::Manager::removeAndWait(domain));
  ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  // A file that was only read closes without the host.
  EXPECT_EQ(::close(fd), 0) << errno;
  ASSERT_TRUE(eventually([&] { return hostEnded(pid); }));
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(domainCache / "inhalt") || fs::is_empty(domainCache / "inhalt"));
  EXPECT_TRUE(!fs::exists(domainCache / "staging") || fs::is_empty(domainCache / "staging"));
  EXPECT_EQ(readAll(domainCache / "Nicht gesendet" / "Notizen.md").first, "nicht angekommen");
}

TEST_F(MountTest, MountFolderKeepsItsNameWhateverIsRegisteredBefore) {
  // A second server (nothing answers there; mounting needs no answer).
  const std::string otherUrl = "http://127.0.0.1:9";
  const fp::Domain other{fp::domainIdentifier(otherUrl), fp::kDomainDisplayName};
  ASSERT_TRUE(varnelcore::AppGroupStore::setBaseURL(otherUrl, other.identifier));
  ASSERT_FALSE(fp::Manager::addAndWait(other));
  const auto otherMount = fp::Manager::forDomain(other)->status().mountPoint;
  EXPECT_EQ(otherMount, (root / "mnt" / (std::string(fp::kDomainDisplayName) + " (127.0.0.1:9)")).string());
  // The first one goes; the second keeps its folder when it starts again.
  const long pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_FALSE(fp::Manager::removeAndWait(domain));
  ASSERT_TRUE(eventually([&] { return hostEnded(pid); }));
  fp::channel::request(other.identifier, "stop", 5s);
  ASSERT_TRUE(eventually([&] { return !mounted(otherMount); }));
  ASSERT_FALSE(fp::Manager::addAndWait(other));
  EXPECT_EQ(fp::Manager::forDomain(other)->status().mountPoint, otherMount);
  fp::Manager::removeAndWait(other);
  fp::channel::request(other.identifier, "stop", 5s);
  EXPECT_TRUE(eventually([&] { return !mounted(otherMount); }));
  if (mounted(otherMount)) fusehost::lazyUnmount(otherMount);
}

TEST_F(MountTest, CommandLineWaitsForMountsAndFailsInWords) {
  fp::channel::request(domain.identifier, "stop", 5s);
  ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  // serve-all returns once the folders are there, as add does.
  const auto [status, out] = runHost("serve-all");
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(mounted(mp));
  // add prints the mount point and nothing else (no word of Qt's either).
  const auto added = runHost("add '" + baseUrl + "' --token-stdin", {}, token);
  EXPECT_EQ(added.first, 0);
  EXPECT_EQ(added.second, mp.string() + "\n");
  // Without a runtime folder of the desktop the sockets live in the private state folder.
  if (!std::getenv("XDG_RUNTIME_DIR")) {
    EXPECT_TRUE(fs::exists(root / "state" / "laufzeit" / (domain.identifier + ".lock")));
  }
  // A runtime folder it cannot use: a German message, no crash.
  fs::create_directories(root / "rt");
  fs::create_symlink("/tmp", root / "rt" / "VarnelQuillbank");
  const auto other = fp::domainIdentifier("http://127.0.0.1:9");
  const auto failed = runHost("serve " + other, "XDG_RUNTIME_DIR='" + (root / "rt").string() + "'");
  ASSERT_TRUE(WIFEXITED(failed.first)) << failed.second;
  EXPECT_EQ(WEXITSTATUS(failed.first), 1) << failed.second;
  EXPECT_NE(failed.second.find("liess sich nicht bereitstellen"), std::string::npos) << failed.second;
}

TEST_F(MountTest, KilledHostTakesTheMountAlongAndStartsAgain) {
  const auto pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !mounted(mp); }));
  // A signal to a stopped host starts it.
  signalHost();
  EXPECT_TRUE(eventually([&] { return mounted(mp); }));
  EXPECT_EQ(readAll(mp / "Dokumente" / "Bericht.txt").first, "Hallo Quillbank\n");
}

TEST_F(MountTest, SaveByRenameThenAppendReachesTheServer) {
  // The source of the save: a file on the server, or a temporary that never
  // went there (sed -i).
  struct Case {
    std::string source;
    bool sourceOnServer;
  };
  const Case cases[] = {{"d.tmp", true}, {"sedAb12Cd", false}};
  int round = 0;
  for (const auto& c : cases) {
    const std::string target = fp::withNumber("d", ++round) + ".txt";
    ASSERT_EQ(writeAll(mp / target, "alt\n"), 0);
    const auto before = serverFile(target);
    ASSERT_EQ(writeAll(mp / c.source, "neu\n"), 0);
    ASSERT_EQ(::rename((mp / c.source).c_str(), (mp / target).c_str()), 0);
    EXPECT_EQ(writeAll(mp / target, "x\n", O_WRONLY | O_APPEND), 0) << c.source;
    EXPECT_EQ(serverContent(target), "neu\nx\n") << c.source;
    EXPECT_EQ(serverFile(target)["id"], before["id"]) << c.source;
    EXPECT_EQ(readAll(mp / target).first, "neu\nx\n") << c.source;
    const auto source = serverFile(c.source);
    if (c.sourceOnServer) {
      EXPECT_EQ(source["in_trash"], true) << c.source;
    } else {
      EXPECT_TRUE(source.is_null()) << c.source;
    }
    EXPECT_EQ(names(mp).count(c.source), 0u) << c.source;
  }
}

TEST_F(MountTest, FileRemovedWhileOpenIsDropped) {
  const auto path = mp / "Dokumente" / "scratch.tmp";
  OpenFile file(::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600));
  ASSERT_GE(file.fd, 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::write(file.fd, "weg", 3), 3);
  EXPECT_EQ(file.close(), 0);
  EXPECT_TRUE(serverFile("scratch.tmp").is_null());
  EXPECT_EQ(names(mp / "Dokumente"), std::set<std::string>{"Bericht.txt"});
  EXPECT_EQ(names(mp).count("scratch.tmp"), 0u);
}

TEST_F(MountTest, OpensOfANewFileShareItsBytes) {
  const auto path = mp / "neu.log";
  // A shell's redirection: opened, then a copy of the descriptor closed
  // while the first writes on.
  OpenFile writer(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
  ASSERT_GE(writer.fd, 0);
  ASSERT_EQ(::write(writer.fd, "eins\n", 5), 5);
  OpenFile reader(::open(path.c_str(), O_RDONLY));  // tail -f of the new file
  ASSERT_GE(reader.fd, 0) << std::strerror(errno);
  char buf[64] = {};
  EXPECT_EQ(::read(reader.fd, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "eins\n");
  EXPECT_EQ(::close(::dup(writer.fd)), 0);
  ASSERT_EQ(::write(writer.fd, "zwei\n", 5), 5);
  EXPECT_EQ(::read(reader.fd, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "zwei\n");
  // Opened while it is still written: the bytes written here, not the
  // server's.
  OpenFile late(::open(path.c_str(), O_RDONLY));
  ASSERT_GE(late.fd, 0);
  EXPECT_EQ(::read(late.fd, buf, sizeof buf), 10);
  EXPECT_EQ(std::string(buf, 10), "eins\nzwei\n");
  OpenFile appender(::open(path.c_str(), O_WRONLY | O_APPEND));  // a second appender
  ASSERT_GE(appender.fd, 0) << std::strerror(errno);
  ASSERT_EQ(::write(appender.fd, "drei\n", 5), 5);
  EXPECT_EQ(::read(reader.fd, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "drei\n");
  EXPECT_EQ(appender.close(), 0);
  EXPECT_EQ(reader.close(), 0);
  EXPECT_EQ(late.close(), 0);
  EXPECT_EQ(writer.close(), 0);
  EXPECT_EQ(serverContent("neu.log"), "eins\nzwei\ndrei\n");
  EXPECT_EQ(readAll(path).first, "eins\nzwei\ndrei\n");
}

// The bytes of an open file from offset `at` on (at most n).
std::string preadAll(int fd, off_t at, std::size_t n = 1 << 16) {
  std::string out(n, '\0');
  const ssize_t got = ::pread(fd, out.data(), n, at);
  out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return out;
}

off_t sizeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Opens of a file already on the server share one copy here while any of
// them writes: the server ends with every byte written, in the order
// written; truncate(path) cuts that copy; every open reads it.
TEST_F(MountTest, OpensOfAnExistingFileShareItsBytes) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> run;  // on a file holding "base\n"
    std::string expected;                       // on the server afterwards
  };
  const auto openFile = [](const fs::path& p, int flags) {
    const int fd = ::open(p.c_str(), flags);
    EXPECT_GE(fd, 0) << p << ": " << std::strerror(errno);
    return fd;
  };
  const Case cases[] = {
      {"a second descriptor appends and closes first",
       [&](const fs::path& p) {
         OpenFile first(openFile(p, O_RDWR));
         ASSERT_EQ(::pwrite(first.fd, "AAAA", 4, 2), 4);
         OpenFile second(openFile(p, O_WRONLY | O_APPEND));
         ASSERT_EQ(::write(second.fd, "BBBB", 4), 4);
         EXPECT_EQ(second.close(), 0) << std::strerror(errno);
         EXPECT_EQ(preadAll(first.fd, 0), "baAAAABBBB");
         EXPECT_EQ(first.close(), 0) << std::strerror(errno);
       },
       "baAAAABBBB"},
      {"a shell writes through a kept descriptor and appends by name",
       [&](const fs::path& p) {
         const std::string script = "exec 3<>\"$1\"; printf XY >&3; cat \"$1\"; echo tail >> \"$1\"; exec 3>&-";
         FILE* shell = ::popen(("bash -c '" + script + "' _ '" + p.string() + "'").c_str(), "r");
         ASSERT_NE(shell, nullptr);
         std::string shown;
         char buf[256];
         while (const std::size_t n = std::fread(buf, 1, sizeof buf, shell)) shown.append(buf, n);
         EXPECT_EQ(::pclose(shell), 0);
         EXPECT_EQ(shown, "XYse\n");  // cat reads what the shell wrote
       },
       "XYse\ntail\n"},
      {"truncate(path) shortens under a writer",
       [&](const fs::path& p) {
         OpenFile file(openFile(p, O_RDWR));
         const std::string grown(200, 'x');
         ASSERT_EQ(::pwrite(file.fd, grown.data(), grown.size(), 0), 200);
         ASSERT_EQ(::truncate(p.c_str(), 50), 0) << std::strerror(errno);
         EXPECT_EQ(sizeOf(file.fd), 50);
         ASSERT_EQ(::pwrite(file.fd, "!", 1, 10), 1);
         EXPECT_EQ(sizeOf(file.fd), 50);
         EXPECT_EQ(file.close(), 0) << std::strerror(errno);
       },
       std::string(10, 'x') + "!" + std::string(39, 'x')},
      {"truncate(path) lengthens under a reader and a writer",
       [&](const fs::path& p) {
         OpenFile reader(openFile(p, O_RDONLY));
         EXPECT_EQ(preadAll(reader.fd, 0), "base\n");
         OpenFile writer(openFile(p, O_RDWR));
         ASSERT_EQ(::truncate(p.c_str(), 5000), 0) << std::strerror(errno);
         EXPECT_EQ(sizeOf(writer.fd), 5000);
         for (int fd : {reader.fd, writer.fd}) EXPECT_EQ(preadAll(fd, 0), "base\n" + std::string(4995, '\0'));
         ASSERT_EQ(::pwrite(writer.fd, "E", 1, 4999), 1);
         EXPECT_EQ(reader.close(), 0);
         EXPECT_EQ(writer.close(), 0) << std::strerror(errno);
       },
       "base\n" + std::string(4994, '\0') + "E"},
      {"readers opened before and after a write see it",
       [&](const fs::path& p) {
         OpenFile before(openFile(p, O_RDONLY));
         EXPECT_EQ(preadAll(before.fd, 0), "base\n");
         OpenFile writer(openFile(p, O_RDWR));
         ASSERT_EQ(::pwrite(writer.fd, "ZZ", 2, 0), 2);
         OpenFile after(openFile(p, O_RDONLY));
         EXPECT_EQ(preadAll(after.fd, 0), "ZZse\n");
         EXPECT_EQ(preadAll(before.fd, 0), "ZZse\n");
         EXPECT_EQ(readAll(p).first, "ZZse\n");
         EXPECT_EQ(writer.close(), 0) << std::strerror(errno);
         EXPECT_EQ(before.close(), 0);
         EXPECT_EQ(after.close(), 0);
       },
       "ZZse\n"},
      {"a reader opened before follows appends by name, as tail -f does",
       [&](const fs::path& p) {
         OpenFile reader(openFile(p, O_RDONLY));
         EXPECT_EQ(preadAll(reader.fd, 0), "base\n");
         for (const char* line : {"eins\n", "zwei\n"}) {
           ASSERT_EQ(writeAll(p, line, O_WRONLY | O_APPEND), 0) << std::strerror(errno);
         }
         EXPECT_EQ(preadAll(reader.fd, 5), "eins\nzwei\n");
         EXPECT_EQ(sizeOf(reader.fd), 15);
         EXPECT_EQ(reader.close(), 0);
       },
       "base\neins\nzwei\n"},
      {"a change made elsewhere after the writes is what later opens read",
       [&](const fs::path& p) {
         OpenFile reader(openFile(p, O_RDONLY));
         ASSERT_EQ(writeAll(p, "mehr\n", O_WRONLY | O_APPEND), 0) << std::strerror(errno);
         const std::string name = p.filename();
         client().uploadFile(0, name, "text/plain", varnelcore::Bytes{{'a', 'n', 'd', 'e', 'r', 's'}},
                             serverFile(name)["id"], std::nullopt);
         signalHost();
         EXPECT_TRUE(eventually([&] { return readAll(p).first == "anders"; }));
         EXPECT_EQ(reader.close(), 0);
       },
       "anders"},
      {"two read-write opens, as two database connections",
       [&](const fs::path& p) {
         OpenFile one(openFile(p, O_RDWR));
         OpenFile two(openFile(p, O_RDWR));
         ASSERT_EQ(::pwrite(one.fd, "1", 1, 5), 1);
         EXPECT_EQ(preadAll(two.fd, 0), "base\n1");
         ASSERT_EQ(::pwrite(two.fd, "2", 1, 6), 1);
         EXPECT_EQ(::fsync(two.fd), 0) << std::strerror(errno);
         EXPECT_EQ(two.close(), 0) << std::strerror(errno);
         ASSERT_EQ(::pwrite(one.fd, "3", 1, 7), 1);
         EXPECT_EQ(one.close(), 0) << std::strerror(errno);
       },
       "base\n123"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    server->control("POST", "/files", {{"owner", "anna@quillbank.test"},
                                       {"name", fp::withNumber("basis", static_cast<std::uint64_t>(i)) + ".txt"},
                                       {"content", "base\n"}});
  }
  signalHost();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string name = fp::withNumber("basis", static_cast<std::uint64_t>(i)) + ".txt";
    ASSERT_TRUE(eventually([&] { return names(mp).count(name) == 1; }));
    c.run(mp / name);
    EXPECT_EQ(serverContent(name), c.expected);
    EXPECT_EQ(readAll(mp / name).first, c.expected);
    EXPECT_TRUE(names(unsentFolder()).empty());
  }
}

// While the old bytes of a large file still come in behind a writer, a
// second open reads them and the writer's bytes alike.
TEST_F(MountTest, OpensShareTheOldBytesStillComing) {
  constexpr off_t size = 24 << 20, late = 20 << 20;
  MountTest_bigFile(server, "gross.bin", size);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("gross.bin") == 1; }));
  server->inject_fault(Fault::delay("download", 1000).times(3));
  const auto path = mp / "gross.bin";
  OpenFile writer(::open(path.c_str(), O_RDWR));
  ASSERT_GE(writer.fd, 0) << std::strerror(errno);
  ASSERT_EQ(::pwrite(writer.fd, "MARKE", 5, late), 5);
  OpenFile reader(::open(path.c_str(), O_RDONLY));
  ASSERT_GE(reader.fd, 0) << std::strerror(errno);
  const auto around = preadAll(reader.fd, late - 4, 13);
  ASSERT_EQ(around.size(), 13u);
  EXPECT_TRUE(isFillPattern(around.substr(0, 4), late - 4));
  EXPECT_EQ(around.substr(4, 5), "MARKE");
  EXPECT_TRUE(isFillPattern(around.substr(9), late + 5));
  EXPECT_EQ(reader.close(), 0);
  EXPECT_EQ(writer.close(), 0) << std::strerror(errno);
  const auto sent = serverContent("gross.bin");
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(size));
  EXPECT_EQ(sent.substr(late, 5), "MARKE");
  EXPECT_TRUE(isFillPattern(sent.substr(0, late)));
  EXPECT_TRUE(isFillPattern(sent.substr(late + 5), late + 5));
}

// Sessions of random steps on files already on the server, against the
// same steps on a string: several descriptors (read-write, appending,
// reading, truncating at open), writes, truncate(path), ftruncate, reads,
// fsync and closes in any order. Every step answers as a local file system
// would, and the server ends with the string.

// One random session on a file of the mount, each step done alike on
// `model` (the file as a local file would hold it) and compared with it:
// opens (read, read-write, append, truncating) up to three at a time,
// writes inside and past the end, truncate by path and descriptor, reads,
// sizes, fsync, closes and reopens. Every open is closed at the end. false,
// with the steps in `steps`, at the first step that differs. Plain calls
// only: it runs in forked children too.
bool randomSession(const fs::path& path, std::string& model, Dice& dice, int count, std::string& steps) {
  struct Open {
    int fd, flags;
  };
  std::vector<Open> opens;
  const auto step = [&](const std::string& what, bool ok) {
    steps += what + (ok ? "\n" : " FALSCH\n");
    return ok;
  };
  const auto any = [&](bool writing) -> Open* {
    std::vector<Open*> fit;
    for (auto& o : opens) {
      if ((o.flags & O_ACCMODE) != (writing ? O_RDONLY : O_WRONLY)) fit.push_back(&o);
    }
    return fit.empty() ? nullptr : fit[dice.pick(fit.size())];
  };
  const auto open = [&](int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd >= 0) opens.push_back({fd, flags});
    if (fd >= 0 && (flags & O_TRUNC)) model.clear();
    return step("open " + std::to_string(flags), fd >= 0);
  };
  const auto close = [&](std::size_t i) {
    const bool ok = step("close", ::close(opens[i].fd) == 0);
    opens.erase(opens.begin() + static_cast<std::ptrdiff_t>(i));
    return ok;
  };
  const int kinds[] = {O_RDWR, O_WRONLY | O_APPEND, O_RDONLY, O_RDWR | O_TRUNC};
  bool ok = true;
  for (int k = 0; k < count && ok; ++k) {
    switch (dice.pick(11)) {
      case 0:
        if (opens.size() < 3) ok = open(kinds[dice.pick(8) == 0 ? 3 : dice.pick(3)]);
        break;
      case 1:
      case 2:
        if (Open* o = any(true)) {
          const std::string data = dice.text(1 + dice.pick(3000), 'A');
          const bool append = o->flags & O_APPEND;
          const auto at = append ? model.size() : dice.pick(model.size() + 100);
          const ssize_t n = append ? ::write(o->fd, data.data(), data.size())
                                   : ::pwrite(o->fd, data.data(), data.size(), static_cast<off_t>(at));
          ok = step("write " + std::to_string(data.size()) + " at " + std::to_string(at),
                    n == static_cast<ssize_t>(data.size()));
          if (model.size() < at + data.size()) model.resize(at + data.size(), '\0');
          model.replace(at, data.size(), data);
        }
        break;
      case 3: {
        const auto size = dice.pick(model.size() + 2000);
        ok = step("truncate " + std::to_string(size), ::truncate(path.c_str(), static_cast<off_t>(size)) == 0);
        model.resize(size, '\0');
        break;
      }
      case 4:
        if (Open* o = any(true)) {
          const auto size = dice.pick(model.size() + 2000);
          ok = step("ftruncate " + std::to_string(size), ::ftruncate(o->fd, static_cast<off_t>(size)) == 0);
          model.resize(size, '\0');
        }
        break;
      case 5:
        if (Open* o = any(false)) {
          const auto at = dice.pick(model.size() + 1);
          ok = step("read at " + std::to_string(at),
                    preadAll(o->fd, static_cast<off_t>(at), 5000) == model.substr(at, 5000) &&
                        sizeOf(o->fd) == static_cast<off_t>(model.size()));
        }
        break;
      case 6:
        if (!opens.empty()) ok = close(dice.pick(opens.size()));
        break;
      case 7: ok = step("read by name", readAll(path).first == model); break;
      case 8:
        if (Open* o = any(true)) ok = step("fsync", ::fsync(o->fd) == 0);
        break;
      case 9:
        if (!opens.empty()) {
          const auto& o = opens[dice.pick(opens.size())];
          ok = step("fstat", sizeOf(o.fd) == static_cast<off_t>(model.size()));
        }
        break;
      case 10:
        // Closed and opened again at once, as a program that saves does.
        if (!opens.empty()) {
          const auto i = dice.pick(opens.size());
          const int flags = opens[i].flags & ~O_TRUNC;
          ok = close(i) && open(flags) &&
               step("size after reopen", sizeOf(opens.back().fd) == static_cast<off_t>(model.size()));
        }
        break;
    }
  }
  while (!opens.empty()) ok = close(opens.size() - 1) && ok;
  return ok && step("read by name at the end", readAll(path).first == model);
}

TEST_F(MountTest, RandomSessionsOnExistingFilesEndAsALocalFileWould) {
  constexpr int kSessions = 30, kSteps = 25;
  Dice dice(20261217);
  std::vector<std::string> models;
  for (int s = 0; s < kSessions; ++s) {
    models.push_back(dice.text(dice.pick(4) ? dice.pick(20000) : dice.pick(10), 'a'));
    server->control("POST", "/files", {{"owner", "anna@quillbank.test"},
                                       {"name", fp::withNumber("zufall", static_cast<std::uint64_t>(s))},
                                       {"content", models.back()}});
  }
  signalHost();
  for (int s = 0; s < kSessions; ++s) {
    const std::string name = fp::withNumber("zufall", static_cast<std::uint64_t>(s));
    ASSERT_TRUE(eventually([&] { return names(mp).count(name) == 1; }));
    std::string& model = models[static_cast<std::size_t>(s)];
    std::string steps;
    bool ok = randomSession(mp / name, model, dice, kSteps, steps);
    if (ok) ok = serverContent(name) == model && names(unsentFolder()).empty();
    EXPECT_TRUE(ok) << name << ":\n" << steps;
  }
}


TEST_F(MountTest, RandomSessionsOfProcessesAtOnceEndAsLocalFilesWould) {
  // As above, by eight processes at once, each on files of its own: what
  // one file's sends, fetches and listings answer never takes another
  // open's later state back. VQ_PARALLEL_SESSIONS sets the sessions of
  // each process.
  const int kProcesses = 8, kSessions = fromEnvironment("VQ_PARALLEL_SESSIONS", 16);
  const auto host = fp::Manager::forDomain(domain)->status().pid;
  Dice dice(20261218);
  const auto nameOf = [](int p, int s) {
    return fp::withNumber("parallel", static_cast<std::uint64_t>(p)) +
           fp::withNumber("-", static_cast<std::uint64_t>(s));
  };
  for (int p = 0; p < kProcesses; ++p) {
    for (int s = 0; s < kSessions; ++s) {
      server->control("POST", "/files",
                      {{"owner", "anna@quillbank.test"},
                       {"name", nameOf(p, s)},
                       {"content", dice.text(dice.pick(4) ? dice.pick(250000) : dice.pick(10), 'a')}});
    }
  }
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count(nameOf(kProcesses - 1, kSessions - 1)) == 1; }));
  const auto models = root / "modelle";
  fs::create_directories(models);
  // The processes are forked before the thread below starts: a child forked
  // while another thread allocates can wait forever for the allocator's
  // lock (the sanitizers' allocator does not take it around a fork). They
  // begin when the thread runs.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  int forkError = 0;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    if (child < 0) {
      forkError = errno;
      break;
    }
    if (child == 0) {
      ::close(go[1]);
      char begin = 0;
      if (::read(go[0], &begin, 1) != 1) std::_Exit(100);
      Dice own(20261218 + static_cast<std::uint32_t>(p));
      int wrong = 0;
      for (int s = 0; s < kSessions; ++s) {
        const auto name = nameOf(p, s);
        std::string model = readAll(mp / name).first, steps;
        if (!randomSession(mp / name, model, own, 20 + static_cast<int>(own.pick(41)), steps)) {
          ++wrong;
          std::ofstream(models / (name + ".falsch")) << steps;
        }
        std::ofstream(models / name, std::ios::binary) << model;
      }
      std::_Exit(wrong);
    }
    children.push_back(child);
  }
  ::close(go[0]);
  if (children.size() < kProcesses) {
    ::close(go[1]);  // those forked end at once
    reapChildren(children, std::chrono::steady_clock::now() + 10s, host);
    FAIL() << "fork: " << std::strerror(forkError);
  }
  // Meanwhile the host looks for server changes again and again, as its
  // regular look does: what a round read before a send answered is older
  // than what the host then holds.
  std::atomic<bool> running{true};
  std::thread looking([&] {
    while (running) {
      fp::Manager::forDomain(domain)->signalAndWait(fp::ItemIdentifier::workingSet());
      std::this_thread::sleep_for(50ms);
    }
  });
  const std::string begin(kProcesses, 'g');
  EXPECT_EQ(::write(go[1], begin.data(), begin.size()), static_cast<ssize_t>(begin.size()));
  ::close(go[1]);
  const int wrong = reapChildren(children, std::chrono::steady_clock::now() + kSessions * 10s, host);
  running = false;
  looking.join();
  if (wrong >= 1000) return;  // a process hung: told above
  for (int p = 0; p < kProcesses; ++p) {
    for (int s = 0; s < kSessions; ++s) {
      const auto name = nameOf(p, s);
      const auto steps = readAll(models / (name + ".falsch"));
      EXPECT_NE(steps.second, 0) << name << ":\n" << steps.first;
      EXPECT_EQ(serverContent(name), readAll(models / name).first) << name;
    }
  }
  EXPECT_EQ(wrong, 0) << "of " << kProcesses * kSessions;
  EXPECT_TRUE(names(unsentFolder()).empty());
}


TEST_F(MountTest, NamesMadeAndRemovedByProcessesAtOnceAreTheServersNames) {
  // A name removed (or replaced by a rename) while its creation is on its
  // way to the server is removed there once it is made: the next creation
  // of that name gets it, not a numbered one, and no name stays that no
  // one made. VQ_NAMES_SECONDS sets how long the processes run.
  const auto running = std::chrono::seconds(fromEnvironment("VQ_NAMES_SECONDS", 6));
  const auto host = fp::Manager::forDomain(domain)->status().pid;
  // The lock-file pattern: one process takes the lock, the other breaks it.
  inProcesses(2, running, host, [&](int p, Dice&, auto until) {
    const auto lock = mp / "lock";
    while (std::chrono::steady_clock::now() < until) {
      if (p == 1) {
        ::unlink(lock.c_str());
        continue;
      }
      const int fd = ::open(lock.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
      if (fd < 0) continue;
      if (::write(fd, "1", 1) != 1) return 1;
      if (::close(fd) != 0) return 1;
    }
    return 0;
  });
  // Eight processes make and remove 30 names in two folders; some replace
  // one by a rename.
  for (const char* folder : {"eins", "zwei"}) ASSERT_EQ(::mkdir((mp / folder).c_str(), 0700), 0);
  inProcesses(8, running, host, [&](int p, Dice& dice, auto until) {
    while (std::chrono::steady_clock::now() < until) {
      const auto folder = mp / (dice.pick(2) ? "eins" : "zwei");
      const auto path = folder / (fp::withNumber("f", dice.pick(30)) + ".bin");
      switch (dice.pick(5)) {
        case 0:
        case 1: {
          const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
          if (fd < 0) break;
          for (std::size_t k = dice.pick(4); k > 0; --k) {
            const std::string bytes = dice.text(1 + dice.pick(5000), 'a');
            if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return 1;
          }
          if (::close(fd) != 0) return 1;
          break;
        }
        case 2:
        case 3: ::unlink(path.c_str()); break;
        case 4: {
          const auto made = folder / fp::withNumber(".neu-", static_cast<std::uint64_t>(p));
          if (writeAll(made, "ersetzt") != 0) return 1;
          if (::rename(made.c_str(), path.c_str()) != 0) return 1;
          break;
        }
      }
    }
    return 0;
  });
  // The mount lists the server's names once the last removals are through,
  // also after a look for changes; none of them is numbered.
  const auto eins = serverFolder("eins")["id"].get<std::int64_t>();
  const auto zwei = serverFolder("zwei")["id"].get<std::int64_t>();
  for (int look = 0; look < 2; ++look) {
    EXPECT_TRUE(eventually([&] { return names(mp) == serverNames(0); })) << look;
    EXPECT_TRUE(eventually([&] { return names(mp / "eins") == serverNames(eins); }))
        << look << ": " << ::testing::PrintToString(names(mp / "eins")) << " / "
        << ::testing::PrintToString(serverNames(eins));
    EXPECT_TRUE(eventually([&] { return names(mp / "zwei") == serverNames(zwei); }))
        << look << ": " << ::testing::PrintToString(names(mp / "zwei")) << " / "
        << ::testing::PrintToString(serverNames(zwei));
    signalHost();
  }
  for (const auto folder : {std::int64_t{0}, eins, zwei}) {
    const auto shown = serverNames(folder);
    EXPECT_FALSE(anyNumbered(shown)) << shown.size() << ": " << ::testing::PrintToString(shown);
  }
  EXPECT_EQ(names(mp), serverNames(0)) << ::testing::PrintToString(names(mp));
}


TEST_F(MountTest, CopyOfAFetchRetriedForANewVersionIsBasedOnIt) {
  // A file of more than one range whose first range meets a new version
  // made by another client: the fetch starts again with the new version,
  // the open gets its bytes, and what is written on them is sent on top of
  // it, by a close or by truncate(path) while another process has it open.
  constexpr std::int64_t kSize = (8 << 20) + 4096;
  for (const bool byPath : {false, true}) {
    const std::string name = byPath ? "gross-gekuerzt.bin" : "gross-geschrieben.bin";
    const auto id = MountTest_bigFile(server, name, kSize);
    signalHost();
    ASSERT_TRUE(eventually([&] { return names(mp).count(name) == 1; }));
    server->inject_fault(vq::testing::Fault::add_first(
        "download", {{"owner", "anna@quillbank.test"}, {"replace_id", id}, {"size", kSize}, {"byte", 'n'}}));
    std::string expected(static_cast<std::size_t>(kSize), 'n');
    if (!byPath) {
      OpenFile file(::open((mp / name).c_str(), O_RDWR));
      ASSERT_GE(file.fd, 0) << std::strerror(errno);
      EXPECT_EQ(preadAll(file.fd, 0, 4), "nnnn");
      ASSERT_EQ(::pwrite(file.fd, "X", 1, 0), 1);
      EXPECT_EQ(file.close(), 0) << std::strerror(errno);
      expected[0] = 'X';
    } else {
      // Another process opens it for writing and holds it open.
      OtherProcessOpen other(mp / name);
      ASSERT_EQ(other.opened(), 0);
      EXPECT_EQ(::truncate((mp / name).c_str(), 1000), 0) << std::strerror(errno);
      EXPECT_EQ(other.close(), 0);
      expected.resize(1000);
    }
    const auto kept = serverContent(name);
    EXPECT_EQ(kept.size(), expected.size()) << name;
    EXPECT_TRUE(kept == expected) << name << ": " << kept.substr(0, 8);
    EXPECT_TRUE(names(unsentFolder()).empty()) << name;
  }
}

TEST_F(MountTest, LateAnswerOfASendIsTheBaseOfTheNextOne) {
  // Two opens write one file; the first one's close sends it, and the
  // server answers only after the stall bound (at its end, or at its first
  // block). The second one's close sends on top of what the server took.
  constexpr std::int64_t kSize = 4 << 20;
  for (const char* slow : {"upload_finalize", "upload_chunk"}) {
    const std::string name = std::string("spaet-") + slow + ".bin";
    MountTest_bigFile(server, name, kSize);
    signalHost();
    ASSERT_TRUE(eventually([&] { return names(mp).count(name) == 1; }));
    OtherProcessOpen second(mp / name);  // first: it inherits no descriptor of the file
    OpenFile first(::open((mp / name).c_str(), O_RDWR));
    ASSERT_TRUE(first.fd >= 0 && second.opened() == 0) << std::strerror(errno);
    ASSERT_EQ(::pwrite(first.fd, "A", 1, 0), 1);
    server->inject_fault(Fault::delay(slow, 12000));
    first.close();  // an error after the bound, or none: the other process writes on
    // The server made the version at once; its answer comes late.
    ASSERT_TRUE(eventually(
        [&] { return hostLog().find("späte Antwort des Servers (Ändern von " + name) != std::string::npos; }, 30s))
        << slow;
    ASSERT_EQ(second.write(1, 'B'), 0);
    EXPECT_EQ(second.close(), 0) << slow;
    const auto kept = serverContent(name);
    EXPECT_EQ(kept.substr(0, 2), "AB") << slow << hostLog();
    EXPECT_EQ(kept.size(), static_cast<std::size_t>(kSize)) << slow;
    EXPECT_TRUE(isFillPattern(kept.substr(2), 2)) << slow;
    EXPECT_TRUE(names(unsentFolder()).empty()) << slow;
  }
}


TEST_F(MountTest, SilentServerAnswersCallsQueuedInOneFolderInTime) {
  // The kernel runs changes in one folder one after another: each gets its
  // answer within the bound counted from its own start, not after those
  // before it took theirs.
  const auto folder = mp / "Still";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const char* f : {"f1", "f2"}) ASSERT_EQ(writeAll(folder / f, f), 0);
  server->inject_fault(Fault::delay(Fault::kAnyAction, 30000).times(1000));
  std::vector<std::unique_ptr<TimedCall>> calls;
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::mkdir((folder / "a").c_str(), 0700)); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::mkdir((folder / "b").c_str(), 0700)); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::unlink((folder / "f1").c_str())); }));
  calls.push_back(
      std::make_unique<TimedCall>([&] { return errnoOf(::rename((folder / "f2").c_str(), (folder / "f3").c_str())); }));
  for (auto& c : calls) c->thread.join();
  server->clear_faults();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i]->err, EIO) << i;
    EXPECT_LT(calls[i]->took, 12500ms) << i << ": "
                                       << std::chrono::duration_cast<std::chrono::milliseconds>(calls[i]->took).count();
  }
}

TEST_F(MountTest, StopAnswersEveryWaitingCallAtOnce) {
  // Reads, listings, opens, changes and sends, all waiting for a server
  // that does not answer: a SIGTERM answers every one of them, and the host
  // ends within moments.
  const auto pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_GT(pid, 0);
  const auto folder = mp / "Warten";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const char* f : {"lesen.txt", "alt.txt", "weg.txt"}) ASSERT_EQ(writeAll(folder / f, f), 0);
  // Made elsewhere: not listed here yet.
  client().createFolder("unten", serverFolder("Warten")["id"].get<std::int64_t>());
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(folder).count("unten") == 1; }));
  OpenFile synced(::open((folder / "sync.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
  ASSERT_GE(synced.fd, 0);
  server->inject_fault(Fault::delay(Fault::kAnyAction, 30000).times(1000));
  server->clear_requests();
  std::vector<std::unique_ptr<TimedCall>> calls;
  calls.push_back(std::make_unique<TimedCall>([&] { return readAll(mp / "Notizen.md").second; }));
  calls.push_back(std::make_unique<TimedCall>([&] {
    int err = 0;
    names(folder / "unten", &err);
    return err;
  }));
  calls.push_back(std::make_unique<TimedCall>([&] {
    const int fd = ::open((mp / "Dokumente" / "Bericht.txt").c_str(), O_RDWR);
    return fd < 0 ? errno : errnoOf(::close(fd));
  }));
  // Two changes of one folder each: the kernel sends the second once the
  // first is answered.
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::mkdir((mp / "neu").c_str(), 0700)); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::mkdir((mp / "neu2").c_str(), 0700)); }));
  calls.push_back(std::make_unique<TimedCall>(
      [&] { return errnoOf(::rename((folder / "alt.txt").c_str(), (folder / "neu.txt").c_str())); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::unlink((folder / "weg.txt").c_str())); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return writeAll(folder / "lesen.txt", "anders", O_WRONLY); }));
  calls.push_back(std::make_unique<TimedCall>([&] { return errnoOf(::truncate((folder / "lesen.txt").c_str(), 2)); }));
  calls.push_back(std::make_unique<TimedCall>([&] {
    if (::write(synced.fd, "s", 1) != 1) return errno;
    return errnoOf(::fsync(synced.fd));
  }));
  // They wait for their answers (Notizen.md and Bericht.txt were never
  // read: their contents come from the server).
  ASSERT_TRUE(eventually([&] { return server->requests().size() >= 6; })) << server->requests().dump();
  const auto stopped = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_TRUE(eventually([&] { return calls[i]->done.load(); }, 2500ms)) << i << "\n" << hostLog();
  }
  synced.close();
  EXPECT_TRUE(eventually([&] { return hostEnded(pid); }, 2500ms));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s);
  server->clear_faults();
}

TEST_F(MountTest, FilesReplacedByARenameAreFreed) {
  // Saves by rename over an existing file, then removed: what the replaced
  // files left goes, as for files removed.
  const auto contents = root / "cache" / "VarnelQuillbank-fileprovider" / domain.identifier / "inhalt";
  for (const char* folder : {"a", "b"}) ASSERT_EQ(::mkdir((mp / folder).c_str(), 0700), 0);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(writeAll(mp / "b" / "x", fp::withNumber("alt ", i)), 0) << i;
    ASSERT_EQ(writeAll(mp / "a" / "x", fp::withNumber("neu ", i)), 0) << i;
    ASSERT_EQ(::rename((mp / "a" / "x").c_str(), (mp / "b" / "x").c_str()), 0) << i << ": " << std::strerror(errno);
    ASSERT_EQ(readAll(mp / "b" / "x").first, fp::withNumber("neu ", i));
    ASSERT_EQ(::unlink((mp / "b" / "x").c_str()), 0) << i;
  }
  EXPECT_TRUE(eventually([&] { return fs::is_empty(contents); })) << names(contents).size();
}

TEST_F(MountTest, LateFirstAnchorReadsListingsAgain) {
  // The host starts while the change feed does not answer: no anchor yet.
  fp::channel::request(domain.identifier, "stop", 5s);
  ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  server->inject_fault(Fault::status("changes", 500).times(1000));
  ASSERT_FALSE(fp::Manager::addAndWait(domain));
  ASSERT_EQ(names(mp / "Dokumente"), std::set<std::string>{"Bericht.txt"});
  // Changed on the server after the listing, before the anchor is taken.
  const auto folder = serverFolder("Dokumente")["id"];
  server->control("POST", "/files",
                  {{"owner", "anna@quillbank.test"}, {"folder_id", folder}, {"name", "Spaet.txt"}, {"content", "s"}});
  server->clear_faults();
  signalHost();
  EXPECT_TRUE(eventually([&] { return names(mp / "Dokumente").count("Spaet.txt") == 1; }));
}

TEST_F(MountTest, RefusedOverwriteShowsTheServersFileAgain) {
  const auto original = readAll(mp / "Notizen.md");
  ASSERT_EQ(original.second, 0);
  server->inject_fault(Fault::status("upload_finalize", 412).error("stale"));
  OpenFile file(::open((mp / "Notizen.md").c_str(), O_WRONLY | O_TRUNC));
  ASSERT_GE(file.fd, 0);
  const std::string longer(3 * original.first.size() + 4096, 'n');
  ASSERT_EQ(::write(file.fd, longer.data(), longer.size()), static_cast<ssize_t>(longer.size()));
  struct stat st {};
  ASSERT_EQ(::fstat(file.fd, &st), 0);  // the kernel now holds the new size
  ASSERT_EQ(st.st_size, static_cast<off_t>(longer.size()));
  EXPECT_NE(file.close(), 0);
  EXPECT_TRUE(eventually([&] {
    return ::stat((mp / "Notizen.md").c_str(), &st) == 0 && st.st_size == static_cast<off_t>(original.first.size());
  })) << st.st_size;
  EXPECT_EQ(readAll(mp / "Notizen.md"), original);
  // Mapped at the size shown: every byte is there.
  OpenFile in(::open((mp / "Notizen.md").c_str(), O_RDONLY));
  ASSERT_GE(in.fd, 0);
  ASSERT_EQ(::fstat(in.fd, &st), 0);
  void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, in.fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  EXPECT_EQ(std::string(static_cast<const char*>(map), static_cast<size_t>(st.st_size)), original.first);
  ::munmap(map, static_cast<size_t>(st.st_size));
}

TEST_F(MountTest, UnsentBytesOfAKilledHostAreKept) {
  OpenFile changed(::open((mp / "Dokumente" / "Bericht.txt").c_str(), O_WRONLY | O_TRUNC));
  OpenFile made(::open((mp / "Neu.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600));
  OpenFile untouched(::open((mp / "Notizen.md").c_str(), O_RDWR));
  ASSERT_TRUE(changed.fd >= 0 && made.fd >= 0 && untouched.fd >= 0);
  ASSERT_EQ(writeAll(mp / ".Neu.txt.swp", "b0VIM"), 0);  // a temporary: ends with the mount
  ASSERT_EQ(::write(changed.fd, "ungesendet", 10), 10);
  ASSERT_EQ(::write(made.fd, "auch", 4), 4);
  const auto pid = fp::Manager::forDomain(domain)->status().pid;
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return !mounted(mp); }));
  for (auto* file : {&changed, &made, &untouched}) file->close();
  signalHost();
  ASSERT_TRUE(eventually([&] { return mounted(mp); }));
  EXPECT_EQ(names(unsentFolder()), (std::set<std::string>{"Dokumente\u2215Bericht.txt", "Neu.txt"}));
  EXPECT_EQ(readAll(unsentFolder() / "Dokumente\u2215Bericht.txt").first, "ungesendet");
  EXPECT_EQ(readAll(unsentFolder() / "Neu.txt").first, "auch");
  const auto log = hostLog();
  EXPECT_NE(log.find("aufbewahrt in " + (unsentFolder() / "Neu.txt").string()), std::string::npos) << log;
  EXPECT_EQ(names(mp).count(".Neu.txt.swp"), 0u);
}

TEST_F(MountTest, TestCleanUpDetachesOnlyMountsBelowItsFolder) {
  // Another folder's clean-up (another test run's, or one that would take
  // everything) leaves this mount alone; its own folder's takes it.
  const auto elsewhere = root / "anderswo";
  fs::create_directories(elsewhere);
  const auto run = [](const fs::path& base) {
    return std::system((std::string(VQ_UNMOUNT_SCRIPT) + " '" + base.string() + "'").c_str());
  };
  ASSERT_EQ(run(elsewhere), 0);
  EXPECT_TRUE(mounted(mp));
  EXPECT_EQ(readAll(mp / "Notizen.md").second, 0);
  ASSERT_EQ(run(root), 0);
  EXPECT_TRUE(eventually([&] { return !mounted(mp); }));
}

TEST_F(MountTest, FailedLookUpAfterAnUploadIsStillSuccess) {
  ASSERT_EQ(readAll(mp / "Notizen.md").second, 0);
  // Every look-up fails for a while; the upload itself goes through.
  server->inject_fault(Fault::status("info", 500).times(1000));
  EXPECT_EQ(writeAll(mp / "Notizen.md", "hochgeladen"), 0);
  server->clear_faults();
  EXPECT_EQ(serverContent("Notizen.md"), "hochgeladen");
  EXPECT_EQ(readAll(mp / "Notizen.md").first, "hochgeladen");
}

TEST_F(MountTest, RefusedNamesAndFailedCreatesLeaveNoEntry) {
  const auto before = names(mp);
  for (const std::string bad :
       {"a\\b", "a\tb", "zeile\nzwei", "esc\x1b[31m", "del\x7f", "   ", "bidi\u202eTXT.exe", "nel\u0085x", "lrm\u200ex",
        "iso\u2066x\u2069", "zeile\u2028zwei", "zw\u200bsp", "\ufeffbom"}) {
    errno = 0;
    const int fd = ::open((mp / bad).c_str(), O_CREAT | O_WRONLY, 0600);
    EXPECT_EQ(fd, -1) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(::mkdir((mp / bad).c_str(), 0700), -1) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
    EXPECT_EQ(::rename((mp / "Notizen.md").c_str(), (mp / bad).c_str()), -1) << bad;
    EXPECT_EQ(errno, EINVAL) << bad;
  }
  EXPECT_EQ(names(mp), before);

  // A new file the server refuses: no name of it stays, its bytes are kept.
  server->inject_fault(Fault::status("upload_finalize", 500).times(1000));
  EXPECT_NE(writeAll(mp / "Abgelehnt.txt", "nicht da"), 0);
  server->clear_faults();
  EXPECT_EQ(names(mp), before);
  struct stat st {};
  EXPECT_TRUE(eventually([&] { return ::stat((mp / "Abgelehnt.txt").c_str(), &st) != 0 && errno == ENOENT; }));
  EXPECT_EQ(readAll(unsentFolder() / "Abgelehnt.txt").first, "nicht da");
  // The name is free for the next try.
  EXPECT_EQ(writeAll(mp / "Abgelehnt.txt", "jetzt"), 0);
  EXPECT_EQ(serverContent("Abgelehnt.txt"), "jetzt");
}

TEST_F(MountTest, EditorTemporariesStayInTheMount) {
  const std::string temporaries[] = {".Bericht.txt.swp", ".~lock.Tabelle.ods#", "Bericht.txt~",
                                     ".#Bericht.txt",    "sedX1y2Z3",           ".goutputstream-ABC123",
                                     "lu2817b4kq.tmp",   "~$Bericht.docx",      "~$x.xlsx",
                                     "~WRL1234.tmp"};
  for (const auto& name : temporaries) {
    const int fd = ::open((mp / name).c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
    EXPECT_EQ(::fsync(fd), 0) << name;  // vim's swap file, written again and again
    EXPECT_EQ(::close(fd), 0) << name;
    EXPECT_EQ(readAll(mp / name).first, name);
    EXPECT_EQ(writeAll(mp / name, "nochmal", O_WRONLY | O_APPEND), 0) << name;
    EXPECT_TRUE(serverFile(name).is_null()) << name;
  }
  for (const auto& r : server->requests()) {
    EXPECT_EQ(r.value("path", "").find("upload"), std::string::npos) << r.value("path", "");
  }
  EXPECT_EQ(::unlink((mp / temporaries[0]).c_str()), 0);
  EXPECT_EQ(names(mp).count(temporaries[0]), 0u);
  EXPECT_EQ(names(mp).count(temporaries[1]), 1u);
  // Gone with the mount, and not taken for unsent bytes.
  remount();
  for (const auto& name : temporaries) EXPECT_EQ(names(mp).count(name), 0u) << name;
  EXPECT_TRUE(names(unsentFolder()).empty());
}

// Lines "<tag> <n> ...\n" of 1 KiB, so that whatever order two writers'
// lines end up in, the server's copy can be checked line by line.
std::string patternLine(char tag, int n) {
  std::string line = std::string(1, tag) + " " + std::to_string(n) + " ";
  line.resize(1023, '.');
  return line + "\n";
}

std::multiset<std::string> linesOf(const std::string& text) {
  std::multiset<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto end = text.find('\n', at);
    if (end == std::string::npos) {
      out.insert(text.substr(at));
      break;
    }
    out.insert(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

TEST_F(MountTest, CloseOfOneDescriptorWhileAnotherWritesLosesNothing) {
  // One descriptor writes steadily; meanwhile another descriptor of the
  // same file is closed: a copy closed by another thread, a forked child
  // that ends (its copies close), a second process that appends and closes.
  enum Other { dupClosed, childEnds, childAppends };
  struct Case {
    const char* what;
    bool existing;
    Other other;
  };
  const Case cases[] = {
      {"new, dup closed", false, dupClosed},
      {"new, child ends", false, childEnds},
      {"new, child appends", false, childAppends},
      {"existing, dup closed", true, dupClosed},
      {"existing, child ends", true, childEnds},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.existing ? "Notizen.md" : fp::withNumber("laufend", ++round) + ".log";
    const auto path = mp / name;
    const int flags = c.existing ? O_WRONLY | O_TRUNC | O_APPEND : O_WRONLY | O_CREAT | O_EXCL | O_APPEND;
    OpenFile writer(::open(path.c_str(), flags, 0600));
    ASSERT_GE(writer.fd, 0) << std::strerror(errno);
    std::atomic<int> written{0};
    std::atomic<bool> stop{false};
    std::atomic<int> writeError{0};
    std::thread writing([&] {
      for (int i = 0; !stop || i < 64; ++i) {
        const auto line = patternLine('w', i);
        if (::write(writer.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
          writeError = errno;
          return;
        }
        written = i + 1;
      }
    });
    std::multiset<std::string> expected;
    for (int step = 0; step < 3; ++step) {
      const int before = written;
      ASSERT_TRUE(eventually([&] { return written >= before + 64 || writeError != 0; }));
      if (c.other == dupClosed) {
        EXPECT_EQ(::close(::dup(writer.fd)), 0) << std::strerror(errno);
      } else {
        std::string appended;
        if (c.other == childAppends) {
          for (int i = 0; i < 8; ++i) {
            const auto line = patternLine(static_cast<char>('a' + step), i);
            appended += line;
            expected.insert(line.substr(0, line.size() - 1));
          }
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          // Only plain system calls in the child of a threaded process.
          int status = 0;
          if (!appended.empty()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
            if (fd < 0 || ::write(fd, appended.data(), appended.size()) != static_cast<ssize_t>(appended.size())) {
              status = 2;
            }
            if (fd < 0 || ::close(fd) != 0) status = 3;
          }
          ::_exit(status);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
      // Nothing vanishes while it is written.
      struct stat st {};
      EXPECT_EQ(::stat(path.c_str(), &st), 0) << std::strerror(errno);
    }
    stop = true;
    writing.join();
    EXPECT_EQ(writeError, 0) << std::strerror(writeError);
    EXPECT_EQ(writer.close(), 0) << std::strerror(errno);
    for (int i = 0; i < written; ++i) {
      auto line = patternLine('w', i);
      line.pop_back();
      expected.insert(line);
    }
    const auto sent = serverContent(name);
    EXPECT_EQ(sent.size(), expected.size() * 1024);
    EXPECT_TRUE(linesOf(sent) == expected);
    EXPECT_TRUE(names(unsentFolder()).empty());
  }
}

TEST_F(MountTest, RefusedCreationLeavesANewFileToItsOtherWriters) {
  const auto path = mp / "zwei.log";
  OpenFile first(::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_APPEND, 0600));
  ASSERT_GE(first.fd, 0);
  ASSERT_EQ(::write(first.fd, "eins\n", 5), 5);
  OpenFile second(::open(path.c_str(), O_WRONLY | O_APPEND));
  ASSERT_GE(second.fd, 0);
  ASSERT_EQ(::write(second.fd, "zwei\n", 5), 5);
  // The server refuses the file: the fsync says so, nothing goes.
  server->inject_fault(Fault::status("upload_finalize", 500).times(1000));
  EXPECT_NE(::fsync(second.fd), 0);
  server->clear_faults();
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << std::strerror(errno);
  EXPECT_EQ(second.close(), 0);
  ASSERT_EQ(::write(first.fd, "drei\n", 5), 5);
  EXPECT_EQ(first.close(), 0);
  EXPECT_EQ(serverContent("zwei.log"), "eins\nzwei\ndrei\n");
  EXPECT_TRUE(names(unsentFolder()).empty());
}

TEST_F(MountTest, WritesThroughShortLivedCopiesMakeFewVersions) {
  // A shell writing through a descriptor it keeps: every echo closes a
  // copy, every command started ends with its copies.
  struct Case {
    std::string name, echo;
    int lines;
  };
  const Case cases[] = {{"schleife.txt", "echo", 2000}, {"befehle.txt", "/bin/echo", 100}};
  for (const auto& c : cases) {
    const auto script = "exec 3>\"$1\"; for i in $(seq " + std::to_string(c.lines) + "); do " + c.echo +
                        " \"line $i\" >&3; done";
    ASSERT_EQ(std::system(("bash -c '" + script + "' _ '" + (mp / c.name).string() + "'").c_str()), 0);
    std::string expected;
    for (int i = 1; i <= c.lines; ++i) expected += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(serverContent(c.name), expected) << c.echo;
    EXPECT_LE(serverFile(c.name)["versions"].get<int>(), 3) << c.echo;
  }

  // fsync still sends at once, with copies of the descriptor open.
  OpenFile file(::open((mp / "synchron.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
  ASSERT_GE(file.fd, 0);
  OpenFile copy(::dup(file.fd));
  ASSERT_EQ(::write(file.fd, "eins\n", 5), 5);
  EXPECT_EQ(::fsync(file.fd), 0);
  EXPECT_EQ(serverContent("synchron.txt"), "eins\n");
  ASSERT_EQ(::write(file.fd, "zwei\n", 5), 5);
  EXPECT_EQ(copy.close(), 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(serverContent("synchron.txt"), "eins\nzwei\n");
  EXPECT_EQ(serverFile("synchron.txt")["versions"], 2);
}

TEST_F(MountTest, WritesCutShortByAFullDiskAreNotSent) {
  // The cache (staging copies included) on a small disk of its own.
  fp::channel::request(domain.identifier, "stop", 5s);
  ASSERT_TRUE(eventually([&] { return !mounted(mp); }));
  const auto cache = root / "cache";
  fs::create_directories(cache);
  if (::mount("vq-test", cache.c_str(), "tmpfs", 0, "size=4m") != 0) {
    const int e = errno;
    ASSERT_FALSE(fp::Manager::addAndWait(domain));
    GTEST_SKIP() << "no small disk for the cache here: " << std::strerror(e);
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{cache};
  ASSERT_FALSE(fp::Manager::addAndWait(domain));
  ASSERT_TRUE(mounted(mp));
  const auto old = serverContent("Notizen.md");
  struct Case {
    std::string name;
    int flags;
  };
  const Case cases[] = {{"Notizen.md", O_WRONLY | O_TRUNC}, {"Kopie.bin", O_WRONLY | O_CREAT | O_EXCL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile file(::open((mp / c.name).c_str(), c.flags, 0600));
    ASSERT_GE(file.fd, 0) << std::strerror(errno);
    const std::string block(64 << 10, 'k');
    std::size_t done = 0;
    int failed = 0;
    while (done < (16u << 20)) {
      const ssize_t n = ::write(file.fd, block.data(), block.size());
      if (n < 0) {
        failed = errno;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(failed, ENOSPC);
    errno = 0;
    EXPECT_EQ(file.close(), -1);
    EXPECT_EQ(errno, ENOSPC);
    if (c.name == "Notizen.md") {
      EXPECT_EQ(serverContent(c.name), old);
      EXPECT_TRUE(eventually([&] { return readAll(mp / c.name).first == old; }));
    } else {
      EXPECT_TRUE(serverFile(c.name).is_null());
    }
    // What was written is kept (the disk is full: moved, not copied), once
    // the descriptor is released.
    EXPECT_TRUE(eventually([&] { return readAll(unsentFolder() / c.name).second == 0; }));
    const auto kept = readAll(unsentFolder() / c.name);
    EXPECT_GT(kept.first.size(), 0u);
    EXPECT_EQ(kept.first.find_first_not_of('k'), std::string::npos);
    std::error_code ec;
    fs::remove(unsentFolder() / c.name, ec);
  }
}

TEST_F(MountTest, PosixAnswersProgramsRelyOn) {
  const std::string tooLong(256, 'n');
  const std::string longest(255, 'n');
  ASSERT_EQ(::mkdir((mp / "voll").c_str(), 0700), 0);
  ASSERT_EQ(writeAll(mp / "voll" / "drin.txt", "d"), 0);
  ASSERT_EQ(::mkdir((mp / "leer").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((mp / "quelle").c_str(), 0700), 0);
  ASSERT_EQ(writeAll(mp / "quelle" / "q.txt", "q"), 0);
  OpenFile open(-1);
  struct Case {
    const char* what;
    std::function<int()> call;  // -1 with errno set, or 0
    int expected;
  };
  const Case cases[] = {
      {"open(O_CREAT) of a name over 255 bytes",
       [&] {
         const int fd = ::open((mp / tooLong).c_str(), O_CREAT | O_WRONLY, 0600);
         if (fd >= 0) ::close(fd);
         return fd < 0 ? -1 : 0;
       },
       ENAMETOOLONG},
      {"mkdir of a name over 255 bytes", [&] { return ::mkdir((mp / tooLong).c_str(), 0700); }, ENAMETOOLONG},
      {"rename to a name over 255 bytes",
       [&] { return ::rename((mp / "Notizen.md").c_str(), (mp / tooLong).c_str()); }, ENAMETOOLONG},
      {"a name of 255 bytes", [&] { return writeAll(mp / longest, "lang") == 0 ? 0 : -1; }, 0},
      {"truncate(path) of a new file still open",
       [&] {
         open.fd = ::open((mp / "offen.txt").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
         if (open.fd < 0 || ::write(open.fd, "0123456789", 10) != 10) return -1;
         if (::truncate((mp / "offen.txt").c_str(), 4) != 0) return -1;
         return open.close();
       },
       0},
      {"a folder renamed over a folder with entries",
       [&] { return ::rename((mp / "quelle").c_str(), (mp / "voll").c_str()); }, ENOTEMPTY},
      {"a folder renamed over an empty folder",
       [&] { return ::rename((mp / "quelle").c_str(), (mp / "leer").c_str()); }, 0},
  };
  for (const auto& c : cases) {
    errno = 0;
    const int r = c.call();
    EXPECT_EQ(r == 0 ? 0 : errno, c.expected) << c.what << ": " << std::strerror(errno);
  }
  // Nothing lost, nothing left half done.
  EXPECT_EQ(names(mp).count(tooLong), 0u);
  EXPECT_EQ(readAll(mp / "Notizen.md").second, 0);
  EXPECT_EQ(readAll(mp / longest).first, "lang");
  EXPECT_EQ(serverContent("offen.txt"), "0123");
  EXPECT_EQ(readAll(mp / "offen.txt").first, "0123");
  EXPECT_EQ(names(mp / "voll"), std::set<std::string>{"drin.txt"});
  EXPECT_EQ(names(mp).count("quelle"), 0u);
  EXPECT_EQ(names(mp / "leer"), std::set<std::string>{"q.txt"});
  EXPECT_EQ(readAll(mp / "leer" / "q.txt").first, "q");
  EXPECT_TRUE(names(unsentFolder()).empty());
}

// A first listing is whole whatever the server adds to the folder or takes
// from it between its pages: an entry before those read so far shifts the
// rest across the pages, and the change feed reports only what changed, so
// an entry that stays must come with the listing, and one the feed reports
// while the listing runs must stay after it.
TEST_F(MountTest, FirstListingIsWholeWhileTheFolderChanges) {
  constexpr int kFiles = 3000, kFront = 40;
  struct Case {
    std::string folder;
    bool removes;  // else adds
    bool signalMeanwhile;
  };
  for (const Case& c : {Case{"Zugang", false, false}, Case{"Abgang", true, false}, Case{"Gemeldet", false, true},
                        Case{"Gemeldet weg", true, true}}) {
    SCOPED_TRACE(c.folder);
    const auto id = client().createFolder(c.folder, 0).id;
    const nlohmann::json owner = {{"owner", "anna@quillbank.test"}, {"folder_id", id}};
    auto bulk = [&](const std::string& name, int count) {
      auto body = owner;
      body.update({{"name", name}, {"content", "x"}, {"count", count}});
      return server->control("POST", "/files", body)["first_id"].get<std::int64_t>();
    };
    bulk("m{n}.txt", kFiles);
    const auto front = bulk("a{n}.txt", kFront);  // sorted before the others
    signalHost();
    ASSERT_TRUE(eventually([&] { return names(mp).count(c.folder) == 1; }));
    // Right before every page the server answers, an entry before all others
    // is added, or one of the first is taken away.
    // When the host looks for changes meanwhile, one page keeps the
    // listing waiting while it does.
    constexpr int kWaitingPage = 6;
    for (int k = 0; k < kFront; ++k) {
      auto added = owner;
      added.update({{"name", "0-neu-" + std::to_string(k) + ".txt"}, {"content", "n"}});
      auto fault = c.removes ? Fault::remove_first("ls", front + k) : Fault::add_first("ls", added);
      server->inject_fault(fault.delay_ms(c.signalMeanwhile && k + 1 == kWaitingPage ? 4000 : 0));
    }
    // The folder's names on the server, in the trash or not.
    const auto stored = [&](bool trashed) {
      std::set<std::string> out;
      const auto all = server->control("GET", "/files");
      for (const auto& f : all["files"]) {
        if (f["folder_id"] == id && (f["in_trash"] == true) == trashed) out.insert(f["name"].get<std::string>());
      }
      return out;
    };
    std::set<std::string> beforeSignal;
    server->clear_requests();
    std::set<std::string> listed;
    std::atomic<bool> read{false};
    std::thread reader([&] {
      listed = names(mp / c.folder);
      read = true;
    });
    if (c.signalMeanwhile) {
      const auto pages = [&] {
        int n = 0;
        for (const auto& r : server->requests()) n += r.value("path", "").ends_with("/ls");
        return n;
      };
      EXPECT_TRUE(eventually([&] { return pages() >= kWaitingPage; }));
      beforeSignal = stored(c.removes);  // all of it reported by the look
      signalHost();
      EXPECT_FALSE(read) << "the listing ended before the changes came";
    }
    reader.join();
    server->clear_faults();
    std::vector<std::string> missing;
    for (int n = 0; n < kFiles; ++n) {
      const auto name = "m" + std::to_string(n) + ".txt";
      if (!listed.count(name)) missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first: " << missing.front();
    // What the look meanwhile reported stays in after the listing: the
    // entries added before it are there, those removed before it are not.
    if (c.signalMeanwhile) {
      const auto shown = names(mp / c.folder);
      std::vector<std::string> unlike;
      for (const auto& name : beforeSignal) {
        if (shown.count(name) == (c.removes ? 1u : 0u)) unlike.push_back(name);
      }
      EXPECT_TRUE(unlike.empty()) << unlike.size() << " not as reported, the first: " << unlike.front();
    }
    // With all changes in: what the server holds, no more, no less.
    signalHost();
    const auto held = stored(false);
    EXPECT_TRUE(eventually([&] { return names(mp / c.folder) == held; })) << held.size();
  }
}

// A reader is never handed bytes of two versions: a version that comes in
// between the ranges of a fetch fails the read before any of its bytes are
// served, and the next open reads the new version whole.
TEST_F(MountTest, ReadAcrossAVersionChangeServesOneVersionOnly) {
  constexpr std::int64_t size = 40 << 20;
  const auto id = MountTest_bigFile(server, "wandel.bin", size);
  signalHost();
  ASSERT_TRUE(eventually([&] { return names(mp).count("wandel.bin") == 1; }));
  // Two ranges as they are; right before the third, a new version: all "n".
  server->inject_faults({Fault::delay("download", 0), Fault::delay("download", 0),
                         Fault::add_first("download", {{"owner", "anna@quillbank.test"},
                                                       {"replace_id", id},
                                                       {"size", size},
                                                       {"byte", 'n'}})});
  OpenFile file(::open((mp / "wandel.bin").c_str(), O_RDONLY));
  ASSERT_GE(file.fd, 0) << errno;
  std::string buf(1 << 20, '\0');
  off_t at = 0;
  int err = 0;
  for (;;) {
    const ssize_t n = ::pread(file.fd, buf.data(), buf.size(), at);
    if (n <= 0) {
      err = n < 0 ? errno : 0;
      break;
    }
    ASSERT_TRUE(isFillPattern(buf.substr(0, static_cast<std::size_t>(n)), static_cast<std::uint64_t>(at)))
        << "bytes of another version at " << at;
    at += n;
  }
  EXPECT_TRUE(err == ESTALE || err == EIO) << err;
  EXPECT_LT(at, size);
  EXPECT_EQ(file.close(), 0);
  const auto again = readAll(mp / "wandel.bin");
  EXPECT_EQ(again.second, 0);
  EXPECT_TRUE(again.first == std::string(size, 'n')) << again.first.size();
}

TEST(Names, EntryNamesAreSafeAndFit) {
  using fusehost::clashName;
  using fusehost::entryName;
  EXPECT_EQ(entryName("a/b", "f1"), "a\u2215b");
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("x\0y", 3)}) {
    EXPECT_EQ(entryName(bad, "f7"), "f7");
  }
  const auto shortened = entryName(std::string(300, 'y') + ".pdf", "f1");
  EXPECT_EQ(shortened.size(), 255u);
  EXPECT_TRUE(shortened.ends_with(".pdf"));
  // No character is cut in half.
  std::string umlauts;
  for (int i = 0; i < 200; ++i) umlauts += "ä";
  const auto cut = entryName(umlauts, "f1");
  EXPECT_LE(cut.size(), 255u);
  EXPECT_EQ(cut.size() % 2, 0u);
  EXPECT_EQ(clashName("Bericht.txt", "f42"), "Bericht (f42).txt");
  EXPECT_EQ(clashName("Ordner", "d9"), "Ordner (d9)");
  EXPECT_EQ(clashName(shortened, "f1").size(), 255u);
  EXPECT_TRUE(clashName(shortened, "f1").ends_with(" (f1).pdf"));
}

TEST(Names, ControlAndDirectionCharactersBecomeVisible) {
  using fusehost::entryName;
  const std::pair<std::string, std::string> cases[] = {
      {"Rechnung\u202efdp.sh", "Rechnung\u27E8U+202E\u27E9fdp.sh"},
      {"a\u202ab\u202bc\u202cd\u202de",
       "a\u27E8U+202A\u27E9b\u27E8U+202B\u27E9c\u27E8U+202C\u27E9d\u27E8U+202D\u27E9e"},
      {"\u2066x\u2067y\u2068z\u2069", "\u27E8U+2066\u27E9x\u27E8U+2067\u27E9y\u27E8U+2068\u27E9z\u27E8U+2069\u27E9"},
      {"esc\x1b[31mrot", "esc\u241B[31mrot"},
      {"bel\x07", "bel\u2407"},
      {"zeile\nzwei\tdrei\r", "zeile\u240Azwei\u2409drei\u240D"},
      {"\x01\x1f\x7f", "\u2401\u241F\u2421"},
      // C1 controls, direction marks and line separators as the app shows them.
      {"\u009b31m\u200eLRM\u200f\u061c\u2028\u2029",
       "\u27E8U+009B\u27E931m\u27E8U+200E\u27E9LRM\u27E8U+200F\u27E9\u27E8U+061C\u27E9"
       "\u27E8U+2028\u27E9\u27E8U+2029\u27E9"},
      // Zero-width spaces: a name of them alone lists as something.
      {"\u200b\u200b", "\u27E8U+200B\u27E9\u27E8U+200B\u27E9"},
      {"a\u2060b\ufeff", "a\u27E8U+2060\u27E9b\u27E8U+FEFF\u27E9"},
      // Letters, joiners and ordinary text stay as they are.
      {"LRM \u05d0\u05d1 \u00e4/\u200d\u200c", "LRM \u05d0\u05d1 \u00e4\u2215\u200d\u200c"},
  };
  for (const auto& [raw, shown] : cases) EXPECT_EQ(entryName(raw, "f1"), shown) << shown;
  // Distinct characters stay distinct.
  EXPECT_NE(entryName("a\x1b", "f1"), entryName("a\x1a", "f1"));
  EXPECT_NE(entryName("a\u202e", "f1"), entryName("a\u202d", "f1"));
  EXPECT_NE(entryName("a\u200e", "f1"), entryName("a\u200f", "f1"));
  // Mapped names still fit, the extension kept.
  std::string marken;
  for (int i = 0; i < 100; ++i) marken += "\u200e";
  const auto lang = entryName(marken + ".pdf", "f1");
  EXPECT_LE(lang.size(), 255u);
  EXPECT_TRUE(lang.ends_with(".pdf"));
}

TEST(Names, TemporariesAndRefusedNames) {
  using fusehost::acceptedName;
  using fusehost::isTemporaryName;
  const std::pair<std::string, bool> temporaries[] = {
      {".Bericht.txt.swp", true},
      {".x.swo", true},
      {".x.swa", true},
      {".x.swx", true},
      {".~lock.Tabelle.ods#", true},
      {"Bericht.txt~", true},
      {".#Bericht.txt", true},
      {"sedAb12Cd", true},
      {"sed0aZ9kq", true},
      {".goutputstream-XY12", true},
      {"lu2817b4kq.tmp", true},
      {"luA1.tmp", true},
      {"~$Bericht.docx", true},
      {"~$x.xlsx", true},
      {"~WRL1234.tmp", true},
      {"x.swp", false},
      {".x.swq", false},
      {".~lock.ods", false},
      {"~Bericht.txt", false},
      {"Bericht.txt", false},
      {"sediments", false},
      {"sedAb12C", false},
      {"sedAb12Cde", false},
      {"sedAb-2Cd", false},
      {"goutputstream-1", false},
      {"#Bericht#", false},
      {"lu.tmp", false},
      {"lu 12.tmp", false},
      {"Blu12.tmp", false},
      {"lu12.tmp.ods", false},
      {"~$", false},
      {"$Bericht.docx", false},
      {"~WRL1234.txt", false},
      {"WRL1234.tmp", false},
  };
  for (const auto& [name, temporary] : temporaries) EXPECT_EQ(isTemporaryName(name), temporary) << name;
  const std::pair<std::string, bool> accepted[] = {
      {"Bericht.txt", true},
      {" a ", true},
      {"\u00e4\u2215", true},
      {"a\\b", false},
      {"a\tb", false},
      {"a\nb", false},
      {"a\x7f", false},
      {"   ", false},
      // Names of invisible characters only, like names of blanks.
      {"\u200b", false},
      {"\u2060", false},
      {"\u200e", false},
      {"\u180e", false},
      {"\u115f", false},
      {"\u2800", false},
      {"\u00a0 \u3000", false},
      {"\u200dx", true},
      // Zero-width spaces anywhere, which the listing shows; the joiners
      // scripts and emoji need are taken.
      {"\u200bx", false},
      {"a\u2060b", false},
      {"\ufeffa", false},
      {"\U0001F469\u200d\U0001F4BB", true},
      {"\u0645\u200c\u06cc", true},
      // Control and direction characters anywhere, which the listing would
      // show in their visible form; that form itself is a name like others.
      {"bidi\u202eTXT.exe", false},
      {"a\u0085b", false},
      {"a\u009bb", false},
      {"LRM\u200ex", false},
      {"x\u061c", false},
      {"\u2066x\u2069", false},
      {"a\u2028b", false},
      {"a\u202ab", false},
      {"bidi\u27e8U+202E\u27e9TXT.exe", true},
      {"\u05d0\u05d1.txt", true},
  };
  for (const auto& [name, ok] : accepted) EXPECT_EQ(acceptedName(name), ok) << name;
}

}  // namespace

