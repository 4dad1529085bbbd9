// Small helpers of the test server that need no networking library: texts,
// times, checksums, form and multipart parsing, gzip, tiny PNG images, TOTP.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qbts {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "yyyy-MM-dd HH:mm:ss" in UTC, the server's time text.
std::string time_text(std::time_t t);
std::time_t now();

std::string sha256_hex(std::string_view data);
// Streams a file through SHA-256; none when it cannot be read.
std::optional<std::string> sha256_file(const std::string& path);
std::string random_hex(std::size_t bytes);
std::uint32_t random_below(std::uint32_t bound);

std::string percent_decode(std::string_view s, bool plus_is_space);
std::string percent_encode(std::string_view s);
// Parses "a=1&b=2" into ordered pairs (application/x-www-form-urlencoded).
Pairs parse_urlencoded(std::string_view s);

std::string lower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
std::string trim(std::string_view s);

// Strict decimal integer: optional sign, digits, nothing else, no overflow.
std::optional<std::int64_t> parse_int(std::string_view s);

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string_view data;  // points into the parsed body
};
// Reads the boundary out of a "multipart/form-data; boundary=..." header value.
std::optional<std::string> multipart_boundary(std::string_view content_type);
// Splits a multipart body; none when it is malformed.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary);

std::string gzip(std::string_view data);

// A PNG of width x height filled with a diagonal gradient of two colours.
std::string make_png(int width, int height, std::uint32_t rgb_a, std::uint32_t rgb_b);
// A square logo of the given colours: a ring crossed by a stroke.
std::string make_logo(int size, std::uint32_t background, std::uint32_t ring, std::uint32_t stroke);
// Width and height from a PNG header, when the data is a PNG.
std::optional<std::pair<int, int>> png_size(std::string_view data);

// RFC 6238 code (SHA-1, 30 s steps, 6 digits) of a base32 secret at time t.
std::string totp_code(const std::string& base32_secret, std::time_t t);

std::string base64(std::string_view data);

}  // namespace qbts
