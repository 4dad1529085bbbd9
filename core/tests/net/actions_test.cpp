// What each action sends (method, action, query or form in order) and how the
// sign-in and the few actions with rules of their own read their answers.

#include <gtest/gtest.h>

#include <functional>

#include "net_test_util.h"
#include "scripted_server.h"

namespace {

using namespace vq::net;
using vq::testing::make_client;
using vq::testing::Recorded;
using vq::testing::Reply;
using vq::testing::ScriptedServer;
using K = ApiError::Kind;

// One row of the table: name only labels a failure, call makes a single request, and the remaining
// members are what the server must have received. params is compared as encoded text, so the order
// of the parameters matters too.
struct Sent {
  const char* name;
  std::function<void(ApiClient&)> call;
  const char* method;
  const char* action;
  const char* params;  // query of a GET, form body of a POST
};

TEST(Actions, ParametersAsSent) {
  // Every request gets the same empty object. Many actions cannot read a result from that, which
  // is why the calls discard what they return: only the request counts here.
  ScriptedServer server([](const Recorded&) { return Reply::json("{}"); });
  auto api = make_client(server.base_url(), "t");
  // A client id that login accepts and sends as approval_client. The rows with 15 letters and with
  // a dot show ids that are left out without an error, so the sign-in itself still goes ahead.
  const std::string id(32, 'a');
  // Folder 0 is not sent alike everywhere: ls and mkdir send 0, tree sends an empty parent_id, and
  // mv and cp send an empty folder_id, cp also for a negative one. An optional argument without a
  // value is left out, while an empty text is sent as an empty parameter, as with cursor, password
  // and totp_code. The device name in push_register differs: a blank one is left out, any other
  // goes out with its spaces. Spaces are encoded as plus signs.
  const Sent cases[] = {
      {"ls root", [](ApiClient& a) { (void)a.list_folder(0, 50, 0, "name", "asc"); }, "GET", "ls",
       "folder_id=0&limit=50&offset=0&sort=name&dir=asc"},
      {"info", [](ApiClient& a) { (void)a.get_item_info("file", 5); }, "GET", "info", "type=file&id=5"},
      {"tree root", [](ApiClient& a) { (void)a.get_folder_tree(0, 3); }, "GET", "tree", "parent_id=&max_depth=3"},
      {"tree", [](ApiClient& a) { (void)a.get_folder_tree(7, -1); }, "GET", "tree", "parent_id=7&max_depth=-1"},
      {"search", [](ApiClient& a) { (void)a.search("a b&c=ü", 20, 0); }, "GET", "search",
       "q=a+b%26c%3D%C3%BC&limit=20&offset=0"},
      {"recent", [](ApiClient& a) { (void)a.get_recent(10); }, "GET", "recent", "limit=10"},
      {"favorites", [](ApiClient& a) { (void)a.get_favorites(); }, "GET", "favorites", ""},
      {"favorite", [](ApiClient& a) { (void)a.toggle_favorite("folder", 3); }, "POST", "favorite",
       "item_type=folder&item_id=3"},
      {"trash", [](ApiClient& a) { (void)a.get_trash(10, 20); }, "GET", "trash", "limit=10&offset=20"},
      {"empty_trash", [](ApiClient& a) { (void)a.empty_trash(); }, "POST", "empty_trash", ""},
      {"restore", [](ApiClient& a) { (void)a.restore_item("file", -4); }, "POST", "restore", "type=file&id=-4"},
      {"mkdir", [](ApiClient& a) { (void)a.create_folder("Neuer Ordner", 0); }, "POST", "mkdir",
       "name=Neuer+Ordner&parent_id=0"},
      {"rename", [](ApiClient& a) { (void)a.rename_item("file", 1, " ä.txt"); }, "POST", "rename",
       "type=file&id=1&name=+%C3%A4.txt"},
      {"mv root", [](ApiClient& a) { (void)a.move_item("file", 2, 0); }, "POST", "mv", "type=file&id=2&folder_id="},
      {"cp", [](ApiClient& a) { (void)a.copy_item("folder", 2, 9); }, "POST", "cp", "type=folder&id=2&folder_id=9"},
      {"cp negative", [](ApiClient& a) { (void)a.copy_item("folder", 2, -9); }, "POST", "cp",
       "type=folder&id=2&folder_id="},
      {"rm", [](ApiClient& a) { (void)a.delete_item("file", 2); }, "POST", "rm", "type=file&id=2"},
      {"changes", [](ApiClient& a) { (void)a.get_changes(std::nullopt, 100, false); }, "GET", "changes", "limit=100"},
      {"changes all", [](ApiClient& a) { (void)a.get_changes("", 100, true); }, "GET", "changes",
       "limit=100&cursor=&count_only=1"},
      {"activity", [](ApiClient& a) { (void)a.get_activity(20, 0, std::nullopt, std::nullopt); }, "GET", "activity",
       "limit=20&offset=0"},
      {"activity id", [](ApiClient& a) { (void)a.get_activity(20, 0, std::nullopt, 7); }, "GET", "activity",
       "limit=20&offset=0&item_id=7"},
      {"activity both", [](ApiClient& a) { (void)a.get_activity(1, 2, "file", 7); }, "GET", "activity",
       "limit=1&offset=2&item_type=file&item_id=7"},
      {"share", [](ApiClient& a) { (void)a.share_item("file", 1, 2, "edit"); }, "POST", "share",
       "item_type=file&item_id=1&shared_with=2&permission=edit"},
      {"unshare", [](ApiClient& a) { (void)a.unshare(3); }, "POST", "unshare", "share_id=3"},
      {"item_shares", [](ApiClient& a) { (void)a.get_item_shares("file", 1); }, "GET", "item_shares",
       "item_type=file&item_id=1"},
      {"shares", [](ApiClient& a) { (void)a.get_shared_with_me(); }, "GET", "shares", ""},
      {"shares_by_me", [](ApiClient& a) { (void)a.get_shared_by_me(5, 10); }, "GET", "shares_by_me",
       "limit=5&offset=10"},
      {"users", [](ApiClient& a) { (void)a.search_users("", 10); }, "GET", "users", "q=&limit=10"},
      {"link bare", [](ApiClient& a) { (void)a.create_public_link("file", 1, std::nullopt, std::nullopt, std::nullopt); },
       "POST", "public_link", "item_type=file&item_id=1"},
      {"link empty pw", [](ApiClient& a) { (void)a.create_public_link("file", 1, "", std::nullopt, std::nullopt); },
       "POST", "public_link", "item_type=file&item_id=1&password="},
      {"link update limit", [](ApiClient& a) { (void)a.update_public_link(4, std::nullopt, std::nullopt, 0); }, "POST",
       "public_link_update", "link_id=4&download_limit=0"},
      {"link update all", [](ApiClient& a) { (void)a.update_public_link(4, "pw", "2027-01-01 00:00:00", 5); }, "POST",
       "public_link_update", "link_id=4&password=pw&expires_at=2027-01-01+00%3A00%3A00&download_limit=5"},
      {"link revoke", [](ApiClient& a) { (void)a.revoke_public_link(4); }, "POST", "public_link_revoke", "link_id=4"},
      {"links", [](ApiClient& a) { (void)a.get_public_links("folder", 2); }, "GET", "public_links",
       "item_type=folder&item_id=2"},
      {"tags", [](ApiClient& a) { (void)a.get_tags(); }, "GET", "tags", ""},
      {"tag_create", [](ApiClient& a) { (void)a.create_tag("rot", "#ff0000"); }, "POST", "tag_create",
       "name=rot&color=%23ff0000"},
      {"file_tag", [](ApiClient& a) { (void)a.tag_file(1, 2); }, "POST", "file_tag", "file_id=1&tag_id=2"},
      {"file_untag", [](ApiClient& a) { (void)a.untag_file(1, 2); }, "POST", "file_untag", "file_id=1&tag_id=2"},
      {"file_tags", [](ApiClient& a) { (void)a.get_file_tags(1); }, "GET", "file_tags", "file_id=1"},
      {"files_by_tag", [](ApiClient& a) { (void)a.get_files_by_tag(2, 10, 0); }, "GET", "files_by_tag",
       "tag_id=2&limit=10&offset=0"},
      {"comments", [](ApiClient& a) { (void)a.get_comments(1); }, "GET", "comments", "file_id=1"},
      {"comment_add", [](ApiClient& a) { (void)a.add_comment(1, "Hallo Welt"); }, "POST", "comment_add",
       "file_id=1&body=Hallo+Welt"},
      {"comment_delete", [](ApiClient& a) { (void)a.delete_comment(9); }, "POST", "comment_delete", "comment_id=9"},
      {"versions", [](ApiClient& a) { (void)a.get_versions(1); }, "GET", "versions", "file_id=1"},
      {"restore_version", [](ApiClient& a) { (void)a.restore_version(1, 2); }, "POST", "restore_version",
       "file_id=1&version_id=2"},
      {"lock", [](ApiClient& a) { (void)a.lock_file(1, 60); }, "POST", "lock", "file_id=1&duration=60"},
      {"unlock", [](ApiClient& a) { (void)a.unlock_file(1, "tok"); }, "POST", "unlock", "file_id=1&lock_token=tok"},
      {"lock_status", [](ApiClient& a) { (void)a.get_lock_status(1); }, "GET", "lock_status", "file_id=1"},
      {"login", [&id](ApiClient& a) { (void)a.login("a@b.c", "p w", "123", id); }, "POST", "auth_login",
       "email=a%40b.c&password=p+w&device_name=Linux&platform=linux&totp_code=123&approval_client=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"login short id", [](ApiClient& a) { (void)a.login("a", "b", std::nullopt, std::string(15, 'a')); }, "POST",
       "auth_login", "email=a&password=b&device_name=Linux&platform=linux"},
      {"login dotted id", [](ApiClient& a) { (void)a.login("a", "b", "", "abcdefgh.ijklmnop"); }, "POST", "auth_login",
       "email=a&password=b&device_name=Linux&platform=linux&totp_code="},
      {"refresh", [](ApiClient& a) { (void)a.refresh_token(); }, "POST", "auth_refresh", ""},
      {"logout", [](ApiClient& a) { (void)a.logout(); }, "POST", "auth_logout", ""},
      {"me", [](ApiClient& a) { (void)a.get_me(); }, "GET", "me", ""},
      {"stats", [](ApiClient& a) { (void)a.get_stats(); }, "GET", "stats", ""},
      {"auth_tokens", [](ApiClient& a) { (void)a.get_tokens(); }, "GET", "auth_tokens", ""},
      {"revoke", [](ApiClient& a) { (void)a.revoke_token(-3); }, "POST", "auth_revoke_token", "token_id=-3"},
      {"push blank name", [](ApiClient& a) { (void)a.push_register("pt", "apns", " \t"); }, "POST", "push_register",
       "push_token=pt&platform=apns"},
      {"push name", [](ApiClient& a) { (void)a.push_register("pt", "fcm", " Laptop "); }, "POST", "push_register",
       "push_token=pt&platform=fcm&device_name=+Laptop+"},
      {"push off", [](ApiClient& a) { (void)a.push_unregister("pt"); }, "POST", "push_unregister", "push_token=pt"},
      {"capabilities", [](ApiClient& a) { (void)a.get_capabilities(); }, "GET", "capabilities", ""},
      {"server_info", [](ApiClient& a) { (void)a.server_info(); }, "GET", "server_info", ""},
  };
  // Counts the requests already checked and is also the index of the next one, since the server
  // keeps its record over the whole loop.
  std::size_t seen = 0;
  for (const Sent& c : cases) {
    c.call(*api);
    const auto reqs = server.requests();
    // Each call must send exactly one request. A wrong count ends the test, because every later
    // index would then point at the wrong request.
    ASSERT_EQ(reqs.size(), seen + 1) << c.name;
    const Recorded& r = reqs[seen++];
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.path(), std::string("/api/quillbank-external/") + c.action) << c.name;
    // A GET carries its parameters in the query and a POST in the form body, so the method of the
    // row decides which of the two is compared.
    EXPECT_EQ(std::string(c.method) == "GET" ? r.query() : r.body, c.params) << c.name;
  }
}

TEST(Actions, DiscoveryAndBatchBodies) {
  ScriptedServer server([](const Recorded&) { return Reply::json(R"({"results":[{"success":true}]})"); });
  // The address ends in two slashes on purpose. The exact target checked below shows that they are
  // removed before a path is added.
  auto api = make_client(server.base_url() + "//", std::nullopt);
  (void)api->discover();
  auto batch = api->batch({BatchOperation{"rm", std::map<std::string, std::string>{{"type", "file"}, {"id", "1"}}},
                           BatchOperation{"mv", std::map<std::string, std::string>{{"id", "2"}}}});
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  // Two operations were sent and one result came back. The client hands on the results as received
  // and does not compare the counts, so callers must not assume one result for each operation.
  EXPECT_EQ(batch.value().results.size(), 1u);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Discovery uses a path of its own, outside the one the actions share. The client was made
  // without a token, and the request carries no Authorization header.
  EXPECT_EQ(reqs[0].target, "/mod-api/settings/config");
  EXPECT_FALSE(reqs[0].header("Authorization"));
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/json");
  // Unlike the form actions, batch sends JSON. The keys of each operation are sorted, so id comes
  // before type although the test names type first.
  EXPECT_EQ(reqs[1].body,
            R"({"operations":[{"action":"rm","params":{"id":"1","type":"file"}},{"action":"mv","params":{"id":"2"}}]})");
}

TEST(Actions, LocksAndLinks) {
  std::string body;
  // The handler captures body by reference, so assigning to it changes the next answer without a
  // new server or client.
  ScriptedServer server([&](const Recorded&) { return Reply::json(body); });
  auto api = make_client(server.base_url() + "//", "t");

  body = "{}";
  // The same empty answer means two things. After lock_file a missing lock is an error, because a
  // lock was asked for; for get_lock_status it simply means that the file is not locked, and the
  // result equals a fresh LockStatus. A null lock is treated the same way.
  EXPECT_EQ(api->lock_file(1, 60).error().text(), "Keine Lock-Antwort.");
  auto unlocked = api->get_lock_status(1);
  ASSERT_TRUE(unlocked.ok()) << unlocked.error().text();
  EXPECT_EQ(unlocked.value(), LockStatus{});
  body = R"({"lock":null})";
  EXPECT_FALSE(api->get_lock_status(1).value().locked);
  body = R"({"error":"gesperrt"})";
  // A message from the server takes precedence over the client's own text about the missing lock.
  EXPECT_EQ(api->lock_file(1, 60).error().text(), "gesperrt");
  body = R"({"lock":{"file_id":1,"user_id":2,"expires_at":"2027-01-01 00:00:00","token":"lt"}})";
  auto locked = api->get_lock_status(1);
  ASSERT_TRUE(locked.ok()) << locked.error().text();
  // The answer has no field saying that the file is locked; the presence of the lock object is
  // enough. Its key "token" fills lock_token, and the missing user name stays absent.
  EXPECT_TRUE(locked.value().locked);
  EXPECT_EQ(locked.value().lock_token, "lt");
  EXPECT_FALSE(locked.value().user_name);

  // Builds one link as JSON. Token and address are inserted without escaping, so they must not
  // hold quotes or backslashes.
  auto link = [](const char* token, const char* url) {
    return std::string(R"({"id":1,"item_type":"file","item_id":2,"token":")") + token + R"(","url":")" + url +
           R"(","has_password":false,"download_count":0,"created_at":"2026-01-01 00:00:00"})";
  };
  // Four links cover the combinations: a token without an address, neither of them, an address
  // already present, and another token at the end, which shows that the links before it do not
  // stop the completion.
  body = std::string(R"({"links":[)") + link("abc", "") + "," + link("", "") + "," + link("def", "https://x/s/def") +
         "," + link("ghi", "") + "]}";
  auto links = api->get_public_links("file", 2);
  ASSERT_TRUE(links.ok()) << links.error().text();
  ASSERT_EQ(links.value().size(), 4u);
  // The address is completed from the client's base address, here without the two slashes it was
  // created with. The link without a token stays empty, and the one that had an address keeps it.
  EXPECT_EQ(links.value()[0].url, server.base_url() + "/share/abc");
  EXPECT_EQ(links.value()[1].url, "");
  EXPECT_EQ(links.value()[2].url, "https://x/s/def");
  EXPECT_EQ(links.value()[3].url, server.base_url() + "/share/ghi");
  // A single link arrives under "link" instead of "links" and gets its address completed in the
  // same way.
  body = R"({"link":)" + link("xyz", "") + "}";
  EXPECT_EQ(api->create_public_link("file", 2, std::nullopt, std::nullopt, std::nullopt).value().url,
            server.base_url() + "/share/xyz");
}

TEST(Actions, SignInOutcomes) {
  int status = 401;
  std::string body;
  // Status and body are both captured by reference, so every case below sets them just before its
  // call.
  ScriptedServer server([&](const Recorded&) { return Reply::json(body, status); });
  auto api = make_client(server.base_url(), std::nullopt);
  // A complete approval request. The cases below also use one whose id is only "x", which does not
  // count as an approval.
  const std::string approval =
      R"({"totp_state":"approval_required","approval":{"id":"0123456789abcdef0123456789abcdef","number":7,"code":"12345678","qr":"varnel-ostrova://a"}})";
  struct Case {
    int status;
    std::string body;
    bool with_code;
    K kind;
  };
  // For a 401, totp_state is looked at first: "required" stays Requires2Fa even when a code was
  // sent. If the state cannot be used, as with the approval whose id is "x", requires_2fa decides
  // together with the code: without a code one is asked for, with a code it was wrong. Only a real
  // true counts, so "yes" leads to InvalidCredentials, as does a body that is empty or not JSON.
  // 403 and 429 are told by their status, and a 200 can still fail through an error text or a
  // missing token.
  const Case cases[] = {
      {401, approval, false, K::Freigabe},
      {401, R"({"totp_state":"required"})", true, K::Requires2Fa},
      {401, R"({"totp_state":"invalid"})", false, K::Invalid2Fa},
      {401, R"({"totp_state":"approval_pending","requires_2fa":true})", true, K::Freigabe},
      {401, R"({"totp_state":"approval_required","approval":{"id":"x"}})", false, K::InvalidCredentials},
      {401, R"({"totp_state":"approval_required","approval":{"id":"x"},"requires_2fa":true})", true, K::Invalid2Fa},
      {401, R"({"requires_2fa":true})", false, K::Requires2Fa},
      {401, R"({"requires_2fa":true})", true, K::Invalid2Fa},
      {401, R"({"requires_2fa":"yes"})", false, K::InvalidCredentials},
      {401, "", false, K::InvalidCredentials},
      {401, "<html>", false, K::InvalidCredentials},
      {403, R"({"error":"x"})", false, K::Forbidden},
      {429, "", false, K::RateLimited},
      {200, R"({"error":"Konto gesperrt"})", false, K::Server},
      {200, "{}", false, K::Decoding},
  };
  for (const Case& c : cases) {
    status = c.status;
    body = c.body;
    // Whether a code is sent is part of the case, because the same answer {"requires_2fa":true}
    // means Requires2Fa without a code and Invalid2Fa with one.
    auto r = api->login("a@b.c", "pw", c.with_code ? std::optional<std::string>("123456") : std::nullopt, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.status << " " << c.body;
  }
  status = 401;
  body = approval;
  auto r = api->login("a@b.c", "pw", std::nullopt, std::nullopt);
  // The error carries the approval along, so the caller can go on from it without asking the
  // server again. Both levels are optional and must be checked before the next line uses them.
  ASSERT_TRUE(r.error().state && r.error().state->approval);
  // The code for polling is "APR" followed by the 32 characters of the approval id.
  EXPECT_EQ(r.error().state->approval->poll_code(), "APR0123456789abcdef0123456789abcdef");
  EXPECT_EQ(r.error().text(), "Öffne VARNEL Ostrova auf deinem Handy und wähle diese Zahl:");

  // The same client signs in after all the failures above, so a failed attempt leaves nothing
  // behind that blocks the next one.
  status = 200;
  body = R"({"token":"neu","user_id":4,"expires_at":"2027-01-01 00:00:00"})";
  auto ok = api->login("a@b.c", "pw", std::nullopt, std::nullopt);
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok.value().token, "neu");
}

TEST(Actions, RefreshOnlyWhenDue) {
  std::string expires = "-1";
  // One handler serves both actions, told apart by the end of the path. Every answer carries the
  // remaining lifetime in a header, which is the only way the client in this test learns it.
  ScriptedServer server([&](const Recorded& r) {
    Reply reply = Reply::json(r.path().ends_with("auth_refresh")
                                  ? R"({"token":"neu","user_id":4,"expires_at":"2027-01-01 00:00:00"})"
                                  : R"({"used_bytes":1,"quota_bytes":2,"percent":50.0})");
    reply.headers.emplace_back("X-Token-Expires-In", expires);
    return reply;
  });
  auto api = make_client(server.base_url(), "t");
  EXPECT_FALSE(api->refresh_token_if_needed().value());  // unknown lifetime: nothing sent
  EXPECT_TRUE(server.requests().empty());
  // The limit is exact: 2592000 is not yet due and 2591999 is. 0 is due as well, while the
  // negative -5 is not and sends nothing.
  const std::pair<const char*, bool> cases[] = {
      {"-5", false}, {"2592000", false}, {"2591999", true}, {"0", true}, {"3600", true}};
  for (const auto& [value, due] : cases) {
    expires = value;
    // The quota itself does not matter. This call brings the new lifetime to the client and
    // therefore has to come before the refresh is tried.
    ASSERT_TRUE(api->get_quota().ok());
    // Counted after the quota call, so the difference below contains only what the refresh sent:
    // one request when due, none otherwise.
    const auto before = server.requests().size();
    auto r = api->refresh_token_if_needed();
    ASSERT_TRUE(r.ok());
    // Not being due is a success without a value, not an error, so ok() alone does not tell
    // whether a new token arrived.
    EXPECT_EQ(r.value().has_value(), due) << value;
    EXPECT_EQ(server.requests().size(), before + (due ? 1 : 0)) << value;
  }
}

}  // namespace
