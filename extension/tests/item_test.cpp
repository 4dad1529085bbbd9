// Identifiers, versions, dates, the if-match rule and the error map.
#include <gtest/gtest.h>

#include <system_error>

#include "extension/file_provider_error.h"
#include "extension/file_provider_extension.h"
#include "extension/file_provider_item.h"

namespace vqext {
namespace {

TEST(Identifiers, ParseAndFolderIds) {
  struct Case {
    std::string id;
    std::optional<ServerReference> ref;
  };
  const Case cases[] = {
      {"f12", ServerReference{"file", 12}},       {"d0", ServerReference{"folder", 0}},
      {"f+5", ServerReference{"file", 5}},        {"d-3", ServerReference{"folder", -3}},
      {"f", std::nullopt},                        {"fx", std::nullopt},
      {"x12", std::nullopt},                      {"", std::nullopt},
      {"f99999999999999999999", std::nullopt},    {"f12 ", std::nullopt},
      {"f+-1", std::nullopt},                     {"f0x1", std::nullopt},
      {fp::ItemIdentifier::rootContainer().rawValue(), std::nullopt},
      {fp::ItemIdentifier::workingSet().rawValue(), std::nullopt},
      {fp::ItemIdentifier::trashContainer().rawValue(), std::nullopt},
  };
  // One sign is accepted, so "f+5" is 5 and "d-3" is -3, but "f+-1" is refused. A trailing space
  // or hex digits spoil the whole text, and a number too large for 64 bits gives no reference
  // instead of a wrapped value. The host's own containers are no server references either.
  for (const auto& c : cases) EXPECT_EQ(parseItemIdentifier(fp::ItemIdentifier(c.id)), c.ref) << c.id;
  // Whatever is not a folder reference counts as the root, 0. File 12 must not be taken for folder
  // 12.
  EXPECT_EQ(folderId(fp::ItemIdentifier("f12")), 0);
  EXPECT_EQ(folderId(fp::ItemIdentifier("d12")), 12);
  EXPECT_EQ(folderId(fp::ItemIdentifier::rootContainer()), 0);
  EXPECT_EQ(folderId(fp::ItemIdentifier::workingSet()), 0);
}

TEST(Items, FieldsOfFilesFoldersAndRoot) {
  FileItem f;
  f.id = 42;
  f.folder_id = 9;
  f.name = "stored.txt";
  // An empty display name counts as absent, so the stored name is shown.
  f.display_name = "";
  f.size = 5;
  f.mime_type = "text/plain";
  f.current_version = 3;
  f.updated_at = "2026-01-02 03:04:05";
  FileProviderItem file(f);
  EXPECT_EQ(file.itemIdentifier().rawValue(), "f42");
  EXPECT_EQ(file.parentItemIdentifier().rawValue(), "d9");
  EXPECT_EQ(file.filename(), "stored.txt");
  EXPECT_EQ(file.capabilities(), 63u);
  EXPECT_EQ(file.documentSize(), 5);
  EXPECT_EQ(file.contentType()->preferredMimeType(), "text/plain");
  // Without a checksum the content version is the version number as eight bytes, highest byte
  // first, so 3 ends up in the last one.
  EXPECT_EQ(file.itemVersion().contentVersion, (fp::Bytes{0, 0, 0, 0, 0, 0, 0, 3}));
  f.display_name = "Shown.txt";
  f.folder_id = 0;
  f.checksum_sha256 = "abc123";
  FileProviderItem shown(f);
  EXPECT_EQ(shown.filename(), "Shown.txt");
  EXPECT_EQ(shown.parentItemIdentifier(), fp::ItemIdentifier::rootContainer());
  // With a checksum the version is text instead: the checksum, a colon and the version number.
  const std::string tag = "abc123:3";
  EXPECT_EQ(shown.itemVersion().contentVersion, fp::Bytes(tag.begin(), tag.end()));

  Folder a, b;
  a.id = b.id = 7;
  a.updated_at = b.updated_at = "2026-01-02 03:04:05";
  // One folder names 0 as its parent and the other leaves the field alone. Both must give the same
  // item, version included, or the host would see a change where there is none.
  b.parent_id = 0;
  EXPECT_EQ(FileProviderItem(a).parentItemIdentifier(), fp::ItemIdentifier::rootContainer());
  EXPECT_EQ(FileProviderItem(b).parentItemIdentifier(), fp::ItemIdentifier::rootContainer());
  EXPECT_EQ(FileProviderItem(a).itemVersion(), FileProviderItem(b).itemVersion());
  EXPECT_TRUE(FileProviderItem(a).isFolder());
  EXPECT_FALSE(FileProviderItem(a).contentType()->preferredMimeType());

  FileProviderItem root(FileProviderItem::Root{});
  EXPECT_EQ(root.filename(), "/");
  EXPECT_EQ(root.capabilities(), 3u);
  EXPECT_FALSE(root.creationDate() || root.documentSize());
  // The root has no server record to take a version from, so it gets a constant one and does not
  // appear changed.
  EXPECT_EQ(root.itemVersion(), (fp::ItemVersion{{0}, {0}}));
}

TEST(Items, ServerDates) {
  using namespace std::chrono;
  const auto at = [](long long s) { return fp::Date(seconds(s)); };
  struct Case {
    std::string text;
    std::optional<fp::Date> date;
  };
  const Case cases[] = {
      {"2026-01-02 03:04:05", at(1767323045)},
      {"2026-01-02T03:04:05Z", at(1767323045)},
      {"2026-01-02T04:04:05+01:00", at(1767323045)},
      {"2026-01-02T03:04:05.500Z", at(1767323045) + milliseconds(500)},
      {"2026-01-02", std::nullopt},
      {"2026-02-30 00:00:00", std::nullopt},
      {"2026-01-02 03:04:05Z", std::nullopt},
      {"2026-01-02T03:04:05", std::nullopt},
      {"gestern", std::nullopt},
  };
  // A date with a space has no zone and is read as UTC; one with a T must name its zone.
  // 04:04:05+01:00 is therefore 03:04:05 UTC, the same second as the first two. February 30 is
  // refused and not moved into March.
  for (const auto& c : cases) EXPECT_EQ(parseServerDate(c.text), c.date) << c.text;
}

TEST(Items, OnlyChecksumVersionsAreConditions) {
  const auto bytes = [](const std::string& s) { return fp::Bytes(s.begin(), s.end()); };
  // A checksum version needs text before the colon and nothing but digits after it. The three
  // cases below each break one part.
  EXPECT_TRUE(isChecksumVersion(bytes("9f86d081884c7d65:3")));
  EXPECT_FALSE(isChecksumVersion(bytes(":3")));
  EXPECT_FALSE(isChecksumVersion(bytes("abc:")));
  EXPECT_FALSE(isChecksumVersion(bytes("abc:3x")));
  // The 8-byte form of version 58 holds the byte ':' (0x3a).
  FileItem f;
  f.current_version = 58;
  const auto v58 = fileContentVersion(f);
  ASSERT_EQ(v58.back(), ':');
  EXPECT_FALSE(isChecksumVersion(v58));
  // Here the last two bytes are both colons, so one of them even has a byte before and after it.
  // It is still no condition, because no digits follow.
  f.current_version = 0x3a3a;
  EXPECT_FALSE(isChecksumVersion(fileContentVersion(f)));
}

TEST(Items, SafeNamesAndUnicodeComparison) {
  // The last part of a path is kept, so a name from the server cannot lead into another folder.
  // Where no usable name remains, as with "a/", ".." or a zero byte, the id takes its place.
  EXPECT_EQ(safeFileName("a/b", 5), "b");
  EXPECT_EQ(safeFileName("a/", 5), "5");
  EXPECT_EQ(safeFileName("..", 5), "5");
  // The length is given because the literal would otherwise end at the zero byte and "x" would
  // pass as a normal name.
  EXPECT_EQ(safeFileName(std::string("x\0y", 3), 5), "5");
  EXPECT_EQ(safeFileName("Bericht.txt", 5), "Bericht.txt");
  // The accented letter as one character and as a letter plus a combining accent are the same
  // name. Upper and lower case remain different.
  EXPECT_TRUE(sameName("Caf\u00e9", "Cafe\u0301"));
  EXPECT_FALSE(sameName("café", "Café"));
}

TEST(Errors, OneMapForCoreErrorsAndFileErrorsUnchanged) {
  using K = varnelcore::FfiError::Kind;
  const std::pair<K, int> table[] = {
      {K::Conflict, -1001},       {K::PreconditionFailed, -2005}, {K::Locked, -2005},
      {K::Forbidden, -2005},      {K::Freigabe, -1000},           {K::Unauthorized, -1000},
      {K::Requires2Fa, -1000},    {K::Invalid2Fa, -1000},         {K::InvalidCredentials, -1000},
      {K::NotFound, -1005},       {K::InvalidUrl, -1004},         {K::RateLimited, -1004},
      {K::Server, -1004},         {K::Network, -1004},            {K::Decoding, -1004},
  };
  for (const auto& [kind, code] : table) {
    const auto e = fileProviderError(std::make_exception_ptr(varnelcore::FfiError(kind, "detail")));
    EXPECT_EQ(e.domain, fp::Error::Domain::fileProvider);
    EXPECT_EQ(e.code, code) << static_cast<int>(kind);
    // The detail text of the core error is not passed on; the host gets domain and code.
    EXPECT_TRUE(e.message.empty());
  }
  // A local file error keeps its system code, so a full disk reaches the host as ENOSPC and not as
  // a server problem.
  const auto fileError = fileProviderError(
      std::make_exception_ptr(std::filesystem::filesystem_error("x", std::make_error_code(std::errc::no_space_on_device))));
  EXPECT_EQ(fileError, fp::Error::posix(ENOSPC));
}

}  // namespace
}  // namespace vqext
