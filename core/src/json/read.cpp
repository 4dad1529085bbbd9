/*
 * Parses JSON text of any shape through the same path as the records.
 */
#include "json/read_impl.h"

namespace vq::json {

Result<Value, ReadError> parse(std::string_view text) { return read<Value>(text); }

}  // namespace vq::json
