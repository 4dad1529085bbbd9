// The upload itself: duplicate look-up, session, blocks, finalisation.

#include <algorithm>
#include <future>
#include <system_error>

#include "net/api_client/api_client.h"
#include "net/upload/upload.h"

namespace vq::net::upload {
namespace {

int64_t blocks_for(int64_t size, int64_t block_size) {
  if (size == 0) return 0;
  return std::max<int64_t>(1, size / block_size + (size % block_size != 0 ? 1 : 0));
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_digest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The file already lying in the folder, when the server names one whose
// content really is ours. The server's match list alone is not trusted:
// reporting a wrong file as "already there" would lose the new content.
std::optional<models::FileItem> existing_copy(ApiClient& client, const std::string& checksum, int64_t folder_id,
                                              const std::string& name) {
  std::optional<int64_t> id;
  auto named = client.check_exists(checksum, folder_id, name);
  if (named.ok() && named->matches) {
    for (const ExistingFile& match : *named->matches) {
      if (match.folder_id == folder_id && match.name == name) {
        id = match.id;
        break;
      }
    }
  }
  if (!id) {
    auto any = client.check_exists(checksum, folder_id, std::nullopt);
    if (any.ok() && any->matches) {
      if (const ExistingFile* match = find_renamed_duplicate(*any->matches, folder_id, name)) id = match->id;
    }
  }
  if (!id) return std::nullopt;
  auto info = client.get_item_info("file", *id);
  if (!info.ok() || !info->file) return std::nullopt;
  const auto& stored = info->file->checksum_sha256;
  if (!stored || !same_digest(*stored, checksum)) return std::nullopt;
  return std::move(info->file);
}

// The SHA-256 of one block, computed on a helper thread when one can be had
// and on the caller's thread otherwise.
class BlockDigest {
 public:
  explicit BlockDigest(std::span<const uint8_t> block) : block_(block) {
    try {
      pending_ = std::async(std::launch::async, [block] { return sha256_hex(block); });
    } catch (const std::system_error&) {
      // No thread: get() hashes in place.
    }
  }
  BlockDigest(BlockDigest&&) = default;
  BlockDigest& operator=(BlockDigest&&) = default;
  ~BlockDigest() {
    if (pending_.valid()) pending_.wait();  // never leave the helper reading freed bytes
  }

  std::string get() { return pending_.valid() ? pending_.get() : sha256_hex(block_); }

 private:
  std::span<const uint8_t> block_;
  std::future<std::string> pending_;
};

std::string fill(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto it = values.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && it != values.end()) {
      out += *it++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace

vq::Result<vq::Unit, ApiError> abort(ApiClient& client, const std::string& upload_id) {
  return client.upload_abort(upload_id);
}

vq::Result<UploadOutcome, ApiError> upload_bytes(ApiClient& client, std::span<const uint8_t> bytes,
                                                 const std::string& name, const std::string& mime_type,
                                                 int64_t folder_id, std::optional<int64_t> replace_file_id,
                                                 std::optional<std::string> if_match) {
  const auto size = static_cast<int64_t>(bytes.size());
  const std::string checksum = sha256_hex(bytes);

  if (!replace_file_id && size > 0) {
    if (auto existing = existing_copy(client, checksum, folder_id, name)) {
      bool renamed = existing->name != name;
      return UploadOutcome{std::move(*existing), true, false, renamed};
    }
  }

  auto init = client.upload_init(name, size, blocks_for(size, kDefaultBlockSize), checksum, mime_type, folder_id,
                                 replace_file_id);
  if (!init.ok()) return vq::err(std::move(init).error());
  const std::string upload_id = init->upload_id;

  // From here on every failure cancels the session, once; the cancellation's
  // own outcome never replaces the error being reported.
  auto cancel = [&](ApiError error) -> vq::Result<UploadOutcome, ApiError> {
    (void)abort(client, upload_id);
    return vq::err(std::move(error));
  };

  const int64_t block_size = init->chunk_size > 0 ? init->chunk_size : kDefaultBlockSize;
  const int64_t expected = blocks_for(size, block_size);
  if (init->total_chunks && *init->total_chunks != expected) {
    return cancel(ApiError::server(fill("Der Server erwartet {} Blöcke, diese Datei ergibt bei seiner Blockgrösse von {} Byte aber {}.",
                                        {std::to_string(*init->total_chunks), std::to_string(block_size),
                                         std::to_string(expected)})));
  }

  if (size > 0) {
    int64_t offset = 0;
    int64_t index = 0;
    auto block_at = [&](int64_t at) { return bytes.subspan(size_t(at), size_t(std::min(block_size, size - at))); };
    // The next block is hashed while the current one is on its way.
    BlockDigest digest(block_at(0));
    for (;;) {
      auto block = block_at(offset);
      std::string block_checksum = digest.get();
      const bool last = offset + block_size >= size;  // block_size <= size - offset otherwise: no overflow
      if (!last) digest = BlockDigest(block_at(offset + block_size));
      auto ack = client.upload_chunk(upload_id, index, block_checksum, block);
      if (!ack.ok()) return cancel(std::move(ack).error());
      if (ack->chunk_index != index)
        return cancel(ApiError::server(fill("Block {} gesendet, Block {} quittiert.",
                                            {std::to_string(index), std::to_string(ack->chunk_index)})));
      if (!ack->status.empty() && ack->status != "received")
        return cancel(ApiError::server(fill("Block {} wurde nicht angenommen: {}", {std::to_string(index), ack->status})));
      if (last) break;
      offset += block_size;
      index = ack->chunk_index + 1;
    }
  }

  auto done = client.upload_finalize(upload_id, if_match);
  if (!done.ok()) return cancel(std::move(done).error());
  bool renamed = done->file.name != name;
  return UploadOutcome{std::move(done->file), false, done->replaced.value_or(false), renamed};
}

}  // namespace vq::net::upload
