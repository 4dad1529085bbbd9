#pragma once
// Definitions of json::read and json::from_value. Included only by the files
// that hold a record's field table and instantiate its readers.

#include <new>

#include "json/read.h"
#include "json/reader.h"
#include "json/write.h"

namespace vq::json {

namespace detail {

// Reading allocates; running out of memory is reported like any other
// failure instead of leaving as an exception.
inline ReadError out_of_memory() { return ReadError{"out of memory while reading an answer"}; }

template <class T>
Result<T, ReadError> read_text(std::string_view text, bool from_value) {
  Cursor c(text, from_value);
  T out{};
  if (!read_value(c, out)) return err(ReadError{c.message()});
  if (c.peek_ws() >= 0) {
    c.fail_peek("trailing characters");
    return err(ReadError{c.message()});
  }
  return out;
}

}  // namespace detail

template <class T>
Result<T, ReadError> read(std::string_view text) try {
  return detail::read_text<T>(text, false);
} catch (const std::bad_alloc&) {
  return err(detail::out_of_memory());
}

// A parsed value is read by writing it compactly (members in ascending byte
// order of their keys, so the first wrong member is the first in that order)
// and reading that text with the same field tables; messages then carry no
// position.
template <class T>
Result<T, ReadError> from_value(Value value) try {
  const std::string text = write(value);
  value = Value();  // the reader takes the value over
  return detail::read_text<T>(text, true);
} catch (const std::bad_alloc&) {
  return err(detail::out_of_memory());
}

}  // namespace vq::json
