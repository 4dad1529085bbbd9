/*
 * Turns the text of a live address or of a redirect's Location into a checked `Address`, and
 * compares addresses. `parse_address` and `redirect_target` cut off the scheme and leave the rest
 * to `parse_hier`, which checks host, port and target; a redirect to an absolute path skips it and
 * copies the answering address instead. Errors come back as values, and no state is kept between
 * calls.
 */
#include "net/ws/address.h"

#include <cstdint>

namespace vq::net::ws {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// ASCII only and independent of the locale; bytes of UTF-8 text pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Characters that cannot appear in a request line or a Host header.
bool has_forbidden(std::string_view s) {
  // The bytes must be read as unsigned: where char is signed, the bytes of a UTF-8 letter would be
  // negative and count as control characters.
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

// Splits "scheme:" off; nothing when the text does not begin with a scheme.
std::optional<std::string> scheme_of(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  for (size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return lowered(text.substr(0, i));
    // The dot is allowed, so "example.com:80" yields the scheme "example.com"; `parse_address`
    // then refuses it because no "//" follows.
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

AddressError no_request(std::string d) { return {true, std::move(d)}; }

// Parses "//authority/target" (the part after "scheme:") for a ws/wss scheme.
ParsedAddress parse_hier(std::string_view rest, bool tls) {
  ParsedAddress out;
  if (rest.substr(0, 2) != "//") {
    out.error = no_request("keine Rechneradresse");
    return out;
  }
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // A fragment is cut off here, before the character check, so it never reaches the request
  // target.
  if (size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);

  // User information is dropped, up to the last "@".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host, port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      out.error = no_request("unvollständige IPv6-Adresse");
      return out;
    }
    // For "[::1]:8080" `close` is 4, so the host is "::1" and `after` is ":8080".
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        out.error = no_request("ungültige Rechneradresse");
        return out;
      }
      port = after.substr(1);
    }
  } else {
    // Without a colon `substr` takes the whole authority. An IPv6 address without brackets, such
    // as "::1", splits into ":" and "1" and is refused below for the colon left in the host.
    size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    out.error = no_request("kein Rechnername");
    return out;
  }
  bool bracketed = authority[0] == '[';
  if (has_forbidden(host) || host.find_first_of("[]") != std::string_view::npos ||
      (!bracketed && host.find(':') != std::string_view::npos)) {
    out.error = no_request("ungültiger Rechnername");
    return out;
  }
  Address a;
  a.tls = tls;
  a.host = std::string(host);
  // "host:" with nothing after the colon also takes the default port.
  if (port.empty()) {
    a.port = tls ? "443" : "80";
    a.default_port = true;
  } else {
    uint32_t value = 0;
    for (char c : port) {
      // Testing the value before it grows keeps it at 655359 at most, so a long row of digits
      // cannot overflow; the last digit is covered by the check after the loop.
      if (!is_digit(c) || value > 65535) {
        out.error = no_request("ungültiger Port");
        return out;
      }
      value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > 65535) {
      out.error = no_request("ungültiger Port");
      return out;
    }
    // Written anew from the number, so "0443" becomes "443" and ports can be compared as text.
    a.port = std::to_string(value);
    a.default_port = value == (tls ? 443u : 80u);
  }
  if (has_forbidden(tail)) {
    out.error = no_request("ungültige Zeichen im Pfad");
    return out;
  }
  // A query without a path gets its slash: "?a=1" becomes "/?a=1".
  a.target = tail.empty() ? "/" : (tail[0] == '?' ? "/" + std::string(tail) : std::string(tail));
  out.address = std::move(a);
  return out;
}

}  // namespace

std::string Address::host_header() const {
  // `parse_hier` lets a colon into the host only from brackets, so a colon marks an IPv6 address
  // that needs them back.
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!default_port) h += ":" + port;
  return h;
}

std::string Address::text() const {
  return (tls ? "wss://" : "ws://") + host_header() + target;
}

ParsedAddress parse_address(std::string_view text) {
  ParsedAddress out;
  auto scheme = scheme_of(text);
  if (!scheme) {
    out.error = no_request("keine absolute Adresse");
    return out;
  }
  std::string_view rest = text.substr(scheme->size() + 1);
  bool tls = *scheme == "wss";
  if (*scheme != "ws" && !tls) {
    // Only check that it names a host; the scheme itself is the fault.
    ParsedAddress probe = parse_hier(rest, false);
    // A missing or malformed host is reported ahead of the unsupported scheme, so `no_request`
    // stays true for it.
    if (!probe.address) return probe;
    out.error = {false, "Schema „" + *scheme + "\" wird nicht unterstützt (nur ws und wss)"};
    return out;
  }
  return parse_hier(rest, tls);
}

std::optional<std::string> scheme_pair_refusal(const Address& live, std::string_view base_url) {
  if (live.tls) return std::nullopt;
  size_t start = base_url.find_first_not_of(" \t\r\n");
  std::string base = lowered(start == std::string_view::npos ? "" : base_url.substr(start));
  if (base.rfind("http://", 0) == 0) return std::nullopt;
  return "unverschlüsselte Live-Adresse (ws://) zu einem Server, der nicht über http:// "
         "erreicht wird — die Anmeldung ginge im Klartext";
}

std::optional<Address> redirect_target(const Address& from, std::string_view location) {
  while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
  while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
  if (location.empty()) return std::nullopt;
  if (location.substr(0, 2) == "//") {
    // "//host/path" keeps the scheme of the answering address but takes host and port from the
    // Location.
    ParsedAddress p = parse_hier(location, from.tls);
    return p.address;
  }
  if (location[0] == '/') {
    if (has_forbidden(location)) return std::nullopt;
    // The copy keeps scheme, host and port, so `same_origin` holds for the result.
    Address a = from;
    std::string_view tail = location;
    if (size_t hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
    a.target = tail.empty() ? "/" : std::string(tail);
    return a;
  }
  auto scheme = scheme_of(location);
  // Relative references such as "live" or "?a=1" end here.
  if (!scheme) return std::nullopt;
  std::string_view rest = location.substr(scheme->size() + 1);
  bool tls;
  if (*scheme == "ws" || *scheme == "http") tls = false;
  else if (*scheme == "wss" || *scheme == "https") tls = true;
  else return std::nullopt;
  return parse_hier(rest, tls).address;
}

bool same_origin(const Address& a, const Address& b) {
  // The target plays no part, and host names compare without regard to case.
  return a.tls == b.tls && a.port == b.port && lowered(a.host) == lowered(b.host);
}

}  // namespace vq::net::ws
