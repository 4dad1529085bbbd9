/*
 * Turns raw bytes and request text into the forms the server works with, and back. Text helpers
 * decode URL-encoded and multipart input; they report malformed input mostly by an empty optional,
 * so the caller chooses the error. OpenSSL supplies digests, random bytes and one-time codes, and
 * zlib the compression for gzip and for the PNG writer, which builds its images pixel by pixel.
 * The functions keep no state between calls and can be used in any order.
 */
#include "util.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qbts {

std::time_t now() { return std::time(nullptr); }

// Always UTC, with no zone in the text: 0 gives "1970-01-01 00:00:00". The fixed field widths make
// text order equal time order.
std::string time_text(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

namespace {
std::string hex(const unsigned char* p, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    // High half first: 0x4f gives 4 and 15, written as "4f".
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}
}  // namespace

std::string sha256_hex(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return hex(md, len);
}

// Reads in pieces of 1 MiB, so large files are not held in memory. An empty optional means the
// file could not be opened; an empty file still gives a digest.
std::optional<std::string> sha256_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    // The last read usually comes up short and puts the stream into the failed state, yet its
    // bytes count, so gcount decides and not the stream.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return hex(md, len);
}

// The result has twice as many characters as bytes asked for. A failing generator throws, so
// predictable zero bytes are never returned.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  if (RAND_bytes(b.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("RAND_bytes");
  return hex(b.data(), b.size());
}

std::uint32_t random_below(std::uint32_t bound) {
  std::uint32_t v = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
  // The result lies in 0 to bound - 1; a bound of 0 gives 0 instead of a division by zero.
  return bound ? v % bound : 0;
}

// Never fails: a percent sign without two hex digits after it is kept as it is, so "100%" stays
// "100%". plus_is_space is for form data, where "+" stands for a blank.
std::string percent_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  auto hexval = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, a slash. The two digits are then skipped, and the loop
      // itself steps over the percent sign.
      out.push_back(static_cast<char>(hexval(s[i + 1]) * 16 + hexval(s[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, because isalnum must not get negative values and the shift below needs an index from
  // 0 to 15. A blank becomes "%20", not "+".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

// Keeps order and duplicates. "a=1&&b" gives (a, 1) and (b, empty): empty parts are skipped, and a
// part without "=" gets an empty value.
Pairs parse_urlencoded(std::string_view s) {
  Pairs out;
  while (!s.empty()) {
    auto amp = s.find('&');
    std::string_view part = s.substr(0, amp);
    if (!part.empty()) {
      // Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value does not act
      // as a separator. Only the first "=" splits; later ones belong to the value.
      auto eq = part.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(percent_decode(part, true), "");
      else
        out.emplace_back(percent_decode(part.substr(0, eq), true), percent_decode(part.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    s.remove_prefix(amp + 1);
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast is needed because tolower is undefined for negative values, which bytes from 0x80 up
  // would be with a signed char.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Strict: the whole text must be an optional sign and digits. Blanks are refused, so callers trim
// first, and so are values outside 64 bits.
std::optional<std::int64_t> parse_int(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (start == s.size()) return std::nullopt;
  for (std::size_t i = start; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  // from_chars accepts a minus but no plus, so the plus is taken off. "+-5" has already failed the
  // digit check above.
  if (s[0] == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// An empty optional means that the content type is not multipart/form-data or has no usable
// boundary.
std::optional<std::string> multipart_boundary(std::string_view ct) {
  auto semi = ct.find(';');
  if (semi == std::string_view::npos) return std::nullopt;
  if (!iequals(trim(ct.substr(0, semi)), "multipart/form-data")) return std::nullopt;
  std::string_view rest = ct.substr(semi + 1);
  while (!rest.empty()) {
    auto next = rest.find(';');
    std::string item = trim(rest.substr(0, next));
    // "boundary=" has 9 characters, so a longer item has at least one character of value. The name
    // is matched without regard to case, but the value keeps its case, since delimiters must match
    // exactly.
    if (item.size() > 9 && iequals(std::string_view(item).substr(0, 9), "boundary=")) {
      std::string b = item.substr(9);
      if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
      if (b.empty() || b.size() > 200) return std::nullopt;
      return b;
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return std::nullopt;
}

namespace {
// Value of a parameter such as name="x" inside a Content-Disposition line.
std::optional<std::string> disposition_param(std::string_view line, std::string_view key) {
  std::string pattern = std::string(key) + "=\"";
  std::size_t pos = 0;
  while ((pos = line.find(pattern, pos)) != std::string_view::npos) {
    // Searching for name=" also hits the end of filename=", so a hit counts only at the start or
    // after a blank or semicolon. Otherwise the file name could be taken for the field name.
    bool boundary_ok = pos == 0 || line[pos - 1] == ' ' || line[pos - 1] == ';';
    if (boundary_ok) {
      auto start = pos + pattern.size();
      auto end = line.find('"', start);
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(line.substr(start, end - start));
    }
    pos += pattern.size();
  }
  return std::nullopt;
}
}  // namespace

// All or nothing: any malformed part makes the whole result empty, so callers never see half a
// form. The body must start with the delimiter; text in front of it is not accepted.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view body, std::string_view boundary) {
  std::vector<MultipartPart> parts;
  const std::string delim = "--" + std::string(boundary);
  if (body.substr(0, delim.size()) != delim) return std::nullopt;
  std::size_t pos = delim.size();
  // The line break in front of a delimiter belongs to the delimiter, not to the data, so a file's
  // content comes out without an added break.
  const std::string next_delim = "\r\n" + delim;
  while (true) {
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    MultipartPart part;
    bool have_disposition = false;
    while (true) {
      auto eol = body.find("\r\n", pos);
      if (eol == std::string_view::npos) return std::nullopt;
      std::string_view line = body.substr(pos, eol - pos);
      pos = eol + 2;
      // An empty line ends the headers; pos already stands on the first byte of the data.
      if (line.empty()) break;
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string hname = lower(line.substr(0, colon));
      std::string hval = trim(line.substr(colon + 1));
      if (hname == "content-disposition") {
        auto n = disposition_param(hval, "name");
        if (!n) return std::nullopt;
        part.name = *n;
        part.filename = disposition_param(hval, "filename");
        have_disposition = true;
      } else if (hname == "content-type") {
        part.content_type = hval;
      }
    }
    if (!have_disposition) return std::nullopt;
    auto end = body.find(next_delim, pos);
    if (end == std::string_view::npos) return std::nullopt;
    part.data = body.substr(pos, end - pos);
    parts.push_back(std::move(part));
    // pos now stands right after the delimiter, where the loop start expects either "--" or a line
    // break.
    pos = end + next_delim.size();
    // 64 parts are accepted; the 65th refuses the whole body.
    if (parts.size() > 64) return std::nullopt;
  }
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  // 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out;
  // Room for the worst case lets the single deflate call with Z_FINISH complete; the text is cut
  // to the real length afterwards.
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

namespace {
// Highest byte first, the order PNG requires, whatever the byte order of the machine.
void put32(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>(v >> 24));
  s.push_back(static_cast<char>(v >> 16));
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v));
}
void png_chunk(std::string& out, const char* type, const std::string& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  // The checksum covers type and data but the length counts the data alone, so the two are joined
  // only after the length is written.
  std::string td = std::string(type, 4) + data;
  out += td;
  put32(out,
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(td.data()), static_cast<uInt>(td.size()))));
}
}  // namespace

namespace {

// Rows of 8-bit RGB with a filter byte in front of each, as PNG wants them.
std::string encode_png(int w, int h, const std::string& rows) {
  uLongf zlen = compressBound(static_cast<uLong>(rows.size()));
  std::string z(zlen, '\0');
  // zlen goes in as the room available and comes back as the length used, hence the resize after
  // it.
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(rows.data()),
           static_cast<uLong>(rows.size()));
  z.resize(zlen);
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32(ihdr, static_cast<std::uint32_t>(w));
  put32(ihdr, static_cast<std::uint32_t>(h));
  // Depth 8 and colour type 2 (RGB), then three zeros for the standard methods and no interlacing.
  // The explicit length 5 is needed because the zero bytes would otherwise end the string.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

void put_rgb(std::string& rows, std::uint32_t rgb) {
  for (int shift : {16, 8, 0}) rows.push_back(static_cast<char>((rgb >> shift) & 255));
}

}  // namespace

std::string make_png(int w, int h, std::uint32_t a, std::uint32_t b) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>((w * 3 + 1) * h));
  for (int y = 0; y < h; ++y) {
    // Filter type 0: the row follows unchanged.
    raw.push_back(0);
    for (int x = 0; x < w; ++x) {
      // t runs from 0 in the top left corner to 255 in the bottom right, which gives a diagonal
      // blend from a to b. The max avoids a division by zero for a 1 x 1 image.
      int t = (x + y) * 255 / std::max(1, w + h - 2);
      for (int shift : {16, 8, 0}) {
        int ca = (a >> shift) & 255, cb = (b >> shift) & 255;
        // With ca = 0, cb = 200 and t = 127 this gives 200 * 127 / 255 = 99. The values are signed
        // ints because cb - ca may be negative.
        raw.push_back(static_cast<char>(ca + (cb - ca) * t / 255));
      }
    }
  }
  return encode_png(w, h, raw);
}

std::string make_logo(int size, std::uint32_t background, std::uint32_t ring, std::uint32_t stroke) {
  std::string raw;
  raw.reserve(static_cast<std::size_t>((size * 3 + 1) * size));
  // For size 100 the centre is 49.5 and the ring lies between the radii 26 and 38. Squared
  // distances are compared below, which saves the square root.
  const double c = (size - 1) / 2.0, outer = size * 0.38, inner = size * 0.26;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);
    for (int x = 0; x < size; ++x) {
      double dx = x - c, dy = y - c, d2 = dx * dx + dy * dy;
      // A ring with a stroke across its lower right: a "Q".
      bool on_stroke = dx > 0 && dy > 0 && dx < size * 0.45 && dy < size * 0.45 && std::abs(dx - dy) < size * 0.06;
      // The stroke is tested first, so it is drawn over the ring where they cross.
      std::uint32_t rgb = on_stroke ? stroke : (d2 <= outer * outer && d2 >= inner * inner) ? ring : background;
      put_rgb(raw, rgb);
    }
  }
  return encode_png(size, size, raw);
}

std::optional<std::pair<int, int>> png_size(std::string_view d) {
  // 24 bytes cover the signature (8), the chunk length and type (4 each) and width and height (4
  // each), hence the offsets 16 and 20 below.
  if (d.size() < 24 || d.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8) || d.substr(12, 4) != "IHDR")
    return std::nullopt;
  auto rd = [&](std::size_t off) {
    return static_cast<int>((static_cast<unsigned char>(d[off]) << 24) |
                            (static_cast<unsigned char>(d[off + 1]) << 16) |
                            (static_cast<unsigned char>(d[off + 2]) << 8) | static_cast<unsigned char>(d[off + 3]));
  };
  return std::make_pair(rd(16), rd(20));
}

// Base32 decoding of the secret, then a time-based code from HMAC-SHA1. Characters outside A-Z and
// 2-7 are skipped, including padding, blanks and lower-case letters.
std::string totp_code(const std::string& secret, std::time_t t) {
  std::string key;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : secret) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= '2' && c <= '7')
      v = c - '2' + 26;
    else
      continue;
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    bits += 5;
    if (bits >= 8) {
      // Takes the oldest 8 bits and leaves the rest for the next round. "MZ" is 12 and 25, bits
      // 01100 11001: the byte 0x66 comes out and 2 bits remain. Used bits need no clearing, as the
      // mask drops them.
      key.push_back(static_cast<char>((buffer >> (bits - 8)) & 255));
      bits -= 8;
    }
  }
  // The code changes every 30 seconds: times 30 to 59 all give counter 1. The loop below writes it
  // highest byte first, as the algorithm demands.
  std::uint64_t counter = static_cast<std::uint64_t>(t) / 30;
  unsigned char msg[8];
  for (int i = 7; i >= 0; --i) {
    msg[i] = static_cast<unsigned char>(counter & 255);
    counter >>= 8;
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), msg, 8, md, &len);
  // The last half byte of the digest picks the start, 0 to 15, so the four bytes read end at 18 at
  // most, within SHA-1's 20. Masking the top bit keeps the number at 31 bits.
  int off = md[len - 1] & 15;
  std::uint32_t code = ((md[off] & 0x7fu) << 24) | (md[off + 1] << 16) | (md[off + 2] << 8) | md[off + 3];
  std::string s = std::to_string(code % 1000000);
  // Leading zeros are kept, so 4242 becomes "004242".
  return std::string(6 - s.size(), '0') + s;
}

std::string base64(std::string_view data) {
  // Four characters for every three bytes begun, plus one for the zero byte that EVP_EncodeBlock
  // appends. For 5 bytes that is 8 + 1; n is 8, so the resize drops the zero.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace qbts
