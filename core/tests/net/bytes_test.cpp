// Byte fetches against a scripted server: range headers, 416 fallbacks,
// Content-Range checks and local cutting.

#include <gtest/gtest.h>

#include <charconv>

#include "net_test_util.h"
#include "scripted_server.h"

namespace {

using namespace vq::net;
using vq::ByteBlock;
using vq::testing::make_client;
using vq::testing::Recorded;
using vq::testing::Reply;
using vq::testing::ScriptedServer;

// The letters repeat every 26 bytes, so a slice cut at the wrong offset differs from the expected
// one unless the shift is a multiple of 26. Offset 100 gives 100 % 26 = 22, the letter 'w'.
std::string content(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// How the scripted file server treats a Range header.
enum class Style { Honest, IgnoreRanges, CapAt100, ShortBody, Misplaced, StarTotal, MalformedHeader };

// The handler captures this, so an instance must stay where it was built. server is declared last
// and therefore destroyed first: its destructor joins the serving threads before file and style go
// away. Both fields are read on those threads without a lock, so set them before the first
// request.
struct FileServer {
  std::string file;
  Style style = Style::Honest;
  ScriptedServer server{[this](const Recorded& r) { return answer(r); }};

  Reply answer(const Recorded& r) {
    Reply reply;
    const auto range = r.header("Range");
    if (!range || style == Style::IgnoreRanges) {
      reply.body = file;
      return reply;
    }
    // "bytes=first-[last]"
    const std::string spec = range->substr(6);
    // With "30-" the dash is the last character, so last becomes UINT64_MAX and is clamped to the
    // file's end further down.
    const auto dash = spec.find('-');
    std::uint64_t first = std::stoull(spec.substr(0, dash));
    std::uint64_t last = dash + 1 < spec.size() ? std::stoull(spec.substr(dash + 1)) : UINT64_MAX;
    // Also catches the empty file, where even "bytes=0-" starts at the end. The subtraction
    // file.size() - 1 below relies on this, as it would wrap for size 0.
    if (first >= file.size()) {
      reply.status = 416;
      reply.headers = {{"Content-Range", "bytes */" + std::to_string(file.size())}};
      return reply;
    }
    // A range may reach past the end: 100-149 of 120 bytes becomes 100-119, a body of 20 bytes.
    last = std::min<std::uint64_t>(last, file.size() - 1);
    if (style == Style::CapAt100) last = std::min<std::uint64_t>(last, first + 99);
    // Only the start moves, and body and header both follow it. A request for 100-109 is answered
    // with "bytes 0-109/120" and 110 bytes, so the reply is consistent in itself but does not
    // begin where it was asked to.
    if (style == Style::Misplaced) first = first == 0 ? 1 : 0;
    reply.status = 206;
    reply.body = file.substr(first, last - first + 1);
    std::string total = style == Style::StarTotal ? "*" : std::to_string(file.size());
    std::string header = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + total;
    // Runs after the header is built, so Content-Range still claims the full range while the body
    // is ten bytes short. The range served must hold at least ten bytes.
    if (style == Style::ShortBody) reply.body.resize(reply.body.size() - 10);
    // Index 5 is the blank after "bytes", so the header reads "bytes=10-29/120".
    if (style == Style::MalformedHeader) header[5] = '=';
    reply.headers = {{"Content-Range", header}};
    return reply;
  }

  std::vector<std::string> ranges_sent() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.header("Range").value_or("-"));
    return out;
  }
};

// Runs every case twice, once into fresh bytes and once into a reused block, and expects the same
// content and the same sequence of requests from both. The sequence matters as much as the
// content, since a needless second fetch would still deliver the right bytes.
TEST(Bytes, RangesAndFallbacks) {
  struct Case {
    const char* name;
    std::size_t file_size;
    Style style;
    // A length of zero or less asks for everything from the offset on. A negative offset starts at
    // 0 without shortening the length: -5 and 10 send "bytes=0-9", not "bytes=0-4".
    std::int64_t offset, length;
    // Used with substr, which throws for a start beyond the size. Cases that ask behind the end
    // therefore name 120, the file's size, with length 0.
    std::size_t expect_from, expect_len;
    // A bounded range answered with 416 is tried again open-ended, then without a range, and the
    // whole file is cut locally: 200 and 50 on 120 bytes give three requests and no bytes. A part
    // that stops early, such as 0-99 of 1000, leads straight to the request without a range.
    // 100-119/120 is shorter than asked but reaches the total, so it stands, as does a full range
    // with total "*".
    std::vector<std::string> ranges;  // Range headers sent, "-" for none
  };
  const Case cases[] = {
      {"whole", 120, Style::Honest, 0, 0, 0, 120, {"bytes=0-"}},
      {"empty file", 0, Style::Honest, 0, 0, 0, 0, {"bytes=0-", "-"}},
      {"bounded, ends at the file's end", 120, Style::Honest, 100, 50, 100, 20, {"bytes=100-149"}},
      {"server ignores ranges", 120, Style::IgnoreRanges, 100, 50, 100, 20, {"bytes=100-149"}},
      {"behind the end", 120, Style::Honest, 200, 50, 120, 0, {"bytes=200-249", "bytes=200-", "-"}},
      {"open behind the end", 120, Style::Honest, 130, 0, 120, 0, {"bytes=130-", "-"}},
      {"capped ranges", 1000, Style::CapAt100, 0, 0, 0, 1000, {"bytes=0-", "-"}},
      {"capped bounded", 1000, Style::CapAt100, 10, 500, 10, 500, {"bytes=10-509", "-"}},
      {"star total", 120, Style::StarTotal, 10, 20, 10, 20, {"bytes=10-29"}},
      {"misplaced start", 120, Style::Misplaced, 100, 10, 100, 10, {"bytes=100-109", "-"}},
      {"negative offset", 120, Style::Honest, -5, 10, 0, 10, {"bytes=0-9"}},
      {"open from offset", 120, Style::Honest, 30, -1, 30, 90, {"bytes=30-"}},
  };
  for (const Case& c : cases) {
    // A new server per case keeps its request log free of earlier cases.
    FileServer fs;
    fs.file = content(c.file_size);
    fs.style = c.style;
    auto api = make_client(fs.server.base_url(), "t");
    auto r = api->download_bytes_range(9, c.offset, c.length);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().diagnose;
    EXPECT_EQ(r.value(), bytes_of(std::string_view(fs.file).substr(c.expect_from, c.expect_len))) << c.name;
    EXPECT_EQ(fs.ranges_sent(), c.ranges) << c.name;
    for (const auto& req : fs.server.requests()) {
      EXPECT_EQ(req.target, "/api/quillbank-external/download?file_id=9") << c.name;
      EXPECT_EQ(req.header("Authorization"), "Bearer t") << c.name;
      // Range offsets count bytes of the encoded body, so a compressed answer would shift them.
      // Requests without a range are not held to this.
      if (req.header("Range")) {
        EXPECT_EQ(req.header("Accept-Encoding"), "identity") << c.name;
      }
    }

    // The same fetch into a block that still holds earlier bytes: the body
    // replaces them behind the block's head.
    FileServer again;
    again.file = fs.file;
    again.style = c.style;
    auto api2 = make_client(again.server.base_url(), "t");
    // A head of 4 bytes is reserved in front of the data. The 13 earlier bytes must neither
    // survive nor push the new body further back.
    ByteBlock used(4);
    used.append("earlier bytes", 13);
    auto b = api2->download_block_range(9, c.offset, c.length, std::move(used));
    ASSERT_TRUE(b.ok()) << c.name << ": " << b.error().diagnose;
    EXPECT_EQ(b->head(), 4u) << c.name;
    // Asserted even for an empty result, because the pointer comparison below needs a real block.
    ASSERT_NE(b->block(), nullptr) << c.name;
    EXPECT_EQ(b->data(), b->block() + 4) << c.name;
    EXPECT_EQ(Bytes(b->data(), b->data() + b->size()),
              bytes_of(std::string_view(fs.file).substr(c.expect_from, c.expect_len)))
        << c.name;
    EXPECT_EQ(again.ranges_sent(), c.ranges) << c.name;
  }
}

// Any Content-Length is computed from the cut body, so the transport sees a complete answer. The
// gap shows only against Content-Range: 100-149 promises 50 bytes and 40 arrive. That is reported
// as an interrupted transfer, not repaired by a fetch without a range.
TEST(Bytes, BodyShorterThanItsRangeFails) {
  FileServer fs;
  fs.file = content(1000);
  fs.style = Style::ShortBody;
  auto api = make_client(fs.server.base_url(), "t");
  auto r = api->download_bytes_range(9, 100, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
  EXPECT_EQ(r.error().klasse, Netzfehler::Unterbrochen);
  EXPECT_NE(r.error().diagnose.find("download?file_id=9: Antwort lesen: 40 von 50 Bytes (Content-Range 100-149/1000)"),
            std::string::npos)
      << r.error().diagnose;
}

// A 206 whose Content-Range cannot be parsed gives nothing to check against, so its body is
// accepted after a single request. The misplaced start above differs in that its header is
// readable and contradicts the request.
TEST(Bytes, UnreadableRangeInformationIsTakenAsSent) {
  FileServer fs;
  fs.file = content(120);
  fs.style = Style::MalformedHeader;
  auto api = make_client(fs.server.base_url(), "t");
  auto r = api->download_bytes_range(9, 10, 20);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), bytes_of(fs.file.substr(10, 20)));
  EXPECT_EQ(fs.server.requests().size(), 1u);
}

TEST(Bytes, ThumbnailsVersionsAndErrors) {
  // Captured by reference and changed between calls. Each call has returned before the next
  // assignment, so the handler sees the value meant for it.
  int status = 206;
  ScriptedServer server([&](const Recorded&) {
    Reply r;
    r.status = status;
    r.body = status == 500 ? R"({"error":"Vorschau kaputt"})" : "PNGDATA";
    // Claims two of seven bytes while the body holds all seven. A fetch that had asked for a range
    // would have to weigh this contradiction.
    if (status == 206) r.headers = {{"Content-Range", "bytes 0-1/7"}};
    return r;
  });
  auto api = make_client(server.base_url(), std::nullopt);
  auto thumb = api->thumbnail_bytes(3);
  ASSERT_TRUE(thumb.ok());
  EXPECT_EQ(thumb.value(), bytes_of("PNGDATA"));  // no range asked: taken as sent
  status = 200;
  ASSERT_TRUE(api->download_version_bytes(3, 4).ok());
  status = 404;
  // The body here is not JSON, so the kind comes from the status alone.
  EXPECT_EQ(api->download_bytes(3).error().kind, ApiError::Kind::NotFound);
  status = 500;
  EXPECT_EQ(api->download_bytes(3).error().text(), "Vorschau kaputt");

  const auto reqs = server.requests();
  // One request per call: neither the 404 nor the 500 is retried. The indexes below follow the
  // order of the calls.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].target, "/api/quillbank-external/thumbnail?file_id=3");
  EXPECT_FALSE(reqs[0].header("Range"));
  EXPECT_NE(reqs[0].header("Accept-Encoding"), "identity");
  EXPECT_FALSE(reqs[0].header("Authorization"));
  EXPECT_EQ(reqs[1].target, "/api/quillbank-external/download_version?file_id=3&version_id=4");
  EXPECT_EQ(reqs[1].header("Range"), "bytes=0-");
}

// A byte fetch follows redirects within the server's origin, with its token
// and its range; one to another origin is refused, naming where it led,
// and nothing is asked there.
TEST(Bytes, RedirectsStayWithinTheServersOrigin) {
  // Declared before server, whose handler refers to it, so that it outlives the threads running
  // that handler.
  ScriptedServer elsewhere([](const Recorded&) {
    Reply r;
    r.body = "fremd";
    return r;
  });
  ScriptedServer server([&](const Recorded& r) {
    Reply reply;
    // Compares the whole query. The redirected request carries "file_id=1&moved=1", misses this
    // branch and gets the content, which ends the chain after one hop.
    if (r.query() == "file_id=1") {
      reply.status = 302;
      reply.headers = {{"Location", "/api/quillbank-external/download?file_id=1&moved=1"}};
    } else if (r.query() == "file_id=2") {
      reply.status = 307;
      // Each scripted server listens on its own port, and a different port is enough to make a
      // different origin.
      reply.headers = {{"Location", elsewhere.base_url() + "/api/quillbank-external/download?file_id=2"}};
    } else {
      reply.status = 206;
      reply.body = "abc";
      reply.headers = {{"Content-Range", "bytes 0-2/3"}};
    }
    return reply;
  });
  auto api = make_client(server.base_url(), "t");

  auto moved = api->download_bytes(1);
  ASSERT_TRUE(moved.ok()) << moved.error().diagnose;
  EXPECT_EQ(moved.value(), bytes_of("abc"));
  const auto own = server.requests();
  ASSERT_EQ(own.size(), 2u);
  EXPECT_EQ(own[1].query(), "file_id=1&moved=1");
  EXPECT_EQ(own[1].header("Authorization"), "Bearer t");
  EXPECT_EQ(own[1].header("Range"), "bytes=0-");

  auto sent_away = api->download_bytes_range(2, 0, 4);
  ASSERT_FALSE(sent_away.ok());
  EXPECT_EQ(sent_away.error().kind, ApiError::Kind::Server);
  EXPECT_EQ(sent_away.error().text(), "Der Server leitet weiter — bitte die Adresse anpassen: " + elsewhere.base_url());
  EXPECT_TRUE(elsewhere.requests().empty());
}

// The headers and 1000 of 100000 bytes arrive before the connection is reset. The diagnosis must
// therefore name the reading of the answer as the failed step, not the connecting.
TEST(Bytes, ResetMidBody) {
  ScriptedServer server([](const Recorded&) {
    Reply r;
    r.body = std::string(100000, 'x');
    r.mode = Reply::Mode::ResetMidBody;
    r.partial = 1000;
    return r;
  });
  auto api = make_client(server.base_url(), "t");
  auto r = api->download_bytes(1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().klasse, Netzfehler::Unterbrochen);
  EXPECT_NE(r.error().diagnose.find(": Antwort lesen: "), std::string::npos) << r.error().diagnose;
}

}  // namespace
