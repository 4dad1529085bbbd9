/*
 * Describes, as compile-time data, how JSON objects become model records. Each Schema
 * specialization pairs a record's name with an array of Field entries, and each entry binds a JSON
 * key to a member and says how strict the reader is about it. Records nest through these tables:
 * reading a UserProfile also uses those of User, UserQuota and UserPermissions. A specialization
 * has to be visible before any code makes the compiler instantiate Schema for that record, so a
 * file that reads these records, or nests them in its own, includes this header first.
 */
#pragma once
// Field tables of the data model's records: key, kind (required, optional,
// defaulted), null rule and default, in declaration order. Internal to the
// model library; answer records nest these records and need their tables.

#include "json/reader.h"
#include "models/models.h"

namespace vq::json::detail {

using namespace vq::models;

// Declared here because the Share table below takes its address; the body is in share.cpp.
// Permission needs its own reader since the wire carries a text and the member is an enum.
// Returning false reports a failed read.
bool read_permission(Cursor& c, Share& share);

// The color member is a plain string that cannot hold null, so a null is turned into "" instead of
// failing the tag.
template <>
struct Schema<Tag> {
  // The name is written by hand here, while VQ_SCHEMA in answers.cpp derives it from the type, so
  // renaming a record means changing this text too.
  static constexpr std::string_view name = "Tag";
  static constexpr Field<Tag> fields[] = {
      required<&Tag::id>("id"),
      required<&Tag::name>("name"),
      null_as_default<&Tag::color>("color"),
  };
};

// item_type brings its own default, so a file sent without that key still gets
// default_file_type(). The lambda captures nothing and can therefore become a plain function
// pointer, which lets it sit in a constexpr table. A null folder_id becomes the member's default
// and does not reject the file.
template <>
struct Schema<FileItem> {
  static constexpr std::string_view name = "FileItem";
  static constexpr Field<FileItem> fields[] = {
      required<&FileItem::id>("id"),
      null_as_default<&FileItem::folder_id>("folder_id"),
      required<&FileItem::owner_id>("owner_id"),
      required<&FileItem::name>("name"),
      required<&FileItem::size>("size"),
      required<&FileItem::mime_type>("mime_type"),
      optional<&FileItem::checksum_sha256>("checksum_sha256"),
      required<&FileItem::current_version>("current_version"),
      defaulted<&FileItem::has_thumbnail>("has_thumbnail"),
      optional<&FileItem::width>("width"),
      optional<&FileItem::height>("height"),
      optional<&FileItem::description>("description"),
      required<&FileItem::created_at>("created_at"),
      required<&FileItem::updated_at>("updated_at"),
      defaulted<&FileItem::is_favorite>("is_favorite"),
      defaulted<&FileItem::is_locked>("is_locked"),
      optional<&FileItem::locked_by>("locked_by"),
      optional<&FileItem::locked_by_user_id>("locked_by_user_id"),
      optional<&FileItem::lock_expires_at>("lock_expires_at"),
      defaulted<&FileItem::share_count>("share_count"),
      defaulted<&FileItem::is_shared>("is_shared"),
      optional<&FileItem::tags>("tags"),
      defaulted<&FileItem::item_type>("item_type", [](FileItem& f) { f.item_type = default_file_type(); }),
      defaulted<&FileItem::owner_name>("owner_name"),
      defaulted<&FileItem::display_name>("display_name"),
  };
};

// Shares many keys with FileItem but not all their rules: parent_id is optional where a file's
// folder_id turns null into a default, and item_type falls back to default_folder_type(). Keep the
// two fallbacks different, or items sent without the key could no longer be told apart by type.
template <>
struct Schema<Folder> {
  static constexpr std::string_view name = "Folder";
  static constexpr Field<Folder> fields[] = {
      required<&Folder::id>("id"),
      optional<&Folder::parent_id>("parent_id"),
      required<&Folder::owner_id>("owner_id"),
      required<&Folder::name>("name"),
      optional<&Folder::path>("path"),
      defaulted<&Folder::depth>("depth"),
      optional<&Folder::color>("color"),
      required<&Folder::created_at>("created_at"),
      required<&Folder::updated_at>("updated_at"),
      defaulted<&Folder::is_favorite>("is_favorite"),
      defaulted<&Folder::item_type>("item_type", [](Folder& f) { f.item_type = default_folder_type(); }),
      defaulted<&Folder::owner_name>("owner_name"),
      defaulted<&Folder::display_name>("display_name"),
  };
};

template <>
struct Schema<Breadcrumb> {
  static constexpr std::string_view name = "Breadcrumb";
  static constexpr Field<Breadcrumb> fields[] = {
      required<&Breadcrumb::id>("id"),
      required<&Breadcrumb::name>("name"),
  };
};

// The permission entry is spelled out because it needs read_permission; the empty second element
// means it has no second key. A missing key ends as View, the member's initial value. For example
// "edit" gives Edit, an unknown "owner" gives View, and the number 5 fails the read.
template <>
struct Schema<Share> {
  static constexpr std::string_view name = "Share";
  static constexpr Field<Share> fields[] = {
      required<&Share::id>("id"),
      null_as_default<&Share::item_type>("item_type"),
      required<&Share::item_id>("item_id"),
      optional<&Share::shared_with>("shared_with"),
      optional<&Share::shared_with_name>("shared_with_name"),
      required<&Share::shared_by>("shared_by"),
      optional<&Share::shared_by_name>("shared_by_name"),
      Field<Share>{"permission", {}, Presence::Defaulted, &read_permission, nullptr},
      required<&Share::created_at>("created_at"),
      optional<&Share::item_name>("item_name"),
  };
};

// password_set is listed with has_password as its second key, the one the server uses. A missing
// url stays "" until complete_url is called after reading, since the reader does not know the
// server's base URL; token is required because that call builds on it. download_limit is optional
// so that no limit stays distinct from a limit of 0, while a missing download_count simply reads
// as 0.
template <>
struct Schema<PublicLink> {
  static constexpr std::string_view name = "PublicLink";
  static constexpr Field<PublicLink> fields[] = {
      required<&PublicLink::id>("id"),
      null_as_default<&PublicLink::item_type>("item_type"),
      required<&PublicLink::item_id>("item_id"),
      required<&PublicLink::token>("token"),
      defaulted<&PublicLink::url>("url"),
      Field<PublicLink>{"password_set", "has_password", Presence::Defaulted,
                        &read_member<&PublicLink::password_set>, nullptr},
      optional<&PublicLink::expires_at>("expires_at"),
      optional<&PublicLink::download_limit>("download_limit"),
      defaulted<&PublicLink::download_count>("download_count"),
      required<&PublicLink::created_at>("created_at"),
  };
};

// The author's user_id is required but user_name is not, so code that shows comments must cope
// with a missing name.
template <>
struct Schema<Comment> {
  static constexpr std::string_view name = "Comment";
  static constexpr Field<Comment> fields[] = {
      required<&Comment::id>("id"),
      required<&Comment::file_id>("file_id"),
      required<&Comment::user_id>("user_id"),
      optional<&Comment::user_name>("user_name"),
      required<&Comment::body>("body"),
      required<&Comment::created_at>("created_at"),
  };
};

// file_id is optional here although Comment requires its own, so do not rely on a version naming
// its file.
template <>
struct Schema<FileVersion> {
  static constexpr std::string_view name = "FileVersion";
  static constexpr Field<FileVersion> fields[] = {
      required<&FileVersion::id>("id"),
      optional<&FileVersion::file_id>("file_id"),
      required<&FileVersion::version_nr>("version_nr"),
      required<&FileVersion::size>("size"),
      optional<&FileVersion::checksum_sha256>("checksum_sha256"),
      required<&FileVersion::created_by>("created_by"),
      optional<&FileVersion::created_by_name>("created_by_name"),
      required<&FileVersion::created_at>("created_at"),
  };
};

// A null user_name becomes the member's default, unlike the optional user_name of Comment.
// item_name and details may be missing, but item_type and item_id must be there, so an entry still
// points at its item.
template <>
struct Schema<ActivityEntry> {
  static constexpr std::string_view name = "ActivityEntry";
  static constexpr Field<ActivityEntry> fields[] = {
      required<&ActivityEntry::id>("id"),
      required<&ActivityEntry::user_id>("user_id"),
      null_as_default<&ActivityEntry::user_name>("user_name"),
      required<&ActivityEntry::action>("action"),
      required<&ActivityEntry::item_type>("item_type"),
      required<&ActivityEntry::item_id>("item_id"),
      optional<&ActivityEntry::item_name>("item_name"),
      optional<&ActivityEntry::details>("details"),
      required<&ActivityEntry::created_at>("created_at"),
  };
};

// Also nested as a required part of UserProfile, so a user without an email makes the whole
// profile fail, not just this record.
template <>
struct Schema<User> {
  static constexpr std::string_view name = "User";
  static constexpr Field<User> fields[] = {
      required<&User::id>("id"),
      required<&User::email>("email"),
      required<&User::name>("name"),
      optional<&User::role>("role"),
  };
};

// Read on its own by get_quota and as part of UserProfile. percent is taken from the answer, not
// computed from the two byte counts.
template <>
struct Schema<UserQuota> {
  static constexpr std::string_view name = "UserQuota";
  static constexpr Field<UserQuota> fields[] = {
      required<&UserQuota::used_bytes>("used_bytes"),
      required<&UserQuota::quota_bytes>("quota_bytes"),
      required<&UserQuota::percent>("percent"),
  };
};

// Each right starts as false and is defaulted, so a right the server leaves out counts as not
// granted. For example {"view": true, "delete": true} sets view and delete_ and leaves the other
// six false. Making a key required would reject answers from servers that do not send it.
template <>
struct Schema<UserPermissions> {
  static constexpr std::string_view name = "UserPermissions";
  static constexpr Field<UserPermissions> fields[] = {
      defaulted<&UserPermissions::view>("view"),
      defaulted<&UserPermissions::upload>("upload"),
      defaulted<&UserPermissions::download>("download"),
      defaulted<&UserPermissions::share>("share"),
      defaulted<&UserPermissions::public_share>("public_share"),
      defaulted<&UserPermissions::delete_>("delete"),
      defaulted<&UserPermissions::manage_all>("manage_all"),
      defaulted<&UserPermissions::manage_quotas>("manage_quotas"),
  };
};

// permissions stays empty when the server sends none, which differs from an object whose rights
// are all false. Check that it is present before reading a right from it.
template <>
struct Schema<UserProfile> {
  static constexpr std::string_view name = "UserProfile";
  static constexpr Field<UserProfile> fields[] = {
      required<&UserProfile::user>("user"),
      required<&UserProfile::quota>("quota"),
      optional<&UserProfile::permissions>("permissions"),
  };
};

// The two times treat null differently: expires_at becomes "", meaning no expiry, while
// last_used_at becomes an empty optional. A missing is_current reads as false.
template <>
struct Schema<AuthToken> {
  static constexpr std::string_view name = "AuthToken";
  static constexpr Field<AuthToken> fields[] = {
      required<&AuthToken::id>("id"),
      required<&AuthToken::device_name>("device_name"),
      required<&AuthToken::platform>("platform"),
      required<&AuthToken::created_at>("created_at"),
      null_as_default<&AuthToken::expires_at>("expires_at"),
      optional<&AuthToken::last_used_at>("last_used_at"),
      defaulted<&AuthToken::is_current>("is_current"),
  };
};

// api_version, max_file_size and chunk_size are required here but defaulted in ServerInfo, so the
// same gap in an answer fails this record and passes that one.
template <>
struct Schema<Capabilities> {
  static constexpr std::string_view name = "Capabilities";
  static constexpr Field<Capabilities> fields[] = {
      required<&Capabilities::api_version>("api_version"),
      required<&Capabilities::max_file_size>("max_file_size"),
      required<&Capabilities::chunk_size>("chunk_size"),
      optional<&Capabilities::allowed_mimes>("allowed_mimes"),
      optional<&Capabilities::blocked_mimes>("blocked_mimes"),
      defaulted<&Capabilities::version_limit>("version_limit"),
      defaulted<&Capabilities::public_sharing_enabled>("public_sharing_enabled"),
      optional<&Capabilities::chunk_cleanup_hours>("chunk_cleanup_hours"),
      optional<&Capabilities::websocket_url>("websocket_url"),
      optional<&Capabilities::realtime_supported>("realtime_supported"),
      defaulted<&Capabilities::totp_enabled>("totp_enabled"),
      optional<&Capabilities::permissions>("permissions"),
      optional<&Capabilities::supported_actions>("supported_actions"),
  };
};

// No key is required, so even {} reads successfully. A member holding its default may therefore
// mean that the server did not send the key.
template <>
struct Schema<ServerInfo> {
  static constexpr std::string_view name = "ServerInfo";
  static constexpr Field<ServerInfo> fields[] = {
      defaulted<&ServerInfo::server_name>("server_name"),
      defaulted<&ServerInfo::api_version>("api_version"),
      defaulted<&ServerInfo::auth_methods>("auth_methods"),
      defaulted<&ServerInfo::max_file_size>("max_file_size"),
      defaulted<&ServerInfo::chunk_size>("chunk_size"),
      defaulted<&ServerInfo::php_upload_limit>("php_upload_limit"),
      defaulted<&ServerInfo::public_sharing_enabled>("public_sharing_enabled"),
      defaulted<&ServerInfo::realtime_supported>("realtime_supported"),
      defaulted<&ServerInfo::features>("features"),
  };
};

// item is optional but item_id is required, so an entry can be matched to its item even when the
// item itself is not included. A null action or type becomes the member's default, so code that
// branches on them needs a case for that.
template <>
struct Schema<ChangeEntry> {
  static constexpr std::string_view name = "ChangeEntry";
  static constexpr Field<ChangeEntry> fields[] = {
      required<&ChangeEntry::id>("id"),
      null_as_default<&ChangeEntry::action>("action"),
      null_as_default<&ChangeEntry::type>("type"),
      required<&ChangeEntry::item_id>("item_id"),
      optional<&ChangeEntry::item>("item"),
      optional<&ChangeEntry::details>("details"),
      required<&ChangeEntry::timestamp>("timestamp"),
  };
};

// cursor is the one required key: an answer with nothing else still reads, while one that has
// entries but no cursor fails.
template <>
struct Schema<ChangesResponse> {
  static constexpr std::string_view name = "ChangesResponse";
  static constexpr Field<ChangesResponse> fields[] = {
      optional<&ChangesResponse::entries>("entries"),
      optional<&ChangesResponse::count>("count"),
      required<&ChangesResponse::cursor>("cursor"),
      optional<&ChangesResponse::cursor_valid>("cursor_valid"),
      defaulted<&ChangesResponse::has_more>("has_more"),
  };
};

}  // namespace vq::json::detail
