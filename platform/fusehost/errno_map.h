#pragma once
// The one table from framework errors to errno values, used at the FUSE edge
// only.

#include "platform/fileprovider/error.h"

namespace fusehost {

int errnoFor(const fp::Error& error);

}  // namespace fusehost
