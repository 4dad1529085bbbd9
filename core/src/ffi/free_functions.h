/*
 * Declares the functions that the generated entry points call by name, so names and parameters
 * here must agree with the interface description that entry_points.cpp expands.
 */
#pragma once
// The interface's functions that need no client object.

#include <cstdint>
#include <optional>
#include <string>

#include "varnel_quillbank_core/records.h"

namespace vq::ffi::free_functions {

std::optional<std::string> file_etag(const vq::models::FileItem& file);
std::string login_attempt_new();
std::uint64_t login_poll_interval_ms();
std::optional<FfiQrMatrix> login_qr(const std::string& text);
FfiLoginTexts login_texts(const std::string& lang);
std::string normalize_server_url(const std::string& input);
std::optional<std::uint64_t> unanswered_for_ms();

}  // namespace vq::ffi::free_functions
