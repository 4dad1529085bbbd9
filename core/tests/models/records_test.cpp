// The records of the data model: defaults, null rules, array forms and their
// operations.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/read.h"
#include "read_helpers.h"
#include "models/models.h"

namespace {

using namespace vq;
using namespace vq::models;

using vq::testing::error_of;
using vq::testing::read_ok;

// These keys alone are enough to read a FileItem. The surrounding braces are left out so that
// file_with can put more keys behind them. Since name is already here, a test that adds name again
// produces a duplicate key.
constexpr const char* kFileRequired =
    R"("id":7,"owner_id":2,"name":"a.txt","size":10,"mime_type":"text/plain",)"
    R"("current_version":3,"created_at":"2026-01-01 10:00:00","updated_at":"2026-01-02 10:00:00")";

// The comma goes in only when there is something to add, because JSON does not allow one before
// the closing brace. file_with("") therefore gives just the required keys in braces.
std::string file_with(const std::string& extra) {
  return "{" + std::string(kFileRequired) + (extra.empty() ? "" : "," + extra) + "}";
}

TEST(FileItemReading, MinimalObjectTakesDefaults) {
  FileItem f = read_ok<FileItem>(file_with(""));
  // Fields not set below are expected to equal those of a fresh FileItem, so the test also fails
  // when the reader leaves something unexpected in them. item_type is set by hand because the
  // reader fills in "file" when the key is missing.
  FileItem expected;
  expected.id = 7;
  expected.owner_id = 2;
  expected.name = "a.txt";
  expected.size = 10;
  expected.mime_type = "text/plain";
  expected.current_version = 3;
  expected.created_at = "2026-01-01 10:00:00";
  expected.updated_at = "2026-01-02 10:00:00";
  expected.item_type = "file";
  EXPECT_EQ(f, expected);
}

TEST(FileItemReading, FullObject) {
  // The required keys and the extra ones up to display_name, path and download_count aside, make
  // up the 25 elements that the array form counts. download_count and path are not among them, so
  // this also shows that unknown keys are passed over.
  FileItem f = read_ok<FileItem>(file_with(
      R"("folder_id":4,"checksum_sha256":"abc","has_thumbnail":true,"width":640,"height":480,"description":"d",)"
      R"("is_favorite":true,"is_locked":true,"locked_by":"eva","locked_by_user_id":9,"lock_expires_at":"x",)"
      R"("share_count":2,"is_shared":true,"tags":[{"id":1,"name":"rot","color":null}],"item_type":"file",)"
      R"("owner_name":"eva","display_name":"","download_count":5,"path":"/a")"));
  EXPECT_EQ(f.folder_id, 4);
  EXPECT_EQ(f.checksum_sha256, "abc");
  EXPECT_TRUE(f.has_thumbnail && f.is_favorite && f.is_locked && f.is_shared);
  EXPECT_EQ(f.width, 640);
  EXPECT_EQ(f.locked_by_user_id, 9);
  EXPECT_EQ(f.share_count, 2);
  // This has to be an ASSERT: the next line dereferences tags, which must not happen when they are
  // absent.
  ASSERT_TRUE(f.tags);
  // The tag was sent with a null color, which is read as empty text and not refused.
  EXPECT_EQ(*f.tags, (std::vector<Tag>{{1, "rot", ""}}));
  EXPECT_EQ(f.display_name, "");  // empty, not none
}

TEST(FileItemReading, MissingNullAndDefaultMatrix) {
  struct Case {
    std::string extra;
    std::string expected;  // "" means read
  };
  // Being optional and accepting null are separate rules. has_thumbnail, share_count and item_type
  // may be left out and then take a default, yet an explicit null is a type error. folder_id,
  // tags, width and the nullable texts accept both. Types are not converted either: "3" is no
  // number, and 0 or "true" is no boolean. The last case fails because the required keys already
  // hold a name.
  const Case cases[] = {
      {R"("folder_id":null)", ""},
      {R"("folder_id":"3")", R"(invalid type: string "3", expected i64)"},
      {R"("has_thumbnail":null)", "invalid type: null, expected a boolean"},
      {R"("is_favorite":0)", "invalid type: integer `0`, expected a boolean"},
      {R"("is_locked":"true")", R"(invalid type: string "true", expected a boolean)"},
      {R"("share_count":null)", "invalid type: null, expected i64"},
      {R"("item_type":null)", "invalid type: null, expected a string"},
      {R"("tags":null)", ""},
      {R"("tags":[])", ""},
      {R"("tags":[{"id":1}])", "missing field `name`"},
      {R"("tags":{})", "invalid type: map, expected a sequence"},
      {R"("checksum_sha256":null,"width":null,"owner_name":null,"display_name":null)", ""},
      {R"("name":"b")", "duplicate field `name`"},
  };
  for (const auto& c : cases) {
    std::string text = file_with(c.extra);
    // error_of is expected to give "<read>" for a text that reads without error, so an empty
    // expectation is turned into that marker before the comparison.
    EXPECT_EQ(error_of<FileItem>(text), c.expected.empty() ? "<read>" : c.expected) << c.extra;
  }
  // A null folder_id ends up as 0, the same value the array form in EntryAccessors gives for a
  // null in that place.
  EXPECT_EQ(read_ok<FileItem>(file_with(R"("folder_id":null)")).folder_id, 0);
  // Null tags and an empty list stay distinguishable: null leaves tags absent, while [] gives a
  // list that is present and has no elements.
  EXPECT_FALSE(read_ok<FileItem>(file_with(R"("tags":null)")).tags);
  EXPECT_EQ(read_ok<FileItem>(file_with(R"("tags":[])")).tags, std::vector<Tag>{});
  // Several keys are missing here, but only the first in declaration order is named. The next text
  // lacks both size and created_at and reports size for the same reason.
  EXPECT_EQ(error_of<FileItem>(R"({"name":"a"})"), "missing field `id`");
  EXPECT_EQ(error_of<FileItem>(R"({"id":1,"owner_id":2,"name":"a","mime_type":"m","current_version":1,"updated_at":"u"})"),
            "missing field `size`");
  // The wrong type of size is reported although mime_type and later keys are missing too: values
  // are checked while the text is read, missing keys only once the object has ended.
  EXPECT_EQ(error_of<FileItem>(R"({"id":1,"owner_id":2,"name":"a","size":1.5})"),
            "invalid type: floating point `1.5`, expected i64");
}

// An array of n elements holding the file's fields in declaration order.
std::string file_array(int n) {
  // The position alone decides which field an element fills, so this order must follow the record:
  // element 1 is folder_id, element 7 current_version, element 21 tags and element 24
  // display_name, counting from 0. A field added to FileItem needs an element here and new lengths
  // in the test below. n may be at most 25, as the loop does not check it.
  const char* elements[] = {"7", "4", "2", R"("a")", "10", R"("m")", "null", "3", "false", "null", "null", "null",
                            R"("c")", R"("u")", "false", "false", "null", "null", "null", "0", "false", "null",
                            R"("file")", "null", R"("Anzeige")"};
  std::string text = "[";
  for (int i = 0; i < n; ++i) {
    if (i) text += ",";
    text += elements[i];
  }
  return text + "]";
}

TEST(FileItemReading, ArrayFormLengths) {
  // Each pair is the length sent and the length reported. When the array ends early, fields with a
  // default are filled in, and the error carries the index of the first field without one. With 14
  // elements, is_favorite (14) and is_locked (15) take defaults and locked_by (16) fails, so 16 is
  // reported. Nullable fields such as width or tags may be missing from an object but not from an
  // array.
  const std::pair<int, int> too_short[] = {{0, 0}, {1, 2}, {2, 2}, {7, 7}, {8, 9}, {13, 13}, {14, 16}, {15, 16},
                                           {18, 18}, {19, 21}, {21, 21}};
  for (auto [length, n] : too_short) {
    EXPECT_EQ(error_of<FileItem>(file_array(length)),
              "invalid length " + std::to_string(n) + ", expected struct FileItem with 25 elements")
        << length;
  }
  // 22 is the shortest length that reads: the three fields after tags, from item_type on, all have
  // defaults.
  FileItem f22 = read_ok<FileItem>(file_array(22));
  EXPECT_EQ(f22.item_type, "file");
  EXPECT_FALSE(f22.display_name);
  FileItem f25 = read_ok<FileItem>(file_array(25));
  EXPECT_EQ(f25.display_name, "Anzeige");
  EXPECT_EQ(f22.folder_id, 4);
  // The surplus element goes in just before the closing bracket, so the first 25 are valid and
  // only the extra one can fail. The reader of parsed values words the same mistake differently,
  // see ParsedValueReaderMessages.
  std::string surplus = file_array(25);
  surplus.insert(surplus.size() - 1, ",1");
  EXPECT_EQ(error_of<FileItem>(surplus), "trailing characters");
}

TEST(FolderReading, DefaultsNullsAndArrayForm) {
  // Left without braces, like kFileRequired, so that each check can close the object itself or add
  // one more key first.
  constexpr const char* req = R"("id":3,"owner_id":1,"name":"Docs","created_at":"c","updated_at":"u")";
  Folder f = read_ok<Folder>(std::string("{") + req + "}");
  EXPECT_FALSE(f.parent_id || f.path || f.color || f.owner_name || f.display_name);
  EXPECT_EQ(f.depth, 0);
  EXPECT_FALSE(f.is_favorite);
  EXPECT_EQ(f.item_type, "folder");
  EXPECT_EQ(read_ok<Folder>(std::string("{") + req + R"(,"parent_id":0})").parent_id, 0);
  // depth follows the same rule as share_count in a file: a missing key gives 0, a null is
  // refused.
  EXPECT_EQ(error_of<Folder>(std::string("{") + req + R"(,"depth":null})"), "invalid type: null, expected i64");
  EXPECT_EQ(error_of<Folder>(R"({"id":3,"owner_id":1,"updated_at":"u"})"), "missing field `name`");

  // Nine elements reach up to updated_at, the last field without a default, so the remaining four
  // may be missing. The closing bracket is left off and added where the text is used.
  const char* nine = R"([3,null,1,"Docs",null,2,null,"c","u")";
  Folder a = read_ok<Folder>(std::string(nine) + "]");
  EXPECT_EQ(a.depth, 2);
  EXPECT_EQ(a.item_type, "folder");
  // Without updated_at, element 8, there is no default to fall back on, so the reported length is
  // the real one.
  EXPECT_EQ(error_of<Folder>(R"([3,null,1,"Docs",null,2,null,"c"])"),
            "invalid length 8, expected struct Folder with 13 elements");
  // Five elements are reported as 6: depth, element 5, takes its default and the nullable field
  // after it is the first that must be present.
  EXPECT_EQ(error_of<Folder>(R"([3,null,1,"Docs",null])"), "invalid length 6, expected struct Folder with 13 elements");
  EXPECT_EQ(error_of<Breadcrumb>(R"({"id":1})"), "missing field `name`");
  EXPECT_EQ(error_of<Breadcrumb>("{}"), "missing field `id`");
}

// The name to show refers into the record, so a temporary cannot give it.
template <class T>
concept NameToShowOf = requires { std::declval<T>().anzeigename(); };
// A plain type in the concept stands for a temporary and a reference type for a named object. The
// negated half makes the build fail if the call on a temporary ever becomes possible, which would
// leave a dangling reference.
static_assert(NameToShowOf<const FileItem&> && !NameToShowOf<FileItem>);
static_assert(NameToShowOf<Folder&> && !NameToShowOf<Folder>);

TEST(NameToShow, DisplayNameWhenNotEmpty) {
  FileItem f;
  f.name = "bericht.pdf";
  // Addresses are compared, not texts, to show that the result refers to the member itself and is
  // no copy. Further down both names hold "bericht.pdf", where only the address tells which one
  // was chosen.
  EXPECT_EQ(&f.anzeigename(), &f.name);
  f.display_name = "";
  EXPECT_EQ(&f.anzeigename(), &f.name);
  f.display_name = "bericht.pdf";
  EXPECT_EQ(&f.anzeigename(), &*f.display_name);
  // Only a name of length zero counts as empty. A single blank is shown as it is, without
  // trimming.
  f.display_name = " ";
  EXPECT_EQ(f.anzeigename(), " ");

  Folder d;
  d.name = "Projekte";
  EXPECT_EQ(d.anzeigename(), "Projekte");
  d.display_name = "Projekte (Eva)";
  EXPECT_EQ(d.anzeigename(), "Projekte (Eva)");
}

TEST(ContentTag, ChecksumColonVersion) {
  FileItem f;
  // Without a checksum there is no tag at all, and an empty checksum counts as none. Otherwise a
  // tag such as ":3" would look valid while saying nothing about the content.
  EXPECT_FALSE(f.etag());
  f.checksum_sha256 = "";
  EXPECT_FALSE(f.etag());
  f.checksum_sha256 = "9f86d0";
  for (auto [version, tag] : {std::pair{12, "9f86d0:12"}, {0, "9f86d0:0"}, {-3, "9f86d0:-3"}}) {
    f.current_version = version;
    EXPECT_EQ(f.etag(), tag);
  }
}

TEST(ShareReading, PermissionAndNullRules) {
  constexpr const char* base = R"({"id":1,"item_id":2,"shared_by":3,"created_at":"c")";
  struct Case {
    const char* permission;
    SharePermission expected;
  };
  // Only the exact texts "download" and "edit" give more than viewing. Another spelling such as
  // "Edit", an unknown word, an empty text or null falls back to View, the same as a missing key,
  // so an unknown value from the server never widens the rights.
  const Case cases[] = {{R"("download")", SharePermission::Download}, {R"("edit")", SharePermission::Edit},
                        {R"("view")", SharePermission::View},         {R"("Edit")", SharePermission::View},
                        {R"("")", SharePermission::View},             {"null", SharePermission::View},
                        {R"("admin")", SharePermission::View}};
  for (const auto& c : cases) {
    EXPECT_EQ(read_ok<Share>(std::string(base) + R"(,"permission":)" + c.permission + "}").permission, c.expected)
        << c.permission;
  }
  EXPECT_EQ(read_ok<Share>(std::string(base) + "}").permission, SharePermission::View);
  // The fallback covers texts and null only. A number is still a type error and fails the whole
  // record.
  EXPECT_EQ(error_of<Share>(std::string(base) + R"(,"permission":2})"), "invalid type: integer `2`, expected a string");
  // Here null is accepted for item_type and read as empty text, whereas FileItem refuses it.
  EXPECT_EQ(read_ok<Share>(std::string(base) + R"(,"item_type":null})").item_type, "");
  EXPECT_EQ(error_of<Share>(R"({"id":1,"shared_by":3})"), "missing field `item_id`");
  // Elements take their fields' null rules; a short array fails at item_name.
  EXPECT_EQ(error_of<Share>(R"([1,null,2,null,null,3,null,null,"c"])"), "invalid length 9, expected struct Share with 10 elements");
  Share s = read_ok<Share>(R"([1,null,2,null,null,3,null,null,"c",null])");
  EXPECT_EQ(s.permission, SharePermission::View);
  EXPECT_EQ(s.item_type, "");
}

TEST(PublicLinkReading, PasswordFlagUnderEitherKeyOnce) {
  constexpr const char* base = R"({"id":1,"item_id":2,"token":"tok","created_at":"c")";
  EXPECT_TRUE(read_ok<PublicLink>(std::string(base) + R"(,"has_password":true})").password_set);
  EXPECT_TRUE(read_ok<PublicLink>(std::string(base) + R"(,"password_set":true})").password_set);
  // Both keys fill one field, so naming both is a duplicate even though the keys differ. The
  // message uses the field's own name and not the key that came second.
  EXPECT_EQ(error_of<PublicLink>(std::string(base) + R"(,"password_set":true,"has_password":false})"),
            "duplicate field `password_set`");
  // url may be left out, which gives an empty text further down, but it may not be null.
  EXPECT_EQ(error_of<PublicLink>(std::string(base) + R"(,"url":null})"), "invalid type: null, expected a string");

  // Four elements are reported as 6 because elements 4 and 5, the address and the password flag,
  // have defaults. In the next check element 8 has one, so eight elements are reported as 9.
  EXPECT_EQ(error_of<PublicLink>(R"([1,"file",2,"tok"])"), "invalid length 6, expected struct PublicLink with 10 elements");
  EXPECT_EQ(error_of<PublicLink>(R"([1,"file",2,"tok","",false,null,null])"),
            "invalid length 9, expected struct PublicLink with 10 elements");
  PublicLink link = read_ok<PublicLink>(std::string(base) + "}");
  EXPECT_EQ(link.url, "");
  // Both trailing slashes are dropped before "/share/" and the token are added; otherwise the
  // address would hold an empty path segment.
  link.complete_url("https://cloud.example.de//");
  EXPECT_EQ(link.url, "https://cloud.example.de/share/tok");
  link.complete_url("https://other");  // a present address stays
  EXPECT_EQ(link.url, "https://cloud.example.de/share/tok");
  // Without a token there is nothing to link to, so the address stays empty instead of ending in
  // "/share/".
  PublicLink no_token;
  no_token.complete_url("https://cloud.example.de");
  EXPECT_EQ(no_token.url, "");
}

TEST(AccountReading, DefaultsAndArrayForms) {
  EXPECT_EQ(read_ok<UserPermissions>("{}"), UserPermissions{});
  // The key is "delete", but the member carries an underscore because delete is a C++ keyword.
  EXPECT_TRUE(read_ok<UserPermissions>(R"({"delete":true})").delete_);
  // The array may stop after two elements, as the permissions behind them have defaults.
  EXPECT_TRUE(read_ok<UserPermissions>("[true,false]").view);
  EXPECT_EQ(error_of<UserPermissions>(R"({"view":null})"), "invalid type: null, expected a boolean");

  AuthToken t = read_ok<AuthToken>(R"({"id":1,"device_name":"Mac","platform":"macos","created_at":"c","expires_at":null})");
  EXPECT_EQ(t.expires_at, "");
  EXPECT_FALSE(t.is_current);
  EXPECT_TRUE(json::read<AuthToken>(R"([1,"Mac","macos","c","e",null])"));
  // Four elements are reported as 5: expires_at, element 4, has a default, the field after it has
  // none. Six elements are enough, as the line above shows.
  EXPECT_EQ(error_of<AuthToken>(R"([1,"Mac","macos","c"])"), "invalid length 5, expected struct AuthToken with 7 elements");
  EXPECT_EQ(error_of<User>(R"({"id":1})"), "missing field `email`");
  EXPECT_EQ(error_of<User>(R"([1,"e","n"])"), "invalid length 3, expected struct User with 4 elements");
  // A whole number is accepted where a fraction is expected, and a value above 100 is kept as
  // sent, not capped.
  UserQuota q = read_ok<UserQuota>(R"({"used_bytes":5,"quota_bytes":0,"percent":150})");
  EXPECT_EQ(q.percent, 150.0);
  // 1e3 is a whole number in value, but its notation makes it a floating point number, which an
  // integer field refuses. The message shows the parsed value, 1000.0, not the text as written.
  EXPECT_EQ(error_of<UserQuota>(R"({"used_bytes":1e3,"quota_bytes":0,"percent":1})"),
            "invalid type: floating point `1000.0`, expected i64");
  EXPECT_EQ(error_of<UserProfile>(R"({"user":null})"), "invalid type: null, expected struct User");
}

TEST(CapabilitiesReading, RequiredDefaultsAndArrayForm) {
  EXPECT_EQ(error_of<Capabilities>("{}"), "missing field `api_version`");
  EXPECT_EQ(error_of<Capabilities>(R"({"api_version":"1"})"), "missing field `max_file_size`");
  EXPECT_EQ(error_of<Capabilities>(R"({"api_version":"1","max_file_size":1})"), "missing field `chunk_size`");
  Capabilities c = read_ok<Capabilities>(
      R"({"api_version":"1.0.23","max_file_size":100,"chunk_size":5,"websocket_url":null,"supported_actions":[]})");
  EXPECT_FALSE(c.websocket_url);
  EXPECT_EQ(c.supported_actions, std::vector<std::string>{});
  EXPECT_FALSE(c.permissions);
  EXPECT_EQ(error_of<Capabilities>(R"({"api_version":"1","max_file_size":1,"chunk_size":1,"supported_actions":["ls",2]})"),
            "invalid type: integer `2`, expected a string");
  EXPECT_EQ(error_of<Capabilities>(R"({"api_version":"1","max_file_size":1,"chunk_size":1,"totp_enabled":null})"),
            "invalid type: null, expected a boolean");
  // Elements 5 and 6 have defaults, so five elements are reported as 7. Nine elements are reported
  // as 9, since element 9 has no default, and ten as 11, since element 10 has one.
  EXPECT_EQ(error_of<Capabilities>(R"(["1",1,1,null,null])"), "invalid length 7, expected struct Capabilities with 13 elements");
  EXPECT_EQ(error_of<Capabilities>(R"(["1",1,1,null,null,0,false,null,null])"),
            "invalid length 9, expected struct Capabilities with 13 elements");
  EXPECT_EQ(error_of<Capabilities>(R"(["1",1,1,null,null,0,false,null,null,null])"),
            "invalid length 11, expected struct Capabilities with 13 elements");

  ServerInfo empty;
  // No field of ServerInfo is required, so an empty object and an empty array both read and equal
  // a fresh record.
  EXPECT_EQ(read_ok<ServerInfo>("{}"), empty);
  EXPECT_EQ(read_ok<ServerInfo>("[]"), empty);
  EXPECT_EQ(read_ok<ServerInfo>(R"({"auth_methods":["password","totp"]})").auth_methods,
            (std::vector<std::string>{"password", "totp"}));
  EXPECT_EQ(error_of<ServerInfo>(R"({"features":null})"), "invalid type: null, expected a sequence");
}

constexpr const char* kFileItem =
    R"({"id":7,"owner_id":2,"name":"a.txt","size":10,"mime_type":"text/plain","current_version":3,"created_at":"c","updated_at":"u"})";

// item is inserted as raw JSON, so a caller can pass an object, an array, a quoted text or null.
// type lands between quotes unescaped and must be plain text. The entry itself has to read in
// every case; only the accessors judge the item.
ChangeEntry entry(const std::string& type, const std::string& item) {
  return read_ok<ChangeEntry>(R"({"id":1,"type":")" + type + R"(","item_id":7,"timestamp":"t","item":)" + item + "}");
}

TEST(ChangeFeed, EntryAccessors) {
  ChangeEntry e = entry("file", kFileItem);
  ASSERT_TRUE(e.file());
  EXPECT_EQ(e.file()->name, "a.txt");
  EXPECT_EQ(e.file()->item_type, "file");
  EXPECT_FALSE(e.folder());
  EXPECT_EQ(e.item_name(), "a.txt");

  // A key named twice keeps its later value, where the text reader refuses.
  ChangeEntry twice = entry("file", R"({"id":7,"owner_id":2,"name":"a","size":1,"mime_type":"m","current_version":1,)"
                                    R"("created_at":"c","updated_at":"u","name":"b"})");
  EXPECT_EQ(twice.file()->name, "b");

  ChangeEntry folder = entry("folder", R"({"id":3,"owner_id":1,"name":"Docs","created_at":"c","updated_at":"u","depth":2})");
  ASSERT_TRUE(folder.folder());
  EXPECT_EQ(folder.folder()->depth, 2);
  EXPECT_FALSE(folder.file());

  // Incomplete or wrong items give nothing, never an error.
  EXPECT_FALSE(entry("file", R"({"id":7,"name":"x"})").file());
  // item_name looks at the name alone, so it still answers for an item too incomplete to be read
  // as a file.
  EXPECT_EQ(entry("file", R"({"id":7,"name":"x"})").item_name(), "x");
  // The type has to match exactly: neither another case nor a plural makes the item a file, even
  // though the item itself is complete.
  EXPECT_FALSE(entry("File", kFileItem).file());
  EXPECT_FALSE(entry("files", kFileItem).file());
  EXPECT_FALSE(entry("file", R"("a.txt")").file());
  EXPECT_FALSE(entry("file", R"("a.txt")").item_name());
  EXPECT_FALSE(entry("file", R"({"name":5})").item_name());
  // An empty name is still a name and is returned as such; a number or a missing object gives
  // none.
  EXPECT_EQ(entry("file", R"({"name":""})").item_name(), "");
  EXPECT_FALSE(entry("file", "[1]").file());
  EXPECT_FALSE(entry("file", "null").item);

  // The array form of an item is read by position; surplus elements fail.
  ChangeEntry arr = entry("file", R"([7,null,2,"a",10,"m",null,3,false,null,null,null,"c","u",false,false,null,null,null,0,false,null])");
  ASSERT_TRUE(arr.file());
  EXPECT_EQ(arr.file()->folder_id, 0);
  // Thirteen valid elements plus one. The surplus makes the folder unreadable, and the accessor
  // turns that into no result.
  EXPECT_FALSE(entry("folder", R"([3,null,1,"D",null,0,null,"c","u",false,"folder",null,null,"extra"])").folder());
}

TEST(ChangeFeed, ParsedValueReaderMessages) {
  // from_value works on JSON that is already parsed, so it knows the whole array at once. Its
  // messages for wrong lengths and types are checked separately from those of the text reader.
  auto twice = json::from_value<FileItem>(json::Value::array());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "invalid length 0, expected struct FileItem with 25 elements");
  // The array becomes [1,"a","c",1]. Its first three elements are a valid Tag, so only the fourth
  // can cause the error.
  std::vector<json::Value> many(4, json::Value(1));
  many[1] = json::Value("a");
  many[2] = json::Value("c");
  auto surplus = json::from_value<Tag>(json::Value(many));
  ASSERT_FALSE(surplus);
  EXPECT_EQ(surplus.error().message, "invalid length 4, expected fewer elements in array");
  auto text = json::from_value<Folder>(json::Value("x"));
  EXPECT_EQ(text.error().message, R"(invalid type: string "x", expected struct Folder)");
  // Keys are visited in byte order: with two wrong values the first in that
  // order is reported.
  json::Value obj = json::parse(R"({"name":5,"id":"x"})").value();
  EXPECT_EQ(json::from_value<Tag>(obj).error().message, R"(invalid type: string "x", expected i64)");
  // Object and array form may be mixed within one list. The second tag has no color element, which
  // gives the same empty text as the null in the first.
  auto tags = json::from_value<std::vector<Tag>>(json::parse(R"([{"id":1,"name":"a","color":null},[2,"b"]])").value());
  ASSERT_TRUE(tags);
  EXPECT_EQ(*tags, (std::vector<Tag>{{1, "a", ""}, {2, "b", ""}}));
}

TEST(ChangeFeed, EntryAndPageRules) {
  EXPECT_EQ(error_of<ChangeEntry>(R"({"id":1})"), "missing field `item_id`");
  ChangeEntry e = read_ok<ChangeEntry>(R"({"id":1,"item_id":2,"timestamp":"t","action":null,"details":{"a":1,"a":2}})");
  EXPECT_EQ(e.action, "");
  ASSERT_TRUE(e.details);
  // The repeated key inside details is no error: as in an item, the later value, 2, replaces the
  // earlier one.
  EXPECT_EQ(e.details->at("a"), json::Value(2));
  EXPECT_EQ(error_of<ChangeEntry>(R"({"id":1,"item_id":2,"timestamp":"t","details":[]})"),
            "invalid type: sequence, expected a map");
  // Elements 1 and 2 have defaults, so a single element is reported as 3. With five elements, the
  // missing element 5 has none and the real length is reported.
  EXPECT_EQ(error_of<ChangeEntry>("[1]"), "invalid length 3, expected struct ChangeEntry with 7 elements");
  EXPECT_EQ(error_of<ChangeEntry>("[1,\"a\",\"b\",2,null]"), "invalid length 5, expected struct ChangeEntry with 7 elements");

  // The cursor is the only key a page needs. entries, count and cursor_valid stay absent instead
  // of becoming empty or zero, so a caller can tell that they were not sent.
  ChangesResponse page = read_ok<ChangesResponse>(R"({"cursor":"c9"})");
  EXPECT_FALSE(page.entries || page.count || page.cursor_valid);
  EXPECT_FALSE(page.has_more);
  EXPECT_EQ(error_of<ChangesResponse>(R"({"entries":[]})"), "missing field `cursor`");
  EXPECT_EQ(error_of<ChangesResponse>(R"({"cursor":"c","entries":[null]})"), "invalid type: null, expected struct ChangeEntry");
  // The fourth element may be null but must be there, as the next line shows; only the fifth has a
  // default.
  EXPECT_EQ(error_of<ChangesResponse>(R"([null,null,"c"])"), "invalid length 3, expected struct ChangesResponse with 5 elements");
  EXPECT_TRUE(json::read<ChangesResponse>(R"([null,null,"c",null])"));
}

TEST(ActivityReading, DetailsMustBeText) {
  constexpr const char* base = R"({"id":1,"user_id":2,"action":"upload","item_type":"file","item_id":3,"created_at":"c")";
  EXPECT_EQ(read_ok<ActivityEntry>(std::string(base) + R"(,"user_name":null})").user_name, "");
  EXPECT_EQ(read_ok<ActivityEntry>(std::string(base) + R"(,"details":"x"})").details, "x");
  // In an activity, details is text and an object is refused. A ChangeEntry takes the opposite
  // view and accepts only an object there.
  EXPECT_EQ(error_of<ActivityEntry>(std::string(base) + R"(,"details":{"a":1}})"), "invalid type: map, expected a string");
  EXPECT_EQ(error_of<ActivityEntry>(R"({"id":1,"user_id":2,"item_type":"f","item_id":3})"), "missing field `action`");
  EXPECT_EQ(error_of<Comment>(R"({"id":1,"user_id":2})"), "missing field `file_id`");
}

}  // namespace
