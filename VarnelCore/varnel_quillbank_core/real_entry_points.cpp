// The table of the core library's exported entry points.

#include "VarnelCore/varnel_quillbank_core/entry_points.h"

namespace varnelcore {
namespace {

CoreEntryPoints makeTable() {
  CoreEntryPoints t;
  t.contract_version = &ffi_varnel_quillbank_core_contract_version;
  // Every expansion takes the next slot, so a checksum's index follows from its position in
  // interface.def and not from the order of the macros below. Reordering that description moves
  // the slots.
  std::size_t i = 0;
#define VQ_FFI_FUNC(name, result, doc, args) t.checksums[i++] = &varnel_quillbank_core_checksum_func_##name;
#define VQ_FFI_METHOD(name, result, error, doc, args) \
  t.checksums[i++] = &varnel_quillbank_core_checksum_method_fficlient_##name;
#define VQ_FFI_CONSTRUCTOR(name, doc, args) t.checksums[i++] = &varnel_quillbank_core_checksum_constructor_fficlient_##name;
#define VQ_FFI_CALLBACK(slot, name, doc, args) t.checksums[i++] = &varnel_quillbank_core_checksum_method_wslistener_##name;
#include "varnel_quillbank_core/interface.def"
  t.init_callback_vtable_wslistener = &varnel_quillbank_core_fn_init_callback_vtable_wslistener;
  t.buffer_alloc = &ffi_varnel_quillbank_core_buffer_alloc;
  t.buffer_from_bytes = &ffi_varnel_quillbank_core_buffer_from_bytes;
  t.buffer_free = &ffi_varnel_quillbank_core_buffer_free;
  t.constructor_new = &varnel_quillbank_core_fn_constructor_fficlient_new;
  t.clone = &varnel_quillbank_core_fn_clone_fficlient;
  t.free = &varnel_quillbank_core_fn_free_fficlient;
// The second pass over the same description fills the call pointers. The struct declares its
// members from it as well, so names and signatures are matched by the compiler.
#define VQ_FFI_METHOD(name, result, error, doc, args) t.method_##name = &varnel_quillbank_core_fn_method_fficlient_##name;
#define VQ_FFI_FUNC(name, result, doc, args) t.func_##name = &varnel_quillbank_core_fn_func_##name;
#include "varnel_quillbank_core/interface.def"
  return t;
}

}  // namespace

// The table is built on the first call, which C++ makes safe across threads and independent of
// static initialization order. Callers share one mutable table.
CoreEntryPoints& defaultEntryPoints() {
  static CoreEntryPoints table = makeTable();
  return table;
}

}  // namespace varnelcore
