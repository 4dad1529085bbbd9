/*
 * Tests the small pieces that decide where settings live and how they are named: keys for
 * QSettings, the per-domain address file, file names on disk, the push environment read from a
 * profile, and a field mask. The store tests steer the code through environment variables that the
 * fixture sets to a fresh temporary folder and removes again, since those variables belong to the
 * whole process. The profile tests build their input as text, write it into a folder of their own
 * and ask for the verdict. Expected values are written out literally, so a changed file format or
 * limit shows up here.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "VarnelCore/apns_environment.h"
#include "VarnelCore/app_group_store.h"
#include "VarnelCore/file_provider_felder.h"
#include "VarnelCore/lokaler_name.h"
#include "VarnelCore/private_datei.h"
#include "VarnelCore/settings.h"
#include "VarnelCore/settings_key.h"

using namespace varnelcore;

namespace {

// Binary mode keeps the bytes as given, including NUL. A failed open or write goes unreported here
// and shows only in the expectations of the calling test.
void writeFile(const QString& path, const std::string& content) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << content;
}

// Wraps the entitlements in a plist with other bytes before and after it, so a reader has to find
// the plist inside the data first. The explicit length at the end is needed because the text
// starts with NUL and would otherwise become an empty string.
std::string profile(const std::string& entitlements) {
  return std::string("0\x82\x01\x02 signature junk ") +
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>Name</key><string>Quillbank</string><key>Version</key><integer>1</integer>"
         "<key>Entitlements</key><dict>" + entitlements + "</dict></dict></plist>\n" + std::string("\0\1 trailing", 10);
}

}  // namespace

TEST(SettingsKey, AddressesStayDistinctInQSettings) {
  QTemporaryDir dir;
  const QString path = dir.filePath("keys.ini");
  const QStringList addresses = {"https://a/", "https://a//b", "https://a/b", "https:/a",
                                 "https://a", "https://a\\b", "https://a%2Fb", "https://a/b/"};
  {
    QSettings s(path, QSettings::IniFormat);
    for (int i = 0; i < addresses.size(); ++i) s.setValue(qAddressKey(QStringLiteral("p."), addresses[i]), i);
    s.sync();
  }
  QSettings s(path, QSettings::IniFormat);
  EXPECT_EQ(s.allKeys().size(), addresses.size());
  // No groups means that no slash in a key reached QSettings as a separator.
  EXPECT_TRUE(s.childGroups().isEmpty());
  for (int i = 0; i < addresses.size(); ++i) {
    EXPECT_EQ(s.value(qAddressKey(QStringLiteral("p."), addresses[i])).toInt(), i) << addresses[i].toStdString();
  }
  EXPECT_EQ(addressKey("p.", "https://a//b"), "p.https:%2F%2Fa%2F%2Fb");
  EXPECT_EQ(addressKey("p.", "x%2F\\"), "p.x%252F%5C");
}

class AppGroupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    setenv(settings::kAppGroupDirEnv, dir_.path().toUtf8().constData(), 1);
    setenv(settings::kAppGroupEnv, "TEAM.group.test", 1);
  }
  // Runs even when the assertion in SetUp fails. Without it later tests would inherit the path of
  // a folder that is already deleted.
  void TearDown() override {
    unsetenv(settings::kAppGroupDirEnv);
    unsetenv(settings::kAppGroupEnv);
  }
  QTemporaryDir dir_;
};

TEST_F(AppGroupStoreTest, StoresReadsAndClearsPerDomain) {
  EXPECT_EQ(AppGroupStore::filePath(), dir_.path().toStdString() + "/TEAM.group.test.ini");
  EXPECT_TRUE(AppGroupStore::setBaseURL("https://a.example/", "vrn-0011223344556677"));
  EXPECT_TRUE(AppGroupStore::setBaseURL("https://b.example//x", "vrn-8899aabbccddeeff"));
  EXPECT_EQ(AppGroupStore::baseURL("vrn-0011223344556677"), "https://a.example/");
  EXPECT_EQ(AppGroupStore::baseURL("vrn-8899aabbccddeeff"), "https://b.example//x");
  EXPECT_EQ(AppGroupStore::baseURL("vrn-ffffffffffffffff"), std::nullopt);

  AppGroupStore::clearDomain("vrn-0011223344556677");
  // Clearing a domain that was never stored must leave the other entries alone.
  AppGroupStore::clearDomain("vrn-ffffffffffffffff");
  EXPECT_EQ(AppGroupStore::baseURL("vrn-0011223344556677"), std::nullopt);
  EXPECT_EQ(AppGroupStore::baseURL("vrn-8899aabbccddeeff"), "https://b.example//x");

  // Another process sees the entry in the same file.
  QSettings other(QString::fromStdString(AppGroupStore::filePath()), QSettings::IniFormat);
  EXPECT_EQ(other.value("baseURL.vrn-8899aabbccddeeff").toString(), "https://b.example//x");
}

// The shared file names servers: only this user reads it, also when an
// older version left it readable, and a link planted in its place is
// never followed.
TEST_F(AppGroupStoreTest, FileIsPrivate) {
  // Uses lstat so that a link is judged itself and not its target. The mask drops the file type
  // and keeps the permission bits; -1 stands for a path that cannot be examined.
  const auto modus = [](const std::string& pfad) {
    struct stat st {};
    return ::lstat(pfad.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  EXPECT_TRUE(AppGroupStore::setBaseURL("https://a.example/", "vrn-1"));
  EXPECT_EQ(modus(AppGroupStore::filePath()), 0600);
  EXPECT_TRUE(AppGroupStore::setBaseURL("https://b.example/", "vrn-2"));
  EXPECT_EQ(modus(AppGroupStore::filePath()), 0600);
  ::chmod(AppGroupStore::filePath().c_str(), 0644);
  // Clearing an entry has to tighten the mode as well, not just storing one.
  AppGroupStore::clearDomain("vrn-2");
  EXPECT_EQ(modus(AppGroupStore::filePath()), 0600);

  const QString anderswo = dir_.filePath("anderswo.ini");
  writeFile(anderswo, "");
  ::chmod(anderswo.toUtf8().constData(), 0644);
  // A new group name moves filePath() to "link.ini", where no file exists yet, so the link can be
  // created there.
  setenv(settings::kAppGroupEnv, "link", 1);
  ASSERT_EQ(::symlink(anderswo.toUtf8().constData(), AppGroupStore::filePath().c_str()), 0);
  EXPECT_FALSE(einstellungsDateiPrivat(AppGroupStore::filePath()));
  // The target still has mode 0644, which shows that the refusal came before any chmod went
  // through the link.
  EXPECT_EQ(modus(anderswo.toStdString()), 0644);
}

// Local names fit the disk with room for ".teil", keep their extension and
// never split a character.
TEST(LokalerName, PasstAufDiePlatte) {
  const std::string a250(250, 'a');
  const std::string ue = "\xc3\xbc";  // one two-byte character
  std::string umlaute;
  for (int i = 0; i < 200; ++i) umlaute += ue;
  // The limit is 250 bytes. A name of 300 x with ".pdf" keeps 246 + 4 bytes, while an extension
  // too long to keep is cut like ordinary text. With two-byte characters 246 bytes are 123 whole
  // ones; after a leading "a" 245 bytes remain, which would split one, so 244 are kept and the
  // name has 249. Names without a usable last part, or with a NUL, become the id, 42.
  const struct {
    std::string server;
    std::string lokal;
  } faelle[] = {
      {"Bericht.pdf", "Bericht.pdf"},
      {"a/b/Bericht.pdf", "Bericht.pdf"},
      {"", "42"},
      {"..", "42"},
      {"ordner/", "42"},
      {std::string("a\0b", 3), "42"},
      {a250, a250},
      {a250 + "b", a250},
      {std::string(300, 'x') + ".pdf", std::string(246, 'x') + ".pdf"},
      {std::string(251, 'x') + ".tar.gz", std::string(247, 'x') + ".gz"},
      {"x." + std::string(300, 'e'), ("x." + std::string(300, 'e')).substr(0, 250)},
      {umlaute + ".txt", umlaute.substr(0, 246) + ".txt"},
      {"a" + umlaute + ".txt", "a" + umlaute.substr(0, 244) + ".txt"},
  };
  for (const auto& f : faelle) {
    const std::string lokal = lokalerName(f.server, 42);
    EXPECT_EQ(lokal, f.lokal) << f.server.substr(0, 40);
    // Five bytes are the length of ".teil", and 255 is the usual limit for one file name.
    EXPECT_LE(lokal.size() + 5, 255u);
  }
}

// Several levels are missing at once, so creating just the last folder would not be enough.
TEST_F(AppGroupStoreTest, MakesItsFolderOnFirstWrite) {
  const QString sub = dir_.filePath("noch/nicht/da");
  setenv(settings::kAppGroupDirEnv, sub.toUtf8().constData(), 1);
  EXPECT_TRUE(AppGroupStore::setBaseURL("https://a/", "vrn-1"));
  EXPECT_EQ(AppGroupStore::baseURL("vrn-1"), "https://a/");
}

TEST_F(AppGroupStoreTest, UnwritableFileFailsWithoutWriting) {
  // On Linux /proc accepts no new directories, even from root, so the test also holds when run as
  // root.
  setenv(settings::kAppGroupDirEnv, "/proc/no-such-dir", 1);
  EXPECT_FALSE(AppGroupStore::setBaseURL("https://a/", "vrn-1"));
  EXPECT_EQ(AppGroupStore::baseURL("vrn-1"), std::nullopt);
  AppGroupStore::clearDomain("vrn-1");
}

TEST(ApnsEnvironment, ProfileDecidesSandboxOrProduction) {
  struct Case {
    const char* name;
    std::string mobileprovision;  // empty: no such file
    std::string provisionprofile;
    bool sandbox;
  };
  const std::string dev = profile("<key>aps-environment</key><string>development</string>");
  const std::string prod = profile("<key>aps-environment</key><string>production</string>");
  // The mobileprovision file wins as soon as it exists, even when it holds no plist; the other one
  // counts only in its absence. Only the exact string "development" gives sandbox, and everything
  // doubtful ends as production. The second key is consulted when the first holds no string, as
  // with the integer 1.
  const std::vector<Case> cases = {
      {"none", "", "", false},
      {"development", dev, "", true},
      {"production", prod, "", false},
      {"only provisionprofile", "", dev, true},
      {"mobileprovision decides", prod, dev, false},
      {"unreadable first decides", "no plist here", dev, false},
      {"fallback key", profile("<key>aps-environment</key><integer>1</integer>"
                               "<key>com.apple.developer.aps-environment</key><string>development</string>"),
       "", true},
      {"case-sensitive", profile("<key>aps-environment</key><string>Development</string>"), "", false},
      {"no closing tag", "<plist version=\"1.0\"><dict><key>Entitlements</key><dict><key>aps-environment</key>"
                         "<string>development</string></dict></dict>", "", false},
      {"entitlements not a dict", profile("").replace(profile("").find("<dict></dict>"), 13, "<string>x</string>"),
       "", false},
      {"no entitlements entry", "<plist><dict><key>A</key><true/></dict></plist>", "", false},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    // An empty text leaves the file out altogether, which is a different case from an existing
    // file without content.
    if (!c.mobileprovision.empty()) writeFile(dir.filePath("embedded.mobileprovision"), c.mobileprovision);
    if (!c.provisionprofile.empty()) writeFile(dir.filePath("embedded.provisionprofile"), c.provisionprofile);
    EXPECT_EQ(ApnsEnvironment::istSandboxIn(dir.path().toStdString()), c.sandbox) << c.name;
  }
}

TEST(ApnsEnvironment, ReadsNestedPropertyList) {
  auto entries = ApnsEnvironment::profilEintraege(QByteArray::fromStdString(profile(
      "<key>list</key><array><string>a</string><false/><real>1.5</real></array>")));
  // Must stop the test here, because the following lines dereference the optional.
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->value("Name").toString(), "Quillbank");
  EXPECT_EQ(entries->value("Version").toLongLong(), 1);
  const auto list = entries->value("Entitlements").toMap().value("list").toList();
  ASSERT_EQ(list.size(), 3);
  EXPECT_EQ(list[1].toBool(), false);
  // A root that is no dictionary, or a key without a value, rejects the whole list instead of
  // giving a partial one.
  EXPECT_EQ(ApnsEnvironment::profilEintraege("<plist><array/></plist>"), std::nullopt);
  EXPECT_EQ(ApnsEnvironment::profilEintraege("<plist><dict><key>a</key></dict></plist>"), std::nullopt);
}

TEST(ApnsEnvironment, WithoutProfileIsProduction) {
  QTemporaryDir dir;
  // The folder is empty, so the answer is the default and does not depend on where the tests run.
  setenv(settings::kBundleResourcesEnv, dir.path().toUtf8().constData(), 1);
  EXPECT_EQ(ApnsEnvironment::plattform(), "apns");
  EXPECT_EQ(ApnsEnvironment::umgebung(), "production");
  unsetenv(settings::kBundleResourcesEnv);
}

TEST(FileProviderFelder, OpenFieldsLeaveOutServedOnes) {
  using F = FileProviderFelder;
  // Fields are bits, and 7 is the three lowest ones. offen() removes these from a request:
  // filename is among them and disappears, while tagData and creationDate remain.
  EXPECT_EQ(F::bedient, 7u);
  EXPECT_EQ(F::offen(F::bedient), 0u);
  EXPECT_EQ(F::offen(F::bedient | F::contentModificationDate), uint64_t{F::contentModificationDate});
  EXPECT_EQ(F::offen(F::filename | F::tagData | F::creationDate), uint64_t{F::tagData | F::creationDate});
}
