/*
 * Turns a caught exception into one framework error by rethrowing it and matching its type, so
 * that a catch-all block can report any failure with a single call. Core errors go through codeFor
 * by their kind, while other exceptions keep their system code or become a POSIX one.
 */
#include "extension/file_provider_error.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "VarnelCore/varnel_quillbank_core/records.h"
#include "VarnelCore/varnel_quillbank_core/runtime.h"

namespace vqext {
namespace {

fp::ErrorCode codeFor(varnelcore::FfiError::Kind kind) {
  using K = varnelcore::FfiError::Kind;
  switch (kind) {
    case K::Conflict: return fp::ErrorCode::filenameCollision;
    case K::PreconditionFailed:
    case K::Locked:
    case K::Forbidden: return fp::ErrorCode::cannotSynchronize;
    case K::Freigabe:
    case K::Unauthorized:
    case K::Requires2Fa:
    case K::Invalid2Fa:
    case K::InvalidCredentials: return fp::ErrorCode::notAuthenticated;
    case K::NotFound: return fp::ErrorCode::noSuchItem;
    case K::InvalidUrl:
    case K::RateLimited:
    case K::Server:
    case K::Network:
    // Leaves the switch for the common fallback, which also covers a value outside the listed
    // kinds.
    case K::Decoding: break;
  }
  return fp::ErrorCode::serverUnreachable;
}

}  // namespace

fp::Error fileProviderError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const varnelcore::FfiError& e) {
    e.protokolliereDiagnose();
    return fp::Error::fileProvider(codeFor(e.kind));
  } catch (const varnelcore::FfiInternalError&) {
    // The core could not complete the call: as unreachable as a network failure.
    return fp::Error::fileProvider(fp::ErrorCode::serverUnreachable);
  } catch (const std::system_error& e) {
    // Keeps the code it carries, such as the EIO of a listing that shifted.
    return fp::Error::system(e.code());
  } catch (const std::bad_alloc&) {
    return fp::Error::posix(ENOMEM);
  } catch (...) {
    return fp::Error::posix(EIO);
  }
}

// Outside a catch block there is no current exception, and rethrowing a null pointer is undefined.
fp::Error currentFileProviderError() { return fileProviderError(std::current_exception()); }

}  // namespace vqext
