#pragma once
// The field list of every record that crosses the core interface, in
// encoding order, and the encodings of the enumerations. Include this
// wherever values are written to or read from a buffer.

#include "net/api_client/answers.h"
#include "varnel_quillbank_core/codec.h"
#include "varnel_quillbank_core/types.h"

// ---- records of the server data model ------------------------------------------

VQ_FFI_RECORD(vq::models::Tag, r.id, r.name, r.color)
VQ_FFI_RECORD(vq::models::FileItem, r.id, r.folder_id, r.owner_id, r.name, r.size, r.mime_type, r.checksum_sha256,
              r.current_version, r.has_thumbnail, r.width, r.height, r.description, r.created_at, r.updated_at,
              r.is_favorite, r.is_locked, r.locked_by, r.locked_by_user_id, r.lock_expires_at, r.share_count,
              r.is_shared, r.tags, r.item_type, r.owner_name, r.display_name)
VQ_FFI_RECORD(vq::models::Folder, r.id, r.parent_id, r.owner_id, r.name, r.path, r.depth, r.color, r.created_at,
              r.updated_at, r.is_favorite, r.item_type, r.owner_name, r.display_name)
VQ_FFI_RECORD(vq::models::Breadcrumb, r.id, r.name)
VQ_FFI_RECORD(vq::net::ListResponse, r.folders, r.files, r.total_files, r.total_folders, r.limit, r.offset,
              r.breadcrumb)
VQ_FFI_RECORD(vq::net::ItemInfoResponse, r.file, r.folder)
VQ_FFI_RECORD(vq::net::FavoriteEntry, r.file, r.folder)
VQ_FFI_RECORD(vq::net::SharedEntry, r.file, r.folder, r.share)
VQ_FFI_RECORD(vq::net::TrashResponse, r.files, r.folders, r.total)
VQ_FFI_RECORD(vq::models::Share, r.id, r.item_type, r.item_id, r.shared_with, r.shared_with_name, r.shared_by,
              r.shared_by_name, r.permission, r.created_at, r.item_name)
VQ_FFI_RECORD(vq::models::Comment, r.id, r.file_id, r.user_id, r.user_name, r.body, r.created_at)
VQ_FFI_RECORD(vq::models::FileVersion, r.id, r.file_id, r.version_nr, r.size, r.checksum_sha256, r.created_by,
              r.created_by_name, r.created_at)
VQ_FFI_RECORD(vq::models::PublicLink, r.id, r.item_type, r.item_id, r.token, r.url, r.password_set, r.expires_at,
              r.download_limit, r.download_count, r.created_at)
VQ_FFI_RECORD(vq::models::ActivityEntry, r.id, r.user_id, r.user_name, r.action, r.item_type, r.item_id,
              r.item_name, r.details, r.created_at)
VQ_FFI_RECORD(vq::net::LockStatus, r.locked, r.file_id, r.user_id, r.user_name, r.lock_token, r.expires_at,
              r.created_at)
VQ_FFI_RECORD(vq::net::LockResponse, r.file_id, r.user_id, r.lock_token, r.expires_at)
VQ_FFI_RECORD(vq::models::User, r.id, r.email, r.name, r.role)
VQ_FFI_RECORD(vq::models::UserQuota, r.used_bytes, r.quota_bytes, r.percent)
VQ_FFI_RECORD(vq::models::UserPermissions, r.view, r.upload, r.download, r.share, r.public_share, r.delete_,
              r.manage_all, r.manage_quotas)
VQ_FFI_RECORD(vq::models::AuthToken, r.id, r.device_name, r.platform, r.created_at, r.expires_at, r.last_used_at,
              r.is_current)
VQ_FFI_RECORD(vq::net::AuthLoginResponse, r.token, r.user_id, r.expires_at)
VQ_FFI_RECORD(vq::models::Capabilities, r.api_version, r.max_file_size, r.chunk_size, r.allowed_mimes,
              r.blocked_mimes, r.version_limit, r.public_sharing_enabled, r.chunk_cleanup_hours, r.websocket_url,
              r.realtime_supported, r.totp_enabled, r.permissions, r.supported_actions)
VQ_FFI_RECORD(vq::models::ServerInfo, r.server_name, r.api_version, r.auth_methods, r.max_file_size, r.chunk_size,
              r.php_upload_limit, r.public_sharing_enabled, r.realtime_supported, r.features)

template <>
struct vq::ffi::codec::Enum<vq::models::SharePermission> {
  static constexpr int count = 3;
  static constexpr const char* name = "SharePermission";
};

// ---- records of the interface ---------------------------------------------------

VQ_FFI_RECORD(vq::ffi::FfiPalette, r.primary, r.primary_dark, r.accent, r.brown)
VQ_FFI_RECORD(vq::ffi::FfiDiscovery, r.system, r.company_name, r.logo_url, r.dark_logo_url, r.login_background,
              r.favicon_url, r.footer_text, r.accent_theme, r.theme_name, r.theme_mode, r.colors_light,
              r.colors_dark)
VQ_FFI_RECORD(vq::ffi::FfiChange, r.action, r.item_type, r.item_id, r.name, r.file, r.folder)
VQ_FFI_RECORD(vq::ffi::FfiChanges, r.entries, r.count, r.cursor, r.cursor_valid, r.has_more)
VQ_FFI_RECORD(vq::ffi::FfiTreeEntry, r.id, r.name, r.depth, r.parent_id)
VQ_FFI_RECORD(vq::ffi::FfiSearchResult, r.files, r.total)
VQ_FFI_RECORD(vq::ffi::FfiUploadResult, r.file, r.deduplicated, r.replaced, r.renamed)
VQ_FFI_RECORD(vq::ffi::FfiBatchItem, r.item_type, r.id)
VQ_FFI_RECORD(vq::ffi::FfiBatchFailure, r.item_type, r.id, r.error)
VQ_FFI_RECORD(vq::ffi::FfiBatchResult, r.total, r.success_count, r.failures)
VQ_FFI_RECORD(vq::ffi::FfiLoginTexts, r.title, r.number_hint, r.waiting, r.approved, r.other_ways, r.qr_hint,
              r.renew, r.use_code, r.use_phone, r.code_field, r.code_hint, r.cancel, r.code_required,
              r.code_invalid, r.setup_incomplete, r.denied, r.expired, r.setup_required, r.totp_not_allowed,
              r.throttled)
VQ_FFI_RECORD(vq::ffi::FfiQrMatrix, r.size, r.dark)
VQ_FFI_RECORD(vq::ffi::FfiApproval, r.id, r.number, r.number_text, r.code, r.code_grouped, r.qr, r.expires_in,
              r.poll_code)
VQ_FFI_RECORD(vq::net::ws::WsFileChange, r.event_type, r.item_type, r.item_id, r.name, r.parent_id)

// ---- the approval state and the error: enumerations with fields ---------------------

template <>
struct vq::ffi::codec::Custom<vq::ffi::FfiFreigabe> {
  static constexpr bool custom = true;
  using T = vq::ffi::FfiFreigabe;
  static std::size_t size(const T& v) {
    return 4 + (v.kind == T::Kind::ApprovalRequired ? size_of(v.approval) : 0);
  }
  static void write(Writer& w, const T& v) {
    w.put_u32(static_cast<std::uint32_t>(v.kind));
    if (v.kind == T::Kind::ApprovalRequired) codec::write(w, v.approval);
  }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > static_cast<std::int32_t>(T::Kind::Throttled)) {
      r.fail(ReadFailure::BadEnumValue, "Invalid FfiFreigabe enum value: " + std::to_string(n));
      return;
    }
    out = T{};
    out.kind = static_cast<T::Kind>(n);
    if (out.kind == T::Kind::ApprovalRequired) codec::read(r, out.approval);
  }
};

template <>
struct vq::ffi::codec::Custom<vq::ffi::FfiError> {
  static constexpr bool custom = true;
  using T = vq::ffi::FfiError;
  static std::size_t size(const T& v) {
    std::size_t n = 4;
    if (T::has_detail(v.kind)) n += size_of(v.detail);
    if (v.kind == T::Kind::Network) n += size_of(v.diagnose);
    if (v.kind == T::Kind::Freigabe) n += size_of(v.state);
    return n;
  }
  static void write(Writer& w, const T& v) {
    w.put_u32(static_cast<std::uint32_t>(v.kind));
    if (T::has_detail(v.kind)) codec::write(w, v.detail);
    if (v.kind == T::Kind::Network) codec::write(w, v.diagnose);
    if (v.kind == T::Kind::Freigabe) codec::write(w, v.state);
  }
  static void read(Reader& r, T& out) {
    auto n = static_cast<std::int32_t>(r.get_u32());
    if (r.failed()) return;
    if (n < 1 || n > static_cast<std::int32_t>(T::Kind::Freigabe)) {
      r.fail(ReadFailure::BadEnumValue, "Invalid FfiError enum value: " + std::to_string(n));
      return;
    }
    out = T{};
    out.kind = static_cast<T::Kind>(n);
    if (T::has_detail(out.kind)) codec::read(r, out.detail);
    if (out.kind == T::Kind::Network) codec::read(r, out.diagnose);
    if (out.kind == T::Kind::Freigabe) codec::read(r, out.state);
  }
};
