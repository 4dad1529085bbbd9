/*
 * Carries a request from a builder to a classified answer over HTTP. Builders capture a finished
 * URL; send_request picks an agent, lets send_once assemble headers and body, and maps the
 * exchange to an HttpAnswer or an ApiError. answer_error then judges status and body, which
 * post_action does for actions without a result. Agent, device name and language each have their
 * own mutex, held only to read or swap the value, so transfers run unlocked and a replaced agent
 * lives on until its last request drops it.
 */
#include "net/api_client/api_client.h"

#include "common/log.h"

#include "net/api_client/http_agent.h"
#include "net/api_client/request_util.h"
#include "net/api_client/text.h"

namespace vq::net {

namespace {

constexpr std::string_view kActionPath = "/api/quillbank-external/";
constexpr std::string_view kLogTarget = "varnel_quillbank_core::net";

std::chrono::system_clock::time_point now(const ApiClient::Clock& clock) {
  return clock ? clock() : std::chrono::system_clock::now();
}

}  // namespace

ApiClient::ApiClient(std::string base_url, TokenGetter token_getter)
    : ApiClient(std::move(base_url), std::move(token_getter), Options{}) {}

ApiClient::ApiClient(std::string base_url, TokenGetter token_getter, Options options)
    : base_url_(std::move(base_url)),
      token_getter_(std::move(token_getter)),
      options_(std::move(options)),
      device_name_("Linux"),
      language_("de") {
  agent_ = build_agent();
}

ApiClient::~ApiClient() = default;

std::string ApiClient::url(std::string_view action) const {
  std::string u(text::strip_trailing_slashes(base_url_));
  u += kActionPath;
  u += action;
  return u;
}

RequestBuilder ApiClient::get_with_query(std::string action, Pairs query) const {
  // The URL is fixed when the builder is made and captured by value, so the builder can run
  // repeatedly without touching the client.
  return [u = url(action), query = std::move(query)] {
    Request r{"GET", u, {}};
    // An action that already carries a "?" is continued with "&"; an empty query leaves the URL
    // unchanged.
    if (!query.empty()) r.url += r.url.find('?') == std::string::npos ? '?' : '&';
    append_pairs(r.url, query);
    return r;
  };
}

RequestBuilder ApiClient::plain_get(std::string address) const {
  return [address = std::move(address)] { return Request{"GET", address, {}}; };
}

RequestBuilder ApiClient::post(std::string action) const {
  return [u = url(action)] { return Request{"POST", u, {}}; };
}

RequestBuilder ApiClient::post_with_content_type(std::string action, std::string content_type) const {
  return [u = url(action), header = "Content-Type: " + content_type] { return Request{"POST", u, {header}}; };
}

std::string ApiClient::device_name() const {
  std::lock_guard lock(device_mutex_);
  return device_name_;
}

void ApiClient::set_device_name(std::string_view name) {
  const std::string_view trimmed = text::trim_space(name);
  // A blank name keeps the previous one.
  if (trimmed.empty()) return;
  std::lock_guard lock(device_mutex_);
  device_name_ = std::string(trimmed);
}

std::string ApiClient::language() const {
  std::shared_lock lock(language_mutex_);
  return language_;
}

void ApiClient::set_language(std::string_view tag) {
  const std::string t = text::ascii_lower(text::trim_space(tag));
  // The tag goes unescaped into a header line, hence the strict character set. " de-AT " is stored
  // as "de-at", while "de_AT" is dropped because of the underscore and the old language stays.
  if (t.empty() || t.size() > 35) return;
  for (char c : t)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return;
  std::unique_lock lock(language_mutex_);
  language_ = t;
}

std::uint64_t ApiClient::agent_generation() const {
  std::lock_guard lock(agent_mutex_);
  return agent_generation_;
}

// Callers hold agent_mutex_, since the generation counter is not atomic; the constructor needs no
// lock because no other thread knows the object yet.
std::shared_ptr<HttpAgent> ApiClient::build_agent() {
  ++agent_generation_;
  return std::make_shared<HttpAgent>(AgentSettings{options_.connect_timeout, options_.io_timeout});
}

std::shared_ptr<HttpAgent> ApiClient::take_agent(bool is_get) {
  std::lock_guard lock(agent_mutex_);
  // Empty until a first request has finished, so the agent from the constructor is used however
  // old it is.
  if (last_used_) {
    const auto t = now(options_.clock);
    const auto limit = is_get ? std::chrono::seconds(10) : std::chrono::seconds(2);
    // A clock set back makes the idle time unknowable, so it counts as expired. After 5 s idle a
    // GET keeps the agent, while a POST gets a new one.
    if (t < *last_used_ || t - *last_used_ > limit) agent_ = build_agent();
  }
  return agent_;
}

std::shared_ptr<HttpAgent> ApiClient::force_new_agent() {
  std::lock_guard lock(agent_mutex_);
  agent_ = build_agent();
  return agent_;
}

void ApiClient::mark_agent_used() {
  const auto t = now(options_.clock);
  std::lock_guard lock(agent_mutex_);
  last_used_ = t;
}

// A missing or unparsable header keeps the last known lifetime, which starts at -1.
void ApiClient::note_token_expiry(const std::optional<std::string>& header) {
  if (!header) return;
  long long value = 0;
  if (text::parse_i64(*header, value)) token_expiry_.store(value);
}

std::optional<std::string> ApiClient::current_token() const {
  if (!token_getter_) return std::nullopt;
  return token_getter_();
}

namespace {

// One attempt: assemble the headers and the body, send, classify.
Exchange send_once(HttpAgent& agent, const Request& request, const RequestBody& body,
                   const std::optional<std::string>& token, const std::string& language, std::string* text_out,
                   const std::string& form_text) {
  Transfer t;
  t.post = request.method != "GET";
  t.url = &request.url;
  t.follow_redirects = !t.post;
  // The 4 covers the lines added here: language, authorization, Expect and content type.
  t.headers.reserve(request.headers.size() + 4);
  t.headers.push_back("Accept-Language: " + language);
  if (token) t.headers.push_back("Authorization: Bearer " + *token);
  for (const std::string& h : request.headers) {
    t.headers.push_back(h);
    // A request that sets its own accept-encoding turns off the default gzip request.
    if (header_is(h, "accept-encoding")) t.ask_gzip = false;
  }
  // No "Expect: 100-continue" round trip before a body.
  t.headers.emplace_back("Expect:");
  switch (body.kind) {
    case RequestBody::Kind::None: break;
    case RequestBody::Kind::Form:
      t.headers.emplace_back("Content-Type: application/x-www-form-urlencoded");
      t.post_data = &form_text;
      break;
    case RequestBody::Kind::Json:
      t.headers.emplace_back("Content-Type: application/json");
      t.post_data = &body.data;
      break;
    case RequestBody::Kind::Bytes: t.post_data = &body.data; break;
  }
  // A POST without a body still needs data to send; form_text is empty here, because send_request
  // fills it for forms only.
  if (t.post && t.post_data == nullptr) t.post_data = &form_text;
  return perform(agent, t, BodySink{text_out, nullptr, ApiClient::kMaxTextAnswer, nullptr, {}});
}

}  // namespace

Result<HttpAnswer, ApiError> ApiClient::send_request(const RequestBuilder& builder, const RequestBody& body,
                                                     const std::optional<std::string>* token) {
  if (!check_base_url(base_url_)) return err(ApiError::of(ApiError::Kind::InvalidUrl));
  try {
    // The builder runs once just to learn the method, as the idle limit of take_agent depends on
    // it.
    const bool is_get = builder().method == "GET";
    std::shared_ptr<HttpAgent> agent = take_agent(is_get);
    Request request = builder();
    const std::string language = this->language();
    std::string form_text;
    if (body.kind == RequestBody::Kind::Form) form_text = encode_pairs(body.form);

    HttpAnswer answer;
    // A non-null pointer to an empty optional sends no Authorization header at all, without asking
    // the getter. The getter is asked anew for a retry.
    auto token_now = [&] { return token != nullptr ? *token : current_token(); };
    Exchange ex = send_once(*agent, request, body, token_now(), language, &answer.body, form_text);
    if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io) && is_get) {
      agent = force_new_agent();
      request = builder();
      // The retry writes into the same string, so leftovers of the first attempt must go.
      answer.body.clear();
      ex = send_once(*agent, request, body, token_now(), language, &answer.body, form_text);
    }
    // Reached by a non-GET or by a failed retry: nothing is sent again, but the next request
    // starts on fresh connections.
    if (ex.failed && ex.failure == FailureKind::Io && is_connection_loss(ex.io)) {
      force_new_agent();
    }
    agent.reset();
    mark_agent_used();

    if (ex.failed) {
      if (vq::log::enabled()) vq::log::write(vq::log::Level::Debug, kLogTarget, ex.diagnose);
      if (ex.head_too_large) return err(head_too_large_error());
      return err(classify_transport_error(ex.failure, ex.io, std::move(ex.diagnose)));
    }
    note_token_expiry(ex.token_expires_in);
    answer.status = ex.status;
    if (ex.status < 400) {
      // A redirected POST without a body passes this check with its 3xx status, which answer_error
      // reports as an error.
      if (body.kind != RequestBody::Kind::None && !ex.redirect_url.empty()) {
        return err(redirect_refusal(ex.redirect_url));
      }
      // Must precede the general read failure below, since an overlong body sets body_failed too.
      // The limit prints as 10 MiB (10485760 >> 20).
      if (ex.body_failed && ex.body_too_long) {
        if (vq::log::enabled()) vq::log::write(vq::log::Level::Debug, kLogTarget, request.url + ": " + ex.body_error);
        return err(answer_too_large("mehr als " + std::to_string(kMaxTextAnswer >> 20) + " MiB"));
      }
      if (ex.body_failed) {
        return err(ApiError::network(classify_read_error(ex.body_io),
                                     request.url + ": Antwort lesen: " + ex.body_error));
      }
    } else if (ex.body_failed) {
      // With an error status the status matters more than the broken body, so the partial text is
      // dropped and the answer still returned.
      answer.body.clear();
    }
    text::sanitize_utf8(answer.body);
    return answer;
  } catch (const std::exception& e) {
    // The try block also spans the builder and the token getter, so a std::exception from either
    // ends here as an ApiError.
    return err(ApiError::network(Netzfehler::Fehlgeschlagen,
                                 base_url_ + ": libcurl brach mit einer Panik ab: " +
                                     (*e.what() ? std::string(e.what()) : std::string("(ohne Meldung)"))));
  }
}

std::optional<ApiError> ApiClient::answer_error(const HttpAnswer& answer) {
  // Statuses such as 304 count as errors too.
  if (answer.status < 200 || answer.status > 299) return error_from_status(answer.status, answer.body);
  // A 2xx answer can still report a failure in its body.
  if (auto server_text = read_error_envelope(answer.body)) return ApiError::server(std::move(*server_text));
  return std::nullopt;
}

Result<Unit, ApiError> ApiClient::post_action(std::string_view action, Pairs form,
                                              const std::optional<std::string>* token) {
  auto sent = send_request(post(std::string(action)), RequestBody::of_form(std::move(form)), token);
  if (!sent.ok()) return err(std::move(sent).error());
  if (auto failure = answer_error(sent.value())) return err(std::move(*failure));
  return Unit{};
}

}  // namespace vq::net
