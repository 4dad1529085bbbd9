/*
 * Builds the debug texts of errors and their nested values, and compares errors by value.
 * Constructing an FfiError runs describeError once; for a Freigabe error that goes on through
 * debugText to the state and, for ApprovalRequired, to its approval. The finished text is stored
 * in the object, so what() only hands out a pointer to it.
 */
#include "VarnelCore/varnel_quillbank_core/records.h"

#include <cstdio>

namespace varnelcore {
namespace {

// Bytes from 0x80 up pass through unchanged, which keeps multi-byte UTF-8 intact. The loop
// variable is unsigned for this reason: as a negative char such a byte would pass the c < 0x20
// test and be escaped.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%X}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

const char* errorCaseName(FfiError::Kind k) {
  using K = FfiError::Kind;
  switch (k) {
    case K::InvalidUrl: return "InvalidUrl";
    case K::Unauthorized: return "Unauthorized";
    case K::Requires2Fa: return "Requires2Fa";
    case K::Invalid2Fa: return "Invalid2Fa";
    case K::InvalidCredentials: return "InvalidCredentials";
    case K::Forbidden: return "Forbidden";
    case K::NotFound: return "NotFound";
    case K::Conflict: return "Conflict";
    case K::PreconditionFailed: return "PreconditionFailed";
    case K::Locked: return "Locked";
    case K::RateLimited: return "RateLimited";
    case K::Server: return "Server";
    case K::Network: return "Network";
    case K::Decoding: return "Decoding";
    case K::Freigabe: return "Freigabe";
  }
  // Reached only when k holds a number outside the enumeration.
  return "?";
}

const char* freigabeCaseName(FfiFreigabe::Kind k) {
  using K = FfiFreigabe::Kind;
  switch (k) {
    case K::ApprovalRequired: return "approvalRequired";
    case K::ApprovalPending: return "approvalPending";
    case K::ApprovalDenied: return "approvalDenied";
    case K::ApprovalExpired: return "approvalExpired";
    case K::PhoneSetupRequired: return "phoneSetupRequired";
    case K::TotpNotAllowed: return "totpNotAllowed";
    case K::SetupIncomplete: return "setupIncomplete";
    case K::Throttled: return "throttled";
  }
  return "?";
}

std::string describeError(const vq::ffi::FfiError& e) {
  std::string out = std::string("VarnelCore.FfiError.") + errorCaseName(e.kind);
  // A Freigabe error with state Throttled reads VarnelCore.FfiError.Freigabe(state:
  // VarnelCore.FfiFreigabe.throttled).
  if (e.kind == FfiError::Kind::Freigabe) return out + "(state: " + debugText(e.state) + ")";
  if (vq::ffi::FfiError::has_detail(e.kind)) out += "(detail: " + quoted(e.detail) + ")";
  return out;
}

}  // namespace

std::string debugText(const FfiApproval& a) {
  return "VarnelCore.FfiApproval(id: " + quoted(a.id) + ", number: " + std::to_string(a.number) +
         ", numberText: " + quoted(a.number_text) + ", code: " + quoted(a.code) +
         ", codeGrouped: " + quoted(a.code_grouped) + ", qr: " + quoted(a.qr) +
         ", expiresIn: " + std::to_string(a.expires_in) + ", pollCode: " + quoted(a.poll_code) + ")";
}

std::string debugText(const FfiFreigabe& v) {
  std::string out = std::string("VarnelCore.FfiFreigabe.") + freigabeCaseName(v.kind);
  if (v.kind == FfiFreigabe::Kind::ApprovalRequired) out += "(approval: " + debugText(v.approval) + ")";
  return out;
}

// The base is initialized before description_, so the text must come from plain(): value has
// already been moved from. Changing kind, detail or state later does not update the text.
FfiError::FfiError(Plain value) : Plain(std::move(value)), description_(describeError(plain())) {}

// The state stays value-initialized here; an error with a particular state has to be built from a
// Plain.
FfiError::FfiError(Kind k, std::string d, std::string diag) : FfiError(Plain{k, std::move(d), std::move(diag), {}}) {}

namespace {

// Same case and equal fields of that case; fields that the case does not
// carry do not count.
template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (vq::ffi::codec::HasCases<T>) {
    // The kinds must match before the fields are visited in pairs.
    if (a.kind != b.kind) return false;
    bool same = true;
    // Recurses, so a nested value with cases is compared by the same rule.
    vq::ffi::codec::Cases<T>::fields([&same](const auto& x, const auto& y) { same = same && sameValue(x, y); }, a, b);
    return same;
  } else {
    return a == b;
  }
}

}  // namespace

bool FfiError::operator==(const FfiError& o) const noexcept { return sameValue(plain(), o.plain()); }

}  // namespace varnelcore
