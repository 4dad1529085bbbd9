#pragma once
// Compact JSON text for the two request bodies the client sends as JSON:
// no white space, the members of every object in ascending byte order of
// their names, texts with the standard escapes.

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "net/api_client/answers.h"

namespace vq::json {

// Writes a value compactly; object members are written in ascending byte
// order of their keys, whatever order the value holds them in.
std::string write(const Value& value);

// The body of `batch`: {"operations":[{"action":…,"params":{…}},…]}.
std::string batch_body(const std::vector<net::BatchOperation>& operations);
// The body of `batch_check_exists`: {"checksums":[…]}.
std::string batch_check_exists_body(const std::vector<std::string>& checksums);

// The values these bodies are made of.
Value params_to_value(const std::map<std::string, std::string>& params);
Value operation_to_value(const net::BatchOperation& operation);
Value operations_to_value(const std::vector<net::BatchOperation>& operations);
Value strings_to_value(const std::vector<std::string>& texts);

// Shortest text that reads back as the same double, in the form the server
// and the reader's messages use ("1.0", "10.5", "1e300", "-0.0").
std::string format_double(double value);

}  // namespace vq::json
