#pragma once
// Compact JSON text, as the request bodies that the client sends as JSON
// are written: no white space, the members of every object in ascending
// byte order of their names, texts with the standard escapes.

#include <string>

#include "json/value.h"

namespace vq::json {

// Writes a value compactly; object members are written in ascending byte
// order of their keys, whatever order the value holds them in.
std::string write(const Value& value);

// Shortest text that reads back as the same double, in the form the server
// and the reader's messages use ("1.0", "10.5", "1e300", "-0.0").
std::string format_double(double value);

}  // namespace vq::json
