// The autostart entry as registering and removing servers leaves it, with
// the stand-in host behind the manager and a private XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/fileprovider/autostart.h"
#include "platform/fileprovider/channel.h"
#include "platform/fileprovider/manager.h"
#include "temp_env.h"

namespace fp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

ino_t inodeOf(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// desktop-file-validate's verdict: empty when it accepts the file, else
// what it said.
std::string validationProblems(const fs::path& file) {
  const std::string command = "desktop-file-validate '" + file.string() + "' 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return "desktop-file-validate did not start";
  std::string said;
  char buf[512];
  while (std::fgets(buf, sizeof buf, out) != nullptr) said += buf;
  const int status = ::pclose(out);
  if (status == 0) return {};
  return said.empty() ? "desktop-file-validate failed to run (desktop-file-utils missing?)" : said;
}

class AutostartTest : public testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    ::setenv("VQ_FP_HOST_PROGRAM", VQ_FP_FAKE_HOST, 1);
    ::unsetenv("FAKE_HOST_FAIL");
    ::setenv("VQ_FP_REMOVE_GRACE_MS", "0", 1);
  }
  void TearDown() override {
    for (const char* id : {"vrn-a", "vrn-b"}) channel::request(id, "stop", 2s);
    TempEnv::TearDown();
  }
  fs::path entry() const { return root / "config" / "autostart" / "quillbank-fileprovider.desktop"; }
  const Domain a{"vrn-a", "VARNEL Quillbank"};
  const Domain b{"vrn-b", "VARNEL Quillbank"};
};

TEST_F(AutostartTest, WrittenWithTheFirstServerAndRemovedWithTheLast) {
  EXPECT_EQ(autostart::entryFile(), entry());
  // The host program as installed anywhere: a plain path, and one whose
  // folder has characters an Exec line must quote.
  const fs::path odd = root / "Quill bank $HOME \"x\" 100%" / "quillbank-fileprovider";
  fs::create_directories(odd.parent_path());
  fs::create_symlink(VQ_FP_FAKE_HOST, odd);
  for (const std::string& program : {std::string(VQ_FP_FAKE_HOST), odd.string()}) {
    SCOPED_TRACE(program);
    ::setenv("VQ_FP_HOST_PROGRAM", program.c_str(), 1);
    ASSERT_FALSE(fs::exists(entry()));

    ASSERT_FALSE(Manager::addAndWait(a));
    ASSERT_TRUE(fs::exists(entry()));
    const std::string text = readText(entry());
    EXPECT_EQ(text, autostart::entryText(program));
    EXPECT_NE(text.find("\nTryExec=" + program + "\n"), std::string::npos) << text;
    EXPECT_EQ(validationProblems(entry()), "");
    const ino_t written = inodeOf(entry());

    // Once: neither the same server again nor a second one writes it anew.
    ASSERT_FALSE(Manager::addAndWait(a));
    ASSERT_FALSE(Manager::addAndWait(b));
    EXPECT_EQ(inodeOf(entry()), written);

    ASSERT_FALSE(Manager::removeAndWait(a));
    EXPECT_EQ(inodeOf(entry()), written) << "a server is still registered";
    ASSERT_FALSE(Manager::removeAndWait(b));
    EXPECT_FALSE(fs::exists(entry()));
  }
  EXPECT_EQ(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()) << "nothing left beside it";
}

TEST_F(AutostartTest, TheExecLineQuotesReservedCharacters) {
  const std::string text = autostart::entryText("/opt/Quill bank/$x\"y`z\\w 5%/quillbank-fileprovider");
  // Quoted, with " ` $ \ escaped inside the quotes, % doubled, and then
  // every backslash doubled as in any string value.
  EXPECT_NE(text.find("\nExec=\"/opt/Quill bank/\\\\$x\\\\\"y\\\\`z\\\\\\\\w 5%%/quillbank-fileprovider\" serve-all\n"),
            std::string::npos)
      << text;
  const std::string plain = autostart::entryText("/usr/bin/quillbank-fileprovider");
  EXPECT_NE(plain.find("\nExec=/usr/bin/quillbank-fileprovider serve-all\n"), std::string::npos) << plain;
  // A path that cannot stand on one line: the program is looked up on PATH.
  EXPECT_NE(autostart::entryText("/opt/a\nb/quillbank-fileprovider").find("\nExec=quillbank-fileprovider serve-all\n"),
            std::string::npos);
}

// An entry the user disabled or changed stays as it is, whatever is
// registered or removed.
TEST_F(AutostartTest, TheUsersEntryIsLeftAlone) {
  const std::string ours = autostart::entryText(VQ_FP_FAKE_HOST);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"disabled", ours + "Hidden=true\n"},
      {"disabled in the desktop's own way", ours + "X-GNOME-Autostart-enabled=false\n"},
      {"another command", "[Desktop Entry]\nType=Application\nName=Eigenes\nExec=/usr/local/bin/mein-skript\n"},
      {"not an entry at all", std::string("\0\1binary", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(entry().parent_path());
    std::ofstream(entry(), std::ios::binary | std::ios::trunc) << c.text;
    ASSERT_FALSE(Manager::addAndWait(a));
    ASSERT_FALSE(Manager::addAndWait(b));
    EXPECT_EQ(readText(entry()), c.text);
    ASSERT_FALSE(Manager::removeAndWait(a));
    ASSERT_FALSE(Manager::removeAndWait(b));
    EXPECT_EQ(readText(entry()), c.text);
  }
}

// Without a place for the entry the server is still registered and mounted;
// the reason is told in German.
TEST_F(AutostartTest, AnUnwritableFolderCostsOnlyTheEntry) {
  fs::create_directories(root / "config");
  std::ofstream(root / "config" / "autostart") << "a file, not a folder\n";
  ::testing::internal::CaptureStderr();
  const auto error = Manager::addAndWait(a);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(error) << error->message;
  EXPECT_EQ(Manager::domains(), std::vector<Domain>{a});
  EXPECT_TRUE(Manager::forDomain(a)->status().running);
  EXPECT_NE(said.find("nach der Anmeldung wieder einhängt, liess sich nicht anlegen"), std::string::npos) << said;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(Manager::removeAndWait(a));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace fp
