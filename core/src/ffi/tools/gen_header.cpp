// Prints the entry-point declarations of varnel_quillbank_core.h from the
// interface description. The header's generated section is this output; a
// test compares the two so they cannot drift apart.

#include <cstdio>
#include <string>
#include <vector>

#include "varnel_quillbank_core/describe.h"

namespace {

using namespace vq::ffi::iface;

// Gives the C spelling of the type that T crosses the interface as. Everything outside the listed
// types prints as FfiBuffer, so a new scalar crossing type needs its own branch or the header
// would declare it wrongly.
template <class T>
const char* c_type() {
  using C = CrossType<T>;
  if constexpr (std::is_same_v<C, void>) return "void";
  else if constexpr (std::is_same_v<C, std::int64_t>) return "int64_t";
  else if constexpr (std::is_same_v<C, std::uint64_t>) return "uint64_t";
  else if constexpr (std::is_same_v<C, std::int8_t>) return "int8_t";
  else return "FfiBuffer";
}

// The first type is a placeholder that lets an empty argument list expand.
template <class Placeholder, class... T>
std::vector<const char*> types() {
  // The placeholder is left out of the result: types<void, A, B>() gives two entries and
  // types<void>() gives none.
  return {c_type<T>()...};
}

// Expects ns to be one longer than ts. With ts {"int64_t"} and ns {"", "id"} the result is
// "int64_t id, ".
std::string params(std::vector<const char*> ts, std::vector<const char*> ns) {
  std::string out;
  // ns starts with a placeholder "" for the same reason.
  for (std::size_t i = 0; i < ts.size(); ++i) {
    out += std::string(ts[i]) + " " + ns[i + 1];
    // The separator also follows the last parameter, because the status parameter comes after the
    // list in each declaration. An empty list adds nothing, so no stray comma appears.
    out += ", ";
  }
  return out;
}

void line(const std::string& s) { std::printf("%s\n", s.c_str()); }

}  // namespace

// Expands the interface description three times, each time with other macros, to print three
// sections. Their order and the exact text matter, because the output is compared with the header.
int main() {
  line("/* Free functions. */");
// A function without arguments comes out with FfiCallStatus* status as its only parameter.
#define VQ_FFI_FUNC(name, result, doc, args)                                                                 \
  line(std::string("VQ_FFI_API ") + c_type<result>() + " varnel_quillbank_core_fn_func_" #name "(" +         \
       params(types<void VQ_FFI_ARGS_TYPES(args)>(), {"" VQ_FFI_ARGS_NAMESTR(args)}) + "FfiCallStatus* status);");
#include "varnel_quillbank_core/interface.def"
  line("");
  line("/* FfiClient methods: the handle carries one reference, which the call consumes. */");
// The handle is written out as a fixed first parameter, since it is not part of the argument list
// in the description.
#define VQ_FFI_METHOD(name, result, error, doc, args)                                                     \
  line(std::string("VQ_FFI_API ") + c_type<result>() + " varnel_quillbank_core_fn_method_fficlient_" #name \
       "(FfiClientHandle handle, " +                                                                       \
       params(types<void VQ_FFI_ARGS_TYPES(args)>(), {"" VQ_FFI_ARGS_NAMESTR(args)}) + "FfiCallStatus* status);");
#include "varnel_quillbank_core/interface.def"
  line("");
  line("/* Checksums of the entry points and callback methods. */");
// All four macros are defined for a single pass, so these lines follow the order of the
// description and are not grouped by kind. Arguments play no part here, as each checksum function
// takes none.
#define VQ_FFI_FUNC(name, result, doc, args) line("VQ_FFI_API uint16_t varnel_quillbank_core_checksum_func_" #name "(void);");
#define VQ_FFI_METHOD(name, result, error, doc, args) \
  line("VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_fficlient_" #name "(void);");
#define VQ_FFI_CONSTRUCTOR(name, doc, args) \
  line("VQ_FFI_API uint16_t varnel_quillbank_core_checksum_constructor_fficlient_" #name "(void);");
#define VQ_FFI_CALLBACK(slot, name, doc, args) \
  line("VQ_FFI_API uint16_t varnel_quillbank_core_checksum_method_wslistener_" #name "(void);");
#include "varnel_quillbank_core/interface.def"
  return 0;
}
