// Operations through the entry points against the local test server: what
// goes out, and what comes back decoded.

#include <gtest/gtest.h>

#include "fixture/test_server.h"
#include "harness.h"

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;

// Drives the client's C entry points against a test server started for each test, and checks both
// directions: the decoded results and the requests the server recorded. A call takes a handle from
// h(), arguments encoded by text_arg or value_arg, and a status to fill; take_value, take_text or
// take_bytes then turns the returned buffer into something to compare. Tests on this fixture begin
// with a token already set, while the SignIn and Session tests build their own server and client
// and begin without one. Steps within a test often build on server state left by earlier steps, so
// their order matters.
class Operations : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = vq::testing::TestServer::start();
    client_ = std::make_unique<Client>(server_->base_url());
    client_->set_token(server_->token_for(vq::testing::accounts::anna));
    // Emptied last, so that the log a test inspects holds nothing from the setup.
    server_->clear_requests();
  }
  // The query or form pairs of the last request to an action.
  nlohmann::json last(const std::string& action) {
    // Stays a JSON null if no request matched; a later match overwrites an earlier one, which is
    // how the last request wins.
    nlohmann::json found;
    for (const auto& r : server_->requests())
      if (r["path"] == "/api/quillbank-external/" + action) found = r;
    return found;
  }
  // Declared before the client, so it is destroyed after it: the server outlives the client that
  // talks to it.
  std::unique_ptr<vq::testing::TestServer> server_;
  std::unique_ptr<Client> client_;
};

TEST_F(Operations, ListUploadDownload) {
  Status st;
  auto list = take_value<vq::net::ListResponse>(
      varnel_quillbank_core_fn_method_fficlient_list_folder(client_->h(), 0, 50, 0, text_arg("name"), text_arg("asc"), &st));
  ASSERT_EQ(st.code(), 0);
  EXPECT_FALSE(list.folders.empty());

  const std::string content = "Inhalt über die Grenze";
  // The "ü" takes two bytes in UTF-8, so the 22 characters travel as 23 bytes. Comparing raw bytes
  // shows that the content is not treated as text on the way.
  codec::Bytes bytes{std::vector<std::uint8_t>(content.begin(), content.end())};
  Status up;
  // With both optionals absent the upload names no existing file and carries no content tag, so it
  // creates a new file. The id in the result is what the download, range and overwrite steps below
  // work on.
  auto result = take_value<FfiUploadResult>(varnel_quillbank_core_fn_method_fficlient_upload_file(
      client_->h(), 0, text_arg("neu.txt"), text_arg("text/plain"), value_arg(bytes),
      value_arg(std::optional<std::int64_t>()), value_arg(std::optional<std::string>()), &up));
  ASSERT_EQ(up.code(), 0);
  EXPECT_EQ(result.file.name, "neu.txt");
  EXPECT_FALSE(result.deduplicated);

  Status down;
  auto got = take_value<codec::Bytes>(varnel_quillbank_core_fn_method_fficlient_download_file(client_->h(), result.file.id, &down));
  EXPECT_EQ(got, bytes);
  Status range;
  // Offset 1 and length 4 select "nhal" from "Inhalt".
  auto part = take_value<codec::Bytes>(
      varnel_quillbank_core_fn_method_fficlient_download_file_range(client_->h(), result.file.id, 1, 4, &range));
  EXPECT_EQ(std::string(part.data.begin(), part.data.end()), content.substr(1, 4));

  // A stale content tag refuses to overwrite.
  Status stale;
  // Names the file just created together with a tag that cannot match it. Tags have the form
  // checksum:version (see the FileEtag test), and "alt" is no SHA-256 checksum, so the server has
  // to refuse.
  varnel_quillbank_core_fn_method_fficlient_upload_file(
      client_->h(), 0, text_arg("neu.txt"), text_arg("text/plain"), value_arg(codec::Bytes{{1, 2, 3}}),
      value_arg(std::optional<std::int64_t>(result.file.id)), value_arg(std::optional<std::string>("alt:1")), &stale);
  EXPECT_EQ(stale.error().kind, FfiError::Kind::PreconditionFailed);
}

// Byte results one after the other, of sizes that grow and shrink: each one
// is received into memory given back by the one before.
TEST_F(Operations, RangesOfChangingSizeInSequence) {
  constexpr std::int64_t kMiB = 1 << 20;
  auto made = server_->add_file({.name = "Gross.bin", .size = 3 * kMiB});
  const std::int64_t id = made["id"].get<std::int64_t>();
  // The file's content is a pattern that depends on the absolute position, so the expected bytes
  // of a range can be generated from its offset without holding the whole file. A range read from
  // the wrong place would therefore differ in content even if its length were right.
  auto expected = [](std::int64_t from, std::int64_t n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    vq::testing::fill(out.data(), out.size(), static_cast<std::uint64_t>(from));
    return out;
  };
  // Pairs of offset and length. The results are 1 MiB, 10 bytes, 2 MiB, 1 MiB, 1 byte, 0 bytes and
  // 614,400 bytes long. {5, 10} means bytes 5 to 14, which tells a length from an end position.
  const std::pair<std::int64_t, std::int64_t> ranges[] = {
      {0, kMiB}, {5, 10}, {kMiB - 3, 2 * kMiB}, {2 * kMiB, kMiB}, {3 * kMiB - 1, 5}, {3 * kMiB, 4}, {100, 600 * 1024}};
  for (auto [offset, length] : ranges) {
    Status st;
    auto part = take_value<codec::Bytes>(
        varnel_quillbank_core_fn_method_fficlient_download_file_range(client_->h(), id, offset, length, &st));
    ASSERT_EQ(st.code(), 0) << offset;
    // A range reaching past the end is cut short, not refused: {3 MiB - 1, 5} gives min(5, 1) = 1
    // byte, and {3 MiB, 4}, which starts exactly at the end, gives min(4, 0) = 0 bytes with status
    // 0.
    EXPECT_TRUE(part.data == expected(offset, std::min(length, 3 * kMiB - offset))) << offset << " " << length;
  }
  Status whole;
  auto all = take_value<codec::Bytes>(varnel_quillbank_core_fn_method_fficlient_download_file(client_->h(), id, &whole));
  EXPECT_TRUE(all.data == expected(0, 3 * kMiB));
}

TEST_F(Operations, ArgumentsGoOutAsGiven) {
  Status st;
  // An absent cursor and a false count_only are left out of the query altogether, so the limit is
  // the one pair the server sees.
  take_value<FfiChanges>(varnel_quillbank_core_fn_method_fficlient_get_changes(
      client_->h(), value_arg(std::optional<std::string>()), 0, &st));
  ASSERT_EQ(st.code(), 0);
  auto changes = last("changes");
  EXPECT_EQ(changes["query_pairs"], nlohmann::json::parse(R"([["limit","100"]])")) << changes.dump();

  Status share;
  // The permission crosses the interface as an enum number but has to leave in the form body as
  // the word the server expects, here "download".
  auto s = take_value<models::Share>(varnel_quillbank_core_fn_method_fficlient_share_item(
      client_->h(), text_arg("file"), 107, 2, value_arg(models::SharePermission::Download), &share));
  ASSERT_EQ(share.code(), 0);
  EXPECT_EQ(s.permission, models::SharePermission::Download);
  EXPECT_NE(last("share")["body"].get<std::string>().find("permission=download"), std::string::npos);

  Status tree;
  // The tree arrives as flat rows, parents before children. Rows at the top level have depth 0 and
  // take the requested folder, here 0, as their parent.
  auto rows = take_value<std::vector<FfiTreeEntry>>(
      varnel_quillbank_core_fn_method_fficlient_get_folder_tree(client_->h(), 0, 10, &tree));
  ASSERT_EQ(tree.code(), 0);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].depth, 0);
  EXPECT_EQ(rows[0].parent_id, 0);

  Status fav;
  // The return value is the new state, not a success flag: the first call marks the item and gives
  // 1, the second unmarks it and gives 0. Success is reported through the status alone.
  EXPECT_EQ(varnel_quillbank_core_fn_method_fficlient_toggle_favorite(client_->h(), text_arg("file"), 107, &fav), 1);
  Status fav2;
  EXPECT_EQ(varnel_quillbank_core_fn_method_fficlient_toggle_favorite(client_->h(), text_arg("file"), 107, &fav2), 0);

  Status tags;
  // A list starts with its element count in four bytes, so an empty list is four zero bytes and
  // not an empty buffer.
  auto none = take_bytes(varnel_quillbank_core_fn_method_fficlient_get_file_tags(client_->h(), 107, &tags));
  EXPECT_EQ(none, (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vq::ffi

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;

// Signing in with phone approval takes several login calls, and the steps in between come back as
// errors of kind Freigabe whose state says what to do next. The test walks through required,
// pending and approved in that order.
TEST(SignIn, PhoneApprovalStatesCrossAsFreigabe) {
  auto server = vq::testing::TestServer::start();
  Client c(server->base_url());
  Status id_st;
  const std::string attempt = take_text(varnel_quillbank_core_fn_func_login_attempt_new(&id_st));
  // Each step repeats the same login with the same attempt id; just the code in the totp slot
  // changes. The raw buffer is returned so that the caller decodes it only where success is
  // expected.
  auto login = [&](std::optional<std::string> totp, Status& st) {
    return varnel_quillbank_core_fn_method_fficlient_login(c.h(), text_arg(vq::testing::accounts::handy.email),
                                                           text_arg(vq::testing::accounts::handy.password), value_arg(totp),
                                                           value_arg(std::optional<std::string>(attempt)), &st);
  };
  Status first;
  login(std::nullopt, first);
  FfiError e = first.error();
  // Fatal checks, because the approval read below is meaningful only in this state.
  ASSERT_EQ(e.kind, FfiError::Kind::Freigabe);
  ASSERT_EQ(e.state.kind, FfiFreigabe::Kind::ApprovalRequired);
  const FfiApproval a = e.state.approval;
  EXPECT_EQ(a.poll_code, "APR" + a.id);
  EXPECT_EQ(a.number_text.size(), 2u);

  Status pending;
  // The poll code goes where a one-time code would go. It asks about the approval already opened,
  // which is still undecided at this point.
  login(a.poll_code, pending);
  EXPECT_EQ(pending.error().state.kind, FfiFreigabe::Kind::ApprovalPending);

  // Has to come between the two polls: the same call that was pending before now yields a token.
  server->approve();
  Status done;
  auto answer = take_value<vq::net::AuthLoginResponse>(login(a.poll_code, done));
  EXPECT_FALSE(answer.token.empty());
}

TEST(SignIn, DiscoveryAndFreeFunctions) {
  auto server = vq::testing::TestServer::start();
  Client c(server->base_url());
  Status st;
  auto d = take_value<FfiDiscovery>(varnel_quillbank_core_fn_method_fficlient_discover(c.h(), &st));
  EXPECT_EQ(d.system, "VARNEL");

  Status a1, a2;
  // Attempt ids are 32 lower-case hexadecimal digits and differ from call to call.
  std::string id1 = take_text(varnel_quillbank_core_fn_func_login_attempt_new(&a1));
  std::string id2 = take_text(varnel_quillbank_core_fn_func_login_attempt_new(&a2));
  EXPECT_NE(id1, id2);
  EXPECT_EQ(id1.size(), 32u);
  EXPECT_EQ(id1.find_first_not_of("0123456789abcdef"), std::string::npos);

  Status de, xx, en;
  auto german = take_value<FfiLoginTexts>(varnel_quillbank_core_fn_func_login_texts(text_arg("de"), &de));
  // An unknown language code is no failure: it falls back to the English texts, which the
  // comparison with "en" shows.
  auto unknown = take_value<FfiLoginTexts>(varnel_quillbank_core_fn_func_login_texts(text_arg("xx"), &xx));
  auto english = take_value<FfiLoginTexts>(varnel_quillbank_core_fn_func_login_texts(text_arg("en"), &en));
  EXPECT_EQ(unknown, english);
  EXPECT_NE(german.title, english.title);

  Status qr;
  auto grid = take_value<std::optional<FfiQrMatrix>>(
      varnel_quillbank_core_fn_func_login_qr(text_arg("varnel-ostrova://approve?id=1"), &qr));
  ASSERT_TRUE(grid);
  // The matrix is square and stored flat, one entry per module. Widening size first keeps the
  // product from being computed in a narrower type.
  EXPECT_EQ(grid->dark.size(), std::size_t{grid->size} * grid->size);
  Status big;
  // 5000 lower-case letters exceed what the largest QR code can hold in byte mode (2953 bytes), so
  // the result is an absent matrix.
  auto none = take_value<std::optional<FfiQrMatrix>>(
      varnel_quillbank_core_fn_func_login_qr(text_arg(std::string(5000, 'x')), &big));
  EXPECT_FALSE(none);

  Status url;
  // A bare host name gets https in front.
  EXPECT_EQ(take_text(varnel_quillbank_core_fn_func_normalize_server_url(text_arg("cloud.example.org"), &url)),
            "https://cloud.example.org");
}

}  // namespace
}  // namespace vq::ffi

namespace vq::ffi {
namespace {

using namespace vq::ffi::testing;

// Follows one client through the life of its token: none, set by hand, renewed, and kept after a
// failed renewal. After each step a quota request is sent, and its authorization header shows
// which token the client really holds.
TEST(Session, TokenCellAndRefresh) {
  auto server = vq::testing::TestServer::start();
  Client c(server->base_url());
  // Needs at least one logged request, since it reads the last entry. "(none)" stands for a
  // request that went out without the header.
  auto auth_of_last = [&] {
    auto log = server->requests();
    return log.back()["headers"].value("authorization", std::string("(none)"));
  };

  // login returns the token without adopting it.
  Status st;
  auto answer = take_value<vq::net::AuthLoginResponse>(varnel_quillbank_core_fn_method_fficlient_login(
      c.h(), text_arg(vq::testing::accounts::anna.email), text_arg(vq::testing::accounts::anna.password), value_arg(std::optional<std::string>()),
      value_arg(std::optional<std::string>()), &st));
  Status q1;
  // The request still goes out, without a header, and it is the server that turns it down.
  varnel_quillbank_core_fn_method_fficlient_get_quota(c.h(), &q1);
  EXPECT_EQ(q1.error().kind, FfiError::Kind::Unauthorized);
  EXPECT_EQ(auth_of_last(), "(none)");

  c.set_token(answer.token);
  Status q2;
  take_value<models::UserQuota>(varnel_quillbank_core_fn_method_fficlient_get_quota(c.h(), &q2));
  EXPECT_EQ(auth_of_last(), "Bearer " + answer.token);
  Status exp;
  // The lifetime is in seconds. The bound is 30 days (30 * 86,400 = 2,592,000), while 90 days make
  // 7,776,000, so the conditional refresh below has nothing to do and returns the single byte 0 of
  // an absent value.
  const auto expires = varnel_quillbank_core_fn_method_fficlient_token_expires_in(c.h(), &exp);
  EXPECT_GT(expires, 2'592'000);  // 90 days: no refresh needed
  Status none;
  EXPECT_EQ(take_bytes(varnel_quillbank_core_fn_method_fficlient_refresh_token_if_needed(c.h(), &none)),
            std::vector<std::uint8_t>{0});

  // refresh_token adopts the new token for the very next request.
  Status r;
  auto renewed = take_value<vq::net::AuthLoginResponse>(varnel_quillbank_core_fn_method_fficlient_refresh_token(c.h(), &r));
  ASSERT_NE(renewed.token, answer.token);
  Status q3;
  take_value<models::UserQuota>(varnel_quillbank_core_fn_method_fficlient_get_quota(c.h(), &q3));
  EXPECT_EQ(auth_of_last(), "Bearer " + renewed.token);

  // A failed refresh keeps the token.
  server->inject_fault(vq::testing::Fault::status("auth_refresh", 500).error("kaputt"));
  Status failed;
  varnel_quillbank_core_fn_method_fficlient_refresh_token(c.h(), &failed);
  EXPECT_EQ(failed.error().kind, FfiError::Kind::Server);
  Status q4;
  take_value<models::UserQuota>(varnel_quillbank_core_fn_method_fficlient_get_quota(c.h(), &q4));
  EXPECT_EQ(auth_of_last(), "Bearer " + renewed.token);
}

}  // namespace
}  // namespace vq::ffi
