#include "net/api_client/http_agent.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <new>

#include "net/tls/roots.h"

namespace vq::net {
namespace {

constexpr std::size_t kMaxIdleHandles = 16;

using SteadyClock = std::chrono::steady_clock;

// The requests of this process on the wire without an answer yet: since
// when each has waited (its last byte sent).
std::mutex g_waiting_mutex;
std::list<SteadyClock::time_point> g_waiting;
constexpr long kReceiveBufferSize = 512 * 1024;

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  auto* agent = static_cast<HttpAgent*>(user);
  agent->share_locks[static_cast<std::size_t>(data) % 8].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  auto* agent = static_cast<HttpAgent*>(user);
  agent->share_locks[static_cast<std::size_t>(data) % 8].unlock();
}

struct GlobalInit {
  GlobalInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_global_init() { static GlobalInit init; }

bool iequals_prefix(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != name[i]) return false;
  }
  return true;
}

std::string_view trim_header_value(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
    v.remove_suffix(1);
  return v;
}

// State of one transfer shared with curl's callbacks.
struct CallbackState {
  BodySink sink;
  bool follow_redirects = false;
  bool too_large = false;
  // Bytes of the current answer's head, and whether they ran past kMaxHeadBytes.
  std::size_t head_bytes = 0;
  bool head_too_large = false;
  bool final_headers = false;  // the headers of the answer that counts are complete
  bool body_started = false;
  // Requests put on the wire, and whether anything came back since the last.
  int sends = 0;
  bool answered = false;
  bool refused_resend = false;
  long status = 0;
  bool has_location = false;
  std::optional<std::string> token_expires_in;
  std::optional<std::string> content_range;
  std::optional<std::uint64_t> content_length;
  std::string exception_text;
  // The window of a byte body (BodySink::window), counted down as it arrives.
  BodyWindow window;
  bool stopped = false;  // the window was full and the body went on
  // This request's entry in g_waiting while it waits; the bytes sent.
  std::optional<std::list<SteadyClock::time_point>::iterator> waiting;
  curl_off_t sent_bytes = 0;
};

void wait_begin(CallbackState& st) {
  std::lock_guard lock(g_waiting_mutex);
  if (st.waiting) {
    **st.waiting = SteadyClock::now();
  } else {
    st.waiting = g_waiting.insert(g_waiting.end(), SteadyClock::now());
  }
}

void wait_end(CallbackState& st) {
  if (!st.waiting) return;
  std::lock_guard lock(g_waiting_mutex);
  g_waiting.erase(*st.waiting);
  st.waiting.reset();
}

// Reserves the body buffer once the size is announced, so the body is
// written in place without regrowing.
void reserve_body(CallbackState& st) {
  if (!st.content_length) return;
  const std::uint64_t announced = *st.content_length - std::min(*st.content_length, st.window.skip);
  const std::uint64_t n = std::min<std::uint64_t>({announced, st.window.keep, st.sink.limit});
  // An announced size is a hint only: beyond 1 GiB the buffer grows as the
  // bytes really arrive, so a false header cannot claim memory by itself.
  if (n > (std::uint64_t{1} << 30)) return;
  if (st.sink.bytes != nullptr) st.sink.bytes->reserve(static_cast<std::size_t>(n));
  if (st.sink.block != nullptr) st.sink.block->reserve(static_cast<std::size_t>(n));
  if (st.sink.text != nullptr) st.sink.text->reserve(static_cast<std::size_t>(n));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& st = *static_cast<CallbackState*>(user);
  const std::size_t n = size * count;
  st.answered = true;
  try {
    std::string_view line(data, n);
    // Each answer's head is counted on its own (an interim answer or a
    // followed redirect has one before it).
    st.head_bytes = line.substr(0, 5) == "HTTP/" ? n : st.head_bytes + n;
    if (st.head_bytes > kMaxHeadBytes) {
      st.head_too_large = true;
      return 0;
    }
    if (line.substr(0, 5) == "HTTP/") {
      // A new answer begins (after an interim answer or a followed redirect).
      wait_end(st);
      st.final_headers = false;
      st.status = 0;
      st.has_location = false;
      st.token_expires_in.reset();
      st.content_range.reset();
      st.content_length.reset();
      const std::size_t sp = line.find(' ');
      if (sp != std::string_view::npos) {
        std::string_view code = line.substr(sp + 1, 3);
        long value = 0;
        auto [p, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
        if (ec == std::errc() && p == code.data() + code.size()) st.status = value;
      }
      return n;
    }
    if (line == "\r\n" || line == "\n") {
      const bool interim = st.status >= 100 && st.status < 200;
      const bool followed = st.follow_redirects && st.has_location && st.status >= 300 && st.status < 400;
      if (!interim && !followed) {
        st.final_headers = true;
        if (st.sink.window) st.window = st.sink.window(st.status, st.content_range);
        reserve_body(st);
      }
      return n;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim_header_value(line.substr(colon + 1));
    auto is = [&](std::string_view wanted) { return name.size() == wanted.size() && iequals_prefix(name, wanted); };
    if (is("x-token-expires-in")) {
      st.token_expires_in = std::string(value);
    } else if (is("content-range")) {
      st.content_range = std::string(value);
    } else if (is("content-length")) {
      std::uint64_t len = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), len);
      if (ec == std::errc() && p == value.data() + value.size()) st.content_length = len;
    } else if (is("location")) {
      st.has_location = true;
    }
  } catch (const std::exception& e) {
    st.exception_text = e.what();
    return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& st = *static_cast<CallbackState*>(user);
  const std::size_t n = size * count;
  st.body_started = true;
  try {
    if (st.sink.text != nullptr) {
      if (st.sink.text->size() + n > st.sink.limit) {
        st.too_large = true;
        return 0;
      }
      st.sink.text->append(data, n);
    } else if (st.sink.bytes != nullptr || st.sink.block != nullptr) {
      // Only the window is kept: bytes before it are dropped as they come,
      // and nothing is read beyond it, however long the body goes on.
      const char* from = data;
      std::size_t left = n;
      const auto skipped = static_cast<std::size_t>(std::min<std::uint64_t>(st.window.skip, left));
      from += skipped;
      left -= skipped;
      st.window.skip -= skipped;
      const bool beyond = left > st.window.keep;
      const auto kept = static_cast<std::size_t>(std::min<std::uint64_t>(st.window.keep, left));
      if (st.sink.bytes != nullptr) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(from);
        st.sink.bytes->insert(st.sink.bytes->end(), p, p + kept);
      } else {
        st.sink.block->append(from, kept);
      }
      st.window.keep -= kept;
      if (beyond) {
        (st.window.longer_fails ? st.too_large : st.stopped) = true;
        return 0;
      }
    }
  } catch (const std::exception& e) {
    st.exception_text = e.what();
    return 0;
  }
  return n;
}

// Runs each time curl is about to put the request on a connection. curl sends
// a request again by itself when a reused connection dies before any answer
// byte; but the server may have read and carried out the first one (a POST
// would then create, copy or delete twice), so such a second send is refused
// and the transfer fails as an interrupted one. A followed redirect comes
// after an answer and goes ahead. Whether a request is repeated at all is
// the sender's decision.
int on_prereq(void* user, char*, char*, int, int) {
  auto& st = *static_cast<CallbackState*>(user);
  if (st.sends > 0 && !st.answered) {
    st.refused_resend = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ++st.sends;
  st.answered = false;
  wait_begin(st);
  return CURL_PREREQFUNC_OK;
}

// While a request's body goes out, its wait begins anew with each byte.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto& st = *static_cast<CallbackState*>(user);
  if (ulnow > st.sent_bytes) {
    st.sent_bytes = ulnow;
    if (st.waiting) wait_begin(st);
  }
  return 0;
}

IoKind io_from_errno(long e) {
  switch (e) {
    case 0: return IoKind::None;
    case ECONNRESET: return IoKind::ConnectionReset;
    case ECONNABORTED: return IoKind::ConnectionAborted;
    case ENOTCONN: return IoKind::NotConnected;
    case EPIPE: return IoKind::BrokenPipe;
    case ETIMEDOUT: return IoKind::TimedOut;
    case EAGAIN: return IoKind::WouldBlock;
    default: return IoKind::Other;
  }
}

// Maps curl's result onto the failure kinds of the error classification.
std::pair<FailureKind, IoKind> classify(CURLcode code, long os_errno, bool connected) {
  const IoKind io = io_from_errno(os_errno);
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return {FailureKind::InvalidUrl, io};
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Once connected, this is curl refusing what came back (an answer
      // without a status line), not the address.
      return {connected ? FailureKind::Other : FailureKind::InvalidUrl, io};
    case CURLE_COULDNT_RESOLVE_HOST:
      return {FailureKind::Resolve, io};
    case CURLE_COULDNT_RESOLVE_PROXY:
      return {FailureKind::Proxy, io};
    case CURLE_COULDNT_CONNECT:
      return {FailureKind::Connect, io};
    case CURLE_OPERATION_TIMEDOUT:
      return {connected ? FailureKind::Io : FailureKind::Connect, IoKind::TimedOut};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
      return {FailureKind::Connect, is_connection_loss(io) ? io : IoKind::InvalidData};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return {FailureKind::Io, io == IoKind::None ? IoKind::UnexpectedEof : io};
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return {FailureKind::Io, IoKind::UnexpectedEof};
    case CURLE_BAD_CONTENT_ENCODING:
      return {FailureKind::Io, IoKind::InvalidData};
    case CURLE_WRITE_ERROR:
      return {FailureKind::Io, IoKind::Other};
    default:
      return {FailureKind::Other, io};
  }
}

std::string_view kind_name(FailureKind k) {
  switch (k) {
    case FailureKind::InvalidUrl: return "invalid URL";
    case FailureKind::Resolve: return "name resolution failed";
    case FailureKind::Connect: return "connection failed";
    case FailureKind::Io: return "I/O error";
    case FailureKind::Proxy: return "proxy connection failed";
    case FailureKind::Other: break;
  }
  return "request failed";
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

ApiError head_too_large_error() {
  return answer_too_large("Kopf über " + std::to_string(kMaxHeadBytes / 1024) + " KiB");
}

// ---- HttpAgent ---------------------------------------------------------------

HttpAgent::HttpAgent(const AgentSettings& settings) : settings_(settings), bundle_(tls::trust_bundle_pem()) {
  ensure_global_init();
  share_ = curl_share_init();
  if (share_ != nullptr) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
}

HttpAgent::~HttpAgent() {
  for (CURL* h : idle_) curl_easy_cleanup(h);
  idle_.clear();
  if (share_ != nullptr) curl_share_cleanup(share_);
}

CURL* HttpAgent::acquire() {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_.empty()) {
      CURL* h = idle_.back();
      idle_.pop_back();
      curl_easy_reset(h);
      return h;
    }
  }
  return curl_easy_init();
}

void HttpAgent::release(CURL* handle) {
  if (handle == nullptr) return;
  {
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kMaxIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(handle);
}

Exchange perform(HttpAgent& agent, const Transfer& transfer, BodySink sink) {
  Exchange ex;
  const std::string& url = *transfer.url;
  CURL* h = agent.acquire();
  if (h == nullptr) {
    ex.failed = true;
    ex.failure = FailureKind::Other;
    ex.diagnose = url + ": libcurl: keine Verbindung angelegt";
    return ex;
  }
  CallbackState st;
  st.sink = sink;
  st.follow_redirects = transfer.follow_redirects;
  char errbuf[CURL_ERROR_SIZE];
  errbuf[0] = '\0';

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& line : transfer.headers) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) break;
    headers.release();
    headers.reset(next);
  }

  const AgentSettings& s = agent.settings();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_SHARE, agent.share());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // From https only to https: an answer fetched over a plain leg could be
  // anybody's.
  bool tls = url.size() >= 8;
  for (std::size_t i = 0; tls && i < 8; ++i)
    tls = std::tolower(static_cast<unsigned char>(url[i])) == "https://"[i];
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(s.io_timeout.count()));
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Trust only the built-in roots (plus the configured extra file).
  curl_blob blob{const_cast<char*>(agent.trust_bundle().data()), agent.trust_bundle().size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (transfer.ask_gzip) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (transfer.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  }
  if (transfer.post) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    const std::string* body = transfer.post_data;
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body ? body->data() : "");
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &st);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &st);
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_prereq);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &st);

  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &st);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = curl_easy_perform(h);
  wait_end(st);
  // Reading stopped on purpose: everything that was wanted is in.
  if (code == CURLE_WRITE_ERROR && st.stopped) code = CURLE_OK;

  long os_errno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
  curl_off_t connect_time = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  char* redirect = nullptr;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &redirect);
  ex.effective_url = effective != nullptr ? effective : url;
  if (!transfer.follow_redirects && redirect != nullptr) ex.redirect_url = redirect;
  // Detach everything that points into this frame before pooling the handle.
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  agent.release(h);

  auto describe = [&](FailureKind kind) {
    std::string d = url;
    d += ": ";
    d += kind_name(kind);
    d += ": ";
    if (st.refused_resend) {
      d += "Verbindung ohne Antwort beendet, die Anfrage wird nicht erneut gesendet";
      return d;
    }
    d += curl_easy_strerror(code);
    if (st.too_large) d += ": Antwort größer als erlaubt";
    if (st.head_too_large) d += ": Kopf der Antwort größer als erlaubt";
    if (!st.exception_text.empty()) d += ": libcurl brach mit einer Panik ab: " + st.exception_text;
    if (errbuf[0] != '\0') {
      d += ": ";
      d += errbuf;
    }
    return d;
  };

  if (code != CURLE_OK && !st.final_headers) {
    auto [kind, io] = classify(code, os_errno, connect_time > 0);
    if (st.refused_resend) {
      kind = FailureKind::Io;
      io = IoKind::ConnectionAborted;
    } else if (!st.exception_text.empty()) {
      kind = FailureKind::Io;
      io = IoKind::Other;
    }
    // Stopped here, or a line longer than curl's own limit, which curl
    // reports as running out of memory once the status line has come.
    ex.head_too_large = st.head_too_large || (code == CURLE_OUT_OF_MEMORY && st.status != 0);
    if (ex.head_too_large) {
      kind = FailureKind::Other;
      io = IoKind::InvalidData;
    }
    ex.failed = true;
    ex.failure = kind;
    ex.io = io;
    ex.unreadable_head = code == CURLE_WEIRD_SERVER_REPLY && st.status != 0;
    ex.diagnose = describe(kind);
    return ex;
  }
  ex.status = static_cast<std::uint16_t>(st.status);
  ex.token_expires_in = std::move(st.token_expires_in);
  ex.content_range = std::move(st.content_range);
  ex.body_stopped = st.stopped;
  if (code != CURLE_OK) {
    auto [kind, io] = classify(code, os_errno, true);
    ex.body_failed = true;
    ex.body_too_long = st.too_large;
    ex.body_io = st.too_large || !st.exception_text.empty() ? IoKind::Other : io;
    ex.body_error = curl_easy_strerror(code);
    if (st.too_large)
      ex.body_error += st.sink.text != nullptr ? ": Antwort größer als 10 MiB" : ": Antwort länger als erwartet";
    if (errbuf[0] != '\0') ex.body_error += std::string(": ") + errbuf;
  }
  return ex;
}

std::optional<std::chrono::milliseconds> longest_unanswered() {
  std::optional<SteadyClock::time_point> oldest;
  {
    std::lock_guard lock(g_waiting_mutex);
    for (const auto& since : g_waiting) oldest = oldest ? std::min(*oldest, since) : since;
  }
  if (!oldest) return std::nullopt;
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - *oldest),
                  std::chrono::milliseconds(0));
}

}  // namespace vq::net
