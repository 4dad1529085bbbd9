/*
 * Implements the free functions of the interface, mostly by calling the login and network code and
 * repacking the result into interface types. A missing result is passed on as an absent value,
 * except for the attempt id, where it becomes an exception. None of them needs a client.
 */
#include "ffi/free_functions.h"

#include <stdexcept>

#include "net/api_client/http_agent.h"
#include "net/api_client/url.h"
#include "varnel_login_client/approval.h"
#include "varnel_login_client/qr.h"
#include "varnel_login_client/texte.h"

namespace vq::ffi::free_functions {

// Joins checksum and version, so "ab12" at version 3 gives "ab12:3". Without a checksum there is
// no tag at all.
std::optional<std::string> file_etag(const vq::models::FileItem& file) {
  if (!file.checksum_sha256 || file.checksum_sha256->empty()) return std::nullopt;
  return *file.checksum_sha256 + ":" + std::to_string(file.current_version);
}

std::string login_attempt_new() {
  auto id = vq::login::AttemptId::create();
  if (!id) throw std::runtime_error("Zufallsquelle des Systems");
  return id->str();
}

std::uint64_t login_poll_interval_ms() { return 2000; }

std::optional<FfiQrMatrix> login_qr(const std::string& text) {
  auto grid = vq::login::qr::qr_matrix(text);
  if (!grid) return std::nullopt;
  FfiQrMatrix m;
  m.size = static_cast<std::uint32_t>(grid->size);
  m.dark.reserve(grid->dark.size());
  // Each nonzero cell becomes true, in the grid's own order.
  for (auto module : grid->dark) m.dark.push_back(module != 0);
  return m;
}

FfiLoginTexts login_texts(const std::string& lang) {
  const auto& t = vq::login::texte::texts(lang);
  auto s = [](std::string_view v) { return std::string(v); };
  // All fields are strings filled by position, so two swapped entries would still compile and show
  // the wrong text.
  return FfiLoginTexts{s(t.title),         s(t.number_hint),   s(t.waiting),          s(t.approved),
                       s(t.other_ways),    s(t.qr_hint),       s(t.renew),            s(t.use_code),
                       s(t.use_phone),     s(t.code_field),    s(t.code_hint),        s(t.cancel),
                       s(t.code_required), s(t.code_invalid),  s(t.setup_incomplete), s(t.denied),
                       s(t.expired),       s(t.setup_required), s(t.totp_not_allowed), s(t.throttled)};
}

std::string normalize_server_url(const std::string& input) { return vq::net::normalize_server_url(input); }

std::optional<std::uint64_t> unanswered_for_ms() {
  const auto waited = vq::net::longest_unanswered();
  if (!waited) return std::nullopt;
  // The count is passed on without conversion, so longest_unanswered must keep returning
  // milliseconds.
  return static_cast<std::uint64_t>(waited->count());
}

}  // namespace vq::ffi::free_functions
