/*
 * Writes a failed call's code and message into the caller's status; with no status, an internal
 * failure is only logged.
 */
#include "ffi/call.h"

namespace vq::ffi {

void set_internal_failure(FfiCallStatus* status, std::string_view message) noexcept {
  try {
    vq::log::write(vq::log::Level::Error, kLogTarget, message);
  } catch (...) {
  }
  if (!status) return;
  status->code = FFI_CALL_UNEXPECTED_ERROR;
  try {
    status->error_buf = buffer_from_text(message);
  } catch (...) {
    status->error_buf = empty_buffer();
  }
}

void set_declared_error(FfiCallStatus* status, const FfiError& error) {
  if (!status) return;
  // Encoded first, so a throw leaves the status for guarded to fill.
  auto buffer = buffer_from_writer(codec::encode(error));
  status->code = FFI_CALL_ERROR;
  status->error_buf = buffer;
}

}  // namespace vq::ffi
