#pragma once
// The messages of the live channel: what the client sends, and how a text of
// the server becomes a welcome, a sequence number and change events.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/ws/ws.h"

namespace vq::net::ws {

struct HandledText {
  bool welcome = false;
  std::vector<WsFileChange> changes;  // in array order
};

// Reads one text of the server. A welcome or an events message that carries
// a "seq" stores it in `last_seq`; texts of no known form change nothing.
HandledText handle_text(std::string_view text, std::atomic<int64_t>& last_seq);

std::string subscribe_message();
std::string replay_message(int64_t since_seq);

bool valid_utf8(std::string_view bytes);

}  // namespace vq::net::ws
