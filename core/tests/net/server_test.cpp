// The server client against the local test server: sign-in variants, status
// and envelope mapping, downloads with the server's range faults, and TLS
// with the built-in roots and an extra root file.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "fixture/fill_pattern.h"
#include "fixture/test_server.h"
#include "net_test_util.h"

namespace {

using namespace vq::net;
using vq::testing::Fault;
using vq::testing::TestServer;
using K = ApiError::Kind;

// The token cell the interface object keeps: the client reads it per request.
struct TokenCell {
  std::mutex mutex;
  std::optional<std::string> token;
};

class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = TestServer::start(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    server_->reset();
    cell_ = std::make_shared<TokenCell>();
    api_ = std::make_unique<ApiClient>(server_->base_url(), [cell = cell_] {
      std::lock_guard lock(cell->mutex);
      return cell->token;
    });
  }
  void sign_in(const std::string& email, const std::string& password) {
    std::lock_guard lock(cell_->mutex);
    cell_->token = server_->token_for(email, password);
  }
  nlohmann::json last_request(const std::string& action) {
    const auto log = server_->requests();
    for (auto it = log.rbegin(); it != log.rend(); ++it)
      if ((*it)["path"] == "/api/quillbank-external/" + action) return *it;
    return {};
  }

  // The id of a file's one version; 0 when it has not exactly one.
  std::int64_t only_version(std::int64_t file) {
    const auto versions = api_->get_versions(file);
    return versions.ok() && versions.value().size() == 1 ? versions.value()[0].id : 0;
  }
  // How many bodies without end have ended so far.
  std::size_t endless_bodies_ended() { return server_->control("GET", "/unannounced")["sent"].size(); }
  // What the next body without end after `ended` of them sent before the
  // client stopped reading; nothing when none ends within 20 s.
  std::optional<std::uint64_t> sent_by_endless_body(std::size_t ended) {
    nlohmann::json sent;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      sent = server_->control("GET", "/unannounced")["sent"];
      if (sent.size() == ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (sent.size() == ended && std::chrono::steady_clock::now() < deadline);
    if (sent.size() <= ended) return std::nullopt;
    return sent[ended].get<std::uint64_t>();
  }

  static std::unique_ptr<TestServer> server_;
  std::shared_ptr<TokenCell> cell_;
  std::unique_ptr<ApiClient> api_;
};

std::unique_ptr<TestServer> ServerTest::server_;

// n bytes of the fill pattern from offset `from`.
Bytes fill(std::uint64_t from, std::size_t n) {
  Bytes b(n);
  vq::testing::fill(b.data(), n, from);
  return b;
}

vq::Result<Bytes, ApiError> as_bytes(vq::Result<vq::ByteBlock, ApiError> r) {
  if (!r.ok()) return vq::err(std::move(r).error());
  return Bytes(r.value().data(), r.value().data() + r.value().size());
}

TEST_F(ServerTest, SignInBrowseAndTokenLifetime) {
  auto login = api_->login("anna@quillbank.test", "anna-passwort", std::nullopt, std::nullopt);
  ASSERT_TRUE(login.ok()) << login.error().text();
  {
    std::lock_guard lock(cell_->mutex);
    cell_->token = login.value().token;
  }
  auto me = api_->get_me();
  ASSERT_TRUE(me.ok()) << me.error().text();
  EXPECT_EQ(me.value().user.email, "anna@quillbank.test");
  EXPECT_GT(api_->token_expires_in(), 0);
  EXPECT_EQ(last_request("me")["headers"]["authorization"], "Bearer " + login.value().token);

  auto root = api_->list_folder(0, 50, 0, "name", "asc");
  ASSERT_TRUE(root.ok()) << root.error().text();
  bool has_docs = false;
  for (const auto& f : root.value().folders) has_docs |= f.name == "Dokumente";
  EXPECT_TRUE(has_docs);

  auto wrong = api_->login("anna@quillbank.test", "falsch", std::nullopt, std::nullopt);
  EXPECT_EQ(wrong.error().kind, K::InvalidCredentials);
  EXPECT_TRUE(api_->logout().ok());
  EXPECT_EQ(api_->get_me().error().kind, K::Unauthorized);
}

TEST_F(ServerTest, OneTimeCodes) {
  for (const char* email : {"code@quillbank.test", "altcode@quillbank.test"}) {
    const std::string password = std::string(email).substr(0, std::string(email).find('@')) + "-passwort";
    EXPECT_EQ(api_->login(email, password, std::nullopt, std::nullopt).error().kind, K::Requires2Fa) << email;
    EXPECT_EQ(api_->login(email, password, "000000", std::nullopt).error().kind, K::Invalid2Fa) << email;
    auto ok = api_->login(email, password, server_->totp_code(email), std::nullopt);
    EXPECT_TRUE(ok.ok()) << email << ": " << ok.error().text();
  }
}

TEST_F(ServerTest, PhoneApproval) {
  const auto attempt = vq::login::AttemptId::create().value();
  auto first = api_->login("handy@quillbank.test", "handy-passwort", std::nullopt, attempt.str());
  ASSERT_FALSE(first.ok());
  ASSERT_EQ(first.error().kind, K::Freigabe);
  ASSERT_TRUE(first.error().state && first.error().state->approval);
  const auto approval = *first.error().state->approval;
  EXPECT_EQ(approval.qr.rfind("varnel-ostrova", 0), 0u);
  const auto form = last_request("auth_login")["form"];
  ASSERT_EQ(form.size(), 5u);
  EXPECT_EQ(form[4], nlohmann::json::array({"approval_client", attempt.str()}));

  auto pending = api_->login("handy@quillbank.test", "handy-passwort", approval.poll_code(), attempt.str());
  ASSERT_FALSE(pending.ok());
  EXPECT_EQ(pending.error().state->kind, vq::login::ApprovalState::Kind::ApprovalPending);
  EXPECT_EQ(pending.error().text(), "Warte auf dein Handy …");

  server_->approve();
  auto done = api_->login("handy@quillbank.test", "handy-passwort", approval.poll_code(), attempt.str());
  EXPECT_TRUE(done.ok()) << done.error().text();
}

TEST_F(ServerTest, FailuresMappedByStatusAndBody) {
  sign_in("anna@quillbank.test", "anna-passwort");
  struct Case {
    Fault fault;
    K kind;
    std::string text;
  };
  const Case cases[] = {
      {Fault::status("ls", 409).error("Name existiert"), K::Conflict, "Name existiert"},
      {Fault::status("ls", 409).body(std::string()), K::Conflict, "Konflikt bei der Anfrage."},
      {Fault::status("ls", 412), K::PreconditionFailed, "Vorbedingung fehlgeschlagen."},
      {Fault::status("ls", 423).error("gesperrt von Ben"), K::Locked, "gesperrt von Ben"},
      {Fault::status("ls", 429).error("langsam"), K::RateLimited, "Zu viele Versuche. Bitte warten."},
      {Fault::status("ls", 403), K::Forbidden, "Kein Zugriff."},
      {Fault::status("ls", 502).body(std::string("<html>Bad Gateway</html>")), K::Server, "Server-Fehler (502)."},
      {Fault::error_200("ls", "Ordner voll"), K::Server, "Ordner voll"},
      {Fault::invalid_json("ls"), K::Decoding, ""},
      // Answers too large to read are broken answers, not lost connections.
      {Fault::endless_body("ls", false, std::int64_t{64} << 20), K::Decoding,
       "Datenverarbeitungsfehler: Die Antwort des Servers ist zu groß (mehr als 10 MiB)."},
      // A head of one long line, and of several.
      {Fault::status("ls", 200).header("X-Gross", std::string(200'000, 'x')), K::Decoding,
       "Datenverarbeitungsfehler: Die Antwort des Servers ist zu groß (Kopf über 100 KiB)."},
      {Fault::status("ls", 200)
           .header("X-Gross-1", std::string(90'000, 'x'))
           .header("X-Gross-2", std::string(90'000, 'x'))
           .header("X-Gross-3", std::string(90'000, 'x'))
           .header("X-Gross-4", std::string(90'000, 'x')),
       K::Decoding, "Datenverarbeitungsfehler: Die Antwort des Servers ist zu groß (Kopf über 100 KiB)."},
      // A GET goes out twice at most.
      {Fault::close("ls").times(2), K::Network, "Verbindung zum Server unterbrochen. Bitte erneut versuchen."},
  };
  for (const Case& c : cases) {
    // Long headers shortened.
    const std::string fault = c.fault.spec().dump().substr(0, 160);
    server_->inject_fault(c.fault);
    auto r = api_->list_folder(0, 10, 0, "name", "asc");
    ASSERT_FALSE(r.ok()) << fault;
    EXPECT_EQ(r.error().kind, c.kind) << fault << " " << r.error().diagnose;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text(), c.text) << fault;
    }
    server_->clear_faults();
  }
  // An action without result ignores a body that is not JSON.
  server_->inject_fault(Fault::invalid_json("rename"));
  EXPECT_TRUE(api_->rename_item("file", 107, "Notizen2.md").ok());

  server_->inject_fault(Fault::redirect("mkdir"));
  auto moved = api_->create_folder("Neu", 0);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error().text().rfind("Der Server leitet weiter — bitte die Adresse anpassen: ", 0), 0u);
}

// A dropped connection after a request with a body is reported, never
// answered by sending the request again: the next answer would claim a
// success for a copy, a folder or a comment that then exists twice.
TEST_F(ServerTest, DroppedConnectionsDoNotRepeatActions) {
  sign_in("anna@quillbank.test", "anna-passwort");
  auto count = [&](const std::string& action) {
    int n = 0;
    for (const auto& r : server_->requests()) n += r["path"] == "/api/quillbank-external/" + action ? 1 : 0;
    return n;
  };
  const std::vector<std::uint8_t> block(1000, 7);
  const std::pair<std::string, std::function<bool()>> cases[] = {
      {"comment_add", [&] { return api_->add_comment(105, "Einmal").ok(); }},
      {"batch",
       [&] {
         const std::map<std::string, std::string> params{{"type", "file"}, {"id", "105"}, {"folder_id", "100"}};
         return api_->batch({{"copy", params}}).ok();
       }},
      {"mkdir", [&] { return api_->create_folder("Einmal", 0).ok(); }},
      {"upload_chunk", [&] { return api_->upload_chunk("nirgends", 0, std::string(64, '0'), block).ok(); }},
  };
  for (const auto& [action, send] : cases) {
    ASSERT_TRUE(api_->get_quota().ok());  // a connection used just now
    server_->inject_fault(Fault::close(action));
    EXPECT_FALSE(send()) << action;
    EXPECT_EQ(count(action), 1) << action;
  }
  auto root = api_->list_folder(0, 100, 0, "name", "asc");
  ASSERT_TRUE(root.ok());
  for (const auto& f : root.value().folders) EXPECT_NE(f.name, "Einmal");
}

TEST_F(ServerTest, DownloadsWithRangeFaults) {
  sign_in("anna@quillbank.test", "anna-passwort");
  auto whole = api_->download_bytes(105);
  ASSERT_TRUE(whole.ok()) << whole.error().diagnose;
  ASSERT_GT(whole.value().size(), 200u);
  const Bytes expected(whole.value().begin() + 10, whole.value().begin() + 110);
  const std::pair<const char*, std::optional<Fault>> faults[] = {
      {"none", std::nullopt},
      {"misplaced_range", Fault::misplaced_range("download", 0)},
      {"cap_range", Fault::cap_range("download", 30)},
      {"ignore_range", Fault::ignore_range("download")},
      {"wrong_content_range", Fault::wrong_content_range("download")},
  };
  for (const auto& [kind, fault] : faults) {
    if (fault) server_->inject_fault(*fault);
    auto part = api_->download_bytes_range(105, 10, 100);
    ASSERT_TRUE(part.ok()) << kind << ": " << part.error().diagnose;
    EXPECT_EQ(part.value(), expected) << kind;
    server_->clear_faults();
  }
  server_->inject_fault(Fault::short_body("download", 5));
  auto short_body = api_->download_bytes_range(105, 10, 100);
  ASSERT_FALSE(short_body.ok());
  EXPECT_EQ(short_body.error().klasse, Netzfehler::Unterbrochen);

  auto empty_tail = api_->download_bytes_range(105, static_cast<std::int64_t>(whole.value().size()) + 10, 5);
  ASSERT_TRUE(empty_tail.ok()) << empty_tail.error().diagnose;
  EXPECT_TRUE(empty_tail.value().empty());
}

// Bodies without end, or longer than asked: reading stops once what is
// needed is in (or fails as an answer that does not read, never as a
// connection fault), and the server sees the connection closed after little
// more than that. The bodies here end after 256 MiB, so that reading one to
// its end shows as a figure rather than as a test that never ends.
TEST_F(ServerTest, BodiesAreReadNoFurtherThanNeeded) {
  sign_in("anna@quillbank.test", "anna-passwort");
  constexpr std::int64_t kSize = 3 << 20;
  constexpr std::int64_t kLong = std::int64_t{256} << 20;
  // Socket buffers on both sides hold some MiB beyond what was read.
  constexpr std::uint64_t kSlack = std::uint64_t{48} << 20;
  const std::int64_t file = server_->add_file({.name = "Gross.bin", .size = kSize})["id"].get<std::int64_t>();
  const std::int64_t version = only_version(file);
  ASSERT_GT(version, 0);
  struct Case {
    const char* name;
    Fault fault;
    std::function<vq::Result<Bytes, ApiError>()> call;
    std::optional<Bytes> expected;  // nothing: fails as unreadable
    bool endless = true;
  };
  const Case cases[] = {
      {"range answered whole", Fault::endless_body("download", false, kLong),
       [&] { return api_->download_bytes_range(file, (1 << 20) + 3, 70'000); }, fill((1 << 20) + 3, 70'000)},
      {"range answered whole, into a block", Fault::endless_body("download", false, kLong),
       [&] { return as_bytes(api_->download_block_range(file, 5, 70'000, vq::ByteBlock())); }, fill(5, 70'000)},
      {"whole file asked with its size and one byte more", Fault::endless_body("download", false, kLong),
       [&] { return api_->download_bytes_range(file, 0, kSize + 1); }, fill(0, kSize + 1)},
      {"older version asked with its size and one byte more", Fault::endless_body("download_version", false, kLong),
       [&] { return as_bytes(api_->download_version_block_range(file, version, 0, kSize + 1, vq::ByteBlock())); },
       fill(0, kSize + 1)},
      {"partial answer longer than its range", Fault::endless_body("download", true, kLong),
       [&] { return api_->download_bytes_range(file, 100, 70'000); }, std::nullopt},
      {"partial answer into a block", Fault::endless_body("download", true, kLong),
       [&] { return as_bytes(api_->download_block_range(file, 100, 70'000, vq::ByteBlock())); }, std::nullopt},
      {"thumbnail", Fault::endless_body("thumbnail", false, kLong), [&] { return api_->thumbnail_bytes(105); },
       std::nullopt},
      {"thumbnail into a block", Fault::endless_body("thumbnail", false, kLong),
       [&] { return as_bytes(api_->thumbnail_block(105, vq::ByteBlock())); }, std::nullopt},
      {"negative Content-Length", Fault::status("download", 200).header("Content-Length", "-5"),
       [&] { return api_->download_bytes_range(file, 0, 100); }, std::nullopt, false},
      {"head past its limit", Fault::status("download", 200).header("X-Gross", std::string(200'000, 'x')),
       [&] { return api_->download_bytes_range(file, 0, 100); }, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t ended = endless_bodies_ended();
    server_->inject_fault(c.fault);
    const auto r = c.call();
    if (c.expected) {
      ASSERT_TRUE(r.ok()) << r.error().text() << " " << r.error().diagnose;
      EXPECT_EQ(r.value().size(), c.expected->size());
      EXPECT_TRUE(r.value() == *c.expected);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().kind, K::Decoding) << r.error().text() << " " << r.error().diagnose;
      EXPECT_TRUE(r.error().text().starts_with("Datenverarbeitungsfehler: Die Antwort des Servers "))
          << r.error().text();
    }
    if (!c.endless) continue;
    const auto sent = sent_by_endless_body(ended);
    ASSERT_TRUE(sent);
    EXPECT_LT(*sent, static_cast<std::uint64_t>(kSize) + kSlack);
  }
}

// A server that answers a range with 416, the open range with 416 again
// and the whole fetch with a body without end (the road an empty file takes
// with the test server's honest 416s): every kind of download reads no more
// than it asked for, whatever road its fallbacks take.
TEST_F(ServerTest, FallbacksAfter416ReadNoMoreThanAsked) {
  sign_in("anna@quillbank.test", "anna-passwort");
  constexpr std::int64_t kLong = std::int64_t{256} << 20;
  constexpr std::uint64_t kSlack = std::uint64_t{48} << 20;  // socket buffers on both sides
  const std::int64_t file = server_->add_file({.name = "Leer.bin", .size = 0})["id"].get<std::int64_t>();
  const std::int64_t version = only_version(file);
  ASSERT_GT(version, 0);
  struct Case {
    const char* kind;
    const char* action;
    std::function<vq::Result<Bytes, ApiError>()> call;
    // What a bounded fetch keeps of the whole answer; nothing: the whole
    // fetch asks for no range, and its 416 is the server's failure.
    std::optional<Bytes> expected;
  };
  const Case cases[] = {
      {"file asked with its size and one byte more", "download", [&] { return api_->download_bytes_range(file, 0, 1); },
       fill(0, 1)},
      {"range", "download", [&] { return api_->download_bytes_range(file, 10, 100); }, fill(10, 100)},
      {"block", "download", [&] { return as_bytes(api_->download_block_range(file, 0, 1, vq::ByteBlock())); },
       fill(0, 1)},
      {"version asked with its size and one byte more", "download_version",
       [&] { return as_bytes(api_->download_version_block_range(file, version, 0, 1, vq::ByteBlock())); }, fill(0, 1)},
      {"whole file", "download", [&] { return api_->download_bytes(file); }, std::nullopt},
      {"whole file into a block", "download", [&] { return as_bytes(api_->download_block(file, vq::ByteBlock())); },
       std::nullopt},
      {"whole version", "download_version", [&] { return api_->download_version_bytes(file, version); },
       std::nullopt},
      {"thumbnail", "thumbnail", [&] { return api_->thumbnail_bytes(105); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::size_t ended = endless_bodies_ended();
    server_->inject_fault(Fault::status(c.action, 416).header("Content-Range", "bytes */0").times(2));
    server_->inject_fault(Fault::endless_body(c.action, false, kLong));
    const auto r = c.call();
    server_->clear_faults();
    if (!c.expected) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().text(), "Server-Fehler (416).");
      EXPECT_EQ(endless_bodies_ended(), ended);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().text() << " " << r.error().diagnose;
    EXPECT_TRUE(r.value() == *c.expected);
    const auto sent = sent_by_endless_body(ended);
    ASSERT_TRUE(sent);
    EXPECT_LT(*sent, c.expected->size() + kSlack);
  }
  // Without faults an empty file and its version are simply empty.
  for (const auto& c : cases) {
    if (std::string_view(c.action) == "thumbnail") continue;
    SCOPED_TRACE(std::string("honest server: ") + c.kind);
    const auto r = c.call();
    ASSERT_TRUE(r.ok()) << r.error().text() << " " << r.error().diagnose;
    EXPECT_TRUE(r.value().empty());
  }
}

TEST(Tls, BuiltInRootsAndExtraRootFile) {
  TestServer::Options options;
  options.tls = true;
  auto server = TestServer::start(options);
  ASSERT_EQ(server->base_url().rfind("https://", 0), 0u);

  ::unsetenv("QUILLBANK_EXTRA_CA_FILE");
  ApiClient untrusting(server->base_url(), {});
  auto refused = untrusting.server_info();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, K::Network);
  EXPECT_EQ(refused.error().klasse, Netzfehler::KeineSichereVerbindung) << refused.error().diagnose;

  ::setenv("QUILLBANK_EXTRA_CA_FILE", server->ca_file().c_str(), 1);
  ApiClient trusting(server->base_url(), {});
  auto info = trusting.server_info();
  ::unsetenv("QUILLBANK_EXTRA_CA_FILE");
  EXPECT_TRUE(info.ok()) << info.error().diagnose;
  auto bytes = trusting.download_bytes(105);
  EXPECT_EQ(bytes.error().kind, K::Unauthorized);
}

// A process that ends while calls run on other threads (the app quitting
// during a transfer) ends cleanly: the TLS library's state outlives them.
TEST(Tls, AProcessEndingWhileCallsRunEndsCleanly) {
  TestServer::Options options;
  options.tls = true;
  auto server = TestServer::start(options);
  const std::string befehl = std::string(VQ_EXIT_WHILE_CALLS) + " '" + server->base_url() + "' '" + server->ca_file() + "'";
  for (int runde = 0; runde < 12; ++runde) {
    const int status = std::system(befehl.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "round " << runde << ": ended by signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "round " << runde << " (above 128: the program died by signal status - 128)";
  }
}

// Over https a redirect is followed to https only: an answer fetched over a
// plain leg (a listing, a file's bytes) could come from anybody on the way.
TEST(Tls, RedirectsFromHttpsStayOnHttps) {
  TestServer::Options options;
  options.tls = true;
  auto server = TestServer::start(options);
  auto plain = TestServer::start();
  ::setenv("QUILLBANK_EXTRA_CA_FILE", server->ca_file().c_str(), 1);
  const std::string token = server->token_for("anna@quillbank.test", "anna-passwort");
  ApiClient api(server->base_url(), [token] { return std::optional<std::string>(token); });
  auto plain_requests = [&] {
    int n = 0;
    for (const auto& r : plain->requests()) n += r["path"].get<std::string>().rfind("/api/", 0) == 0 ? 1 : 0;
    return n;
  };
  const std::string action = "/api/quillbank-external/";
  server->inject_fault(Fault::redirect("ls", 307, plain->base_url() + action + "ls"));
  auto listing = api.list_folder(0, 10, 0, "name", "asc");
  EXPECT_FALSE(listing.ok());
  server->inject_fault(Fault::redirect("download", 302, plain->base_url() + action + "download?file_id=105"));
  auto bytes = api.download_bytes(105);
  EXPECT_FALSE(bytes.ok());
  EXPECT_EQ(plain_requests(), 0);
  // To https it goes on.
  server->inject_fault(Fault::redirect("download", 302, server->base_url() + action + "download?file_id=105"));
  auto again = api.download_bytes(105);
  ::unsetenv("QUILLBANK_EXTRA_CA_FILE");
  ASSERT_TRUE(again.ok()) << again.error().diagnose;
  EXPECT_FALSE(again.value().empty());
}

}  // namespace
