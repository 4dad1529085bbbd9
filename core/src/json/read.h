#pragma once
// Reading the server's answers into records.
//
// read<T>(text) reads one whole answer text (one JSON value, only whitespace
// after it) into T, in the object form (by key) or the array form (by
// position). A failure gives a ReadError whose message ends in
// " at line L column C". Defined for every record of the data model and
// every answer record; see the explicit instantiations in the .cpp files.
//
// from_value<T>(value) reads FileItem, Folder, Tag and std::vector<Tag> from
// an already parsed value (the item of a change entry); the value is taken
// over and messages carry no position.

#include <string>
#include <string_view>

#include "common/result.h"
#include "json/value.h"

namespace vq::json {

struct ReadError {
  std::string message;

  bool operator==(const ReadError&) const = default;
};

template <class T>
Result<T, ReadError> read(std::string_view text);

template <class T>
Result<T, ReadError> from_value(Value value);

// Parses any JSON text into a free value (at most 127 levels of nesting).
Result<Value, ReadError> parse(std::string_view text);

}  // namespace vq::json
