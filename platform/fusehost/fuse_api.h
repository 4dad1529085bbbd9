#pragma once
// The libfuse low-level interface at the version the host is written for.
#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>
