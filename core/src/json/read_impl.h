#pragma once
// Definitions of json::read and json::from_value. Included only by the files
// that hold a record's field table and instantiate its readers.

#include "json/read.h"
#include "json/reader.h"
#include "json/write.h"

namespace vq::json {

template <class T>
Result<T, ReadError> read(std::string_view text) {
  detail::Cursor c(text);
  T out{};
  if (!detail::read_value(c, out)) return err(ReadError{c.message()});
  if (c.peek_ws() >= 0) {
    c.fail_peek("trailing characters");
    return err(ReadError{c.message()});
  }
  return out;
}

// A parsed value is read by writing it compactly (members in ascending byte
// order of their keys, so the first wrong member is the first in that order)
// and reading that text with the same field tables.
template <class T>
Result<T, ReadError> from_value(Value value) {
  const std::string text = write(value);
  value = Value();  // the reader takes the value over
  detail::Cursor c(text, /*from_value=*/true);
  T out{};
  if (!detail::read_value(c, out)) return err(ReadError{c.message()});
  return out;
}

}  // namespace vq::json
