#pragma once
// Encoding of query and form pairs, and header-line helpers.

#include <string>
#include <type_traits>
#include <utility>
#include <string_view>

#include "net/api_client/api_client.h"

namespace vq::net {

// Appends "n1=v1&n2=v2…", names and values form-encoded.
void append_pairs(std::string& out, const Pairs& pairs);
std::string encode_pairs(const Pairs& pairs);

// The member `field` of an answer record, or the answer's error.
template <class W, class M>
auto member(Result<W, ApiError> r, M W::*field) -> Result<std::decay_t<decltype(std::declval<W&>().*field)>, ApiError> {
  if (!r.ok()) return err(std::move(r).error());
  return std::move(r.value().*field);
}

// True when the header line "Name: value" has the given name (any case).
bool header_is(std::string_view line, std::string_view lower_name);

}  // namespace vq::net
