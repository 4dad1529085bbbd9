/*
 * The exported C interface of the core library varnel_quillbank_core.
 *
 * Conventions (the full contract is in core/include/README.md):
 *  - Every entry point that takes a FfiCallStatus* takes it last. The caller
 *    sets it to code 0 and the empty buffer; the core leaves it untouched on
 *    success and otherwise writes code 1 (the operation's FfiError, encoded,
 *    in error_buf) or code 2 (internal failure or unreadable argument; the
 *    message as bare UTF-8 in error_buf, or an empty buffer). The core never
 *    writes code 3. When the code is not 0 the return value is zero/empty.
 *  - Texts cross as a buffer of their bare UTF-8 bytes; optionals, sequences,
 *    byte data, records and enumerations as a buffer holding one encoded
 *    value; 64-bit integers as themselves; a bool as one signed byte (0/1).
 *  - A buffer passed as an argument belongs to the core from the call on.
 *    A buffer returned (result or error_buf) belongs to the caller, who
 *    releases it with ffi_varnel_quillbank_core_buffer_free. Every buffer the
 *    core hands out has a non-null data pointer, empty ones included.
 *    Memory of a buffer from ffi_varnel_quillbank_core_buffer_alloc may be
 *    filled in place before it is passed on; what else a holder may do with
 *    memory the core allocated is in the README ("Memory the core allocated").
 *  - Every method takes over one reference of the handle it is given: clone
 *    before each call, free your own reference when done.
 */
#ifndef VARNEL_QUILLBANK_CORE_H
#define VARNEL_QUILLBANK_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VQ_FFI_BUILDING)
#define VQ_FFI_API __attribute__((visibility("default")))
#else
#define VQ_FFI_API
#endif

/* A block of bytes owned by the core's allocator. data may be null only
 * when capacity and len are 0; len never exceeds capacity. */
typedef struct FfiBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} FfiBuffer;

/* Bytes the caller owns, copied by ffi_varnel_quillbank_core_buffer_from_bytes. */
typedef struct FfiForeignBytes {
  int32_t len;
  const uint8_t* data;
} FfiForeignBytes;

typedef struct FfiCallStatus {
  int8_t code;
  FfiBuffer error_buf;
} FfiCallStatus;

enum {
  FFI_CALL_SUCCESS = 0,
  FFI_CALL_ERROR = 1,
  FFI_CALL_UNEXPECTED_ERROR = 2,
  FFI_CALL_CANCELLED = 3
};

/* One FfiClient together with its reference count. Opaque. */
typedef struct FfiClientObject* FfiClientHandle;

/* The foreign side's callback table of WsListener. The core calls the first
 * four with a status set to success; the foreign side sets code 2 with a
 * message when the handle is unknown or the argument cannot be read. Buffers
 * passed to on_change (one encoded WsFileChange) and on_error (the bare
 * UTF-8 text grund) belong to the foreign side. release is called exactly
 * once per handle that start_live received. Entries are called on the live
 * channel's own thread. */
typedef void (*FfiWsListenerOnConnected)(uint64_t handle, uint8_t* out_return, FfiCallStatus* status);
typedef void (*FfiWsListenerOnDisconnected)(uint64_t handle, uint8_t* out_return, FfiCallStatus* status);
typedef void (*FfiWsListenerOnChange)(uint64_t handle, FfiBuffer change, uint8_t* out_return, FfiCallStatus* status);
typedef void (*FfiWsListenerOnError)(uint64_t handle, FfiBuffer grund, uint8_t* out_return, FfiCallStatus* status);
typedef void (*FfiWsListenerRelease)(uint64_t handle);

typedef struct FfiWsListenerVTable {
  FfiWsListenerOnConnected on_connected;
  FfiWsListenerOnDisconnected on_disconnected;
  FfiWsListenerOnChange on_change;
  FfiWsListenerOnError on_error;
  FfiWsListenerRelease release;
} FfiWsListenerVTable;

/* Contract version of this interface and its encoding (interface.def). */
VQ_FFI_API uint32_t ffi_varnel_quillbank_core_contract_version(void);

/* Buffers. */
VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_alloc(uint64_t size, FfiCallStatus* status);
VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_from_bytes(FfiForeignBytes bytes, FfiCallStatus* status);
VQ_FFI_API void ffi_varnel_quillbank_core_buffer_free(FfiBuffer buffer, FfiCallStatus* status);
VQ_FFI_API FfiBuffer ffi_varnel_quillbank_core_buffer_reserve(FfiBuffer buffer, uint64_t additional,
                                                             FfiCallStatus* status);

/* The client object. */
VQ_FFI_API FfiClientHandle varnel_quillbank_core_fn_constructor_fficlient_new(FfiBuffer base_url, FfiCallStatus* status);
VQ_FFI_API FfiClientHandle varnel_quillbank_core_fn_clone_fficlient(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_free_fficlient(FfiClientHandle handle, FfiCallStatus* status);

/* Registers the WsListener callback table. The table is not copied: it must
 * stay valid for as long as the core may call it. */
VQ_FFI_API void varnel_quillbank_core_fn_init_callback_vtable_wslistener(const FfiWsListenerVTable* vtable);

/* ---- generated from interface.def by vq_ffi_gen_header; do not edit ---- */
/* Free functions. */
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_file_etag(FfiBuffer file, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_login_attempt_new(FfiCallStatus* status);
VQ_FFI_API uint64_t varnel_quillbank_core_fn_func_login_poll_interval_ms(FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_login_qr(FfiBuffer text, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_login_texts(FfiBuffer lang, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_normalize_server_url(FfiBuffer input, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_func_unanswered_for_ms(FfiCallStatus* status);

/* FfiClient methods: the handle carries one reference, which the call consumes. */
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_add_comment(FfiClientHandle handle, int64_t file_id, FfiBuffer body, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_copy(FfiClientHandle handle, FfiBuffer items, int64_t folder_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_delete(FfiClientHandle handle, FfiBuffer items, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_favorite(FfiClientHandle handle, FfiBuffer items, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_file_untag(FfiClientHandle handle, FfiBuffer file_ids, int64_t tag_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_move(FfiClientHandle handle, FfiBuffer items, int64_t folder_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_tag(FfiClientHandle handle, FfiBuffer file_ids, int64_t tag_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_batch_unshare(FfiClientHandle handle, FfiBuffer share_ids, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_create_folder(FfiClientHandle handle, FfiBuffer name, int64_t parent_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_create_public_link(FfiClientHandle handle, FfiBuffer item_type, int64_t item_id, FfiBuffer password, FfiBuffer expires_at, FfiBuffer download_limit, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_create_tag(FfiClientHandle handle, FfiBuffer name, FfiBuffer color, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_delete_comment(FfiClientHandle handle, int64_t comment_id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_delete_item(FfiClientHandle handle, FfiBuffer item_type, int64_t id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_discover(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_download_file(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_download_file_range(FfiClientHandle handle, int64_t file_id, int64_t offset, int64_t length, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_download_version(FfiClientHandle handle, int64_t file_id, int64_t version_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_download_version_range(FfiClientHandle handle, int64_t file_id, int64_t version_id, int64_t offset, int64_t length, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_empty_trash(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_activity(FfiClientHandle handle, int64_t limit, int64_t offset, FfiBuffer item_type, FfiBuffer item_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_capabilities(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_changes(FfiClientHandle handle, FfiBuffer cursor, int8_t count_only, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_comments(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_favorites(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_file_tags(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_files_by_tag(FfiClientHandle handle, int64_t tag_id, int64_t limit, int64_t offset, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_folder_tree(FfiClientHandle handle, int64_t parent_id, int64_t max_depth, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_item_info(FfiClientHandle handle, FfiBuffer item_type, int64_t id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_item_shares(FfiClientHandle handle, FfiBuffer item_type, int64_t item_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_lock_status(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_me(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_public_links(FfiClientHandle handle, FfiBuffer item_type, int64_t item_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_quota(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_recent(FfiClientHandle handle, int64_t limit, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_shared_by_me(FfiClientHandle handle, int64_t limit, int64_t offset, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_shared_with_me(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_tags(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_thumbnail(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_tokens(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_trash(FfiClientHandle handle, int64_t limit, int64_t offset, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_get_versions(FfiClientHandle handle, int64_t file_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_list_folder(FfiClientHandle handle, int64_t folder_id, int64_t limit, int64_t offset, FfiBuffer sort, FfiBuffer dir, FfiCallStatus* status);
VQ_FFI_API int64_t varnel_quillbank_core_fn_method_fficlient_live_last_seq(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_lock_file(FfiClientHandle handle, int64_t file_id, int64_t duration_minutes, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_login(FfiClientHandle handle, FfiBuffer email, FfiBuffer password, FfiBuffer totp, FfiBuffer approval_client, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_logout(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_move_item(FfiClientHandle handle, FfiBuffer item_type, int64_t id, int64_t folder_id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_push_register(FfiClientHandle handle, FfiBuffer push_token, FfiBuffer platform, FfiBuffer device_name, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_push_unregister(FfiClientHandle handle, FfiBuffer push_token, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_refresh_token(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_refresh_token_if_needed(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_rename_item(FfiClientHandle handle, FfiBuffer item_type, int64_t id, FfiBuffer name, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_restore_item(FfiClientHandle handle, FfiBuffer item_type, int64_t id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_restore_version(FfiClientHandle handle, int64_t file_id, int64_t version_id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_revoke_public_link(FfiClientHandle handle, int64_t link_id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_revoke_token(FfiClientHandle handle, int64_t token_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_run_batch(FfiClientHandle handle, FfiBuffer items, FfiBuffer action, FfiBuffer folder_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_search(FfiClientHandle handle, FfiBuffer query, int64_t limit, int64_t offset, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_search_users(FfiClientHandle handle, FfiBuffer query, int64_t limit, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_server_info(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_set_device_name(FfiClientHandle handle, FfiBuffer name, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_set_token(FfiClientHandle handle, FfiBuffer token, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_share_item(FfiClientHandle handle, FfiBuffer item_type, int64_t item_id, int64_t shared_with, FfiBuffer permission, FfiCallStatus* status);
VQ_FFI_API int8_t varnel_quillbank_core_fn_method_fficlient_start_live(FfiClientHandle handle, uint64_t listener, int64_t start_seq, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_stop_live(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_tag_file(FfiClientHandle handle, int64_t file_id, int64_t tag_id, FfiCallStatus* status);
VQ_FFI_API int8_t varnel_quillbank_core_fn_method_fficlient_toggle_favorite(FfiClientHandle handle, FfiBuffer item_type, int64_t item_id, FfiCallStatus* status);
VQ_FFI_API int64_t varnel_quillbank_core_fn_method_fficlient_token_expires_in(FfiClientHandle handle, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_unlock_file(FfiClientHandle handle, int64_t file_id, FfiBuffer lock_token, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_unshare(FfiClientHandle handle, int64_t share_id, FfiCallStatus* status);
VQ_FFI_API void varnel_quillbank_core_fn_method_fficlient_untag_file(FfiClientHandle handle, int64_t file_id, int64_t tag_id, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_update_public_link(FfiClientHandle handle, int64_t link_id, FfiBuffer password, FfiBuffer expires_at, FfiBuffer download_limit, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_upload_file(FfiClientHandle handle, int64_t folder_id, FfiBuffer name, FfiBuffer mime_type, FfiBuffer bytes, FfiBuffer replace_file_id, FfiBuffer if_match, FfiCallStatus* status);
VQ_FFI_API FfiBuffer varnel_quillbank_core_fn_method_fficlient_upload_file_from_path(FfiClientHandle handle, int64_t folder_id, FfiBuffer name, FfiBuffer mime_type, FfiBuffer path, FfiBuffer replace_file_id, FfiBuffer if_match, FfiCallStatus* status);

/* Checksums of the entry points and callback methods. */
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_file_etag(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_login_attempt_new(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_login_poll_interval_ms(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_login_qr(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_login_texts(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_normalize_server_url(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_unanswered_for_ms(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_add_comment(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_copy(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_delete(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_favorite(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_file_untag(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_move(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_tag(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_batch_unshare(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_create_folder(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_create_public_link(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_create_tag(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_delete_comment(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_delete_item(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_discover(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_download_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_download_file_range(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_download_version(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_download_version_range(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_empty_trash(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_activity(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_capabilities(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_changes(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_comments(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_favorites(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_file_tags(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_files_by_tag(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_folder_tree(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_item_info(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_item_shares(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_lock_status(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_me(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_public_links(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_quota(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_recent(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_shared_by_me(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_shared_with_me(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_tags(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_thumbnail(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_tokens(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_trash(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_get_versions(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_list_folder(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_live_last_seq(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_lock_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_login(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_logout(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_move_item(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_push_register(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_push_unregister(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_refresh_token(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_refresh_token_if_needed(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_rename_item(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_restore_item(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_restore_version(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_revoke_public_link(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_revoke_token(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_run_batch(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_search(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_search_users(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_server_info(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_set_device_name(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_set_token(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_share_item(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_start_live(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_stop_live(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_tag_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_toggle_favorite(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_token_expires_in(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_unlock_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_unshare(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_untag_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_update_public_link(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_upload_file(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_upload_file_from_path(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_constructor_fficlient_new(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_on_connected(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_on_disconnected(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_on_change(void);
VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_on_error(void);
/* ---- end of generated declarations ---- */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VARNEL_QUILLBANK_CORE_H */
