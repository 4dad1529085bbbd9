// The chunked upload against the local test server: block counts and sizes,
// the server's checks of every block, duplicate look-ups and cancellation;
// each for content in memory and for content read from a local file.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "fixture/test_server.h"
#include "net/api_client/api_client.h"
#include "net/upload/upload.h"

namespace vq::net::upload {
namespace {

using nlohmann::json;
constexpr int64_t MiB = 1024 * 1024;

// The standard fixes the output of mt19937, so a seed gives the same bytes on every run. Tests use
// different seeds where contents must differ, since equal content could be answered as a
// duplicate.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  std::mt19937 gen(seed);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// The value of form field `name` in a logged request ("" when absent).
std::string form_value(const json& request, const std::string& name) {
  // A request logged without a form yields an empty array here, so the loop is skipped. The first
  // pair with the name wins if a field occurs twice.
  for (const auto& pair : request.value("form", json::array()))
    if (pair[0] == name) return pair[1];
  return "";
}

// The test parameter: the same assertions run once for content in memory and once for content read
// from a file.
enum class Source { memory, file };

// The server is shared by all tests of a suite, while token, client and log start anew through
// fresh(). Tests with a table call fresh() again for each case, so that counts of logged requests
// cover that case alone.
class UploadServer : public ::testing::TestWithParam<Source> {
 protected:
  // release() hands ownership to the raw static pointer, which TearDownTestSuite() deletes.
  static void SetUpTestSuite() { server_ = vq::testing::TestServer::start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { fresh(); }
  // A fresh server state (which forgets every token) and a client signed in to it.
  void fresh() {
    server_->reset();
    token_ = server_->token_for(vq::testing::accounts::anna);
    // The callback holds its own copy of the token, so it doesn't depend on the fixture's field.
    // After a reset the old client's token is worthless, which is why both are replaced together.
    client_ = std::make_unique<ApiClient>(server_->base_url(), [t = token_] { return std::optional<std::string>(t); });
  }

  // Requests to `action` in the server's log, in order.
  std::vector<json> sent(const std::string& action) {
    std::vector<json> out;
    // The slash in front keeps longer action names apart: a path ending in "/batch_check_exists"
    // is not counted as "check_exists".
    for (const auto& r : server_->requests())
      if (r.value("path", "").ends_with("/" + action)) out.push_back(r);
    return out;
  }
  void config(json body) { server_->control("POST", "/config", body); }
  int64_t new_folder(const std::string& name) {
    auto f = client_->create_folder(name, 0);
    // EXPECT records a failure but lets the test go on, so a failed call still has to return
    // something; -1 stands for no folder.
    EXPECT_TRUE(f.ok());
    return f.ok() ? f->id : -1;
  }
  Result<UploadOutcome, ApiError> upload(const std::vector<uint8_t>& bytes, const std::string& name,
                                         int64_t folder = 0, std::optional<int64_t> replace = {},
                                         std::optional<std::string> if_match = {}) {
    // Both branches pass on the same arguments, so a test need not know its source. The file
    // branch overwrites the test's file before each upload.
    if (GetParam() == Source::memory) {
      return upload_bytes(*client_, bytes, name, "application/octet-stream", folder, replace, std::move(if_match));
    }
    write_file(bytes);
    return upload_file_at(*client_, path_.string(), name, "application/octet-stream", folder, replace,
                          std::move(if_match));
  }
  void write_file(const std::vector<uint8_t>& bytes) {
    // Truncating drops the old content, so a shorter file leaves no tail of a longer one. The
    // stream is flushed and closed when the function returns, before an upload opens the path.
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override {
    std::error_code ec;
    // Tests with content in memory may never create the file. With the error_code overload neither
    // a missing file nor a failed removal throws.
    std::filesystem::remove(path_, ec);
  }

  static vq::testing::TestServer* server_;
  // The process id keeps test programs that run at the same time from writing to one another's
  // file.
  const std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("vq-upload-test-" + std::to_string(::getpid()) + ".bin");
  std::string token_;
  std::unique_ptr<ApiClient> client_;
};
vq::testing::TestServer* UploadServer::server_ = nullptr;

TEST_P(UploadServer, BlockCountsFollowTheServersBlockSize) {
  // `announced` is the count the client sends in upload_init, before it has the server's answer,
  // and `sent` is the number of blocks that follow. With 5 MiB + 1 bytes and server blocks of 1
  // MiB it announces 2, as for blocks of 5 MiB, but then sends 6: five full ones and one of a
  // single byte.
  struct Case {
    int64_t size, server_block, announced, sent;
  } cases[] = {
      {0, 5 * MiB, 0, 0},
      {5 * MiB, 5 * MiB, 1, 1},
      {5 * MiB + 1, 5 * MiB, 2, 2},
      {5 * MiB + 1, 1 * MiB, 2, 6},
  };
  uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in blocks of " + std::to_string(c.server_block));
    fresh();
    config({{"chunk_size", c.server_block}});
    auto bytes = random_bytes(size_t(c.size), seed++);
    auto outcome = upload(bytes, "daten.bin");
    ASSERT_TRUE(outcome.ok()) << outcome.error().text() << outcome.error().detail;
    EXPECT_FALSE(outcome->deduplicated);
    EXPECT_FALSE(outcome->replaced);
    EXPECT_FALSE(outcome->renamed);
    EXPECT_EQ(outcome->file.size, c.size);
    EXPECT_EQ(outcome->file.checksum_sha256, sha256_hex(bytes));

    auto init = sent("upload_init");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(form_value(init[0], "total_chunks"), std::to_string(c.announced));
    EXPECT_EQ(form_value(init[0], "total_size"), std::to_string(c.size));
    EXPECT_EQ(sent("upload_chunk").size(), size_t(c.sent));
    // Empty content is uploaded without looking for a duplicate first; with content there must be
    // a look-up.
    EXPECT_EQ(sent("check_exists").empty(), c.size == 0);
    EXPECT_TRUE(sent("upload_abort").empty());
    // Reading the content back shows that the blocks were joined in the right order, which the
    // counts above cannot show.
    auto stored = client_->download_bytes(outcome->file.id);
    ASSERT_TRUE(stored.ok());
    EXPECT_TRUE(*stored == bytes);
  }
}

TEST_P(UploadServer, FailuresAfterTheSessionOpenedCancelItOnce) {
  using vq::testing::Fault;
  const std::string ack = "upload_chunk";
  // Each case makes a different step fail once upload_init has answered. For the count mismatch
  // the client divides 5 MiB + 1 by the announced 1048576 and gets 6, not the 2 in the answer. The
  // 3-byte contents fit in a single block with index 0, so an acknowledgement for block 1 must be
  // refused.
  struct Case {
    std::string name;
    vq::testing::Fault fault;
    int64_t size;
    ApiError::Kind kind;
    std::string detail;
  } cases[] = {
      {"count mismatch",
       Fault::status("upload_init", 200).body(R"({"upload_id":"u-1","chunk_size":1048576,"total_chunks":2})"),
       5 * MiB + 1, ApiError::Kind::Server,
       "Der Server erwartet 2 Blöcke, diese Datei ergibt bei seiner Blockgrösse von 1048576 Byte aber 6."},
      {"acknowledged another block",
       Fault::status(ack, 200).body(R"({"chunk_index":1,"chunk_size":3,"status":"received"})"),
       3, ApiError::Kind::Server, "Block 0 gesendet, Block 1 quittiert."},
      {"status with a capital",
       Fault::status(ack, 200).body(R"({"chunk_index":0,"chunk_size":3,"status":"Received"})"),
       3, ApiError::Kind::Server, "Block 0 wurde nicht angenommen: Received"},
      {"block refused", Fault::status(ack, 200).error("Kein Platz"), 3, ApiError::Kind::Server,
       "Kein Platz"},
      {"answer unreadable", Fault::invalid_json(ack), 3, ApiError::Kind::Decoding, ""},
      {"finalize refused", Fault::status("upload_finalize", 409).error("Konflikt"), 3,
       ApiError::Kind::Conflict, ""},
  };
  uint32_t seed = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    server_->inject_fault(c.fault);
    auto outcome = upload(random_bytes(size_t(c.size), seed++), "x.bin");
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, c.kind);
    // An empty `detail` in the table means that only the kind of the error is checked.
    if (!c.detail.empty()) {
      EXPECT_EQ(outcome.error().detail, c.detail);
    }
    auto aborts = sent("upload_abort");
    // Exactly one cancellation, carrying an upload id, whichever step failed.
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_FALSE(form_value(aborts[0], "upload_id").empty());
    // Only the last case gets as far as finalizing; the bound makes sure that a refused finalize
    // is not tried again.
    EXPECT_TRUE(sent("upload_finalize").size() <= 1u);
  }
}

TEST_P(UploadServer, InitFailureCancelsNothing) {
  // Without a successful answer there is no upload id, so there is neither a session to cancel nor
  // one to send blocks to.
  server_->inject_fault(vq::testing::Fault::status("upload_init", 413).error("Zu gross"));
  auto outcome = upload(random_bytes(10, 7), "x.bin");
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(sent("upload_abort").empty());
  EXPECT_TRUE(sent("upload_chunk").empty());
}

TEST_P(UploadServer, StaleContentTagFailsAfterAllBlocks) {
  config({{"chunk_size", MiB}});
  auto first = upload(random_bytes(10, 1), "doc.txt");
  ASSERT_TRUE(first.ok());
  std::string current_tag = *first->file.etag();
  // Empties the log but keeps the stored file, which the next two uploads replace; the counts
  // below then leave out the first upload.
  server_->clear_requests();

  auto next = random_bytes(size_t(2 * MiB + 5), 2);
  auto stale = upload(next, "doc.txt", 0, first->file.id, std::string("0000:1"));
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error().kind, ApiError::Kind::PreconditionFailed);
  // 2 MiB + 5 bytes in blocks of 1 MiB make three blocks. All of them are sent before the tag is
  // refused, so a stale tag costs the whole transfer and one cancellation.
  EXPECT_EQ(sent("upload_chunk").size(), 3u);
  EXPECT_EQ(sent("upload_abort").size(), 1u);
  EXPECT_TRUE(sent("check_exists").empty());  // a new version is never deduplicated

  // The same content goes through with the current tag and keeps the file's id. This local
  // variable hides the fixture's fresh() for the rest of the test.
  auto fresh = upload(next, "doc.txt", 0, first->file.id, current_tag);
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(fresh->replaced);
  EXPECT_FALSE(fresh->deduplicated);
  EXPECT_EQ(fresh->file.id, first->file.id);
}

TEST_P(UploadServer, DuplicatesAreFoundByFolderAndBaseName) {
  // `renamed` means that the file found has a different name from the one requested.
  // "Bericht(3).pdf" answers a request for "Bericht (1).pdf" because both reduce to "Bericht" and
  // ".pdf". A different case in the extension, another stem or another folder leads to a real
  // upload instead.
  struct Case {
    std::string stored_name;
    bool stored_in_target;
    std::string requested;
    bool deduplicated, renamed;
  } cases[] = {
      {"Bericht.pdf", true, "Bericht.pdf", true, false},
      {"Bericht (2).pdf", true, "Bericht.pdf", true, true},
      {"Bericht(3).pdf", true, "Bericht (1).pdf", true, true},
      {"Bericht (2).PDF", true, "Bericht.pdf", false, false},
      {"Notiz.pdf", true, "Bericht.pdf", false, false},
      {"Bericht.pdf", false, "Bericht.pdf", false, false},  // only in another folder
  };
  uint32_t seed = 300;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_name + " / " + c.requested);
    fresh();
    int64_t target = new_folder("Ziel");
    int64_t other = new_folder("Anderswo");
    auto bytes = random_bytes(4096, seed++);
    auto stored = upload(bytes, c.stored_name, c.stored_in_target ? target : other);
    ASSERT_TRUE(stored.ok());
    server_->clear_requests();

    auto outcome = upload(bytes, c.requested, target);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome->deduplicated, c.deduplicated);
    EXPECT_EQ(outcome->renamed, c.renamed);
    EXPECT_FALSE(outcome->replaced);
    // A duplicate must be settled before any session is opened; otherwise the upload has to start
    // one.
    EXPECT_EQ(sent("upload_init").empty(), c.deduplicated);
    if (c.deduplicated) {
      EXPECT_EQ(outcome->file.id, stored->file.id);
      EXPECT_EQ(outcome->file.name, c.stored_name);
    }
    auto checks = sent("check_exists");
    ASSERT_FALSE(checks.empty());
    // Pins the order of the query and the full requested name, counter included. Only the first
    // look-up is compared, as another may follow it.
    EXPECT_EQ(checks[0]["query_pairs"], json::array({json::array({"checksum", sha256_hex(bytes)}),
                                                     json::array({"folder_id", std::to_string(target)}),
                                                     json::array({"filename", c.requested})}));
  }
}

TEST_P(UploadServer, RootLookUpCarriesNoFolder) {
  auto bytes = random_bytes(100, 9);
  ASSERT_TRUE(upload(bytes, "a.txt").ok());
  server_->clear_requests();
  auto again = upload(bytes, "a.txt");
  ASSERT_TRUE(again.ok());
  // This also guards the loop below, which would pass without checking anything if no look-up had
  // been sent.
  EXPECT_TRUE(again->deduplicated);
  for (const auto& r : sent("check_exists"))
    for (const auto& pair : r["query_pairs"]) EXPECT_NE(pair[0], "folder_id");
}

TEST_P(UploadServer, AMatchWithOtherContentIsNotTakenAsTheSameFile) {
  // The server names a file whose stored content is not ours: the upload
  // goes ahead instead of reporting the new content as already there.
  auto old_content = random_bytes(100, 11);
  auto stored = upload(old_content, "a.txt");
  ASSERT_TRUE(stored.ok());
  // Name and folder fit the request, null being the root, so only the difference in content can
  // keep this match from being accepted.
  json lying = {{"exists", true},
                {"matches", json::array({{{"id", stored->file.id}, {"name", "a.txt"}, {"folder_id", nullptr}}})}};
  server_->inject_fault(vq::testing::Fault::status("check_exists", 200).body(lying));
  auto new_content = random_bytes(100, 12);
  auto outcome = upload(new_content, "a.txt");
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->deduplicated);
  EXPECT_EQ(outcome->file.checksum_sha256, sha256_hex(new_content));
}

TEST_P(UploadServer, FailedLookUpsOnlyLeadToANormalUpload) {
  // The upload makes two look-ups here, and both fail. Neither error reaches the caller, because a
  // missed duplicate only costs a transfer.
  server_->inject_fault(vq::testing::Fault::status("check_exists", 500).times(2));
  auto bytes = random_bytes(100, 13);
  auto outcome = upload(bytes, "a.txt");
  ASSERT_TRUE(outcome.ok());
  EXPECT_FALSE(outcome->deduplicated);
  EXPECT_EQ(sent("check_exists").size(), 2u);
}

using UploadFromFile = UploadServer;

// A file that changes while its blocks are sent (another writer appends,
// rewrites or cuts it) is sent again from its start, and the server ends
// with what the file holds then; one that keeps changing is given up,
// the session cancelled each time.
TEST_P(UploadFromFile, AFileChangedWhileSentIsSentAgain) {
  // The initial 2 MiB + 5 bytes make three blocks, at offsets 0, 1 MiB and 2 MiB. The rewritten
  // case keeps exactly that size, so comparing sizes alone would not notice the change.
  struct Case {
    std::string what;
    size_t after;         // the file's size after the change
    int changing_attempts;
    bool ok;
  } cases[] = {
      {"appended", size_t(3 * MiB + 10), 1, true},
      {"rewritten", size_t(2 * MiB + 5), 1, true},
      {"cut short", size_t(MiB + 1), 1, true},
      {"every time", size_t(2 * MiB + 5), 3, false},
  };
  uint32_t seed = 500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    config({{"chunk_size", MiB}});
    write_file(random_bytes(size_t(2 * MiB + 5), seed++));
    std::vector<uint8_t> latest;
    const uint32_t changed_seed = seed++;
    auto change = [&](int attempt, int64_t offset) {
      // Attempts count from 1. The change comes at the second block, in the middle of the
      // transfer: with `changing_attempts` 1 the second attempt runs undisturbed, with 3 every
      // attempt is disturbed.
      if (offset != MiB || attempt > c.changing_attempts) return;
      // Adding the attempt to the seed gives new bytes each time, so a repeated change never
      // writes what the file already holds. `latest` keeps the last version for the comparison
      // after the upload.
      latest = random_bytes(c.after, changed_seed + uint32_t(attempt));
      write_file(latest);
    };
    // Called directly because the fixture's upload() would rewrite the file first and has no
    // parameter for the callback.
    auto outcome = upload_file_at(*client_, path_.string(), "x.bin", "application/octet-stream", 0, std::nullopt,
                                  std::nullopt, change);
    EXPECT_EQ(sent("upload_abort").size(), size_t(c.changing_attempts));
    // Each disturbed attempt is followed by another, up to three in all: one change gives min(2,
    // 3) = 2 sessions, three changes give min(4, 3) = 3.
    EXPECT_EQ(sent("upload_init").size(), size_t(std::min(c.changing_attempts + 1, 3)));
    if (!c.ok) {
      ASSERT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.error().detail, "„x.bin“ hat sich während des Sendens immer wieder geändert.");
      EXPECT_TRUE(sent("upload_finalize").empty());
      continue;
    }
    ASSERT_TRUE(outcome.ok()) << outcome.error().detail;
    EXPECT_EQ(outcome->file.checksum_sha256, sha256_hex(latest));
    auto stored = client_->download_bytes(outcome->file.id);
    ASSERT_TRUE(stored.ok());
    EXPECT_TRUE(*stored == latest);
  }
}

TEST_P(UploadFromFile, AFileThatCannotBeReadSendsNothing) {
  // No test writes a file with this suffix. The empty log below shows that reading fails before
  // even a look-up is sent.
  auto outcome = upload_file_at(*client_, (path_.string() + ".fehlt"), "weg.bin", "application/octet-stream", 0,
                                std::nullopt, std::nullopt);
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().detail, "„weg.bin“ lässt sich nicht lesen: es gibt sie nicht mehr.");
  EXPECT_TRUE(server_->requests().empty());
}

// The function supplies the last part of the test name, as in
// "Source/UploadServer.RootLookUpCarriesNoFolder/File".
INSTANTIATE_TEST_SUITE_P(Source, UploadServer, ::testing::Values(Source::memory, Source::file),
                         [](const auto& info) { return info.param == Source::memory ? "Memory" : "File"; });
// The alias gives the same fixture a second suite name, so these tests can run for files alone;
// content in memory has no path that could change or go missing.
INSTANTIATE_TEST_SUITE_P(Source, UploadFromFile, ::testing::Values(Source::file),
                         [](const auto&) { return "File"; });

}  // namespace
}  // namespace vq::net::upload

namespace vq::net::upload {
namespace {

TEST_P(UploadServer, SessionStatusAndBatchLookUp) {
  config({{"chunk_size", 4}});
  auto bytes = random_bytes(10, 21);
  // Drives the session by hand: 10 bytes in blocks of 4 make three blocks of 4, 4 and 2 bytes.
  // Only the middle one is sent, so the status must list 1 as received and 0 and 2 as missing.
  auto init = client_->upload_init("s.bin", 10, 3, sha256_hex(bytes), "application/octet-stream", 0, std::nullopt);
  ASSERT_TRUE(init.ok());
  std::span<const uint8_t> all(bytes);
  ASSERT_TRUE(client_->upload_chunk(init->upload_id, 1, sha256_hex(all.subspan(4, 4)), all.subspan(4, 4)).ok());
  auto status = client_->upload_status(init->upload_id);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->received_chunks, std::vector<int64_t>{1});
  EXPECT_EQ(status->missing_chunks, (std::vector<int64_t>{0, 2}));
  EXPECT_FALSE(status->complete);
  // Takes the client and the upload id, so this is not the C library's abort(). Afterwards the
  // server no longer answers for the session.
  ASSERT_TRUE(abort(*client_, init->upload_id).ok());
  EXPECT_FALSE(client_->upload_status(init->upload_id).ok());

  auto stored = upload(bytes, "b.bin");
  ASSERT_TRUE(stored.ok());
  // As long as a SHA-256 digest in hex, but no file was stored under it here.
  std::string missing(64, '0');
  auto batch = client_->batch_check_exists({sha256_hex(bytes), missing});
  ASSERT_TRUE(batch.ok());
  // Compares the raw text of the body, so the order of the checksums and the absence of spaces are
  // pinned too.
  EXPECT_EQ(sent("batch_check_exists").at(0)["body"],
            R"({"checksums":[")" + sha256_hex(bytes) + R"(",")" + missing + R"("]})");
  ASSERT_EQ(batch->results.count(sha256_hex(bytes)), 1u);
  EXPECT_TRUE(batch->results.at(sha256_hex(bytes)).exists);
  // at() throws if the key is absent, so the server must list an unknown checksum as not existing
  // rather than leave it out.
  EXPECT_FALSE(batch->results.at(missing).exists);
}

}  // namespace
}  // namespace vq::net::upload
