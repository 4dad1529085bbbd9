// Address helpers and the client's pure settings.

#include <gtest/gtest.h>

#include "net/api_client/api_client.h"
#include "net/api_client/text.h"
#include "net/api_client/url.h"

namespace {

using namespace vq::net;

TEST(Url, NormalizeServerUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"  cloud.example.org/ ", "https://cloud.example.org"},
      {"HTTP://Cloud.Example.org//", "https://Cloud.Example.org"},
      {"hTTpS://host:8443/base/", "https://host:8443/base"},
      {"ftp://files.example.org///", "ftp://files.example.org"},
      {"   ", ""},
      {"/", ""},
      {"\xE2\x80\x83host\xC2\xA0", "https://host"},
  };
  for (const auto& [typed, expected] : cases) EXPECT_EQ(normalize_server_url(typed), expected) << typed;
}

// Host and port must agree, the host without regard to case. The schemes need not correspond: ws
// fits an https base and wss an http one. The ws or wss prefix itself is case-sensitive, and '?'
// or '#' ends the host just as '/' does.
TEST(Url, WsUrlMatchesServer) {
  struct Case {
    const char* ws;
    const char* base;
    bool ok;
  };
  const Case cases[] = {
      {"wss://Cloud.Example.org:8443/ws", "https://cloud.example.org:8443", true},
      {"wss://cloud.example.org:9000/ws", "https://cloud.example.org:8443", false},
      {"ws://cloud.example.org/ws", "https://cloud.example.org", true},
      {"wss://cloud.example.org/ws", "http://cloud.example.org/", true},
      {"WSS://cloud.example.org/ws", "https://cloud.example.org", false},
      {"wss://", "https://cloud.example.org", false},
      {"wss://evil.example.org/ws", "https://cloud.example.org", false},
      {"wss://cloud.example.org?x", "https://cloud.example.org#y", true},
      {"https://cloud.example.org", "https://cloud.example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ws_url_passt_zum_server(c.ws, c.base), c.ok) << c.ws << " " << c.base;
}

// Accepts http or https in any case with a non-empty host, ignoring outer blanks but not inner
// ones. It adds no scheme, so a bare host fails here although normalize_server_url would complete
// it.
TEST(Url, CheckBaseUrl) {
  const std::pair<const char*, bool> cases[] = {
      {"  https://cloud.example.org  ", true}, {"HTTP://host", true},     {"http://127.0.0.1:8080/x", true},
      {"https://cloud example.org", false},    {"ftp://host", false},     {"https://", false},
      {"https:///path", false},                {"", false},               {"https://?q", false},
      {"cloud.example.org", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(check_base_url(url), ok) << url;
}

TEST(Url, OriginAndActionAddress) {
  EXPECT_EQ(origin_of("https://other.example:444/path?q"), "https://other.example:444");
  EXPECT_EQ(origin_of("https://other.example"), "https://other.example");
  // Without a scheme there is no origin to cut out, and the input comes back unchanged.
  EXPECT_EQ(origin_of("relative/path"), "relative/path");

  // Trailing slashes of the base are dropped but its path is kept, so a server below a
  // subdirectory works.
  ApiClient api("https://host/sub/dir///", {});
  EXPECT_EQ(api.url("me"), "https://host/sub/dir/api/quillbank-external/me");
  EXPECT_EQ(api.download_version_url(5, -2),
            "https://host/sub/dir/api/quillbank-external/download_version?file_id=5&version_id=-2");
  EXPECT_EQ(api.thumbnail_url(7), "https://host/sub/dir/api/quillbank-external/thumbnail?file_id=7");
}

TEST(Client, DeviceNameAndLanguage) {
  ApiClient api("https://host", {});
  EXPECT_EQ(api.device_name(), "Linux");
  api.set_device_name("   ");
  EXPECT_EQ(api.device_name(), "Linux");
  api.set_device_name("  Arbeitsplatz 3 \t");
  EXPECT_EQ(api.device_name(), "Arbeitsplatz 3");

  EXPECT_EQ(api.language(), "de");
  api.set_language("  EN-gb ");
  EXPECT_EQ(api.language(), "en-gb");
  // A refused language leaves the previous one in place. The limit is 35 characters: 36 are
  // refused here and 35 accepted below.
  for (const std::string& bad : {std::string("de_DE"), std::string(), std::string("  "), std::string("a b"),
                                 std::string(36, 'a')}) {
    api.set_language(bad);
    EXPECT_EQ(api.language(), "en-gb") << bad;
  }
  api.set_language(std::string(35, 'a'));
  EXPECT_EQ(api.language(), std::string(35, 'a'));
  EXPECT_EQ(api.token_expires_in(), -1);
  EXPECT_FALSE(api.should_refresh_token());
}

TEST(Text, Utf8Sanitizing) {
  // The literals are split after a hex escape because a following 'b' or 'e' would be read as
  // another hex digit. A sequence cut off at the end becomes one replacement character, an encoded
  // surrogate one for each of its three bytes.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
  };
  // Taken by value, since the sanitizer rewrites its argument in place and the table is const.
  for (auto [in, out] : cases) {
    text::sanitize_utf8(in);
    EXPECT_EQ(in, out);
  }
}

TEST(Text, SignedDecimal) {
  long long v = 0;
  // The smallest value is written as a subtraction because 9223372036854775808 without its sign
  // does not fit a long long.
  const std::pair<const char*, long long> ok[] = {
      {"3600", 3600}, {"-5", -5}, {"+7", 7}, {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", static_cast<long long>(-9223372036854775807LL - 1)}};
  for (const auto& [s, want] : ok) {
    ASSERT_TRUE(text::parse_i64(s, v)) << s;
    EXPECT_EQ(v, want);
  }
  // The whole string must be a number: blanks, trailing characters, a lone sign and a value one
  // past the maximum all fail.
  for (const char* s : {"", "+", "-", "12s", " 5", "9223372036854775808", "1.0"}) EXPECT_FALSE(text::parse_i64(s, v)) << s;
}

}  // namespace
