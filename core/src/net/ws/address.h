#pragma once
// Live addresses: parsing, the scheme rule and redirect targets.

#include <optional>
#include <string>
#include <string_view>

namespace vq::net::ws {

struct Address {
  bool tls = false;     // "wss"
  std::string host;     // without brackets for IPv6
  std::string port;     // decimal, default filled in
  std::string target;   // path and query, at least "/"
  bool default_port = true;

  std::string host_header() const;  // host, with ":port" when not the default
  std::string text() const;         // the address written out again
  friend bool operator==(const Address&, const Address&) = default;
};

struct AddressError {
  bool no_request = false;  // no URI, or no host: the address forms no request
  std::string description;
};

// Parses a live address. A text that is no URI or names no host gives
// `no_request`; a URI of another scheme than "ws" or "wss" is unusable.
// `is_ok` / the value live in `address`; `error` is set on failure.
struct ParsedAddress {
  std::optional<Address> address;
  AddressError error;
};
ParsedAddress parse_address(std::string_view text);

// A "ws://" address is used only with an "http://" base address: the bearer
// token must never travel in clear to a server reached over HTTPS. Gives the
// description of the refusal, or nothing when the pair is fine.
std::optional<std::string> scheme_pair_refusal(const Address& live, std::string_view base_url);

// Resolves a redirect's "Location" against the address that answered.
// Accepts absolute ws/wss (and http/https, taken as ws/wss) addresses and
// absolute paths; anything else gives nothing.
std::optional<Address> redirect_target(const Address& from, std::string_view location);

// Same scheme, host and port: only then does "Authorization" go along.
bool same_origin(const Address& a, const Address& b);

}  // namespace vq::net::ws
