/*
 * Writes pairs as name=value text for queries and forms, and matches the name of a raw header
 * line.
 */
#include "net/api_client/request_util.h"

#include "net/api_client/text.h"

namespace vq::net {

void append_pairs(std::string& out, const Pairs& pairs) {
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    text::append_form_encoded(out, name);
    out.push_back('=');
    text::append_form_encoded(out, value);
  }
}

std::string encode_pairs(const Pairs& pairs) {
  std::string out;
  append_pairs(out, pairs);
  return out;
}

bool header_is(std::string_view line, std::string_view lower_name) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  // Only the line's side is lower-cased, so a lower_name holding a capital letter never matches.
  return text::ascii_lower(line.substr(0, colon)) == lower_name;
}

}  // namespace vq::net
