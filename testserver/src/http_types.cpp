/*
 * Finds and sets headers by name, ignoring case, in lists that keep their order; the first match
 * is the one read or replaced.
 */
#include "http_types.h"

#include "util.h"

namespace qbts {

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

void HttpResponse::set_header(const std::string& name, const std::string& value) {
  for (auto& [k, v] : headers)
    if (iequals(k, name)) {
      v = value;
      return;
    }
  headers.emplace_back(name, value);
}

}  // namespace qbts
