// Interface records made from server answers, the error conversion and its
// texts, and batch results.

#include <gtest/gtest.h>

#include "ffi/batch.h"
#include "ffi/conversions.h"
#include "ffi/errors.h"
#include "fixture/test_server.h"
#include "harness.h"
#include "json/read.h"

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;
using vq::net::TreeNode;

// Tests the conversions between server answers and interface records directly, from values built
// in memory or parsed from JSON, and sends just one batch through the entry point to a server.
// Trees become flat rows, errors become a kind with German texts, and batch rows are matched to
// the items sent by position. Much of it settles how absent, empty and unreadable values differ,
// since callers act on that difference. This helper keeps the tree literals short; without the
// third argument a node has no child list, which is distinct from an empty one.
TreeNode node(std::int64_t id, std::string name, std::optional<std::vector<TreeNode>> children = std::nullopt) {
  return TreeNode{id, std::move(name), std::move(children)};
}

TEST(Conversions, TreeIsFlattenedInPreOrder) {
  std::vector<TreeNode> tree{node(1, "A", std::vector<TreeNode>{node(2, "B", std::vector<TreeNode>{node(3, "C")})}),
                             node(4, "D", std::vector<TreeNode>{})};
  // Rows hold id, name, depth and parent. The 7 passed in becomes the parent of the top nodes A
  // and D; below them it is the id of the node above, so C has depth 2 and parent 2. D's empty
  // child list adds no row.
  EXPECT_EQ(flatten_tree(tree, 7), (std::vector<FfiTreeEntry>{{1, "A", 0, 7}, {2, "B", 1, 1}, {3, "C", 2, 2},
                                                                {4, "D", 0, 7}}));
  EXPECT_EQ(flatten_tree(tree, 0)[3].parent_id, 0);
  EXPECT_TRUE(flatten_tree({}, 0).empty());
}

TEST(Conversions, DeepTreeNeedsNoRecursion) {
  // The server decides the depth; 200,000 levels must not exhaust the stack.
  constexpr int kDepth = 200'000;
  // A single chain in which each node's id equals its depth, so the last row must have depth
  // 199,999 and parent 199,998.
  std::vector<TreeNode> top;
  top.push_back(node(0, "n"));
  {
    TreeNode* at = &top.front();
    for (int i = 1; i < kDepth; ++i) {
      at->children.emplace();
      at->children->push_back(node(i, "n"));
      // The pointer stays valid because the vector it points into gets no further elements.
      at = &at->children->front();
    }
  }
  auto rows = flatten_tree(top, 0);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(rows.back().depth, kDepth - 1);
  EXPECT_EQ(rows.back().parent_id, kDepth - 2);
  // Take the tree apart from the bottom, or its destructor recurses.
  std::vector<TreeNode*> chain;
  // Collects the nodes that have children, from the top down; the deepest one has none and is left
  // out.
  for (TreeNode* at = &top.front(); at->children; at = &at->children->front()) chain.push_back(at);
  while (!chain.empty()) {
    // Working from the end, each reset destroys one node whose own children are already gone, so
    // destruction stays one level deep. The pointer to that node was popped in the round before.
    chain.back()->children.reset();
    chain.pop_back();
  }
}

TEST(Conversions, ChangePage) {
  // The four entries differ on purpose: a complete folder, a deletion without an item, an item
  // with just a name, and an item whose name is a number. The page also leaves out cursor_valid
  // and count.
  auto page = vq::json::read<models::ChangesResponse>(R"({
    "cursor": "c2", "has_more": true,
    "entries": [
      {"id": 1, "action": "update", "type": "folder", "item_id": 9, "timestamp": "t",
       "item": {"id": 9, "owner_id": 1, "name": "Ordner", "depth": 0, "created_at": "a", "updated_at": "b"}},
      {"id": 2, "action": "delete", "type": "file", "item_id": 5, "timestamp": "t"},
      {"id": 3, "action": "update", "type": "File", "item_id": 6, "timestamp": "t", "item": {"name": "x.txt"}},
      {"id": 4, "action": "update", "type": "file", "item_id": 7, "timestamp": "t", "item": {"name": 5}}
    ]})");
  ASSERT_TRUE(page.ok()) << page.error().message;
  FfiChanges c = to_ffi_changes(page.value());
  EXPECT_EQ(c.cursor, "c2");
  // Missing in the answer, and taken as valid; the second page below shows that an explicit false
  // is kept.
  EXPECT_TRUE(c.cursor_valid);
  EXPECT_TRUE(c.has_more);
  EXPECT_FALSE(c.count);
  ASSERT_EQ(c.entries.size(), 4u);
  EXPECT_TRUE(c.entries[0].folder);
  EXPECT_FALSE(c.entries[0].file);
  EXPECT_EQ(c.entries[0].name, "Ordner");
  EXPECT_FALSE(c.entries[1].file || c.entries[1].folder || c.entries[1].name);
  // No file record comes out of this item, but its name is still passed on, so the caller can show
  // something.
  EXPECT_FALSE(c.entries[2].file);
  EXPECT_EQ(c.entries[2].name, "x.txt");
  // A name of the wrong type is dropped for this entry alone; the other entries and the page
  // itself stay usable.
  EXPECT_FALSE(c.entries[3].name);

  auto empty = vq::json::read<models::ChangesResponse>(R"({"cursor": "c", "has_more": false, "cursor_valid": false})");
  ASSERT_TRUE(empty.ok());
  FfiChanges e = to_ffi_changes(empty.value());
  EXPECT_TRUE(e.entries.empty());
  EXPECT_FALSE(e.cursor_valid);
}

// An empty logo address becomes absent, but the company and theme names stay as empty strings.
// Just the truly empty text counts: a single space is not trimmed and survives.
TEST(Conversions, DiscoveryTurnsEmptyBrandTextsIntoAbsent) {
  vq::net::ServerDiscovery d;
  d.system = "VARNEL";
  d.config.company_name = "";
  d.config.logo_url = "";
  d.config.dark_logo_url = " ";
  d.config.footer_text = "Fuß";
  d.theme.theme_name = "";
  d.theme.colors.dark.primary = "#000";
  FfiDiscovery f = to_ffi_discovery(d);
  EXPECT_EQ(f.company_name, "");
  EXPECT_FALSE(f.logo_url);
  EXPECT_EQ(f.dark_logo_url, " ");
  EXPECT_FALSE(f.favicon_url);
  EXPECT_EQ(f.footer_text, "Fuß");
  EXPECT_EQ(f.theme_name, "");
  EXPECT_FALSE(f.accent_theme);
  EXPECT_EQ(f.colors_dark.primary, "#000");
}

TEST(Errors, ConversionAndTexts) {
  using vq::net::ApiError;
  using K = FfiError::Kind;
  // The kind of network fault selects the German sentence for the user, while the raw text with
  // method and address goes separately into diagnose and stays out of the shown text.
  auto net = to_ffi_error(ApiError::network(vq::net::Netzfehler::Zeitueberschreitung, "GET http://x/?a=1: timeout"));
  EXPECT_EQ(net.kind, K::Network);
  EXPECT_EQ(net.detail, "Zeitüberschreitung: der Server antwortet nicht. Bitte später erneut versuchen.");
  EXPECT_EQ(net.diagnose, "GET http://x/?a=1: timeout");
  EXPECT_EQ(error_text(net), net.detail);

  auto decoding = to_ffi_error(ApiError::decoding(""));
  EXPECT_EQ(error_text(decoding), "Datenverarbeitungsfehler: ");
  // An empty detail is kept as it is and not replaced by a standard text.
  EXPECT_EQ(to_ffi_error(ApiError::with_detail(ApiError::Kind::Conflict, "")).detail, "");
  EXPECT_EQ(error_text(to_ffi_error(ApiError::of(ApiError::Kind::Unauthorized))),
            "Nicht authentifiziert. Bitte erneut anmelden.");

  vq::login::Approval a;
  a.id = "0123456789abcdef0123456789abcdef";
  a.number = 7;
  a.code = "12345678";
  vq::login::ApprovalState required{vq::login::ApprovalState::Kind::ApprovalRequired, false, a};
  auto f = to_ffi_error(ApiError::freigabe(required));
  ASSERT_EQ(f.kind, K::Freigabe);
  EXPECT_EQ(f.state.kind, FfiFreigabe::Kind::ApprovalRequired);
  // The number is padded to two digits, 7 to "07", and the code is split into groups of four, for
  // display. The poll code is "APR" followed by the id.
  EXPECT_EQ(f.state.approval.number_text, "07");
  EXPECT_EQ(f.state.approval.code_grouped, "1234 5678");
  EXPECT_EQ(f.state.approval.poll_code, "APR0123456789abcdef0123456789abcdef");
  EXPECT_EQ(f.state.approval.qr, "");
  EXPECT_EQ(to_ffi_error(ApiError::freigabe(vq::login::ApprovalState::of(vq::login::ApprovalState::Kind::SetupRequired)))
                .state.kind,
            FfiFreigabe::Kind::PhoneSetupRequired);
}

TEST(Batch, ResultPositionByPosition) {
  using Row = vq::net::BatchResultItem;
  std::vector<FfiBatchItem> items{{"file", 1}, {"folder", 2}, {"file", 3}, {"file", 4}};
  // Each row holds a success flag and an optional message; there is one row fewer than there are
  // items.
  std::vector<Row> rows{{true, "ignored"}, {false, std::nullopt}, {false, ""}};
  FfiBatchResult r = build_batch_result(items, rows);
  EXPECT_EQ(r.total, 4u);
  EXPECT_EQ(r.success_count, 1u);
  // A message on a successful row is ignored. A failure without a message gets a standard text, an
  // empty message stays empty, and an item with no row counts as failed. That gives 1 success and
  // 3 failures, adding up to the total of 4.
  EXPECT_EQ(r.failures, (std::vector<FfiBatchFailure>{{"folder", 2, "Nicht ausgeführt."},
                                                      {"file", 3, ""},
                                                      {"file", 4, "Der Server hat zu dieser Position nichts gemeldet."}}));
  // Extra rows change nothing; no positions, no rows: all zero.
  EXPECT_EQ(build_batch_result({{"file", 1}}, {{true, {}}, {false, {}}}).success_count, 1u);
  EXPECT_EQ(build_batch_result({}, {}), FfiBatchResult{});

  auto ops = item_operations({{"file", -7}}, "mv", -5);
  ASSERT_EQ(ops.size(), 1u);
  // The item id goes out unchanged, even -7, but a target of -5 becomes an empty folder_id. A
  // positive target is written as a number, and without a target the key is missing entirely.
  EXPECT_EQ(ops[0].params, (std::map<std::string, std::string>{{"type", "file"}, {"id", "-7"}, {"folder_id", ""}}));
  EXPECT_EQ(item_operations({{"file", 1}}, "x", 12)[0].params->at("folder_id"), "12");
  EXPECT_FALSE(item_operations({{"file", 1}}, "x", std::nullopt)[0].params->contains("folder_id"));
}

TEST(Batch, MoveThroughTheEntryPoint) {
  auto server = vq::testing::TestServer::start();
  Client c(server->base_url());
  c.set_token(server->token_for(vq::testing::accounts::anna));
  server->clear_requests();
  Status st;
  std::vector<FfiBatchItem> items{{"file", 107}, {"file", 999999}};
  auto r = take_value<FfiBatchResult>(
      varnel_quillbank_core_fn_method_fficlient_batch_move(c.h(), value_arg(items), 0, &st));
  ASSERT_EQ(st.code(), 0);
  EXPECT_EQ(r.total, 2u);
  // Whatever the server decides for the unknown id, each item must end up either as a success or
  // as a failure.
  EXPECT_EQ(r.success_count + r.failures.size(), 2u);
  nlohmann::json sent;
  for (const auto& r : server->requests())
    if (r["path"] == "/api/quillbank-external/batch") sent.push_back(r);
  // Both items travel in one request. The check is fatal because the first element is read next.
  ASSERT_EQ(sent.size(), 1u) << server->requests().dump();
  auto body = nlohmann::json::parse(sent[0]["body"].get<std::string>())["operations"];
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0]["action"], "mv");
  // Target 0 is sent as an empty folder_id, like the negative target in the previous test.
  EXPECT_EQ(body[0]["params"]["folder_id"], "");
  EXPECT_EQ(body[1]["params"]["id"], "999999");
}

}  // namespace
}  // namespace vq::ffi
