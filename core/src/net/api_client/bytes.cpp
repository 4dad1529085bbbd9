// Byte fetches: whole files, byte ranges, versions and thumbnails.

#include <algorithm>
#include <charconv>
#include <limits>

#include "common/log.h"
#include "net/api_client/api_client.h"
#include "net/api_client/http_agent.h"
#include "net/api_client/request_util.h"
#include "net/api_client/text.h"

namespace vq::net {

namespace {

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::optional<std::uint64_t> total;
};

std::string_view trim_ws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "bytes first-last/total" with total "*" allowed; nothing when malformed.
std::optional<ContentRange> parse_content_range(std::string_view header) {
  std::string_view s = trim_ws(header);
  if (s.size() < 6 || s[5] != ' ' || s.find(' ') != 5) return std::nullopt;
  if (text::ascii_lower(s.substr(0, 5)) != "bytes") return std::nullopt;
  std::string_view rest = trim_ws(s.substr(6));
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = rest.substr(0, slash);
  const std::string_view total = rest.substr(slash + 1);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = parse_u64(range.substr(0, dash));
  auto last = parse_u64(range.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange cr{*first, *last, std::nullopt};
  if (total != "*") {
    auto t = parse_u64(total);
    if (!t) return std::nullopt;
    cr.total = *t;
  }
  return cr;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

Bytes cut(Bytes whole, std::uint64_t offset, std::optional<std::uint64_t> length) {
  const std::uint64_t size = whole.size();
  const std::uint64_t start = std::min(offset, size);
  const std::uint64_t end = length ? std::min(size, saturating_add(start, *length)) : size;
  if (start == 0 && end == size) return whole;
  return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(start), whole.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string range_text(const ContentRange& cr) {
  return std::to_string(cr.first) + "-" + std::to_string(cr.last) + "/" +
         (cr.total ? std::to_string(*cr.total) : std::string("*"));
}

}  // namespace

std::string ApiClient::download_url(std::int64_t file_id) const { return url("download") + "?file_id=" + dec(file_id); }

std::string ApiClient::thumbnail_url(std::int64_t file_id) const {
  return url("thumbnail") + "?file_id=" + dec(file_id);
}

std::string ApiClient::download_version_url(std::int64_t file_id, std::int64_t version_id) const {
  return url("download_version") + "?file_id=" + dec(file_id) + "&version_id=" + dec(version_id);
}

Result<Bytes, ApiError> ApiClient::download_bytes(std::int64_t file_id) {
  return fetch_bytes(download_url(file_id), ByteRange::open(0));
}

Result<Bytes, ApiError> ApiClient::download_bytes_range(std::int64_t file_id, std::int64_t offset,
                                                        std::int64_t length) {
  if (offset <= 0 && length <= 0) return download_bytes(file_id);
  const std::uint64_t first = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
  const ByteRange range = length > 0 ? ByteRange::bounded(first, static_cast<std::uint64_t>(length))
                                     : ByteRange::open(first);
  return fetch_bytes(download_url(file_id), range);
}

Result<Bytes, ApiError> ApiClient::download_version_bytes(std::int64_t file_id, std::int64_t version_id) {
  return fetch_bytes(download_version_url(file_id, version_id), ByteRange::open(0));
}

Result<Bytes, ApiError> ApiClient::thumbnail_bytes(std::int64_t file_id) {
  return fetch_bytes(thumbnail_url(file_id), ByteRange::none());
}

Request ApiClient::build_download_request(const std::string& address, ByteRange range) const {
  Request r{"GET", address, {}};
  if (auto token = current_token()) r.headers.push_back("Authorization: Bearer " + *token);
  if (range.kind == ByteRange::Kind::Open) {
    r.headers.push_back("Range: bytes=" + std::to_string(range.offset) + "-");
    r.headers.emplace_back("Accept-Encoding: identity");
  } else if (range.kind == ByteRange::Kind::Bounded) {
    const std::uint64_t n = std::max<std::uint64_t>(range.length, 1);
    r.headers.push_back("Range: bytes=" + std::to_string(range.offset) + "-" +
                        std::to_string(saturating_add(range.offset, n - 1)));
    r.headers.emplace_back("Accept-Encoding: identity");
  }
  return r;
}

Result<Bytes, ApiError> ApiClient::fetch_whole_and_cut(const std::string& address, std::uint64_t offset,
                                                       std::optional<std::uint64_t> length) {
  auto whole = fetch_bytes(address, ByteRange::none());
  if (!whole.ok()) return whole;
  return cut(std::move(whole).value(), offset, length);
}

Result<Bytes, ApiError> ApiClient::fetch_bytes(const std::string& address, ByteRange range) {
  if (!check_base_url(base_url_)) return err(ApiError::of(ApiError::Kind::InvalidUrl));
  try {
    const std::string language = this->language();
    Bytes body;
    auto attempt = [&](HttpAgent& agent, const Request& request) {
      Transfer t;
      t.url = &request.url;
      t.follow_redirects = true;
      t.headers.reserve(request.headers.size() + 1);
      t.headers.push_back("Accept-Language: " + language);
      for (const std::string& h : request.headers) {
        t.headers.push_back(h);
        if (header_is(h, "accept-encoding")) t.ask_gzip = false;
      }
      body.clear();
      return perform(agent, t, BodySink{nullptr, &body, SIZE_MAX});
    };

    std::shared_ptr<HttpAgent> agent = take_agent(true);
    Request request = build_download_request(address, range);
    Exchange ex = attempt(*agent, request);
    if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io)) {
      agent = force_new_agent();
      request = build_download_request(address, range);
      ex = attempt(*agent, request);
      if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io)) force_new_agent();
    }
    agent.reset();
    mark_agent_used();

    if (ex.failed) {
      if (vq::log::enabled()) vq::log::write(vq::log::Level::Debug, "varnel_quillbank_core::net", ex.diagnose);
      return err(classify_transport_error(ex.failure, ex.io, std::move(ex.diagnose)));
    }

    if (ex.status >= 400) {
      if (ex.status == 416 && range.kind == ByteRange::Kind::Bounded) {
        auto open = fetch_bytes(address, ByteRange::open(range.offset));
        if (!open.ok()) return open;
        Bytes bytes = std::move(open).value();
        if (bytes.size() > range.length) bytes.resize(static_cast<std::size_t>(range.length));
        return bytes;
      }
      if (ex.status == 416 && range.kind == ByteRange::Kind::Open) {
        return fetch_whole_and_cut(address, range.offset, std::nullopt);
      }
      std::string text;
      if (!ex.body_failed) text.assign(body.begin(), body.end());
      return err(error_from_status(ex.status, text));
    }

    note_token_expiry(ex.token_expires_in);
    std::optional<ContentRange> cr;
    if (ex.status == 206 && range.kind != ByteRange::Kind::None && ex.content_range)
      cr = parse_content_range(*ex.content_range);
    if (ex.body_failed) {
      return err(ApiError::network(classify_read_error(ex.body_io), request.url + ": Antwort lesen: " + ex.body_error));
    }
    if (range.kind == ByteRange::Kind::None) return body;

    const std::optional<std::uint64_t> wanted =
        range.kind == ByteRange::Kind::Bounded ? std::optional<std::uint64_t>(range.length) : std::nullopt;
    if (cr) {
      const std::uint64_t expected = cr->last - cr->first + 1;
      if (body.size() != expected) {
        return err(ApiError::network(Netzfehler::Unterbrochen,
                                     request.url + ": Antwort lesen: " + std::to_string(body.size()) + " von " +
                                         std::to_string(expected) + " Bytes (Content-Range " + range_text(*cr) + ")"));
      }
      // Bytes from another place than asked for are never handed out as the
      // requested ones.
      if (cr->first != range.offset) return fetch_whole_and_cut(address, range.offset, wanted);
      if (cr->total) {
        const std::uint64_t total_last = *cr->total == 0 ? 0 : *cr->total - 1;
        std::uint64_t needed_last = total_last;
        if (range.kind == ByteRange::Kind::Bounded) {
          const std::uint64_t n = std::max<std::uint64_t>(range.length, 1);
          needed_last = std::min(total_last, saturating_add(range.offset, n - 1));
        }
        if (cr->last < needed_last) return fetch_whole_and_cut(address, range.offset, wanted);
      }
      return body;
    }
    if (ex.status != 206) return cut(std::move(body), range.offset, wanted);
    return body;
  } catch (const std::exception& e) {
    return err(ApiError::network(Netzfehler::Fehlgeschlagen,
                                 address + ": libcurl brach mit einer Panik ab: " +
                                     (*e.what() ? std::string(e.what()) : std::string("(ohne Meldung)"))));
  }
}

}  // namespace vq::net
