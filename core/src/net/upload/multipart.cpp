// The body of one upload block, built whole in one go so the block's bytes are
// copied exactly once.

#include <chrono>
#include <cstring>

#include "net/upload/upload.h"

namespace vq::net::upload {

std::string make_boundary() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // A clock set before 1970 counts as 0, which keeps a minus sign out of the boundary.
  return "----vrnqb-" + std::to_string(ns < 0 ? 0 : ns);
}

// Writes the three text fields and the header of the "chunk" part into head, then joins head,
// block and tail. The index appears twice, as a field and in the part's file name.
ChunkBody build_chunk_body(const std::string& boundary, std::string_view upload_id, int64_t chunk_index,
                           std::string_view chunk_checksum, std::span<const uint8_t> block) {
  const std::string index = std::to_string(chunk_index);
  std::string head;
  auto field = [&](std::string_view name, std::string_view value) {
    head += "--";
    head += boundary;
    head += "\r\nContent-Disposition: form-data; name=\"";
    head += name;
    head += "\"\r\n\r\n";
    head += value;
    head += "\r\n";
  };
  field("upload_id", upload_id);
  field("chunk_index", index);
  field("chunk_checksum", chunk_checksum);
  head += "--";
  head += boundary;
  head += "\r\nContent-Disposition: form-data; name=\"chunk\"; filename=\"chunk_";
  head += index;
  head += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  // The line break in front belongs to the delimiter, not to the block, so the block's bytes
  // arrive without an addition.
  const std::string tail = "\r\n--" + boundary + "--\r\n";

  ChunkBody out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  // Reserves the exact total, so the three appends below never move the text.
  out.body.reserve(head.size() + block.size() + tail.size());
  out.body += head;
  out.body.append(reinterpret_cast<const char*>(block.data()), block.size());
  out.body += tail;
  return out;
}

}  // namespace vq::net::upload
