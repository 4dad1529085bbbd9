#pragma once
// The file-provider domain of a server is named after its address alone, so
// the app, the host program and its command line all compute the same name
// without storing it anywhere.

#include <string>
#include <string_view>

namespace fp {

// The address without leading and trailing space separators (U+0020,
// U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000) and tabs; line
// breaks are kept.
std::string trimmedBaseUrl(std::string_view baseUrl);

// "vrn-" and the first 8 bytes of the SHA-256 of the text's UTF-8 bytes as
// 16 lowercase hex digits. Takes the trimmed address; it does not trim.
std::string domainIdentifier(std::string_view trimmedBaseUrl);

// The display name of the storage in the file manager.
inline constexpr const char* kDomainDisplayName = "VARNEL Quillbank";

}  // namespace fp
