// Smoke tests of the local test server, one group of actions at a time,
// through plain HTTP and a minimal WebSocket client.
#include "fixture/log_secrets.h"
#include "fixture/test_server.h"
#include "fixture/throwaway_ca.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <tuple>

namespace vq::testing {
namespace {

using nlohmann::json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Computed with OpenSSL in the test itself, so the server's checksums are compared with an
// independent result. Each byte gives two lower-case digits, high half first: 0xA5 becomes "a5".
// Empty data has a digest too, which the upload of an empty file needs.
std::string sha256(const std::string& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) out += {d[md[i] >> 4], d[md[i] & 15]};
  return out;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own server with its
// own files, accounts and request log. Tests can therefore change the configuration or reset the
// data without undoing it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override { server = TestServer::start(); }

  // An empty token sends no Authorization header. Tests that need one beside other headers, such
  // as Range, can put it into the header list themselves and leave the token empty.
  HttpResult get(const std::string& action, const Pairs& query = {}, const std::string& token = "",
                 std::vector<std::string> headers = {}) {
    HttpCall c;
    c.url = server->base_url() + "/api/quillbank-external/" + action + (query.empty() ? "" : "?" + form(query));
    c.headers = std::move(headers);
    if (!token.empty()) c.headers.push_back("Authorization: Bearer " + token);
    return http(c);
  }

  // The fields travel in the body, also when there are none, and keep the order of the list. The
  // request log tests depend on that order.
  HttpResult post(const std::string& action, const Pairs& fields = {}, const std::string& token = "") {
    HttpCall c;
    c.method = "POST";
    c.url = server->base_url() + "/api/quillbank-external/" + action;
    c.headers = {"Content-Type: application/x-www-form-urlencoded"};
    if (!token.empty()) c.headers.push_back("Authorization: Bearer " + token);
    c.body = form(fields);
    return http(c);
  }

  // Unlike get and post, this sends the Authorization header even with an empty token, so it can't
  // be used for a request without one.
  HttpResult post_json(const std::string& action, const json& body, const std::string& token) {
    HttpCall c;
    c.method = "POST";
    c.url = server->base_url() + "/api/quillbank-external/" + action;
    c.headers = {"Content-Type: application/json", "Authorization: Bearer " + token};
    c.body = body.dump();
    return http(c);
  }

  // Nothing is cached here: a call asks the server for a token at that moment. Settings such as
  // the token lifetime must therefore be changed before the call, and a test that counts sessions
  // must mind when it makes one.
  std::string anna() { return server->token_for(accounts::anna); }
  std::string ben() { return server->token_for(accounts::ben); }

  // One whole chunked upload; returns the finalize answer.
  HttpResult upload(const std::string& token, const std::string& name, const std::string& content,
                    Pairs extra_init = {}, Pairs extra_finalize = {}, std::string bad_block_checksum = "") {
    // The block size is known only from the answer, so total_chunks is sent as 1 whatever the
    // content. The loop below follows the answer: ten bytes at a block size of 4 go out as three
    // blocks although 1 was announced.
    Pairs init = {{"filename", name},          {"total_size", std::to_string(content.size())},
                  {"total_chunks", "1"},       {"checksum", sha256(content)},
                  {"mime_type", "text/plain"}, {"folder_id", "0"}};
    // Extra fields are appended and do not replace the ones above. They suit additions such as
    // replace_file_id; a name already in the list would be sent twice.
    init.insert(init.end(), extra_init.begin(), extra_init.end());
    auto r = post("upload_init", init, token);
    // A refused step ends the upload and its answer is returned in place of the finalize answer,
    // so the caller's status check sees the first failure.
    if (r.status != 200) return r;
    std::string id = r.json()["upload_id"];
    // Must be above zero, or the offset in the loop would stand still.
    std::int64_t size = r.json()["chunk_size"];
    // Ten bytes at size 4 give the offsets 0, 4 and 8 and blocks of 4, 4 and 2 bytes, as substr
    // stops at the end of the content. Empty content sends no block and goes straight to finalize.
    for (std::size_t off = 0, i = 0; off < content.size(); off += static_cast<std::size_t>(size), ++i) {
      std::string block = content.substr(off, static_cast<std::size_t>(size));
      // The boundary must not occur inside a block, or the body would be split there. The contents
      // used by these tests do not hold it.
      std::string b = "----vrnqb-42";
      std::string body;
      // Writes one complete text part, including the line break that belongs to the next
      // delimiter, so calls can follow each other directly.
      auto field = [&](const std::string& n, const std::string& v) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + n + "\"\r\n\r\n" + v + "\r\n";
      };
      field("upload_id", id);
      field("chunk_index", std::to_string(i));
      // A given checksum replaces the right one in all blocks, which lets a test send intact bytes
      // under a wrong checksum.
      field("chunk_checksum", bad_block_checksum.empty() ? sha256(block) : bad_block_checksum);
      // The block goes in as raw bytes. The two dashes after the last boundary end the whole body;
      // without them it would be incomplete.
      body += "--" + b + "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_" + std::to_string(i) +
              "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + block + "\r\n--" + b + "--\r\n";
      HttpCall c;
      c.method = "POST";
      c.url = server->base_url() + "/api/quillbank-external/upload_chunk";
      c.headers = {"Content-Type: multipart/form-data; boundary=" + b, "Authorization: Bearer " + token};
      c.body = body;
      // Blocks above 1 MiB wait for the server's go-ahead, so a refusal can arrive before the
      // bytes are sent. Smaller ones go out at once.
      c.expect_continue = block.size() > (1u << 20);
      auto cr = http(c);
      if (cr.status != 200) return cr;
      // These checks do not stop the upload but still fail the calling test. The index confirms
      // that the server read the field belonging to this block.
      EXPECT_EQ(cr.json()["chunk_index"], i);
      EXPECT_EQ(cr.json()["status"], "received");
    }
    Pairs fin = {{"upload_id", id}};
    fin.insert(fin.end(), extra_finalize.begin(), extra_finalize.end());
    return post("upload_finalize", fin, token);
  }

  // Null until SetUp has run. The fixture owns the server, which is destroyed with it after the
  // test.
  std::unique_ptr<TestServer> server;
};

TEST_F(ServerTest, DiscoveryAndServerInfoNeedNoTokenOtherActionsDo) {
  HttpCall c;
  c.url = server->base_url() + "/mod-api/settings/config";
  auto d = http(c).json();
  EXPECT_EQ(d["system"], "VARNEL");
  EXPECT_TRUE(d["theme"]["colors"]["light"].contains("primary-dark"));
  EXPECT_EQ(get("server_info").status, 200);
  // Checked for several actions, since the demand for a token must hold beyond a single one. The
  // error text must also be there for a client to show.
  for (const char* action : {"ls", "me", "quota", "capabilities", "changes"}) {
    auto r = get(action);
    EXPECT_EQ(r.status, 401) << action;
    EXPECT_FALSE(r.json()["error"].get<std::string>().empty());
  }
  // A token that is present but unknown gets the same status as a missing one.
  EXPECT_EQ(get("ls", {}, "nicht-gueltig").status, 401);
}

TEST_F(ServerTest, SignInAnswersForEveryKindOfAccount) {
  struct Case {
    std::string email, password;
    Pairs extra;
    long status;
    // Just the listed members are compared, so an answer may hold more. An empty object checks
    // nothing beyond the status.
    json expect;  // members the answer must hold
  };
  const auto& anna = accounts::anna;
  const auto& code = accounts::code;
  const auto& altcode = accounts::altcode;
  const auto& handy = accounts::handy;
  // Taken from the server so that the code is computed from the same secret and clock that will
  // check it.
  std::string now = server->totp_code(code);
  // A wrong password and an unknown address both give 401. For the account with codes, the right
  // password leads to "required" without a code, to "invalid" with a wrong one, and to success
  // with the current code or the backup code. The last row sends a code to an account that does
  // not accept codes.
  std::vector<Case> cases = {
      {std::string(anna.email), std::string(anna.password), {}, 200, json::object()},
      {std::string(anna.email), "falsch", {}, 401, json::object()},
      {"niemand@quillbank.test", "x", {}, 401, json::object()},
      {std::string(code.email),
       std::string(code.password),
       {},
       401,
       {{"totp_state", "required"}, {"requires_2fa", true}}},
      {std::string(code.email),
       std::string(code.password),
       {{"totp_code", "000000"}},
       401,
       {{"totp_state", "invalid"}}},
      {std::string(code.email), std::string(code.password), {{"totp_code", now}}, 200, json::object()},
      {std::string(code.email),
       std::string(code.password),
       {{"totp_code", std::string(code.backup_code)}},
       200,
       json::object()},
      {std::string(altcode.email), std::string(altcode.password), {}, 401, {{"requires_2fa", true}}},
      {std::string(handy.email),
       std::string(handy.password),
       {{"totp_code", "123456"}},
       401,
       {{"totp_state", "totp_not_allowed"}}},
  };
  for (const auto& c : cases) {
    Pairs f = {{"email", c.email}, {"password", c.password}, {"device_name", "Mac"}, {"platform", "macos"}};
    f.insert(f.end(), c.extra.begin(), c.extra.end());
    auto r = post("auth_login", f);
    // Stops at the first wrong status, because the members read below depend on which kind of
    // answer came.
    ASSERT_EQ(r.status, c.status) << c.email << " " << r.body;
    auto j = r.json();
    for (auto& [k, v] : c.expect.items()) EXPECT_EQ(j[k], v) << c.email << " " << k;
    if (c.status == 200) {
      // A successful sign-in also reports the token's remaining life in a header; that it is
      // present is enough here, its value is checked in the token test.
      EXPECT_EQ(j["token"].get<std::string>().size(), 64u);
      EXPECT_FALSE(r.header("x-token-expires-in").empty());
    } else {
      EXPECT_TRUE(j["error"].is_string());
    }
  }
  // The table can demand members but not their absence. This account's answer carries requires_2fa
  // alone, so a client must not depend on totp_state being there.
  EXPECT_FALSE(post("auth_login", {{"email", std::string(altcode.email)}, {"password", std::string(altcode.password)}})
                   .json()
                   .contains("totp_state"));
}

TEST_F(ServerTest, PhoneApprovalIsPendingUntilApprovedAndEndsWhenDeniedOrExpired) {
  // Names this sign-in attempt. It is sent unchanged when starting and when polling, as both build
  // on the same fields.
  const std::string attempt = "0123456789abcdef0123456789abcdef";
  Pairs f = {{"email", std::string(accounts::handy.email)},
             {"password", std::string(accounts::handy.password)},
             {"approval_client", attempt}};
  // Signs in without a code, which opens a new approval and returns its id. It also expects a
  // lifetime of 120 s, so it can't be used once that setting has been changed.
  auto start = [&] {
    auto r = post("auth_login", f);
    EXPECT_EQ(r.status, 401);
    auto j = r.json();
    EXPECT_EQ(j["totp_state"], "approval_required");
    auto a = j["approval"];
    EXPECT_EQ(a["id"].get<std::string>().size(), 32u);
    EXPECT_LT(a["number"].get<int>(), 100);
    EXPECT_EQ(a["code"].get<std::string>().size(), 8u);
    EXPECT_EQ(a["qr"].get<std::string>().rfind("varnel-ostrova://", 0), 0u);
    EXPECT_EQ(a["expires_in"], 120);
    return a["id"].get<std::string>();
  };
  // Polling is the same sign-in again, with "APR" and the approval id in the place of a code. The
  // password is therefore sent with each poll.
  auto poll = [&](const std::string& id) {
    Pairs p = f;
    p.emplace_back("totp_code", "APR" + id);
    return post("auth_login", p);
  };
  std::string id = start();
  EXPECT_EQ(poll(id).json()["totp_state"], "approval_pending");
  // Approval happens on the server's side; the client learns of it, and gets its token, with its
  // next poll.
  server->approve(id);
  auto ok = poll(id);
  EXPECT_EQ(ok.status, 200);
  EXPECT_TRUE(ok.json().contains("token"));
  EXPECT_EQ(poll(id).json()["totp_state"], "approval_expired");  // used once

  id = start();
  // Without an id, deny picks the newest approval, which is the one just started. The first has
  // been used up by then.
  server->deny();  // the newest
  EXPECT_EQ(poll(id).json()["totp_state"], "approval_denied");

  // With a lifetime of zero, an approval has expired by the first poll, so no waiting is needed.
  // It must be set before the next sign-in, which is sent directly because start() would reject
  // the changed lifetime.
  server->control("POST", "/config", {{"approval_lifetime_s", 0}});
  id = post("auth_login", f).json()["approval"]["id"];
  EXPECT_EQ(poll(id).json()["totp_state"], "approval_expired");
}

TEST_F(ServerTest, TokenLifetimeRefreshLogoutAndDevices) {
  // Signs in for real instead of calling anna(), because the device name checked below comes from
  // the login fields.
  std::string t = post("auth_login", {{"email", std::string(accounts::anna.email)},
                                      {"password", std::string(accounts::anna.password)},
                                      {"device_name", "Testgerät"},
                                      {"platform", "macos"}})
                      .json()["token"];
  auto me = get("me", {}, t);
  EXPECT_EQ(me.json()["user"]["email"], accounts::anna.email);
  // 7,000,000 s is about 81 days. A lower bound is used since the value falls as time passes.
  EXPECT_GT(std::stoll(me.header("x-token-expires-in")), 7000000);
  auto devices = get("auth_tokens", {}, t).json()["tokens"];
  // One session exists so far, which is why anna() is not called before this point.
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["device_name"], "Testgerät");
  EXPECT_TRUE(devices[0]["is_current"].get<bool>());

  // Refreshing replaces the token: the old one must fail at once and the new one must work, or a
  // client would end up with two valid tokens.
  auto refreshed = post("auth_refresh", {}, t);
  ASSERT_EQ(refreshed.status, 200);
  std::string t2 = refreshed.json()["token"];
  EXPECT_NE(t2, t);
  EXPECT_EQ(get("me", {}, t).status, 401);
  EXPECT_EQ(get("me", {}, t2).status, 200);

  // A second session of the same account, visible in the list next to the refreshed one. It is
  // there to be revoked.
  std::string other = anna();
  auto list = get("auth_tokens", {}, t2).json()["tokens"];
  ASSERT_EQ(list.size(), 2u);
  // Revokes the sessions other than the current one. Revoking the current one here would make the
  // logout below fail.
  for (auto& d : list)
    if (!d["is_current"].get<bool>()) {
      EXPECT_EQ(post("auth_revoke_token", {{"token_id", std::to_string(d["id"].get<long long>())}}, t2).status, 200);
    }
  EXPECT_EQ(get("me", {}, other).status, 401);
  // Logout ends the very token that sent it, so the next request with it must be refused.
  EXPECT_EQ(post("auth_logout", {}, t2).status, 200);
  EXPECT_EQ(get("me", {}, t2).status, 401);

  EXPECT_EQ(
      post("push_register", {{"push_token", "abc123"}, {"platform", "macos"}, {"device_name", " Mac "}}, anna()).status,
      200);
  // The blanks around the name must survive, which shows that the server stores it as sent and
  // does not trim it.
  EXPECT_EQ(server->control("GET", "/push")[0]["device_name"], " Mac ");

  // The token is made after the change, so it starts with exactly the new lifetime.
  server->control("POST", "/config", {{"token_lifetime_s", 3600}});
  EXPECT_EQ(get("quota", {}, anna()).header("x-token-expires-in"), "3600");
}

TEST_F(ServerTest, ListingSortsPagesAndShowsTheBreadcrumb) {
  std::string t = anna();
  auto root =
      get("ls", {{"folder_id", "0"}, {"limit", "500"}, {"offset", "0"}, {"sort", "name"}, {"dir", "ASC"}}, t).json();
  // Folder 0 stands for the root in requests, while the answers give null as the parent of root
  // items. A shared folder appears among Anna's own with its real owner, here user 2.
  ASSERT_EQ(root["folders"].size(), 3u);  // Bilder, Dokumente and Ben's shared Gemeinsam
  EXPECT_EQ(root["folders"][0]["name"], "Bilder");
  EXPECT_TRUE(root["folders"][0]["parent_id"].is_null());
  EXPECT_EQ(root["folders"][2]["owner_id"], 2);
  EXPECT_EQ(root["folders"][2]["display_name"], "Gemeinsam");
  EXPECT_TRUE(root["files"][0]["folder_id"].is_null());
  EXPECT_TRUE(root["breadcrumb"].empty());
  // Descending order is Gemeinsam, Dokumente, Bilder, so skipping one and taking one yields
  // Dokumente. The total counts the folders before paging. Offset and limit apply to folders and
  // files separately: the root has one file, and offset 1 is already past it.
  auto desc =
      get("ls", {{"folder_id", "0"}, {"limit", "1"}, {"offset", "1"}, {"sort", "name"}, {"dir", "DESC"}}, t).json();
  ASSERT_EQ(desc["folders"].size(), 1u);
  EXPECT_EQ(desc["folders"][0]["name"], "Dokumente");
  EXPECT_EQ(desc["total_folders"], 3);
  EXPECT_TRUE(desc["files"].empty());

  // A shared item whose name one of the own root items bears shows another name.
  post("mkdir", {{"name", "Gemeinsam"}, {"parent_id", "0"}}, t);
  // Anna now has a folder of her own with the name of the shared one. Hers keeps its name, and
  // Ben's is shown with his name added, so the two stay apart in one listing.
  auto clash = get("ls", {{"folder_id", "0"}, {"limit", "500"}, {"offset", "0"}, {"sort", "name"}, {"dir", "ASC"}}, t)
                   .json()["folders"];
  std::set<std::string> shown;
  for (auto& f : clash) shown.insert(f["display_name"].get<std::string>());
  EXPECT_TRUE(shown.count("Gemeinsam (Ben Keller)"));
  EXPECT_TRUE(shown.count("Gemeinsam"));

  auto docs =
      get("ls", {{"folder_id", "100"}, {"limit", "500"}, {"offset", "0"}, {"sort", "size"}, {"dir", "ASC"}}, t).json();
  // The breadcrumb ends with the listed folder itself and leaves out the root.
  EXPECT_EQ(docs["breadcrumb"], json::parse(R"([{"id":100,"name":"Dokumente"}])"));
  EXPECT_EQ(docs["files"][0]["current_version"], 2);

  auto info = get("info", {{"type", "file"}, {"id", "105"}}, t).json()["file"];
  EXPECT_TRUE(info["has_thumbnail"].get<bool>());
  EXPECT_EQ(info["width"], 320);
  EXPECT_EQ(get("info", {{"type", "folder"}, {"id", "109"}}, t).json()["folder"]["owner_id"], 2);  // shared
  // An item that does not exist and one that is not shared with the caller both answer 404, so the
  // answer does not reveal which it is.
  EXPECT_EQ(get("info", {{"type", "file"}, {"id", "999"}}, t).status, 404);
  EXPECT_EQ(get("info", {{"type", "folder"}, {"id", "100"}}, ben()).status, 404);  // not shared with Ben

  // An empty parent_id means the root here. The count includes shared folders and the one just
  // made.
  auto tree = get("tree", {{"parent_id", ""}, {"max_depth", "2"}}, t).json()["tree"];
  EXPECT_EQ(tree.size(), 4u);  // with the own and the shared "Gemeinsam"
  // Finds "Bericht.txt" with a lower-case term, so the search ignores case.
  EXPECT_EQ(get("search", {{"q", "bericht"}, {"limit", "10"}, {"offset", "0"}}, t).json()["total"], 1);
  EXPECT_EQ(get("search", {{"q", "plan"}, {"limit", "10"}, {"offset", "0"}}, t).json()["total"], 1);  // shared
  EXPECT_EQ(get("recent", {{"limit", "2"}}, t).json()["files"].size(), 2u);
}

// Listings are kept in order between requests: pages of every order must
// join to the whole listing, and each change must show in the next answer.
TEST_F(ServerTest, PagesOfEveryOrderJoinToTheWholeListingAndFollowChanges) {
  const std::string t = anna();
  const std::int64_t folder = post("mkdir", {{"name", "Reihen"}, {"parent_id", "0"}}, t).json()["folder"]["id"];
  const std::string id = std::to_string(folder);
  // Pairs such as "b" and "B" differ in case alone and need the second sort step. "a-b" and "_x"
  // show where signs other than letters go.
  for (const char* name : {"b", "B", "a", "A", "a-b", "Zeta", "zeta", "_x"})
    post("mkdir", {{"name", name}, {"parent_id", id}}, t);
  const std::vector<std::pair<std::string, std::string>> named = {
      {"b.txt", "text/plain"}, {"B.txt", "text/plain"},         {"a.txt", "image/png"},     {"A10.txt", "text/plain"},
      {"a2.txt", "image/png"}, {"Zeta.bin", "application/zip"}, {"zeta.bin", "text/plain"}, {"~.md", "text/markdown"}};
  // The sizes come out as 0, 2, 4, 1, 3, 0, 2, 4. The repeats are wanted: files of equal size must
  // fall back on the name, which a set of distinct sizes would not test.
  for (std::size_t i = 0; i < named.size(); ++i)
    server->add_file({.name = named[i].first,
                      .size = static_cast<std::int64_t>((i * 37) % 5),
                      .folder_id = folder,
                      .mime_type = named[i].second});
  // Adds 40 files of equal size, so 48 in total, and long runs of ties that stretch over several
  // pages.
  server->control("POST", "/files", {{"folder_id", folder}, {"name", "Serie {n}.dat"}, {"count", 40}, {"size", 2}});

  auto ids = [](const json& items) {
    std::vector<std::int64_t> out;
    for (const auto& i : items) out.push_back(i["id"]);
    return out;
  };
  // The limit of 1000 is far above the 48 files, so one answer holds the complete listing that the
  // pages are compared with.
  auto whole = [&](const std::string& sort, const std::string& dir) {
    return get("ls", {{"folder_id", id}, {"limit", "1000"}, {"offset", "0"}, {"sort", sort}, {"dir", dir}}, t).json();
  };
  // Case-blind name, then the exact name, then the id; the sort key first.
  auto expected_files = [](json files, const std::string& sort) {
    // Rebuilds the order from the listed fields, apart from the server's own sorting. The id comes
    // last and is unique, so no two files compare as equal and there is exactly one right order.
    auto key = [&](const json& f) {
      std::string name = f["name"], low = name;
      // The cast is needed because tolower is undefined for negative char values.
      for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // For "name" and for an unknown sort key the first part is the same for all files, so the
      // name decides. An unknown key is thus expected to sort by name rather than fail.
      json by =
          sort == "size" || sort == "updated_at" || sort == "created_at" || sort == "mime_type" ? f[sort] : json(0);
      return std::make_tuple(by, low, name, f["id"].get<std::int64_t>());
    };
    std::vector<json> v(files.begin(), files.end());
    std::sort(v.begin(), v.end(), [&](const json& a, const json& b) { return key(a) < key(b); });
    std::vector<std::int64_t> out;
    for (const auto& f : v) out.push_back(f["id"]);
    return out;
  };
  // Takes the expected counts as parameters, so that it can run again after the changes with the
  // new numbers.
  auto check_orders = [&](std::size_t files, std::size_t folders) {
    for (const std::string sort : {"name", "size", "updated_at", "created_at", "mime_type", "unbekannt"}) {
      SCOPED_TRACE(sort);
      const json asc = whole(sort, "ASC"), desc = whole(sort, "DESC");
      ASSERT_EQ(asc["files"].size(), files);
      ASSERT_EQ(asc["folders"].size(), folders);
      EXPECT_EQ(asc["total_files"], files);
      EXPECT_EQ(asc["total_folders"], folders);
      EXPECT_EQ(ids(asc["files"]), expected_files(asc["files"], sort));
      // Descending must be the exact mirror of ascending, ties included. It would fail if the
      // server reversed just the main key and kept ties in ascending name order.
      auto reversed = ids(asc["files"]);
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(ids(desc["files"]), reversed);
      reversed = ids(asc["folders"]);
      std::reverse(reversed.begin(), reversed.end());
      EXPECT_EQ(ids(desc["folders"]), reversed);
      for (const std::string dir : {"ASC", "DESC"}) {
        std::vector<std::int64_t> paged_files, paged_folders;
        // Ten pages of 7 reach to 70. The 48 files end with six on the page at offset 42, and the
        // 8 folders end with one on the second page. The later pages must be empty, as surplus
        // items would spoil the comparison.
        for (int offset = 0; offset < 70; offset += 7) {
          auto page =
              get("ls",
                  {{"folder_id", id}, {"limit", "7"}, {"offset", std::to_string(offset)}, {"sort", sort}, {"dir", dir}},
                  t)
                  .json();
          for (auto i : ids(page["files"])) paged_files.push_back(i);
          for (auto i : ids(page["folders"])) paged_folders.push_back(i);
        }
        // Compares the joined pages with the one-piece listing in the same direction. A gap or a
        // repeat at a page border shows up as a difference.
        const json& all = dir == "ASC" ? asc : desc;
        EXPECT_EQ(paged_files, ids(all["files"])) << dir;
        EXPECT_EQ(paged_folders, ids(all["folders"])) << dir;
      }
    }
  };
  check_orders(48, 8);
  auto names = whole("name", "ASC")["folders"];
  // In ASCII '_' (95) lies after 'Z' (90) but before 'a' (97). Without lowering the names first,
  // "A" would come before "_x".
  EXPECT_EQ(names[0]["name"], "_x");  // '_' sorts before the letters once lowered
  // "A" and "a" are equal once lowered, so the exact name decides, and 'A' (65) is below 'a' (97).
  EXPECT_EQ(names[1]["name"], "A");

  // Each change shows in the next listing, search, trash and recent files.
  const json first = whole("name", "ASC");
  // Three different files picked by position before anything changes; later positions shift, so
  // their ids are kept.
  const std::int64_t renamed = first["files"][5]["id"], removed = first["files"][9]["id"],
                     moved = first["files"][12]["id"];
  post("rename", {{"type", "file"}, {"id", std::to_string(renamed)}, {"name", "0 Anfang.txt"}}, t);
  // The digit '0' sorts before the other names here, so the renamed file must move to the front,
  // and to the very end when descending.
  EXPECT_EQ(whole("name", "ASC")["files"][0]["id"], renamed);
  EXPECT_EQ(whole("name", "DESC")["files"].back()["id"], renamed);
  EXPECT_EQ(get("search", {{"q", "anfang"}}, t).json()["total"], 1);
  post("rm", {{"type", "file"}, {"id", std::to_string(removed)}}, t);
  post("mv", {{"type", "file"}, {"id", std::to_string(moved)}, {"folder_id", "0"}}, t);
  server->add_file({.name = "Neu.txt", .size = 1, .folder_id = folder});
  post("rm", {{"type", "folder"}, {"id", std::to_string(names[0]["id"].get<std::int64_t>())}}, t);
  // 48 files less one removed and one moved, plus one added, leave 47. One of the 8 folders is
  // gone. The full check runs again to show that the changed listing is still in order.
  check_orders(47, 7);
  std::set<std::int64_t> listed;
  for (auto i : ids(whole("size", "DESC")["files"])) listed.insert(i);
  // Checked by id, since the counts alone would also fit if the wrong files had left.
  EXPECT_FALSE(listed.count(removed));
  EXPECT_FALSE(listed.count(moved));
  std::set<std::int64_t> trashed;
  for (auto i : ids(get("trash", {}, t).json()["files"])) trashed.insert(i);
  EXPECT_TRUE(trashed.count(removed));
  EXPECT_EQ(get("search", {{"q", "anfang"}}, t).json()["total"], 1);
  post("rm", {{"type", "file"}, {"id", std::to_string(renamed)}}, t);
  // A trashed file must drop out of the search as well. The line above it finds the same file once
  // more, so the zero is due to the removal.
  EXPECT_EQ(get("search", {{"q", "anfang"}}, t).json()["total"], 0);
  EXPECT_EQ(get("recent", {{"limit", "1"}}, t).json()["files"][0]["name"], "Neu.txt");
}

TEST_F(ServerTest, ItemChangesReachTrashChangeFeedAndActivity) {
  std::string t = anna();
  auto first = get("changes", {{"limit", "1000"}}, t).json();
  // A cursor marks a place in the feed. This one stands after the existing entries, so what
  // follows it comes from this test alone.
  std::string cursor = first["cursor"];

  auto mk = post("mkdir", {{"name", "Neu"}, {"parent_id", "0"}}, t);
  ASSERT_EQ(mk.status, 200);
  std::string id = std::to_string(mk.json()["folder"]["id"].get<long long>());
  // A name already in use in the folder is a conflict, 409, while a name that is not allowed, such
  // as one with a slash, is a bad request, 400. Renaming onto an existing name is refused like
  // creating it.
  EXPECT_EQ(post("mkdir", {{"name", "Neu"}, {"parent_id", "0"}}, t).status, 409);
  EXPECT_EQ(post("mkdir", {{"name", "a/b"}, {"parent_id", "0"}}, t).status, 400);
  EXPECT_EQ(post("rename", {{"type", "folder"}, {"id", id}, {"name", "Dokumente"}}, t).status, 409);
  EXPECT_EQ(post("rename", {{"type", "folder"}, {"id", id}, {"name", "Archiv"}}, t).status, 200);
  EXPECT_EQ(post("mv", {{"type", "file"}, {"id", "107"}, {"folder_id", id}}, t).status, 200);
  // Moving a folder into itself would cut it off from the root, so it is refused.
  EXPECT_EQ(post("mv", {{"type", "folder"}, {"id", id}, {"folder_id", id}}, t).status, 400);
  // The copy lands beside the original, where the name is taken, and so becomes "Archiv (1)". It
  // sorts right after "Archiv", hence index 1 below.
  EXPECT_EQ(post("cp", {{"type", "folder"}, {"id", id}, {"folder_id", ""}}, t).status, 200);
  EXPECT_EQ(get("ls", {{"folder_id", "0"}, {"limit", "50"}, {"offset", "0"}, {"sort", "name"}, {"dir", "ASC"}}, t)
                .json()["folders"][1]["name"],
            "Archiv (1)");
  EXPECT_EQ(post("rm", {{"type", "folder"}, {"id", id}}, t).status, 200);
  EXPECT_EQ(get("info", {{"type", "file"}, {"id", "107"}}, t).status, 404);  // inside the trashed folder
  auto trash = get("trash", {{"limit", "50"}, {"offset", "0"}}, t).json();
  // The trash counts the folder as one item and does not list the file inside it. That file can't
  // be reached meanwhile and comes back with the folder.
  EXPECT_EQ(trash["total"], 1);
  EXPECT_EQ(post("restore", {{"type", "folder"}, {"id", id}}, t).status, 200);
  EXPECT_EQ(get("info", {{"type", "file"}, {"id", "107"}}, t).status, 200);
  EXPECT_EQ(post("rm", {{"type", "file"}, {"id", "107"}}, t).status, 200);
  EXPECT_EQ(post("empty_trash", {}, t).status, 200);
  EXPECT_EQ(get("trash", {{"limit", "50"}, {"offset", "0"}}, t).json()["total"], 0);

  auto page = get("changes", {{"limit", "2"}, {"cursor", cursor}}, t).json();
  EXPECT_TRUE(page["cursor_valid"].get<bool>());
  EXPECT_TRUE(page["has_more"].get<bool>());
  EXPECT_EQ(page["entries"].size(), 2u);
  EXPECT_EQ(page["entries"][0]["action"], "create");
  // The entry still bears the name "Neu" although the folder has since become "Archiv": entries
  // describe the item as it was at the time.
  EXPECT_EQ(page["entries"][0]["item"]["name"], "Neu");
  std::vector<std::string> actions;
  // Reads on from the cursor of each answer until nothing is left. Seven entries at a limit of 3
  // come as 3, 3 and 1.
  for (std::string c = cursor;;) {
    auto p = get("changes", {{"limit", "3"}, {"cursor", c}}, t).json();
    for (auto& e : p["entries"]) actions.push_back(e["action"]);
    c = p["cursor"];
    if (!p["has_more"].get<bool>()) break;
  }
  // One entry for each successful change, in order; the second "create" is the copy. Refused
  // requests leave none, the folder's delete does not list the file inside, and emptying the trash
  // adds nothing here.
  EXPECT_EQ(actions, (std::vector<std::string>{"create", "rename", "move", "create", "delete", "restore", "delete"}));
  EXPECT_EQ(get("changes", {{"limit", "10"}, {"cursor", cursor}, {"count_only", "1"}}, t).json()["count"], 7);
  // A cursor that can't be used is reported in the answer through cursor_valid. A client has to
  // look at that member and start over with a full listing.
  EXPECT_FALSE(get("changes", {{"limit", "10"}, {"cursor", "unbekannt"}}, t).json()["cursor_valid"].get<bool>());
  // Makes the feed forget its past, so even the cursor that worked a moment ago is no longer
  // valid.
  server->control("POST", "/changes/expire");
  EXPECT_FALSE(get("changes", {{"limit", "10"}, {"cursor", cursor}}, t).json()["cursor_valid"].get<bool>());

  // Ben moves his file out of the folder he shares with Anna: it is gone for her.
  std::string head = get("changes", {{"limit", "1000"}}, t).json()["cursor"];
  // For Ben this is a move, but Anna loses access with it. Her feed must say "delete", or her
  // client would keep a file she can no longer reach.
  EXPECT_EQ(post("mv", {{"type", "file"}, {"id", "110"}, {"folder_id", ""}}, ben()).status, 200);
  auto gone = get("changes", {{"limit", "10"}, {"cursor", head}}, t).json()["entries"];
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0]["action"], "delete");
  EXPECT_EQ(gone[0]["item_id"], 110);

  // Newest first: the top entry is Anna's own last delete, not Ben's move.
  auto act = get("activity", {{"limit", "3"}, {"offset", "0"}}, t).json()["entries"];
  ASSERT_EQ(act.size(), 3u);
  EXPECT_EQ(act[0]["action"], "delete");
  EXPECT_EQ(act[0]["user_name"], "Anna Berger");
}

TEST_F(ServerTest, DownloadsAnswerRangesAndGzipJson) {
  std::string t = anna();
  std::string auth = "Authorization: Bearer " + t;
  struct Case {
    std::string range;
    long status;
    std::string body, content_range;
  };
  // "Hallo Quillbank\n" is 16 bytes.
  std::vector<Case> cases = {
      {"", 200, "Hallo Quillbank\n", ""},
      {"bytes=0-", 206, "Hallo Quillbank\n", "bytes 0-15/16"},
      {"bytes=6-14", 206, "Quillbank", "bytes 6-14/16"},
      {"bytes=10-99", 206, "lbank\n", "bytes 10-15/16"},
      {"bytes=-4", 206, "ank\n", "bytes 12-15/16"},
      {"bytes=16-", 416, "", "bytes */16"},
      {"bytes=x-y", 200, "Hallo Quillbank\n", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> h = {auth};
    if (!c.range.empty()) h.push_back("Range: " + c.range);
    auto r = get("download", {{"file_id", "101"}}, "", h);
    EXPECT_EQ(r.status, c.status) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(r.body, c.body) << c.range;
    }
    // A missing header reads as empty here, so the rows with status 200 also check that no
    // Content-Range is sent.
    EXPECT_EQ(r.header("content-range"), c.content_range) << c.range;
  }
  auto versions = get("versions", {{"file_id", "101"}}, t).json()["versions"];
  ASSERT_EQ(versions.size(), 2u);
  // Versions are listed newest first, so the first version is at index 1. Its number differs from
  // its id, 102, which is what download_version takes.
  EXPECT_EQ(versions[1]["version_nr"], 1);
  EXPECT_EQ(get("download_version", {{"file_id", "101"}, {"version_id", "102"}}, t).body, "Erster Entwurf\n");
  // The first byte of a PNG is not text; the letters follow from the second on.
  EXPECT_EQ(get("thumbnail", {{"file_id", "105"}}, t).body.substr(1, 3), "PNG");
  EXPECT_EQ(get("thumbnail", {{"file_id", "101"}}, t).status, 404);

  auto empty = upload(t, "leer.txt", "");
  ASSERT_EQ(empty.status, 200);
  std::string empty_id = std::to_string(empty.json()["file"]["id"].get<long long>());
  // An empty file has no byte 0, so even the range "0-" can't be met and gives 416. A download
  // without a range works.
  EXPECT_EQ(get("download", {{"file_id", empty_id}}, "", {auth, "Range: bytes=0-"}).status, 416);
  EXPECT_EQ(get("download", {{"file_id", empty_id}}, t).status, 200);

  HttpCall c;
  c.url = server->base_url() + "/api/quillbank-external/ls?folder_id=0";
  c.headers = {auth};
  // The answer must name gzip in its header and still parse as JSON, which shows that the packed
  // body arrived intact.
  c.accept_gzip = true;
  auto gz = http(c);
  EXPECT_EQ(gz.header("content-encoding"), "gzip");
  EXPECT_EQ(gz.json()["folders"].size(), 3u);
}

TEST_F(ServerTest, ChunkedUploadChecksBlocksVersionsAndDuplicates) {
  std::string t = anna();
  // Tiny blocks let ten bytes of content cover an upload of several blocks with a short last one.
  server->control("POST", "/config", {{"chunk_size", 4}});
  auto r = upload(t, "neu.txt", "0123456789");  // three blocks of 4, 4, 2
  ASSERT_EQ(r.status, 200) << r.body;
  auto file = r.json()["file"];
  EXPECT_FALSE(r.json()["replaced"].get<bool>());
  EXPECT_EQ(file["size"], 10);
  EXPECT_EQ(file["checksum_sha256"], sha256("0123456789"));
  std::string id = std::to_string(file["id"].get<long long>());
  EXPECT_EQ(get("download", {{"file_id", id}}, t).body, "0123456789");

  // The same name without replace_file_id makes a second file with a number added; the first stays
  // untouched.
  EXPECT_EQ(upload(t, "neu.txt", "0123456789").json()["file"]["name"], "neu (1).txt");
  // 64 zeros have the form of a checksum but do not match the block, so the block itself is
  // refused and finalize is not reached.
  EXPECT_EQ(upload(t, "x.txt", "abcdef", {}, {}, std::string(64, '0')).status, 400);

  // The condition is the checksum, a colon and the version number of the content that the client
  // believes is there.
  std::string etag = file["checksum_sha256"].get<std::string>() + ":1";
  auto replaced = upload(t, "neu.txt", "zweite Fassung", {{"replace_file_id", id}}, {{"if_match", etag}});
  ASSERT_EQ(replaced.status, 200) << replaced.body;
  EXPECT_TRUE(replaced.json()["replaced"].get<bool>());
  EXPECT_EQ(replaced.json()["file"]["current_version"], 2);
  // The same condition again, but the file is at version 2 by now. The refusal with 412 keeps a
  // client from overwriting a change it has not seen.
  EXPECT_EQ(upload(t, "neu.txt", "dritte", {{"replace_file_id", id}}, {{"if_match", etag}}).status, 412);

  // Five MiB split into 3 and 2, both above the 1 MiB at which the upload helper waits for
  // 100-continue.
  server->control("POST", "/config", {{"chunk_size", 3u << 20}});
  std::string big(5u << 20, 'q');
  // One differing byte gives the uniform content a fixed mark, so bytes stored in the wrong place
  // would show.
  big[12345] = 'x';
  auto large = upload(t, "gross.bin", big);  // two blocks, each announced with 100-continue
  ASSERT_EQ(large.status, 200) << large.body;
  EXPECT_EQ(get("download", {{"file_id", std::to_string(large.json()["file"]["id"].get<long long>())}}, t).body, big);

  // Three uploads had this content or replaced it, but one file remains with it: "neu.txt" has
  // moved on to other content, and its old version does not count as a match. That is why the
  // search without a name finds one as well.
  auto matches = get("check_exists", {{"checksum", sha256("0123456789")}, {"filename", "neu (1).txt"}}, t).json();
  EXPECT_EQ(matches["matches"].size(), 1u);
  EXPECT_EQ(get("check_exists", {{"checksum", sha256("0123456789")}}, t).json()["matches"].size(), 1u);
  EXPECT_FALSE(get("check_exists", {{"checksum", sha256("nichts")}}, t).json()["exists"].get<bool>());
  // The results are keyed by checksum, so a client need not rely on their order, and unknown
  // checksums get an entry too.
  auto batch = post_json("batch_check_exists", {{"checksums", {sha256("zweite Fassung"), sha256("nichts")}}}, t).json();
  EXPECT_TRUE(batch["results"][sha256("zweite Fassung")]["exists"].get<bool>());
  EXPECT_FALSE(batch["results"][sha256("nichts")]["exists"].get<bool>());

  server->control("POST", "/config", {{"chunk_size", 4}});
  auto init = post("upload_init",
                   {{"filename", "halb.txt"},
                    {"total_size", "8"},
                    {"total_chunks", "2"},
                    {"checksum", sha256("abcdefgh")},
                    {"mime_type", "text/plain"},
                    {"folder_id", "0"}},
                   t)
                  .json();
  EXPECT_EQ(init["total_chunks"], 2);
  std::string uid = init["upload_id"];
  auto status = get("upload_status", {{"upload_id", uid}}, t).json();
  // Indices start at zero. Eight bytes at size 4 make two blocks, and neither has been sent.
  EXPECT_EQ(status["missing_chunks"], json::parse("[0,1]"));
  // Finalizing with missing blocks is a conflict, not the end of the upload: it can still be
  // aborted afterwards, and is unknown from then on.
  EXPECT_EQ(post("upload_finalize", {{"upload_id", uid}}, t).status, 409);
  EXPECT_EQ(post("upload_abort", {{"upload_id", uid}}, t).status, 200);
  EXPECT_EQ(get("upload_status", {{"upload_id", uid}}, t).status, 404);
}

TEST_F(ServerTest, SharingLinksTagsCommentsLocksAndBatch) {
  std::string a = anna(), b = ben();
  auto share =
      post("share", {{"item_type", "file"}, {"item_id", "101"}, {"shared_with", "2"}, {"permission", "view"}}, a);
  ASSERT_EQ(share.status, 200) << share.body;
  EXPECT_EQ(share.json()["share"]["shared_with_name"], "Ben Keller");
  EXPECT_EQ(get("shares", {}, b).json()["items"][0]["file"]["id"], 101);
  EXPECT_EQ(get("shares_by_me", {{"limit", "10"}, {"offset", "0"}}, a).json()["items"].size(), 1u);
  // Ben gets 403 and not 404, because the share lets him know of the file. The permission "view"
  // covers neither downloading nor renaming.
  EXPECT_EQ(get("download", {{"file_id", "101"}}, b).status, 403);  // view only
  EXPECT_EQ(post("rename", {{"type", "file"}, {"id", "101"}, {"name", "x"}}, b).status, 403);
  EXPECT_EQ(post("share", {{"item_type", "file"}, {"item_id", "101"}, {"shared_with", "2"}, {"permission", "alles"}}, a)
                .status,
            400);
  EXPECT_EQ(get("users", {{"q", "ben"}, {"limit", "5"}}, a).json()["users"][0]["id"], 2);

  auto link = post("public_link",
                   {{"item_type", "file"}, {"item_id", "101"}, {"password", "geheim"}, {"download_limit", "1"}}, a)
                  .json()["link"];
  EXPECT_TRUE(link["has_password"].get<bool>());
  // The answer has no ready address, so the test builds one from the link's token.
  EXPECT_FALSE(link.contains("url"));
  HttpCall page;
  page.url = server->base_url() + "/share/" + link["token"].get<std::string>();
  // A request without the password is refused and does not use up the single download allowed,
  // since the next one succeeds. The one after that meets the limit.
  EXPECT_EQ(http(page).status, 401);
  page.url += "?password=geheim";
  EXPECT_EQ(http(page).body, "Hallo Quillbank\n");
  EXPECT_EQ(http(page).status, 410);  // limit reached
  // An empty password removes it and a limit of 0 means none, shown as null. The count of past
  // downloads is kept, and the refused requests are not in it.
  auto updated =
      post("public_link_update",
           {{"link_id", std::to_string(link["id"].get<long long>())}, {"password", ""}, {"download_limit", "0"}}, a)
          .json()["link"];
  EXPECT_FALSE(updated["has_password"].get<bool>());
  EXPECT_TRUE(updated["download_limit"].is_null());
  EXPECT_EQ(updated["download_count"], 1);
  std::string link_id = std::to_string(link["id"].get<long long>());
  auto expired = post("public_link_update", {{"link_id", link_id}, {"expires_at", "2020-01-01T10:00:00Z"}}, a);
  // The time is given in ISO form with T and Z and comes back in the server's own UTC text form.
  EXPECT_EQ(expired.json()["link"]["expires_at"], "2020-01-01 10:00:00");
  page.url = server->base_url() + "/share/" + link["token"].get<std::string>();
  // The password and the limit are gone by now, so the 410 can come just from the expiry date.
  EXPECT_EQ(http(page).status, 410);
  EXPECT_EQ(post("public_link_update", {{"link_id", link_id}, {"expires_at", "morgen"}}, a).status, 400);

  auto tag = post("tag_create", {{"name", "Wichtig"}, {"color", "#E53935"}}, a).json()["tag"];
  std::string tag_id = std::to_string(tag["id"].get<long long>());
  // Tag names clash without regard to case: "wichtig" is taken by "Wichtig".
  EXPECT_EQ(post("tag_create", {{"name", "wichtig"}, {"color", ""}}, a).status, 409);
  EXPECT_EQ(post("file_tag", {{"file_id", "101"}, {"tag_id", tag_id}}, a).status, 200);
  EXPECT_EQ(get("file_tags", {{"file_id", "101"}}, a).json()["tags"][0]["name"], "Wichtig");
  EXPECT_EQ(get("files_by_tag", {{"tag_id", tag_id}, {"limit", "10"}, {"offset", "0"}}, a).json()["files"].size(), 1u);

  auto comment = post("comment_add", {{"file_id", "101"}, {"body", "Gut so"}}, b);
  // Permission to view is enough to comment, although it does not allow a download.
  ASSERT_EQ(comment.status, 200);
  EXPECT_EQ(get("comments", {{"file_id", "101"}}, a).json()["comments"][0]["user_name"], "Ben Keller");
  EXPECT_EQ(post("comment_add", {{"file_id", "101"}, {"body", "  "}}, b).status, 400);

  auto lock = post("lock", {{"file_id", "110"}, {"duration", "60"}}, b).json()["lock"];
  EXPECT_EQ(lock["user_id"], 2);
  // Ben holds the lock on this file, so Anna's change is refused with 423 while it lasts.
  EXPECT_EQ(post("rename", {{"type", "file"}, {"id", "110"}, {"name", "y.txt"}}, a).status, 423);
  auto status_for_anna = get("lock_status", {{"file_id", "110"}}, a).json()["lock"];
  // Anna may see that the file is locked, but the token needed to unlock it is shown to its holder
  // alone.
  EXPECT_TRUE(status_for_anna["token"].is_null());
  EXPECT_EQ(get("lock_status", {{"file_id", "110"}}, b).json()["lock"]["token"], lock["lock_token"]);
  EXPECT_EQ(post("unlock", {{"file_id", "110"}, {"lock_token", lock["lock_token"]}}, b).status, 200);
  EXPECT_TRUE(get("lock_status", {{"file_id", "110"}}, a).json()["lock"].is_null());

  // The second operation names a file that does not exist and the third has no parameters. Each
  // gets its own result in the order sent, and the failures do not undo the first: the favorite is
  // there afterwards.
  auto batch = post_json("batch",
                         {{"operations",
                           {{{"action", "favorite"}, {"params", {{"item_id", "100"}, {"item_type", "folder"}}}},
                            {{"action", "rm"}, {"params", {{"id", "999"}, {"type", "file"}}}},
                            {{"action", "upload_init"}, {"params", json::object()}}}}},
                         a)
                   .json()["results"];
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_TRUE(batch[0]["success"].get<bool>());
  EXPECT_FALSE(batch[1]["success"].get<bool>());
  EXPECT_FALSE(batch[2]["success"].get<bool>());
  EXPECT_EQ(get("favorites", {}, a).json()["items"][0]["folder"]["id"], 100);
}

TEST_F(ServerTest, InjectedFaultsReplaceTheNextAnswers) {
  std::string t = anna();
  std::string auth = "Authorization: Bearer " + t;
  // A fault, the extra headers the request needs, the expected status and a check of what the
  // client then sees.
  struct Case {
    Fault fault;
    std::vector<std::string> headers;
    long status;
    std::function<void(const HttpResult&)> check;
  };
  // The order matters towards the end: the last row replaces file 101 for good, so the rows that
  // expect its original 16 bytes must come before it. Status 0 stands for a connection closed
  // without an answer. With truncate the status still arrives, but the body ends early and the
  // client reports an error.
  std::vector<Case> cases = {
      {Fault::status("ls", 503).error("Wartung"),
       {},
       503,
       [](const HttpResult& r) { EXPECT_EQ(r.json()["error"], "Wartung"); }},
      {Fault::status("ls", 502), {}, 502, [](const HttpResult& r) { EXPECT_TRUE(r.body.empty()); }},
      {Fault::error_200("ls", "kaputt"), {}, 200, [](const HttpResult& r) { EXPECT_EQ(r.json()["error"], "kaputt"); }},
      {Fault::invalid_json("ls"), {}, 200, [](const HttpResult& r) { EXPECT_TRUE(r.json().is_discarded()); }},
      {Fault::delay("ls", 50), {}, 200, [](const HttpResult& r) { EXPECT_TRUE(r.json().contains("folders")); }},
      {Fault::close("ls"), {}, 0, [](const HttpResult& r) { EXPECT_FALSE(r.error.empty()); }},
      {Fault::redirect("ls"),
       {},
       307,
       [](const HttpResult& r) { EXPECT_EQ(r.header("location").rfind("http://localhost:", 0), 0u); }},
      {Fault::short_body("download"),
       {"Range: bytes=0-9"},
       206,
       [](const HttpResult& r) {
         // The header promises ten bytes while five arrive, so a client has to count what it
         // receives.
         EXPECT_EQ(r.header("content-range"), "bytes 0-9/16");
         EXPECT_EQ(r.body, "Hallo");
       }},
      {Fault::cap_range("download", 3),
       {"Range: bytes=0-"},
       206,
       [](const HttpResult& r) {
         // The client asked for everything from 0, but the answer stops after three bytes and says
         // so correctly. A client has to ask again for the rest.
         EXPECT_EQ(r.header("content-range"), "bytes 0-2/16");
         EXPECT_EQ(r.body, "Hal");
       }},
      {Fault::misplaced_range("download", 6),
       {"Range: bytes=0-4"},
       206,
       [](const HttpResult& r) {
         // Five bytes were asked for from 0, and five come from 6 on, correctly labelled. A client
         // that ignores the header would store them in the wrong place.
         EXPECT_EQ(r.header("content-range"), "bytes 6-10/16");
         EXPECT_EQ(r.body, "Quill");
       }},
      {Fault::wrong_content_range("download"),
       {"Range: bytes=6-"},
       206,
       [](const HttpResult& r) { EXPECT_EQ(r.header("content-range"), "bytes=6-15/16"); }},
      {Fault::ignore_range("download"),
       {"Range: bytes=6-"},
       200,
       [](const HttpResult& r) { EXPECT_EQ(r.body, "Hallo Quillbank\n"); }},
      {Fault::truncate("download"), {}, 200, [](const HttpResult& r) { EXPECT_FALSE(r.error.empty()); }},
      // Changes made right before the answer: the answer shows them.
      {Fault::add_first("ls", {{"owner", "anna@quillbank.test"}, {"name", "0-vorab.txt"}, {"content", "v"}}),
       {},
       200,
       [](const HttpResult& r) { EXPECT_EQ(r.json()["files"][0]["name"], "0-vorab.txt"); }},
      {Fault::add_first("download", {{"owner", "anna@quillbank.test"}, {"replace_id", 101}, {"size", 3}, {"byte", 'n'}}),
       {},
       200,
       [](const HttpResult& r) { EXPECT_EQ(r.body, "nnn"); }},
  };
  for (const auto& c : cases) {
    // The fault waits on the server for the next request to its action, so the matching request
    // must follow before anything else calls that action.
    server->inject_fault(c.fault);
    std::string action = c.fault.spec()["action"];
    std::vector<std::string> h = c.headers;
    h.push_back(auth);
    // Each row needs a query that would succeed without the fault, or the second request below
    // could not prove that the fault is used up.
    Pairs q = action == "download" ? Pairs{{"file_id", "101"}} : Pairs{{"folder_id", "0"}};
    auto r = get(action, q, "", h);
    EXPECT_EQ(r.status, c.status) << c.fault.spec().dump();
    c.check(r);
    EXPECT_EQ(get(action, q, t).status, 200) << "fault outlived its count: " << c.fault.spec().dump();
  }
  server->inject_fault(Fault::remove_first("ls", 101));
  // File 101 is the single file in folder 100. It is removed before the answer is made, so the
  // listing is already empty.
  EXPECT_EQ(get("ls", {{"folder_id", "100"}}, t).json()["files"].size(), 0u);
  server->inject_fault(Fault::status(Fault::kAnyAction, 500).times(2));
  // The two faults are used up by two different actions, as they are not bound to one. The third
  // request succeeds again.
  EXPECT_EQ(get("me", {}, t).status, 500);
  EXPECT_EQ(post("mkdir", {{"name", "x"}, {"parent_id", "0"}}, t).status, 500);
  EXPECT_EQ(get("me", {}, t).status, 200);
  // The control interface refuses a kind it does not know.
  EXPECT_THROW(server->control("POST", "/faults", {{"action", "ls"}, {"kind", "unbekannt"}}), std::runtime_error);
}

// Other accounts on this computer reach loopback too: the control interface
// answers only with the secret the server printed, and its log shows no
// token and no password to anyone but the fixture that started the server.
TEST_F(ServerTest, ControlNeedsTheSecretAndTheLogHidesSecrets) {
  ASSERT_EQ(server->control_secret().size(), 64u);
  // Sends just the headers it is given, so a request can go out with no secret or a wrong one.
  const auto control_get = [&](const std::string& path, std::vector<std::string> headers) {
    HttpCall c;
    c.url = server->base_url() + "/_control" + path;
    c.headers = std::move(headers);
    return http(c);
  };
  const std::string header = std::string(kControlSecretHeader) + ": ";
  EXPECT_EQ(control_get("/requests", {}).status, 403);
  // The wrong secret has the right length, so the refusal depends on the content and not on the
  // form.
  EXPECT_EQ(control_get("/users", {header + std::string(64, '0')}).status, 403);
  HttpCall mint;
  mint.method = "POST";
  mint.url = server->base_url() + "/_control/token";
  mint.body = R"({"email":"anna@quillbank.test"})";
  // Making tokens is the most harmful thing the interface could give away, so it is tried as well
  // as the reading of the log.
  EXPECT_EQ(http(mint).status, 403);

  // The token is fetched before the log is cleared, which leaves exactly the three requests below
  // in it.
  std::string t = anna();
  server->clear_requests();
  post("auth_login", {{"email", std::string(accounts::ben.email)}, {"password", std::string(accounts::ben.password)}});
  post("public_link_update", {{"id", "1"}, {"password", "link-geheim"}}, t);
  get("ls", {{"folder_id", "0"}}, t);
  // What the log itself holds.
  const auto raw = control_get("/requests", {header + server->control_secret()});
  ASSERT_EQ(raw.status, 200);
  // Searches the whole raw text, so a secret would be found in headers, form fields or body alike.
  for (const std::string& secret : {t, std::string(accounts::ben.password), std::string("link-geheim")})
    EXPECT_EQ(raw.body.find(secret), std::string::npos) << secret;
  // What the fixture shows.
  auto log = server->requests();
  // Reading the log through the control interface has not added to it.
  ASSERT_EQ(log.size(), 3u);
  // The test's own process still sees the real values, so tests can check what a client sent. The
  // pairs keep their order, which puts the password second.
  EXPECT_EQ(log[0]["form"][1], json::array({"password", std::string(accounts::ben.password)}));
  EXPECT_NE(log[0]["body"].get<std::string>().find("password="), std::string::npos);
  EXPECT_EQ(log[1]["form"][1], json::array({"password", "link-geheim"}));
  EXPECT_EQ(log[2]["headers"]["authorization"], "Bearer " + t);
}

TEST_F(ServerTest, RequestLogShowsWhatTheClientSent) {
  std::string t = anna();
  server->clear_requests();
  post("mkdir", {{"name", "Log"}, {"parent_id", "0"}}, t);
  get("ls", {{"folder_id", "0"}, {"sort", "name"}}, t, {"Accept-Language: de"});
  auto log = server->requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["method"], "POST");
  EXPECT_EQ(log[0]["path"], "/api/quillbank-external/mkdir");
  // Logged as a list of pairs and not as an object, so order and repeated names are kept.
  EXPECT_EQ(log[0]["form"], json::parse(R"([["name","Log"],["parent_id","0"]])"));
  EXPECT_EQ(log[0]["headers"]["authorization"], "Bearer " + t);
  EXPECT_EQ(log[1]["query_pairs"], json::parse(R"([["folder_id","0"],["sort","name"]])"));
  // Header names are logged in lower case, whatever the client wrote.
  EXPECT_EQ(log[1]["headers"]["accept-language"], "de");
  auto made = server->control("POST", "/files", {{"name", "gross.bin"}, {"size", 3000000}});
  // A size without content is enough to make a large file; the test need not send its bytes.
  EXPECT_EQ(made["file"]["size"], 3000000);
  auto stored = server->control("GET", "/files");
  EXPECT_EQ(stored["files"].back()["name"], "gross.bin");
  // Puts an empty store in place and clears the log. The accounts remain, but the token is fetched
  // anew afterwards. Even the folder shared by Ben is gone.
  server->reset("empty");
  EXPECT_TRUE(server->requests().empty());
  EXPECT_EQ(get("ls", {{"folder_id", "0"}}, anna()).json()["folders"].size(), 0u);
}

TEST_F(ServerTest, FilesMadeInBulkShareOneBlobAndKeepNamesUnique) {
  const std::string t = anna();
  auto made = server->control("POST", "/files",
                              {{"folder_id", 100}, {"name", "Rechnung {n}.pdf"}, {"count", 1000}, {"size", 3000}});
  EXPECT_EQ(made["count"], 1000);
  // Collects names over as many pages as there are. As a set drops duplicates, the count at the
  // end also proves the names to be unique.
  auto names_in = [&](const std::string& folder) {
    std::set<std::string> names;
    for (int offset = 0;; offset += 1000) {
      auto page =
          get("ls", {{"folder_id", folder}, {"limit", "1000"}, {"offset", std::to_string(offset)}}, t).json()["files"];
      // With 1001 files the pages hold 1000, 1 and 0 entries; the empty page ends the loop.
      if (page.empty()) return names;
      for (const auto& f : page) names.insert(f["name"].get<std::string>());
    }
  };
  auto names = names_in("100");
  EXPECT_EQ(names.size(), 1001u);  // with "Bericht.txt"
  // The numbering starts at 0, so 1000 files end at 999.
  EXPECT_TRUE(names.count("Rechnung 0.pdf") && names.count("Rechnung 999.pdf"));
  // Every one reads as the fill pattern.
  std::int64_t last = made["last_id"];
  auto bytes = get("download", {{"file_id", std::to_string(last)}}, t, {"Range: bytes=1000-1099"}).body;
  std::string expected(100, '\0');
  // The pattern depends on the position in the file, so the expected bytes are made for offset
  // 1000. The range 1000-1099 is inclusive and gives the 100 bytes compared here.
  fill(expected.data(), expected.size(), 1000);
  EXPECT_EQ(bytes, expected);

  // A name without "{n}" gets the number before its extension; a clash
  // with a name in the folder adds nothing.
  server->control("POST", "/files", {{"name", "Foto.jpg"}, {"count", 2}, {"content", "x"}});
  EXPECT_EQ(get("ls", {{"folder_id", "0"}}, t).json()["files"].size(), 3u);  // Notizen.md, Foto 0/1.jpg
  // Of these 2000 names the first 1000 exist already. The request fails as a whole, and the
  // unchanged count below shows that the free names were not added either.
  EXPECT_THROW(server->control("POST", "/files", {{"folder_id", 100}, {"name", "Rechnung {n}.pdf"}, {"count", 2000}}),
               std::runtime_error);
  EXPECT_EQ(names_in("100").size(), 1001u);
}

TEST_F(ServerTest, ServesTheLogosThatDiscoveryNames) {
  HttpCall c;
  c.url = server->base_url() + "/mod-api/settings/config";
  auto config = http(c).json()["config"];
  std::vector<std::string> logos;
  for (const char* key : {"logo_url", "dark_logo_url"}) {
    // The addresses in the configuration are paths without a host, so the server's own base goes
    // in front.
    c.url = server->base_url() + config[key].get<std::string>();
    auto r = http(c);
    ASSERT_EQ(r.status, 200) << key;
    EXPECT_EQ(r.header("content-type"), "image/png");
    // The eight bytes that open each PNG file. The length is given so that the comparison covers
    // exactly these.
    EXPECT_EQ(r.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    logos.push_back(r.body);
  }
  // The dark logo must be a picture of its own, not the same one under a second name.
  EXPECT_NE(logos[0], logos[1]);
  c.url = server->base_url() + "/static/unbekannt.png";
  EXPECT_EQ(http(c).status, 404);
}

TEST_F(ServerTest, LiveChannelChecksTheTokenWelcomesReplaysAndSendsEvents) {
  std::string t = anna();
  // The token is checked during the handshake, so a bad one ends in a plain HTTP status and no
  // channel is opened.
  EXPECT_EQ(WsClient(server->port(), "/ws", "falsch").status(), 401);
  EXPECT_EQ(WsClient(server->port(), "/ws", "").status(), 401);
  auto caps = get("capabilities", {}, t).json();
  EXPECT_EQ(caps["websocket_url"], server->ws_url());

  // Read before connecting, as the reference for the sequence numbers below.
  long long head = server->control("GET", "/live")["seq"];
  WsClient ws(server->port(), "/ws", t);
  ASSERT_EQ(ws.status(), 101);
  // A message that does not come is turned into JSON null, so the comparison fails with a clear
  // report instead of the parser throwing.
  auto welcome = json::parse(ws.receive().value_or("null"));
  EXPECT_EQ(welcome["type"], "welcome");
  EXPECT_EQ(welcome["seq"], head);
  ws.send(R"({"action":"subscribe","topics":["quillbank"]})");
  EXPECT_EQ(json::parse(ws.receive().value_or("null"))["type"], "subscribed");

  post("mkdir", {{"name", "Live"}, {"parent_id", "100"}}, t);
  auto event = json::parse(ws.receive().value_or("null"));
  // The mkdir above is the one change since, so its event must bear the very next number.
  EXPECT_EQ(event["seq"], head + 1);
  EXPECT_EQ(event["events"][0]["type"], "quillbank-folder-created");
  EXPECT_EQ(event["events"][0]["data"]["name"], "Live");
  EXPECT_EQ(event["events"][0]["data"]["parent_id"], 100);

  // Asks for the events after the given number, which is again the one event. The ping sent right
  // behind it marks the end: once the pong arrives, the replay is complete.
  ws.send(R"({"action":"replay","since_seq":)" + std::to_string(head) + "}");
  ws.send(R"({"action":"ping"})");
  EXPECT_EQ(json::parse(ws.receive().value_or("null"))["seq"], head + 1);
  EXPECT_EQ(json::parse(ws.receive().value_or("null"))["type"], "pong");

  // Ben sees no event about Anna's private folder.
  WsClient other(server->port(), "/ws", ben());
  // Takes the welcome off the line first, so that the loop below starts with the replay.
  ASSERT_TRUE(other.receive().has_value());
  // Replays from the very beginning, so an event that Ben must not see would have to turn up
  // before the pong.
  other.send(R"({"action":"replay","since_seq":0})");
  other.send(R"({"action":"ping"})");
  auto first = json::parse(other.receive().value_or("null"));
  while (first["type"] != "pong") {
    for (auto& e : first["events"]) EXPECT_NE(e["data"]["name"], "Live");
    first = json::parse(other.receive().value_or("null"));
  }

  server->control("POST", "/config", {{"welcome_seq", "never"}});
  WsClient silent(server->port(), "/ws", t);
  // Waits 300 ms without a message: the connection is open, but the welcome is held back by the
  // setting.
  EXPECT_FALSE(silent.receive(300).has_value());
  server->control("POST", "/config", {{"welcome_seq", 42}});
  EXPECT_EQ(json::parse(WsClient(server->port(), "/ws", t).receive().value_or("null"))["seq"], 42);

  // The message goes out as given. Its number is a text and not a number, which lets tests show a
  // client a form it may not expect.
  server->control("POST", "/live/send", {{"message", {{"seq", "7"}, {"events", json::array()}}}});
  EXPECT_EQ(json::parse(ws.receive().value_or("null"))["seq"], "7");
  server->control("POST", "/live/drop");
  // A dropped channel and a silent one both give no message, so the wait is limited to two
  // seconds.
  EXPECT_FALSE(ws.receive(2000).has_value());
  bool logged = false;
  // Messages on the channel are logged beside the HTTP requests under the method "WS", with the
  // text as it was sent.
  for (const auto& r : server->requests())
    logged |= r["method"] == "WS" && r["body"] == R"({"action":"subscribe","topics":["quillbank"]})";
  EXPECT_TRUE(logged);
}

TEST_F(ServerTest, MalformedRequestsGetClearErrors) {
  std::string t = anna();
  EXPECT_EQ(get("ls", {{"folder_id", "abc"}}, t).status, 400);
  EXPECT_EQ(get("info", {{"type", "datei"}, {"id", "1"}}, t).status, 400);
  // An unknown action is 404, while a known one called with the wrong method is 405. GET must not
  // be able to change anything.
  EXPECT_EQ(get("keine_aktion", {}, t).status, 404);
  EXPECT_EQ(get("mkdir", {{"name", "x"}}, t).status, 405);
  EXPECT_EQ(post("rename", {{"type", "file"}, {"id", "101"}, {"name", ".."}}, t).status, 400);
  // The body is valid JSON but a plain string, so the check has to look at its kind and not just
  // whether it parses.
  EXPECT_EQ(post_json("batch", json("kein objekt"), t).status, 400);
  HttpCall big;
  big.method = "POST";
  big.url = server->base_url() + "/api/quillbank-external/mkdir";
  big.headers = {"Authorization: Bearer " + t, "Content-Type: application/x-www-form-urlencoded"};
  // One MiB above the 8 MiB that plain actions accept. The answer must still reach the client as
  // readable JSON, although the body is not wanted.
  big.body = std::string(9u << 20, 'a');
  auto r = http(big);
  EXPECT_EQ(r.status, 413);
  EXPECT_TRUE(r.json().contains("error"));

  // A request line that is not HTTP at all.
  WsClient garbage(server->port(), "kaputt kaputt", "");
  // The text takes the place of the path. Its blank gives the request line one part too many, so
  // it can't be parsed.
  EXPECT_EQ(garbage.status(), 400);
  EXPECT_EQ(get("me", {}, t).status, 200);  // still serving
}

// Over HTTPS with the fixture's throwaway authority and with a certificate of
// the caller's own.
TEST(ServerTlsTest, ServesHttpsWithAThrowawayOrAGivenCertificate) {
  namespace fs = std::filesystem;
  // The process number keeps test runs at the same time from using each other's files.
  fs::path dir = fs::temp_directory_path() / ("vq-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TlsFiles own = make_throwaway_ca(dir.string());
  // A folder of its own, so that the second authority does not write over the files of the first.
  fs::create_directories(dir / "andere");
  TlsFiles other = make_throwaway_ca((dir / "andere").string());
  // The first variant leaves the authority empty, because its file is known only once the server
  // has started. The second brings its own certificate and authority.
  std::vector<std::pair<TestServerOptions, std::string>> variants = {
      {{.tls = true}, ""},
      {{.cert_file = own.cert_file, .key_file = own.key_file}, own.ca_file},
  };
  // Taken by reference, as the missing authority is filled in here.
  for (auto& [options, ca] : variants) {
    auto server = TestServer::start(options);
    if (ca.empty()) ca = server->ca_file();
    EXPECT_EQ(server->base_url().rfind("https://", 0), 0u);
    HttpCall c;
    c.url = server->base_url() + "/mod-api/settings/config";
    c.ca_file = ca;
    EXPECT_EQ(http(c).json()["system"], "VARNEL");
    for (const char* host : {"localhost", "127.0.0.1"}) {
      // The certificate has to cover both the name and the address, since clients may use either.
      c.url = "https://" + std::string(host) + ":" + std::to_string(server->port()) + "/mod-api/settings/config";
      EXPECT_EQ(http(c).status, 200) << host << " " << http(c).error;
    }
    std::string t = server->token_for(accounts::anna);
    c.url = server->base_url() + "/api/quillbank-external/download?file_id=101";
    c.headers = {"Authorization: Bearer " + t, "Range: bytes=6-"};
    EXPECT_EQ(http(c).body, "Quillbank\n");
    c.url = server->base_url() + "/api/quillbank-external/capabilities";
    // Over TLS the live channel's address must change to wss as well, or a client would be sent to
    // an unprotected one.
    EXPECT_EQ(http(c).json()["websocket_url"].get<std::string>().rfind("wss://", 0), 0u);
    // Another authority does not make the server trusted.
    c.ca_file = other.ca_file;
    // The same request as before, with just the trusted authority changed, so a failure can come
    // from the certificate check alone.
    EXPECT_NE(http(c).status, 200);
  }
  // The private key must not be readable, writable or executable for the file's group.
  EXPECT_EQ(fs::status(own.key_file).permissions() & fs::perms::group_all, fs::perms::none);

  // A certificate for other names holds only those.
  fs::create_directories(dir / "nur-localhost");
  TlsFiles named = make_throwaway_ca((dir / "nur-localhost").string(), {.names = "DNS:localhost"});
  auto server = TestServer::start({.cert_file = named.cert_file, .key_file = named.key_file});
  HttpCall c;
  c.ca_file = named.ca_file;
  c.url = "https://localhost:" + std::to_string(server->port()) + "/mod-api/settings/config";
  // The certificate holds just the name "localhost", and this address uses it.
  EXPECT_EQ(http(c).status, 200);
  c.url = server->base_url() + "/mod-api/settings/config";
  // Server and authority are the same as in the line above; the host in the address differs and is
  // not in the certificate. The connection fails before any HTTP answer, hence status 0.
  EXPECT_EQ(http(c).status, 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vq::testing
