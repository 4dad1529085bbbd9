/*
 * Builds the error values of the three domains and renders them as text; local failures pass
 * through system(), which guarantees a nonzero code.
 */
#include "platform/fileprovider/error.h"

#include <cerrno>

namespace fp {

Error Error::fileProvider(ErrorCode code, std::string message) {
  return Error{Domain::fileProvider, static_cast<int>(code), std::move(message)};
}

Error Error::userCancelled() { return Error{Domain::cocoa, kUserCancelledCode, {}}; }

Error Error::system(std::error_code ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return Error{Domain::posix, ec.value() != 0 ? ec.value() : EIO, ec.message()};
  }
  return Error{Domain::posix, EIO, ec.message()};
}

Error Error::posix(int errnoValue) {
  // Zero is replaced before the message is looked up, so code and text agree: posix(0) carries EIO
  // and its text.
  return system(std::error_code(errnoValue != 0 ? errnoValue : EIO, std::generic_category()));
}

std::string Error::describe() const {
  std::string text;
  switch (domain) {
    case Domain::fileProvider: text = "fp "; break;
    case Domain::cocoa: text = "cocoa "; break;
    case Domain::posix: text = "posix "; break;
  }
  text += std::to_string(code);
  if (!message.empty()) text += ": " + message;
  return text;
}

}  // namespace fp
