/*
 * Brings typed server addresses into one form and compares the hosts and origins of addresses. All
 * of it works on the text alone: nothing is resolved, and a port counts only as written.
 * normalize_server_url does not judge its result; check_base_url does that.
 */
#include "net/api_client/url.h"

#include "net/api_client/text.h"

namespace vq::net {
namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The text after the scheme up to the first "/", "?" or "#".
std::string_view host_part(std::string_view rest) { return rest.substr(0, rest.find_first_of("/?#")); }

}  // namespace

std::string normalize_server_url(std::string_view typed) {
  std::string_view s = text::trim_space(typed);
  const std::size_t sep = s.find("://");
  if (sep != std::string_view::npos) {
    const std::string_view scheme = s.substr(0, sep);
    const std::string_view rest = text::strip_trailing_slashes(s.substr(sep + 3));
    const std::string lower = text::ascii_lower(scheme);
    if (lower == "http" || lower == "https") return "https://" + std::string(rest);
    return std::string(scheme) + "://" + std::string(rest);
  }
  s = text::strip_trailing_slashes(s);
  if (s.empty()) return {};
  return "https://" + std::string(s);
}

bool ws_url_passt_zum_server(std::string_view ws_url, std::string_view base_url) {
  std::string_view ws_rest;
  if (starts_with(ws_url, "wss://")) ws_rest = ws_url.substr(6);
  else if (starts_with(ws_url, "ws://")) ws_rest = ws_url.substr(5);
  else return false;
  std::string_view base_rest;
  if (starts_with(base_url, "https://")) base_rest = base_url.substr(8);
  else if (starts_with(base_url, "http://")) base_rest = base_url.substr(7);
  else return false;
  // The port is part of the text compared: "host:443" and "host" do not match.
  const std::string ws_host = text::ascii_lower(host_part(ws_rest));
  // Without this, two addresses that both lack a host would match.
  if (ws_host.empty()) return false;
  return ws_host == text::ascii_lower(host_part(base_rest));
}

bool check_base_url(std::string_view base_url) {
  const std::string_view s = text::trim_space(base_url);
  if (s.empty() || text::contains_space(s)) return false;
  // Eight characters hold the longer prefix, and lower-casing keeps the length, so offsets found
  // here also fit s.
  const std::string lower = text::ascii_lower(s.substr(0, 8));
  std::string_view rest;
  if (starts_with(lower, "https://")) rest = s.substr(8);
  else if (starts_with(lower, "http://")) rest = s.substr(7);
  else return false;
  return !host_part(rest).empty();
}

std::string origin_of(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return std::string(address);
  const std::size_t slash = address.find('/', sep + 3);
  if (slash == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, slash));
}

bool same_origin(std::string_view a, std::string_view b) {
  return text::ascii_lower(origin_of(a)) == text::ascii_lower(origin_of(b));
}

}  // namespace vq::net
