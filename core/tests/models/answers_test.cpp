// The answer and wrapper records of the server client.

#include <gtest/gtest.h>

#include <string>

#include "json/read.h"
#include "read_helpers.h"
#include "net/api_client/answers.h"

namespace {

using namespace vq;
using namespace vq::net;

using vq::testing::error_of;
using vq::testing::read_ok;

// Holds eight of the file record's fields. The rest are optional or have defaults, so this text
// reads as it stands and can be spliced into larger answers.
constexpr const char* kFile =
    R"({"id":7,"owner_id":2,"name":"a.txt","size":10,"mime_type":"text/plain","current_version":3,"created_at":"c","updated_at":"u"})";
constexpr const char* kFolder = R"({"id":3,"owner_id":1,"name":"Docs","created_at":"c","updated_at":"u"})";

// The lists `folders` and `files` must be sent, while the fields after them fall back to defaults
// when their key is absent.
TEST(ListingAnswers, ListResponse) {
  ListResponse l = read_ok<ListResponse>(std::string(R"({"folders":[)") + kFolder + R"(],"files":[)" + kFile +
                                         R"(],"breadcrumb":[{"id":0,"name":"Root"},{"id":3,"name":"Docs"}],"total_files":1})");
  EXPECT_EQ(l.folders.size(), 1u);
  EXPECT_EQ(l.files.at(0).name, "a.txt");
  EXPECT_EQ(l.breadcrumb.size(), 2u);
  EXPECT_EQ(l.total_files, 1);

  ListResponse minimal = read_ok<ListResponse>(R"({"folders":[],"files":[]})");
  // Comparing with a default-built record checks the five fields left out of the text as well,
  // without naming them.
  EXPECT_EQ(minimal, ListResponse{});
  // In array form the values go to the fields in declaration order: two lists for `folders` and
  // `files`, defaults for the other five.
  EXPECT_EQ(read_ok<ListResponse>("[[],[]]"), ListResponse{});
  EXPECT_EQ(error_of<ListResponse>(R"({"files":[]})"), "missing field `folders`");
  // With both lists missing, the message names the one declared first.
  EXPECT_EQ(error_of<ListResponse>("{}"), "missing field `folders`");
  EXPECT_EQ(error_of<ListResponse>(R"({"folders":[]})"), "missing field `files`");
  // A default stands in for an absent key, not for a null value, so null is refused by the field's
  // own type.
  EXPECT_EQ(error_of<ListResponse>(R"({"folders":[],"files":[],"breadcrumb":null})"), "invalid type: null, expected a sequence");
  EXPECT_EQ(error_of<ListResponse>(R"({"folders":[],"files":[],"total_files":null})"), "invalid type: null, expected i64");
  EXPECT_EQ(error_of<ListResponse>(R"({"folders":[],"files":[{"id":1,"owner_id":2}]})"), "missing field `name`");
  // One value fills `folders`; the field at index 1, `files`, has no default, and that index is
  // the length reported.
  EXPECT_EQ(error_of<ListResponse>("[[]]"), "invalid length 1, expected struct ListResponse with 7 elements");
}

TEST(ListingAnswers, InfoTrashSearchWrappers) {
  EXPECT_EQ(read_ok<ItemInfoResponse>("{}"), ItemInfoResponse{});
  ItemInfoResponse both = read_ok<ItemInfoResponse>(std::string(R"({"file":)") + kFile + R"(,"folder":)" + kFolder + "}");
  EXPECT_TRUE(both.file && both.folder);
  // For an optional record, null means the same as leaving the key out.
  ItemInfoResponse only_folder = read_ok<ItemInfoResponse>(std::string(R"({"file":null,"folder":)") + kFolder + "}");
  EXPECT_FALSE(only_folder.file);
  EXPECT_TRUE(only_folder.folder);
  // An optional field may be absent from an object but not from an array: `[null]` fills `file`,
  // then the read stops at index 1, `folder`.
  EXPECT_EQ(error_of<ItemInfoResponse>("[null]"), "invalid length 1, expected struct ItemInfoResponse with 2 elements");

  EXPECT_EQ(read_ok<TrashResponse>("{}"), TrashResponse{});
  EXPECT_EQ(read_ok<TrashResponse>("[]"), TrashResponse{});
  EXPECT_EQ(error_of<TrashResponse>(R"({"folders":null})"), "invalid type: null, expected a sequence");

  EXPECT_EQ(read_ok<SearchResponse>(R"({"files":[]})").total, 0);
  // The count alone is not enough: `total` has a default, `files` has none.
  EXPECT_EQ(error_of<SearchResponse>(R"({"total":3})"), "missing field `files`");
  EXPECT_EQ(error_of<FilesWrapper>("{}"), "missing field `files`");
  EXPECT_EQ(error_of<FolderWrapper>(R"({"folder":null})"), "invalid type: null, expected struct Folder");
  // The inner record's own missing field is reported, not the wrapper's field that holds it.
  EXPECT_EQ(error_of<FolderWrapper>(R"({"folder":{"id":3,"owner_id":1,"name":"D","created_at":"c"}})"),
            "missing field `updated_at`");
  EXPECT_EQ(error_of<FilesWrapper>(R"({"files":[],"files":[]})"), "duplicate field `files`");
}

TEST(FavouriteAndSharedAnswers, EntriesAsSent) {
  // An entry with neither file nor folder still reads and keeps its place, so the list has two
  // entries and not one.
  FavoritesResponse fav = read_ok<FavoritesResponse>(std::string(R"({"items":[{},{"file":)") + kFile + "}]}");
  ASSERT_EQ(fav.items.size(), 2u);
  EXPECT_FALSE(fav.items[0].file || fav.items[0].folder);
  EXPECT_TRUE(fav.items[1].file);
  EXPECT_EQ(error_of<FavoritesResponse>("{}"), "missing field `items`");
  EXPECT_FALSE(read_ok<FavoriteResponse>("{}").is_favorite);

  SharedItemsResponse shared = read_ok<SharedItemsResponse>(
      std::string(R"({"items":[{"folder":)") + kFolder +
      R"(,"share":{"id":5,"item_id":3,"shared_by":1,"created_at":"c","permission":"edit"}}]})");
  // The assertion stops the test here when the share is absent, since the next line dereferences
  // it.
  ASSERT_TRUE(shared.items.at(0).share);
  EXPECT_EQ(shared.items[0].share->permission, models::SharePermission::Edit);
  // Only `id` is sent. The field between `id` and `item_id` has a default, so `item_id` is the
  // first one missed.
  EXPECT_EQ(error_of<SharedItemsResponse>(R"({"items":[{"share":{"id":5}}]})"), "missing field `item_id`");
}

// An absent lock and a null lock both turn into a default status, which means not locked; a lock
// that is present sets `locked`.
TEST(LockAnswers, StatusFromWrapper) {
  EXPECT_EQ(to_lock_status(read_ok<LockStatusWrapper>("{}")), LockStatus{});
  EXPECT_EQ(to_lock_status(read_ok<LockStatusWrapper>(R"({"lock":null})")), LockStatus{});
  // The lock's text is sent under `token` here and under `lock_token` in the last check of this
  // test; both keys end up in `lock_token`.
  LockStatus s = to_lock_status(read_ok<LockStatusWrapper>(R"({"lock":{"file_id":4,"user_id":2,"token":"t","expires_at":"e"}})"));
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.file_id, 4);
  EXPECT_EQ(s.lock_token, "t");
  EXPECT_FALSE(s.user_name || s.created_at);
  // Both the token and `expires_at` are left out, yet the message names `expires_at`.
  EXPECT_EQ(error_of<LockStatusWrapper>(R"({"lock":{"file_id":4,"user_id":2}})"), "missing field `expires_at`");
  EXPECT_EQ(error_of<LockWrapper>("[]"), "invalid length 0, expected struct LockWrapper with 1 element");
  EXPECT_EQ(read_ok<LockWrapper>(R"({"lock":{"file_id":1,"user_id":2,"lock_token":"t","expires_at":"e"}})").lock->lock_token, "t");
}

TEST(UploadAnswers, DefaultsAndArrayForms) {
  UploadInitResponse init = read_ok<UploadInitResponse>(R"({"upload_id":"u1"})");
  EXPECT_EQ(init.chunk_size, 0);
  EXPECT_FALSE(init.total_chunks);
  EXPECT_EQ(error_of<UploadInitResponse>("{}"), "missing field `upload_id`");
  // `chunk_size` at index 1 takes its default, then `total_chunks` at index 2 is optional and so
  // has none: one value sent, length 2 reported.
  EXPECT_EQ(error_of<UploadInitResponse>(R"(["u1"])"), "invalid length 2, expected struct UploadInitResponse with 3 elements");
  EXPECT_EQ(read_ok<UploadChunkResponse>("{}"), UploadChunkResponse{});
  // The list may be left out, but an element inside it may not be null.
  EXPECT_EQ(error_of<UploadStatusResponse>(R"({"received_chunks":[0,null]})"), "invalid type: null, expected i64");
  EXPECT_EQ(read_ok<UploadStatusResponse>(R"({"received_chunks":[0,1],"complete":true})").received_chunks,
            (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(error_of<UploadFinalizeResponse>(R"({"file":null})"), "invalid type: null, expected struct FileItem");
  EXPECT_EQ(read_ok<UploadFinalizeResponse>(std::string(R"({"file":)") + kFile + R"(,"replaced":false})").replaced, false);

  CheckExistsResponse check = read_ok<CheckExistsResponse>(R"({"exists":true,"matches":[{"id":9,"folder_id":null},{"id":8,"name":"a","folder_id":4}]})");
  ASSERT_TRUE(check.matches);
  // The first match sends only an id and a null folder, so its other fields hold their defaults.
  // The second has a folder, checked below.
  EXPECT_EQ(check.matches->at(0), (ExistingFile{9, "", 0, std::nullopt, 0, 0}));
  EXPECT_EQ(check.matches->at(1).folder_id, 4);
  // The field at index 2 has a default and the one at index 3 has none, hence length 3 for two
  // values. With null sent for both, as in the next check, the array reads.
  EXPECT_EQ(error_of<ExistingFile>("[9,\"a\"]"), "invalid length 3, expected struct ExistingFile with 6 elements");
  EXPECT_TRUE(json::read<ExistingFile>(R"([9,"a",null,null])"));
  EXPECT_EQ(error_of<CheckExistsResponse>("[true]"), "invalid length 1, expected struct CheckExistsResponse with 2 elements");
}

TEST(BatchAnswers, RowsAndChecksumMap) {
  // Rows may mix forms: two objects and one array. A row without `success` counts as failed.
  BatchResponse b = read_ok<BatchResponse>(R"({"results":[{"success":true},{"error":"nicht erlaubt"},[false,null]]})");
  ASSERT_EQ(b.results.size(), 3u);
  EXPECT_TRUE(b.results[0].success);
  EXPECT_FALSE(b.results[1].success);
  EXPECT_EQ(b.results[1].error, "nicht erlaubt");
  EXPECT_EQ(error_of<BatchResultItem>("[true]"), "invalid length 1, expected struct BatchResultItem with 2 elements");
  EXPECT_EQ(error_of<BatchResponse>("{}"), "missing field `results`");

  // The keys of a map are data, not fields, so a repeated key is no error as it would be in a
  // record: three members are sent and two entries remain.
  BatchCheckResponse c = read_ok<BatchCheckResponse>(
      R"({"results":{"abc":{"exists":false},"def":{"exists":true,"files":[{"id":1}]},"abc":{"exists":true}}})");
  ASSERT_EQ(c.results.size(), 2u);
  EXPECT_TRUE(c.results.at("abc").exists);  // the later member wins
  EXPECT_EQ(c.results.at("def").files->at(0).id, 1);
}

TEST(DiscoveryAnswers, LenientDefaults) {
  EXPECT_EQ(read_ok<ServerDiscovery>("{}"), ServerDiscovery{});
  EXPECT_EQ(read_ok<ServerDiscovery>("[]"), ServerDiscovery{});
  // The wire key is `primary-dark`. The spelling with an underscore is an unknown key and is
  // skipped, so the later `#ffffff` neither replaces the value nor counts as a duplicate.
  ServerDiscovery d = read_ok<ServerDiscovery>(
      R"({"system":"VARNEL","config":{"company_name":"Muster GmbH"},)"
      R"("theme":{"theme_name":null,"colors":{"light":{"primary":"#112233","primary-dark":"#000000","primary_dark":"#ffffff"}}}})");
  EXPECT_EQ(d.system, "VARNEL");
  EXPECT_EQ(d.config.company_name, "Muster GmbH");
  EXPECT_EQ(d.config.logo_url, "");
  EXPECT_FALSE(d.theme.theme_name);
  EXPECT_EQ(d.theme.colors.light.primary_dark, "#000000");
  // A palette that is not sent equals a default-built one.
  EXPECT_EQ(d.theme.colors.dark, ColorPalette{});
  // Being lenient covers absent keys only; null is still refused for a plain text and for a nested
  // record.
  EXPECT_EQ(error_of<ServerDiscovery>(R"({"system":null})"), "invalid type: null, expected a string");
  EXPECT_EQ(error_of<ServerDiscovery>(R"({"config":null})"), "invalid type: null, expected struct BrandConfig");
  EXPECT_EQ(error_of<DiscoveryTheme>(R"(["a",null])"), "invalid length 2, expected struct DiscoveryTheme with 4 elements");
  EXPECT_EQ(error_of<ColorPalette>(R"(["a",null,"b"])"), "invalid length 3, expected struct ColorPalette with 4 elements");
}

TEST(AccountAnswers, StatsLoginAndSecondFactor) {
  EXPECT_EQ(error_of<UserStats>("[1,2]"), "invalid length 2, expected struct UserStats with 3 elements");
  // 50.5 has an exact binary form, so comparing with == is sound here.
  EXPECT_EQ(read_ok<UserStats>(R"({"quota":{"used_bytes":1,"quota_bytes":2,"percent":50.5}})").quota.percent, 50.5);
  EXPECT_EQ(error_of<AuthLoginResponse>(R"({"token":"t","user_id":1,"expires_at":null})"), "invalid type: null, expected a string");
  EXPECT_FALSE(read_ok<Login2FAResponse>("{}").requires_2fa);
  EXPECT_FALSE(read_ok<Login2FAResponse>("[]").requires_2fa);
  EXPECT_TRUE(read_ok<Login2FAResponse>(R"({"requires_2fa":true})").requires_2fa);
  EXPECT_FALSE(json::read<Login2FAResponse>(R"({"requires_2fa":null})"));
  EXPECT_EQ(read_ok<TokensWrapper>(R"({"tokens":[]})").tokens.size(), 0u);
}

// A tree answer whose nodes go `depth` levels below the top level, the
// deepest node with or without an empty list of children.
std::string tree_of_depth(int depth, bool deepest_has_children) {
  std::string text = R"({"tree":[)";
  // Opens depth + 1 nodes, and a list of children in each but the deepest. Depth 1 gives
  // `{"tree":[{"id":0,"name":"n","children":[{"id":1,"name":"n"}]}]}`.
  for (int d = 0; d <= depth; ++d) {
    text += R"({"id":)" + std::to_string(d) + R"(,"name":"n")";
    if (d < depth) text += R"(,"children":[)";
  }
  // This list is opened and closed at once, so the closing loop below needs no case for it.
  if (deepest_has_children) text += R"(,"children":[])";
  // Closes from the inside out: the deepest node needs its brace alone, the others first end their
  // list of children.
  for (int d = depth; d >= 0; --d) text += d < depth ? "]}" : "}";
  return text + "]}";
}

TEST(TreeAnswers, NodesAndNestingLimit) {
  // Nodes may come as objects or arrays at any place in the tree. Null children leave the field
  // unset, while an empty list stays an empty list.
  TreeWrapper t = read_ok<TreeWrapper>(R"({"tree":[{"id":1,"name":"A","children":[[2,"B",null]]},{"id":3,"name":"C","children":[]}]})");
  ASSERT_EQ(t.tree.size(), 2u);
  EXPECT_EQ(t.tree[0].children->at(0).name, "B");
  EXPECT_FALSE(t.tree[0].children->at(0).children);
  EXPECT_EQ(t.tree[1].children, std::vector<TreeNode>{});
  EXPECT_EQ(error_of<TreeNode>("[1,\"a\"]"), "invalid length 2, expected struct TreeNode with 3 elements");

  // The wrapper object is level 1, the tree list level 2, and the node at depth d is level 3 + 2d.
  // Depth 62 puts the deepest node at 3 + 124 = 127, the last level allowed. Its empty list of
  // children would be level 128, and so would the list that holds a node at depth 63.
  EXPECT_TRUE(json::read<TreeWrapper>(tree_of_depth(62, false)));
  EXPECT_EQ(error_of<TreeWrapper>(tree_of_depth(62, true)), "recursion limit exceeded");
  EXPECT_EQ(error_of<TreeWrapper>(tree_of_depth(63, false)), "recursion limit exceeded");
}

}  // namespace
