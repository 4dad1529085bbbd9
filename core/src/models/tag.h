#pragma once
// A named, coloured label that users put on files.

#include <cstdint>
#include <string>

namespace vq::models {

struct Tag {
  std::int64_t id = 0;
  std::string name;
  std::string color;  // as the server sends it; null reads as ""

  bool operator==(const Tag&) const = default;
};

}  // namespace vq::models
