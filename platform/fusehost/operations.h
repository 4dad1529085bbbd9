#pragma once
// The FUSE operations of the host; each request's user data is the
// FuseHost::Impl that serves it.

#include "platform/fusehost/fuse_api.h"

namespace fusehost {

const fuse_lowlevel_ops& operations();

}  // namespace fusehost
