#pragma once
// The sentences of the phone-approval waiting view in four languages.

#include <string_view>

namespace vq::login::texte {

struct LoginTexts {
  std::string_view title;
  std::string_view number_hint;
  std::string_view waiting;
  std::string_view approved;
  std::string_view other_ways;
  std::string_view qr_hint;
  std::string_view renew;
  std::string_view use_code;
  std::string_view use_phone;
  std::string_view code_field;
  std::string_view code_hint;
  std::string_view cancel;
  std::string_view code_required;
  std::string_view code_invalid;
  std::string_view setup_incomplete;
  std::string_view denied;
  std::string_view expired;
  std::string_view setup_required;
  std::string_view totp_not_allowed;
  std::string_view throttled;
};

// German for "de", Polish for "pl", Turkish for "tr" (also with "-" or "_"
// and a region), English otherwise.
const LoginTexts& texts(std::string_view language_tag);

const LoginTexts& german();

}  // namespace vq::login::texte
