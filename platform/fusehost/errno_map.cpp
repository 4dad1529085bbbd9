/*
 * Turns a framework error into an errno value, first by domain and then, for file provider errors,
 * by code, with EIO for whatever has no case of its own.
 */
#include "platform/fusehost/errno_map.h"

#include <cerrno>

namespace fusehost {

int errnoFor(const fp::Error& error) {
  using fp::ErrorCode;
  switch (error.domain) {
    // Zero would read as success, so only positive codes pass: 28 stays 28, 0 becomes EIO.
    case fp::Error::Domain::posix: return error.code > 0 ? error.code : EIO;
    case fp::Error::Domain::cocoa: return error.isUserCancelled() ? EINTR : EIO;
    case fp::Error::Domain::fileProvider: break;
  }
  switch (static_cast<ErrorCode>(error.code)) {
    case ErrorCode::noSuchItem: return ENOENT;
    case ErrorCode::filenameCollision: return EEXIST;
    case ErrorCode::notAuthenticated: return EACCES;
    case ErrorCode::serverUnreachable:
    case ErrorCode::cannotSynchronize: return EIO;
    case ErrorCode::deletionRejected:
    case ErrorCode::versionNoLongerAvailable: return ESTALE;
    case ErrorCode::directoryNotEmpty: return ENOTEMPTY;
    case ErrorCode::excludedFromSync: return EPERM;
    default: return EIO;
  }
}

}  // namespace fusehost
