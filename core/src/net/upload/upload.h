#pragma once
// Chunked upload: stores one file, held in memory or read from a local file,
// in a folder of the server, in numbered blocks that each carry their
// SHA-256, after a look for the same content already lying in that folder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "models/file_item.h"
#include "net/api_client/answers.h"
#include "net/api_client/api_error.h"

namespace vq::net {
class ApiClient;
}

namespace vq::net::upload {

// Block size when the server names none.
inline constexpr int64_t kDefaultBlockSize = 5'242'880;

struct UploadOutcome {
  models::FileItem file;       // the stored file as the server describes it
  bool deduplicated = false;   // nothing was sent: the content was already there
  bool replaced = false;       // an existing file received a new version
  bool renamed = false;        // the stored name differs from the requested one

  bool operator==(const UploadOutcome&) const = default;
};

// Uploads `bytes` as `name` into `folder_id` (0 is the root), or as a new
// version of `replace_file_id`. `if_match` is the content tag the caller saw;
// a stale one fails with PreconditionFailed. Blocks until the upload ends;
// after any failure past `upload_init` the session is cancelled.
vq::Result<UploadOutcome, ApiError> upload_bytes(ApiClient& client, std::span<const uint8_t> bytes,
                                                 const std::string& name, const std::string& mime_type,
                                                 int64_t folder_id, std::optional<int64_t> replace_file_id,
                                                 std::optional<std::string> if_match);

// upload_bytes for the content of the local file at `path`, read block by
// block while the block before is on its way: the file is never held whole,
// whatever its size. A file that changes while it is sent (its blocks no
// longer add up to the checksum announced) is sent again from its start; the
// third time, the session is cancelled and the error says so. `before_read`,
// when given, is called before each block is read (tests change the file
// there).
vq::Result<UploadOutcome, ApiError> upload_file_at(
    ApiClient& client, const std::string& path, const std::string& name, const std::string& mime_type,
    int64_t folder_id, std::optional<int64_t> replace_file_id, std::optional<std::string> if_match,
    const std::function<void(int attempt, int64_t offset)>& before_read = {});

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256_hex(std::span<const uint8_t> bytes);

// A SHA-256 fed piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(std::span<const uint8_t> bytes);
  // Lower-case hexadecimal, as sha256_hex; ends the digest.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A name's stem and extension (from the last "." on), with a numbered-copy
// suffix such as " (2)" cut off the stem.
struct NameParts {
  std::string stem;
  std::string extension;
  bool operator==(const NameParts&) const = default;
};
NameParts split_name(std::string_view name);
bool same_base_name(std::string_view a, std::string_view b);

// The first match lying in `folder_id` under the same base name as `name`.
const ExistingFile* find_renamed_duplicate(const std::vector<ExistingFile>& matches, int64_t folder_id,
                                           std::string_view name);

// Cancels an upload session at the server.
vq::Result<vq::Unit, ApiError> abort(ApiClient& client, const std::string& upload_id);

// The multipart/form-data body of one block.
struct ChunkBody {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};
// "----vrnqb-" and the nanoseconds since 1970 (0 before that).
std::string make_boundary();
ChunkBody build_chunk_body(const std::string& boundary, std::string_view upload_id, int64_t chunk_index,
                           std::string_view chunk_checksum, std::span<const uint8_t> block);

}  // namespace vq::net::upload
