// The shared library's own translation unit; every entry point comes from
// vq_ffi, linked in whole so that none is dropped.
#include "varnel_quillbank_core.h"
