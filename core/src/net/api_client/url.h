#pragma once
// Server addresses: what a user typed, the check before every request, and
// whether a live-channel address belongs to the server.

#include <string>
#include <string_view>

namespace vq::net {

// Turns a typed server address into a base address ("https://" by default,
// "http" raised to "https", trailing "/" removed). Blank input gives "".
std::string normalize_server_url(std::string_view typed);

// True when the live-channel address ("wss://" or "ws://") names the same host
// part (with port) as the base address ("https://" or "http://").
bool ws_url_passt_zum_server(std::string_view ws_url, std::string_view base_url);

// The check run before every request: trimmed, no blank inside, scheme
// "http://" or "https://" (any case), a non-empty host part.
bool check_base_url(std::string_view base_url);

// Scheme, host and port of an address: the text up to the first "/" after
// "://", or the whole text when it has neither.
std::string origin_of(std::string_view address);
// True when both addresses have the same origin (compared without regard to case).
bool same_origin(std::string_view a, std::string_view b);

}  // namespace vq::net
