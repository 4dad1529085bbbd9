#pragma once
// One change event of the live channel, on its own so that the interface's
// record headers can name it without the channel's machinery.

#include <cstdint>
#include <optional>
#include <string>

namespace vq::net::ws {

// One change of a file or folder reported by the server.
struct WsFileChange {
  std::string event_type;                // the event's "type", unchanged
  std::optional<std::string> item_type;  // "file" or "folder" when known
  std::optional<int64_t> item_id;
  std::optional<std::string> name;
  std::optional<int64_t> parent_id;      // folder in which the change takes effect

  friend bool operator==(const WsFileChange&, const WsFileChange&) = default;
};

}  // namespace vq::net::ws
