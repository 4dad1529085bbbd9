#pragma once
// The table of the core's C entry points through which the bindings make
// every call. The real table points at the exported functions of the core
// library (real_entry_points.cpp); tests link a table of their own instead,
// so the binding runtime can be driven without the library.

#include <cstddef>
#include <cstdint>

#include "varnel_quillbank_core.h"
#include "varnel_quillbank_core/describe.h"

namespace varnelcore::core_abi {

using namespace vq::ffi::iface;

// Entry point of a method: handle, arguments as they cross, status.
template <class R, class... A>
using MethodPtr = CrossType<R> (*)(FfiClientHandle, CrossType<A>..., FfiCallStatus*);
// Entry point of a free function: arguments as they cross, status.
template <class R, class... A>
using FuncPtr = CrossType<R> (*)(CrossType<A>..., FfiCallStatus*);

struct CoreEntryPoints {
  std::uint32_t (*contract_version)() = nullptr;
  // The checksum exports in the order of the interface description (free
  // functions, methods, constructor, callbacks), as vq::ffi::kChecksums.
  std::uint16_t (*checksums[vq::ffi::kChecksumCount])() = {};
  void (*init_callback_vtable_wslistener)(const FfiWsListenerVTable*) = nullptr;

  FfiBuffer (*buffer_alloc)(std::uint64_t, FfiCallStatus*) = nullptr;
  FfiBuffer (*buffer_from_bytes)(FfiForeignBytes, FfiCallStatus*) = nullptr;
  void (*buffer_free)(FfiBuffer, FfiCallStatus*) = nullptr;

  FfiClientHandle (*constructor_new)(FfiBuffer, FfiCallStatus*) = nullptr;
  FfiClientHandle (*clone)(FfiClientHandle, FfiCallStatus*) = nullptr;
  void (*free)(FfiClientHandle, FfiCallStatus*) = nullptr;

#define VQ_FFI_METHOD(name, result, error, doc, args) MethodPtr<result VQ_FFI_ARGS_TYPES(args)> method_##name = nullptr;
#define VQ_FFI_FUNC(name, result, doc, args) FuncPtr<result VQ_FFI_ARGS_TYPES(args)> func_##name = nullptr;
#include "varnel_quillbank_core/interface.def"
};

}  // namespace varnelcore::core_abi

namespace varnelcore {

using core_abi::CoreEntryPoints;

// The table this program calls through. Defined once per program: by
// real_entry_points.cpp (the target VarnelCore), or by a test.
CoreEntryPoints& defaultEntryPoints();

}  // namespace varnelcore
