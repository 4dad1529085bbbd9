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

// The body types a fetch writes into, behind one small set of operations.
BodySink sink_for(Bytes& body) { return BodySink{nullptr, &body, SIZE_MAX, nullptr, {}}; }
BodySink sink_for(ByteBlock& body) { return BodySink{nullptr, nullptr, SIZE_MAX, &body, {}}; }
void reserve_body(Bytes& body, std::size_t n) { body.reserve(n); }
void reserve_body(ByteBlock& body, std::size_t n) { body.reserve(n); }
void keep_first(Bytes& body, std::size_t n) {
  if (body.size() > n) body.resize(n);
}
void keep_first(ByteBlock& body, std::size_t n) { body.truncate(n); }
// A requested range is received into a body reserved for it at once, up to
// this size; beyond it the body grows as the bytes arrive.
constexpr std::uint64_t kMaxRangeReserve = std::uint64_t{64} << 20;

// Length of a cut that runs to the end of the body.
constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

// A thumbnail is a small picture: an answer longer than this is no thumbnail.
constexpr std::uint64_t kThumbnailCap = std::uint64_t{8} << 20;

// Redirects followed for one byte fetch, as the agent follows them for a GET.
constexpr int kMaxRedirects = 5;

// Of an error answer's body only the start is read, for the server's text.
constexpr std::uint64_t kErrorBodyKeep = std::uint64_t{1} << 20;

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

namespace {

// A range request as asked for by the callers: nothing or less than nothing
// for both means the whole file, a length of 0 or less means up to the end.
std::optional<ByteRange> requested_range(std::int64_t offset, std::int64_t length) {
  if (offset <= 0 && length <= 0) return std::nullopt;
  const std::uint64_t first = offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
  return length > 0 ? ByteRange::bounded(first, static_cast<std::uint64_t>(length)) : ByteRange::open(first);
}

// The window of an answer body: a partial answer is kept up to what its
// "content-range" announces and the caller needs; an answer with the whole
// content only from the requested offset, up to what the caller needs.
BodyWindow window_for(ByteRange range, std::uint64_t cut_from, std::uint64_t need, std::uint64_t cap, long status,
                      const std::optional<std::string>& content_range) {
  if (status >= 400) return BodyWindow{0, kErrorBodyKeep, false};
  if (range.kind == ByteRange::Kind::None) {
    if (cap != kToTheEnd) return BodyWindow{0, cap, true};
    return BodyWindow{cut_from, need, false};
  }
  if (status == 206) {
    const auto cr = content_range ? parse_content_range(*content_range) : std::nullopt;
    if (!cr) return BodyWindow{0, need, true};
    const std::uint64_t announced = cr->last - cr->first + 1;
    if (announced <= need) return BodyWindow{0, announced, true};
    return BodyWindow{0, need, false};
  }
  return BodyWindow{range.offset, need, false};
}

// What a range request needs: the range's length, or everything from its offset.
ByteNeed need_of(ByteRange range) {
  ByteNeed need;
  if (range.kind == ByteRange::Kind::Bounded) need.need = std::max<std::uint64_t>(range.length, 1);
  return need;
}

template <class Body>
Result<Body, ApiError> with_body(Result<Unit, ApiError> r, Body& body) {
  if (!r.ok()) return err(std::move(r).error());
  return std::move(body);
}

}  // namespace

Result<Bytes, ApiError> ApiClient::download_bytes_range(std::int64_t file_id, std::int64_t offset,
                                                        std::int64_t length) {
  const auto range = requested_range(offset, length);
  if (!range) return download_bytes(file_id);
  return fetch_bytes(download_url(file_id), *range);
}

Result<Bytes, ApiError> ApiClient::download_version_bytes(std::int64_t file_id, std::int64_t version_id) {
  return fetch_bytes(download_version_url(file_id, version_id), ByteRange::open(0));
}

Result<Bytes, ApiError> ApiClient::thumbnail_bytes(std::int64_t file_id) {
  Bytes body;
  return with_body(fetch_into(thumbnail_url(file_id), ByteRange::none(), body, ByteNeed{0, kToTheEnd, kThumbnailCap}),
                   body);
}

Result<ByteBlock, ApiError> ApiClient::download_block(std::int64_t file_id, ByteBlock into) {
  return with_body(fetch_into(download_url(file_id), ByteRange::open(0), into, ByteNeed{}), into);
}

Result<ByteBlock, ApiError> ApiClient::download_block_range(std::int64_t file_id, std::int64_t offset,
                                                            std::int64_t length, ByteBlock into) {
  return block_range(download_url(file_id), offset, length, std::move(into));
}

Result<ByteBlock, ApiError> ApiClient::download_version_block(std::int64_t file_id, std::int64_t version_id,
                                                              ByteBlock into) {
  return with_body(fetch_into(download_version_url(file_id, version_id), ByteRange::open(0), into, ByteNeed{}), into);
}

Result<ByteBlock, ApiError> ApiClient::download_version_block_range(std::int64_t file_id, std::int64_t version_id,
                                                                    std::int64_t offset, std::int64_t length,
                                                                    ByteBlock into) {
  return block_range(download_version_url(file_id, version_id), offset, length, std::move(into));
}

Result<ByteBlock, ApiError> ApiClient::block_range(const std::string& address, std::int64_t offset,
                                                   std::int64_t length, ByteBlock into) {
  const auto range = requested_range(offset, length).value_or(ByteRange::open(0));
  return with_body(fetch_into(address, range, into, need_of(range)), into);
}

Result<ByteBlock, ApiError> ApiClient::thumbnail_block(std::int64_t file_id, ByteBlock into) {
  return with_body(fetch_into(thumbnail_url(file_id), ByteRange::none(), into, ByteNeed{0, kToTheEnd, kThumbnailCap}),
                   into);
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
  Bytes body;
  return with_body(fetch_whole_and_cut_into(address, offset, length.value_or(kToTheEnd), body), body);
}

Result<Bytes, ApiError> ApiClient::fetch_bytes(const std::string& address, ByteRange range) {
  Bytes body;
  return with_body(fetch_into(address, range, body, need_of(range)), body);
}

// The whole content, of which only the bytes [offset, offset + length) are
// kept as they arrive.
template <class Body>
Result<Unit, ApiError> ApiClient::fetch_whole_and_cut_into(const std::string& address, std::uint64_t offset,
                                                          std::uint64_t length, Body& body) {
  return fetch_into(address, ByteRange::none(), body, ByteNeed{offset, length, kToTheEnd});
}

template <class Body>
Result<Unit, ApiError> ApiClient::fetch_into(const std::string& address, ByteRange range, Body& body, ByteNeed need) {
  if (!check_base_url(base_url_)) return err(ApiError::of(ApiError::Kind::InvalidUrl));
  try {
    const std::string language = this->language();
    auto attempt = [&](HttpAgent& agent, const Request& request) {
      Transfer t;
      t.url = &request.url;
      t.headers.reserve(request.headers.size() + 1);
      t.headers.push_back("Accept-Language: " + language);
      for (const std::string& h : request.headers) {
        t.headers.push_back(h);
        if (header_is(h, "accept-encoding")) t.ask_gzip = false;
      }
      body.clear();
      // The size of a bounded range is known before the answer: the body is
      // received into memory reserved once.
      if (range.kind == ByteRange::Kind::Bounded)
        reserve_body(body, static_cast<std::size_t>(std::min(range.length, kMaxRangeReserve)));
      BodySink sink = sink_for(body);
      sink.window = [range, need](long status, const std::optional<std::string>& content_range) {
        return window_for(range, need.cut_from, need.need, need.cap, status, content_range);
      };
      return perform(agent, t, std::move(sink));
    };

    // Redirects are followed here, and only within the server's origin: the
    // token goes along, and bytes from elsewhere are never taken for the
    // server's. A redirect to another origin is refused as such.
    std::string at = address;
    Request request;
    Exchange ex;
    for (int redirects = 0;; ++redirects) {
      std::shared_ptr<HttpAgent> agent = take_agent(true);
      request = build_download_request(at, range);
      ex = attempt(*agent, request);
      if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io)) {
        agent = force_new_agent();
        request = build_download_request(at, range);
        ex = attempt(*agent, request);
        if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io)) force_new_agent();
      }
      agent.reset();
      mark_agent_used();
      if (ex.failed || ex.redirect_url.empty()) break;
      if (!same_origin(ex.redirect_url, address)) return err(redirect_refusal(ex.redirect_url));
      if (redirects == kMaxRedirects)
        return err(ApiError::network(Netzfehler::Fehlgeschlagen, request.url + ": zu viele Weiterleitungen"));
      at = ex.redirect_url;
    }

    if (ex.failed) {
      if (vq::log::enabled()) vq::log::write(vq::log::Level::Debug, "varnel_quillbank_core::net", ex.diagnose);
      // An answer came, but its head does not read: not a connection fault.
      if (ex.unreadable_head)
        return err(ApiError::decoding("Die Antwort des Servers lässt sich nicht lesen (ungültiger Kopf)."));
      if (ex.head_too_large) return err(head_too_large_error());
      return err(classify_transport_error(ex.failure, ex.io, std::move(ex.diagnose)));
    }

    if (ex.status >= 400) {
      // The fallbacks keep what was asked for as their bound: the server that
      // refused a range may well send a body without end to the whole fetch.
      if (ex.status == 416 && range.kind == ByteRange::Kind::Bounded) {
        auto open = fetch_into(address, ByteRange::open(range.offset), body, ByteNeed{0, need.need, kToTheEnd});
        if (!open.ok()) return open;
        keep_first(body, static_cast<std::size_t>(std::min<std::uint64_t>(range.length, SIZE_MAX)));
        return Unit{};
      }
      if (ex.status == 416 && range.kind == ByteRange::Kind::Open) {
        return fetch_whole_and_cut_into(address, range.offset, need.need, body);
      }
      std::string text;
      if (!ex.body_failed && body.size() != 0) text.assign(reinterpret_cast<const char*>(body.data()), body.size());
      return err(error_from_status(ex.status, text));
    }

    note_token_expiry(ex.token_expires_in);
    std::optional<ContentRange> cr;
    if (ex.status == 206 && range.kind != ByteRange::Kind::None && ex.content_range)
      cr = parse_content_range(*ex.content_range);
    if (ex.body_failed && ex.body_too_long) {
      if (vq::log::enabled())
        vq::log::write(vq::log::Level::Debug, "varnel_quillbank_core::net", request.url + ": " + ex.body_error);
      return err(ApiError::decoding("Die Antwort des Servers ist länger als erwartet (mehr als " +
                                    std::to_string(body.size()) + " Bytes)."));
    }
    if (ex.body_failed) {
      return err(ApiError::network(classify_read_error(ex.body_io), request.url + ": Antwort lesen: " + ex.body_error));
    }
    // The window has kept the wanted part of a whole answer already.
    if (range.kind == ByteRange::Kind::None) return Unit{};

    const std::uint64_t wanted = need.need;
    if (cr) {
      const std::uint64_t expected = cr->last - cr->first + 1;
      // Stopped once all that is needed was in: shorter than announced on purpose.
      if (body.size() != expected && !ex.body_stopped) {
        return err(ApiError::network(Netzfehler::Unterbrochen,
                                     request.url + ": Antwort lesen: " + std::to_string(body.size()) + " von " +
                                         std::to_string(expected) + " Bytes (Content-Range " + range_text(*cr) + ")"));
      }
      // Bytes from another place than asked for are never handed out as the
      // requested ones.
      if (cr->first != range.offset) return fetch_whole_and_cut_into(address, range.offset, wanted, body);
      if (cr->total) {
        const std::uint64_t total_last = *cr->total == 0 ? 0 : *cr->total - 1;
        std::uint64_t needed_last = total_last;
        if (wanted != kToTheEnd) needed_last = std::min(total_last, saturating_add(range.offset, wanted - 1));
        if (cr->last < needed_last) return fetch_whole_and_cut_into(address, range.offset, wanted, body);
      }
      return Unit{};
    }
    return Unit{};
  } catch (const std::exception& e) {
    return err(ApiError::network(Netzfehler::Fehlgeschlagen,
                                 address + ": libcurl brach mit einer Panik ab: " +
                                     (*e.what() ? std::string(e.what()) : std::string("(ohne Meldung)"))));
  }
}

}  // namespace vq::net
