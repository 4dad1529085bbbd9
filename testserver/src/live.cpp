// The live channel: bearer check at the handshake, the welcome, topic
// subscription, replay from the event log and the delivery of new events.
#include "app.h"

namespace qbts {

namespace {
// Wraps the one event in an array, giving {"seq": 7, "events": [{"type": ..., "data": ...}]}.
json event_message(const LiveEvent& e) {
  return {{"seq", e.seq}, {"events", json::array({{{"type", e.type}, {"data", e.data}}})}};
}
}  // namespace

HttpResponse App::live_open(const HttpRequest& req, std::uint64_t connection) {
  try {
    log_request(req);
    pending_range_fault = nullptr;
    pending_delay_ms = 0;
    // Runs before the path and token checks, so an injected fault answers even a request that they
    // would refuse.
    if (auto f = apply_fault(req, "ws")) return *f;
    if (req.path != "/ws") return error_response(404, "Nicht gefunden.", req);
    Token* t = authenticate(req);
    if (!t) return error_response(401, "Nicht angemeldet.", req);
    // Entered before the handshake completes, because live_ready() looks the connection up. Only
    // the user id is kept; later messages do not check the token again.
    live[connection] = LiveConnection{t->user_id, false};
    HttpResponse r;
    r.status = 101;
    return r;
  } catch (const std::exception& e) {
    return error_response(500, e.what(), req);
  }
}

std::string App::welcome_text() const {
  json w = {{"type", "welcome"}, {"server", "quillbank-testserver"}};
  // "head" gives one less than next_seq, so 7 when next_seq is 8. A number is sent as it stands,
  // and any other text leaves seq out.
  if (settings.welcome_seq == "head")
    w["seq"] = state.next_seq - 1;
  else if (auto n = parse_int(settings.welcome_seq))
    w["seq"] = *n;
  return w.dump();
}

void App::live_ready(std::uint64_t connection) {
  // "never": the channel stays silent, as a server that forgets its welcome.
  if (outbox && live.count(connection) && settings.welcome_seq != "never") outbox->send(connection, welcome_text());
}

void App::live_message(std::uint64_t connection, const std::string& text) {
  auto it = live.find(connection);
  if (it == live.end() || !outbox) return;
  json entry = {
      {"method", "WS"},           {"path", "/ws"},          {"query", ""}, {"headers", json::object()}, {"body", text},
      {"body_size", text.size()}, {"body_truncated", false}};
  // Logged before parsing, so malformed messages show up in the log too.
  append_to_log(std::move(entry));
  // With false as the third argument a syntax error yields a discarded value instead of an
  // exception, and is_object() then rejects it.
  json msg = json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("action") || !msg["action"].is_string()) {
    outbox->send(connection, json{{"type", "error"}, {"error", "Unbekannte Nachricht."}}.dump());
    return;
  }
  std::string action = msg["action"];
  if (action == "subscribe") {
    json topics = msg.value("topics", json::array());
    // Each subscribe replaces the one before: a list without "quillbank", or no list, switches
    // delivery off.
    bool wants = false;
    if (topics.is_array())
      for (auto& t : topics)
        if (t == "quillbank") wants = true;
    it->second.subscribed = wants;
    outbox->send(connection, json{{"type", "subscribed"}, {"topics", topics}}.dump());
  } else if (action == "replay") {
    // A missing or non-integer since_seq counts as 0. The comparison is strict, so 5 replays from
    // 6 on. No subscription is needed, but the audience check still applies.
    std::int64_t since =
        msg.contains("since_seq") && msg["since_seq"].is_number_integer() ? msg["since_seq"].get<std::int64_t>() : 0;
    for (const auto& e : state.events)
      if (e.seq > since && e.audience.count(it->second.user_id)) outbox->send(connection, event_message(e).dump());
  } else if (action == "ping") {
    outbox->send(connection, json{{"type", "pong"}}.dump());
  } else {
    outbox->send(connection, json{{"type", "error"}, {"error", "Unbekannte Aktion."}}.dump());
  }
}

void App::live_closed(std::uint64_t connection) { live.erase(connection); }

// Sends to subscribed connections whose user is in the event's audience. The text is built for the
// first receiver and reused for the rest, so an event without receivers is never serialised.
void App::live_send_event(const LiveEvent& e) {
  if (!outbox) return;
  std::string text;
  for (const auto& [id, c] : live) {
    if (!c.subscribed || !e.audience.count(c.user_id)) continue;
    if (text.empty()) text = event_message(e).dump();
    outbox->send(id, text);
  }
}

}  // namespace qbts
