#pragma once
// The one place where failures become what the framework is told: core
// errors become file-provider codes (their texts stay here), local file
// errors pass through unchanged.

#include <exception>

#include "platform/fileprovider/error.h"

namespace vqext {

// For the exception being handled (call inside a catch block) or a given one.
fp::Error fileProviderError(std::exception_ptr error);
fp::Error currentFileProviderError();

}  // namespace vqext
