#pragma once
// Encoding of query and form pairs, and header-line helpers.

#include <string>
#include <string_view>

#include "net/api_client/api_client.h"

namespace vq::net {

// Appends "n1=v1&n2=v2…", names and values form-encoded.
void append_pairs(std::string& out, const Pairs& pairs);
std::string encode_pairs(const Pairs& pairs);

// True when the header line "Name: value" has the given name (any case).
bool header_is(std::string_view line, std::string_view lower_name);

}  // namespace vq::net
