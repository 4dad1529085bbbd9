// Live addresses: parsing, the scheme rule and redirect targets.

#include <gtest/gtest.h>

#include "net/ws/address.h"

namespace vq::net::ws {
namespace {

// Each row is parsed and written back with text(), so the table fixes the canonical form: the
// scheme is lower-cased while the host keeps its case, port 443 is dropped for wss, an empty path
// becomes "/", and user info and fragment disappear.
TEST(LiveAddress, Parsing) {
  struct Case {
    std::string text;
    std::string written;  // "" when it does not parse
    bool no_request;      // kind of the failure
  } cases[] = {
      {"wss://cloud.example/ws?x=1#frag", "wss://cloud.example/ws?x=1", false},
      {"WSS://Cloud.Example:443", "wss://Cloud.Example/", false},
      {"ws://h:8080?q", "ws://h:8080/?q", false},
      {"ws://user:pw@h/p", "ws://h/p", false},
      {"ws://[::1]:9000/p", "ws://[::1]:9000/p", false},
      {"cloud.example/ws", "", true},
      {"wss://", "", true},
      {"wss:///ws", "", true},
      {"wss://h:99999/", "", true},
      {"wss://h:12a/", "", true},
      {"wss://h/a b", "", true},
      {"wss:h/ws", "", true},
      {"https://h/ws", "", false},
      {"ftp://h/", "", false},
      {"ftp://", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ParsedAddress p = parse_address(c.text);
    if (c.written.empty()) {
      ASSERT_FALSE(p.address);
      EXPECT_EQ(p.error.no_request, c.no_request);
      EXPECT_FALSE(p.error.description.empty());
    } else {
      ASSERT_TRUE(p.address);
      EXPECT_EQ(p.address->text(), c.written);
    }
  }
}

// Only a ws address under an https base, or a base without a scheme, is refused. A wss address may
// go with an http base, and the case of the base's scheme does not matter.
TEST(LiveAddress, SchemePairs) {
  struct Case {
    std::string live, base;
    bool refused;
  } cases[] = {
      {"ws://h/", "http://h", false},  {"ws://h/", "HTTP://h", false}, {"wss://h/", "http://h", false},
      {"wss://h/", "https://h", false}, {"ws://h/", "https://h", true},  {"ws://h/", "", true},
  };
  for (const auto& c : cases) {
    auto live = parse_address(c.live).address;
    ASSERT_TRUE(live);
    EXPECT_EQ(scheme_pair_refusal(*live, c.base).has_value(), c.refused) << c.live << " " << c.base;
  }
}

TEST(LiveAddress, RedirectTargets) {
  Address from = *parse_address("wss://h:8443/ws").address;
  struct Case {
    std::string location, written;
    bool same_origin;
  } cases[] = {
      {"/other?x", "wss://h:8443/other?x", true},
      {"wss://H:8443/b", "wss://H:8443/b", true},
      {"https://h:8443/c", "wss://h:8443/c", true},
      {"//h2/d", "wss://h2/d", false},
      {"ws://h:8443/e", "ws://h:8443/e", false},
      {"wss://h/f", "wss://h/f", false},
      {"ftp://h/", "", false},
      {"relative/path", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    auto to = redirect_target(from, c.location);
    if (c.written.empty()) {
      EXPECT_FALSE(to);
      continue;
    }
    ASSERT_TRUE(to);
    EXPECT_EQ(to->text(), c.written);
    EXPECT_EQ(same_origin(from, *to), c.same_origin);
  }
}

}  // namespace
}  // namespace vq::net::ws
