#pragma once
// The records, enumerations and the error that exist only at the core
// interface. The core fills them, the bindings read them; both include this
// header and the field lists in codec_records.h, so there is one definition.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/models.h"

namespace vq::ffi {

struct FfiPalette {
  std::optional<std::string> primary;
  std::optional<std::string> primary_dark;
  std::optional<std::string> accent;
  std::optional<std::string> brown;
  bool operator==(const FfiPalette&) const = default;
};

struct FfiDiscovery {
  std::string system;
  std::string company_name;
  std::optional<std::string> logo_url;
  std::optional<std::string> dark_logo_url;
  std::optional<std::string> login_background;
  std::optional<std::string> favicon_url;
  std::optional<std::string> footer_text;
  std::optional<std::string> accent_theme;
  std::optional<std::string> theme_name;
  std::optional<std::string> theme_mode;
  FfiPalette colors_light;
  FfiPalette colors_dark;
  bool operator==(const FfiDiscovery&) const = default;
};

struct FfiChange {
  std::string action;
  std::string item_type;
  std::int64_t item_id = 0;
  std::optional<std::string> name;
  std::optional<vq::models::FileItem> file;
  std::optional<vq::models::Folder> folder;
  bool operator==(const FfiChange&) const = default;
};

struct FfiChanges {
  std::vector<FfiChange> entries;
  std::optional<std::int64_t> count;
  std::string cursor;
  bool cursor_valid = true;
  bool has_more = false;
  bool operator==(const FfiChanges&) const = default;
};

struct FfiTreeEntry {
  std::int64_t id = 0;
  std::string name;
  std::int32_t depth = 0;
  std::int64_t parent_id = 0;
  bool operator==(const FfiTreeEntry&) const = default;
};

struct FfiSearchResult {
  std::vector<vq::models::FileItem> files;
  std::int64_t total = 0;
  bool operator==(const FfiSearchResult&) const = default;
};

struct FfiUploadResult {
  vq::models::FileItem file;
  bool deduplicated = false;
  bool replaced = false;
  bool renamed = false;
  bool operator==(const FfiUploadResult&) const = default;
};

struct FfiBatchItem {
  std::string item_type;
  std::int64_t id = 0;
  bool operator==(const FfiBatchItem&) const = default;
};

struct FfiBatchFailure {
  std::string item_type;
  std::int64_t id = 0;
  std::string error;
  bool operator==(const FfiBatchFailure&) const = default;
};

struct FfiBatchResult {
  std::uint32_t total = 0;
  std::uint32_t success_count = 0;
  std::vector<FfiBatchFailure> failures;
  bool operator==(const FfiBatchResult&) const = default;
};

struct FfiLoginTexts {
  std::string title;
  std::string number_hint;
  std::string waiting;
  std::string approved;
  std::string other_ways;
  std::string qr_hint;
  std::string renew;
  std::string use_code;
  std::string use_phone;
  std::string code_field;
  std::string code_hint;
  std::string cancel;
  std::string code_required;
  std::string code_invalid;
  std::string setup_incomplete;
  std::string denied;
  std::string expired;
  std::string setup_required;
  std::string totp_not_allowed;
  std::string throttled;
  bool operator==(const FfiLoginTexts&) const = default;
};

struct FfiQrMatrix {
  std::uint32_t size = 0;
  std::vector<bool> dark;  // row after row: entry y * size + x; true = dark
  bool operator==(const FfiQrMatrix&) const = default;
};

// One pending request to the phone.
struct FfiApproval {
  std::string id;
  std::uint32_t number = 0;
  std::string number_text;
  std::string code;
  std::string code_grouped;
  std::string qr;
  std::uint32_t expires_in = 0;
  std::string poll_code;
  bool operator==(const FfiApproval&) const = default;
};

// State of a sign-in by phone approval. Case numbers on the wire are the
// enumerator values.
struct FfiFreigabe {
  enum class Kind : std::int32_t {
    ApprovalRequired = 1,
    ApprovalPending,
    ApprovalDenied,
    ApprovalExpired,
    PhoneSetupRequired,
    TotpNotAllowed,
    SetupIncomplete,
    Throttled,
  };
  Kind kind = Kind::ApprovalPending;
  FfiApproval approval;  // ApprovalRequired only
  bool operator==(const FfiFreigabe&) const = default;
};

// The error of every failing operation. Case numbers on the wire are the
// enumerator values; which fields a case carries is said per case.
struct FfiError {
  enum class Kind : std::int32_t {
    InvalidUrl = 1,
    Unauthorized,
    Requires2Fa,
    Invalid2Fa,
    InvalidCredentials,
    Forbidden,
    NotFound,
    Conflict,            // detail
    PreconditionFailed,  // detail
    Locked,              // detail
    RateLimited,
    Server,              // detail
    Network,             // detail, diagnose
    Decoding,            // detail
    Freigabe,            // state
  };
  Kind kind = Kind::Server;
  std::string detail;
  std::string diagnose;
  FfiFreigabe state;
  bool operator==(const FfiError&) const = default;

  // Whether a case carries `detail` (and, for Network, `diagnose`).
  static constexpr bool has_detail(Kind k) {
    return k == Kind::Conflict || k == Kind::PreconditionFailed || k == Kind::Locked || k == Kind::Server ||
           k == Kind::Network || k == Kind::Decoding;
  }
};

}  // namespace vq::ffi
