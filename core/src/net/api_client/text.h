#pragma once
// Small text helpers of the server client.

#include <cstddef>
#include <string>
#include <string_view>

namespace vq::net::text {

// Unicode white space at both ends of UTF-8 text removed.
std::string_view trim_space(std::string_view s);
// True when `s` contains any Unicode white-space character.
bool contains_space(std::string_view s);
// ASCII letters lower-cased, everything else unchanged.
std::string ascii_lower(std::string_view s);
// `s` without any trailing "/".
std::string_view strip_trailing_slashes(std::string_view s);
// Percent-encoding as in application/x-www-form-urlencoded.
void append_form_encoded(std::string& out, std::string_view s);
// Invalid UTF-8 sequences replaced by U+FFFD (in place; valid text is untouched).
void sanitize_utf8(std::string& s);
// A signed 64-bit decimal: optional "+" or "-", then digits only, no overflow.
bool parse_i64(std::string_view s, long long& out);

}  // namespace vq::net::text
