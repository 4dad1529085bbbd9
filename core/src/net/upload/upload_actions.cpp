// The upload actions of the server client.

#include "net/api_client/api_client.h"
#include "net/upload/upload.h"

namespace vq::net {

// The numbers travel as decimal text made by `dec`, since the form holds only strings. `folder_id`
// is sent even when it is 0, the root, unlike in `check_exists`.
Result<UploadInitResponse, ApiError> ApiClient::upload_init(const std::string& filename, std::int64_t total_size,
                                                            std::int64_t total_chunks, const std::string& checksum,
                                                            const std::string& mime_type, std::int64_t folder_id,
                                                            std::optional<std::int64_t> replace_file_id) {
  Pairs form{{"filename", filename},      {"total_size", dec(total_size)}, {"total_chunks", dec(total_chunks)},
             {"checksum", checksum},      {"mime_type", mime_type},        {"folder_id", dec(folder_id)}};
  // Only the presence of the optional counts: without it the field is left out entirely, and an id
  // of 0 would still be sent.
  if (replace_file_id) form.emplace_back("replace_file_id", dec(*replace_file_id));
  return post_json<UploadInitResponse>("upload_init", std::move(form));
}

Result<CheckExistsResponse, ApiError> ApiClient::check_exists(const std::string& checksum,
                                                              std::optional<std::int64_t> folder_id,
                                                              const std::optional<std::string>& filename) {
  Pairs query{{"checksum", checksum}};
  // The root is expressed by leaving the field out: a folder of 7 sends folder_id=7, while 0, a
  // negative id and no folder all give the same query.
  if (folder_id && *folder_id > 0) query.emplace_back("folder_id", dec(*folder_id));
  if (filename) query.emplace_back("filename", *filename);
  return get_json<CheckExistsResponse>("check_exists", std::move(query));
}

// The boundary has to be the same in the Content-Type header and in the body, so both come from
// one `ChunkBody`.
Result<UploadChunkResponse, ApiError> ApiClient::upload_chunk(const std::string& upload_id, std::int64_t chunk_index,
                                                              const std::string& chunk_checksum,
                                                              std::span<const std::uint8_t> bytes) {
  // The body is built once, with the block's only copy, and handed on as is.
  upload::ChunkBody chunk =
      upload::build_chunk_body(upload::make_boundary(), upload_id, chunk_index, chunk_checksum, bytes);
  // The header is made from `content_type` while only `body` is moved from, so the order in which
  // the two arguments are evaluated does not matter.
  return read_answer<UploadChunkResponse>(send_request(post_with_content_type("upload_chunk", chunk.content_type),
                                                       RequestBody::of_bytes(std::move(chunk.body))));
}

Result<UploadFinalizeResponse, ApiError> ApiClient::upload_finalize(const std::string& upload_id,
                                                                    const std::optional<std::string>& if_match) {
  Pairs form{{"upload_id", upload_id}};
  // The content tag goes as a form field of this last step, not as an HTTP header; `upload_init`
  // does not carry it.
  if (if_match) form.emplace_back("if_match", *if_match);
  return post_json<UploadFinalizeResponse>("upload_finalize", std::move(form));
}

Result<Unit, ApiError> ApiClient::upload_abort(const std::string& upload_id) {
  return post_action("upload_abort", {{"upload_id", upload_id}});
}

Result<UploadStatusResponse, ApiError> ApiClient::upload_status(const std::string& upload_id) {
  return get_json<UploadStatusResponse>("upload_status", {{"upload_id", upload_id}});
}

// The checksums go as a JSON body, unlike the form fields of the other posts here.
Result<BatchCheckResponse, ApiError> ApiClient::batch_check_exists(const std::vector<std::string>& checksums) {
  return read_answer<BatchCheckResponse>(
      send_request(post("batch_check_exists"), RequestBody::of_json(batch_check_exists_body(checksums))));
}

}  // namespace vq::net
