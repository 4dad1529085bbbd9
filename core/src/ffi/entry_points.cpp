// The exported entry points, generated from the interface description: one
// per method of FfiClient, one per free function, and one checksum function
// per entry point and callback method.

#include <stdexcept>

#include "ffi/call.h"
#include "ffi/client.h"
#include "ffi/free_functions.h"
#include "varnel_quillbank_core/describe.h"

using namespace vq::ffi::iface;

// ---- the object handle ----------------------------------------------------------

namespace {
// Counts the client objects that exist, not the references to them: cloning a handle leaves it
// unchanged.
std::atomic<std::int64_t> g_alive{0};
}

// What a handle points to: the client plus its reference count. The count starts at 1 for the
// holder that receives the new handle, a clone adds one, and free or the end of a HandleRef takes
// one away. Whoever takes away the last one deletes the object.
struct FfiClientObject {
  // The client is built before the body runs, so if its constructor throws, g_alive is not raised,
  // and the destructor that would lower it does not run either.
  explicit FfiClientObject(std::string base_url) : client(std::move(base_url)) { g_alive.fetch_add(1); }
  ~FfiClientObject() { g_alive.fetch_sub(1); }
  FfiClientObject(const FfiClientObject&) = delete;
  FfiClientObject& operator=(const FfiClientObject&) = delete;
  std::atomic<std::int64_t> refs{1};
  vq::ffi::FfiClient client;
};

namespace vq::ffi {

std::int64_t client_objects_alive() { return g_alive.load(); }

// Takes over the reference the handle already carries and does not add one. A null handle throws
// here, which also keeps the destructor from running on it.
HandleRef::HandleRef(FfiClientHandle h) : handle(h) {
  if (!h) throw std::invalid_argument("no FfiClient handle");
}

HandleRef::~HandleRef() {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes what other threads did before dropping theirs visible before
  // the delete.
  if (handle->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
}

// The returned reference is guaranteed only as long as this HandleRef lives, since its end may
// delete the object.
FfiClient& HandleRef::client() const { return handle->client; }

}  // namespace vq::ffi

extern "C" {

VQ_FFI_API FfiClientHandle varnel_quillbank_core_fn_constructor_fficlient_new(FfiBuffer base_url,
                                                                            FfiCallStatus* status) {
  vq::ffi::log_call("new");
  return vq::ffi::guarded<FfiClientHandle>(status, [&] {
    vq::ffi::Held<Str> held(base_url);
    // The new object's single reference belongs to the caller, who gives it up through the free
    // function or by passing the handle to a method.
    return new FfiClientObject(vq::ffi::lift<Str>(held, "base_url"));
  });
}

// Returns the same pointer with one more reference, not a second client. For example, a new handle
// has 1, cloning makes it 2, a method call that consumes one leaves 1, and free brings it to 0 and
// deletes the object.
VQ_FFI_API FfiClientHandle varnel_quillbank_core_fn_clone_fficlient(FfiClientHandle handle, FfiCallStatus* status) {
  return vq::ffi::guarded<FfiClientHandle>(status, [&] {
    if (!handle) throw std::invalid_argument("no FfiClient handle");
    // Relaxed order is enough because the caller must already hold a reference, so the object
    // cannot disappear during the increment.
    handle->refs.fetch_add(1, std::memory_order_relaxed);
    return handle;
  });
}

VQ_FFI_API void varnel_quillbank_core_fn_free_fficlient(FfiClientHandle handle, FfiCallStatus* status) {
  vq::ffi::guarded<void>(status, [&] {
    if (!handle) throw std::invalid_argument("no FfiClient handle");
    if (handle->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete handle;
  });
}

// Keeps the pointer and not a copy of the table, so the table must stay in place for as long as
// listeners may be called or released.
VQ_FFI_API void varnel_quillbank_core_fn_init_callback_vtable_wslistener(const FfiWsListenerVTable* vtable) {
  vq::ffi::set_listener_vtable(vtable);
}

// ---- methods -------------------------------------------------------------------------

#define VQ_FFI_METHOD(name, result, error, doc, args)                                                           \
  VQ_FFI_API CrossType<result> varnel_quillbank_core_fn_method_fficlient_##name(                                \
      FfiClientHandle handle VQ_FFI_ARGS_CPARAMS(args), FfiCallStatus* status) {                               \
    static constexpr const char* kNames[] = {"" VQ_FFI_ARGS_NAMESTR(args)};                                     \
    return vq::ffi::call_method<result VQ_FFI_ARGS_TYPES(args)>(                                                \
        #name, kNames + 1, handle, status,                                                                      \
        [](vq::ffi::FfiClient& client, auto&&... a) { return client.name(std::move(a)...); } VQ_FFI_ARGS_NAMES(args)); \
  }
#include "varnel_quillbank_core/interface.def"

// ---- free functions ---------------------------------------------------------------------

#define VQ_FFI_FUNC(name, result, doc, args)                                                                    \
  VQ_FFI_API CrossType<result> varnel_quillbank_core_fn_func_##name(                                            \
      VQ_FFI_ARGS_CPARAMS_T(args) FfiCallStatus* status) {                                                    \
    static constexpr const char* kNames[] = {"" VQ_FFI_ARGS_NAMESTR(args)};                                     \
    return vq::ffi::call_function<result VQ_FFI_ARGS_TYPES(args)>(                                              \
        #name, kNames + 1, status, [](auto&&... a) { return vq::ffi::free_functions::name(std::move(a)...); }   \
        VQ_FFI_ARGS_NAMES(args));                                                                               \
  }
#include "varnel_quillbank_core/interface.def"

// ---- contract version and checksums ----------------------------------------------------------

VQ_FFI_API uint32_t ffi_varnel_quillbank_core_contract_version(void) { return vq::ffi::kContractVersion; }


// The interface description is expanded once more, now with bodies that return a constant. These
// functions take no handle and no status, so they can be called before any client exists.
#define VQ_FFI_METHOD(name, result, error, doc, args) \
  VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_##name(void) { \
    return vq::ffi::checksums::method_fficlient_##name;                                  \
  }
#define VQ_FFI_FUNC(name, result, doc, args) \
  VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_##name(void) { return vq::ffi::checksums::func_##name; }
// Only the checksum is generated for a constructor; its entry point is written by hand above, so a
// change to the constructor in the description has to be made there too.
#define VQ_FFI_CONSTRUCTOR(name, doc, args)                                  \
  VQ_FFI_API uint16_t varnel_quillbank_core_checksum_constructor_fficlient_##name(void) { \
    return vq::ffi::checksums::constructor_fficlient_##name;                              \
  }
// Callback methods are implemented on the foreign side and reached through the table, so they get
// a checksum here but no entry point.
#define VQ_FFI_CALLBACK(slot, name, doc, args)                                \
  VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_##name(void) { \
    return vq::ffi::checksums::method_wslistener_##name;                               \
  }
#include "varnel_quillbank_core/interface.def"

}  // extern "C"
