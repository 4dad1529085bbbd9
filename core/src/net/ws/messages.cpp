/*
 * Turns one server text into a HandledText and builds the JSON texts the client sends. handle_text
 * parses the text, tells a welcome from an events message and hands each array entry to
 * decode_envelope, which reads its ids through number_in. The only outside state it changes is the
 * caller's last_seq; unusable input gives an empty result or a skipped entry, not an error.
 * valid_utf8 stands apart: the connection loop applies it to binary frames before handle_text sees
 * them.
 */
#include "net/ws/messages.h"

#include <charconv>

#include "json/read.h"
#include "json/value.h"
#include "varnel_login_client/unicode_space.h"

namespace vq::net::ws {
namespace {

using json::Value;

// A JSON integer that fits 64 bits, or a text holding a decimal integer with
// an optional sign, Unicode white space around it allowed (the rule of the
// whole core). Fractions, exponents and values out of range hold no number.
std::optional<int64_t> number_in(const Value* v) {
  if (!v) return std::nullopt;
  if (v->is_int()) return v->as_int();
  if (!v->is_string()) return std::nullopt;
  std::string_view s = vq::login::unicode::trim_space(v->as_string());
  // from_chars takes a minus but no plus, so the plus is removed here; without the second check
  // "+-5" would read as -5.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  int64_t out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Requiring the whole text to be consumed rejects "12x" and "1.5", whose leading digits parse
  // without an error.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return out;
}

std::optional<WsFileChange> decode_envelope(const Value& envelope) {
  const std::string* type = envelope.find_string("type");
  if (!type) return std::nullopt;
  WsFileChange change;
  change.event_type = *type;
  const Value* data = envelope.find("data");
  // An event without a data object is still reported, carrying its type alone.
  if (!data || !data->is_object()) return change;

  std::optional<std::string> derived;
  // folder_id has two roles. {"file_id":7,"folder_id":3} gives item 7, type "file", parent 3;
  // {"folder_id":3} alone gives item 3, type "folder" and no parent, so a folder never becomes its
  // own parent through this fallback.
  bool id_from_folder = false;
  if (auto id = number_in(data->find("item_id"))) {
    change.item_id = id;
  } else if (auto id = number_in(data->find("file_id"))) {
    change.item_id = id;
    derived = "file";
  } else if (auto id = number_in(data->find("folder_id"))) {
    change.item_id = id;
    derived = "folder";
    id_from_folder = true;
  }

  if (auto parent = number_in(data->find("parent_id")))
    change.parent_id = parent;
  else if (!id_from_folder)
    change.parent_id = number_in(data->find("folder_id"));

  if (const std::string* t = data->find_string("item_type"))
    change.item_type = *t;
  else
    change.item_type = derived;

  for (const char* key : {"name", "new_name", "item_name", "file_name"}) {
    if (const std::string* n = data->find_string(key)) {
      change.name = *n;
      break;
    }
  }
  return change;
}

}  // namespace

HandledText handle_text(std::string_view text, std::atomic<int64_t>& last_seq) {
  HandledText out;
  auto parsed = json::parse(text);
  if (!parsed.ok() || !parsed->is_object()) return out;
  const Value& message = *parsed;

  std::optional<int64_t> seq;
  // Unlike the ids, a "seq" written as text is ignored.
  if (const Value* s = message.find("seq"); s && s->is_int()) seq = s->as_int();

  if (const std::string* type = message.find_string("type"); type && *type == "welcome") {
    out.welcome = true;
    if (seq) last_seq.store(*seq);
    return out;
  }
  const Value* events = message.find("events");
  if (!events || !events->is_array()) return out;
  // Stored before decoding, so the number moves on even when entries without a "type" are skipped.
  if (seq) last_seq.store(*seq);
  for (const Value& envelope : events->as_array())
    if (auto change = decode_envelope(envelope)) out.changes.push_back(std::move(*change));
  return out;
}

std::string subscribe_message() { return R"({"action":"subscribe","topics":["quillbank"]})"; }

std::string replay_message(int64_t since_seq) {
  return R"({"action":"replay","since_seq":)" + std::to_string(since_seq) + "}";
}

bool valid_utf8(std::string_view bytes) {
  size_t i = 0, n = bytes.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end fails
    // without reading past the view.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(bytes[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

}  // namespace vq::net::ws
