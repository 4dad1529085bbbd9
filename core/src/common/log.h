#pragma once
// The core's logging facade. Nothing installs a sink by default, so the core
// is silent unless its host connects one (the app connects its own log).

#include <functional>
#include <string_view>

namespace vq::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };

// Receives every record: level, target (e.g. "varnel_quillbank_core::ffi"), message.
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Installs or (with an empty sink) removes the sink. Thread-safe.
void set_sink(Sink sink);

// True when a sink is installed; lets callers skip building a message.
bool enabled();

// Hands one record to the sink, if any. Never throws.
void write(Level level, std::string_view target, std::string_view message) noexcept;

}  // namespace vq::log
