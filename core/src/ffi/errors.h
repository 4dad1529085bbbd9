#pragma once
// The interface's error: made from the server client's error, and its
// German text form.

#include <string>

#include "net/api_client/api_error.h"
#include "varnel_login_client/approval.h"
#include "varnel_quillbank_core/records.h"

namespace vq::ffi {

FfiError to_ffi_error(vq::net::ApiError error);
FfiApproval to_ffi_approval(const vq::login::Approval& approval);
FfiFreigabe to_ffi_freigabe(const vq::login::ApprovalState& state);

// One German sentence per case; the detail for the cases that carry one.
std::string error_text(const FfiError& error);

}  // namespace vq::ffi
