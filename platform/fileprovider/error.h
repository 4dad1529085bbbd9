#pragma once
// Errors that cross the framework: file-provider codes, the user-cancelled
// error, and local file-system errors passed through unchanged.

#include <optional>
#include <string>
#include <system_error>

namespace fp {

enum class ErrorCode : int {
  notAuthenticated = -1000,
  filenameCollision = -1001,
  syncAnchorExpired = -1002,
  insufficientQuota = -1003,
  serverUnreachable = -1004,
  noSuchItem = -1005,
  deletionRejected = -1006,
  directoryNotEmpty = -1007,
  providerNotFound = -2001,
  cannotSynchronize = -2005,
  versionNoLongerAvailable = -2009,
  excludedFromSync = -2010,
};

// The code of the user-cancelled error in the cocoa domain.
inline constexpr int kUserCancelledCode = 3072;

struct Error {
  enum class Domain {
    fileProvider,  // code is an ErrorCode
    cocoa,         // code is kUserCancelledCode
    posix,         // code is an errno value of a local file step
  };

  Domain domain = Domain::fileProvider;
  int code = 0;
  // A text for people; the German failure text of a domain registration.
  std::string message;

  static Error fileProvider(ErrorCode code, std::string message = {});
  static Error userCancelled();
  // A local failure unchanged: its errno value; a code of another category
  // becomes EIO.
  static Error system(std::error_code ec);
  static Error posix(int errnoValue);

  bool is(ErrorCode c) const { return domain == Domain::fileProvider && code == static_cast<int>(c); }
  bool isUserCancelled() const { return domain == Domain::cocoa && code == kUserCancelledCode; }
  // "fp -1005", "cocoa 3072", "posix 2", then the message when there is one.
  std::string describe() const;

  bool operator==(const Error&) const = default;
};

using OptionalError = std::optional<Error>;

}  // namespace fp
