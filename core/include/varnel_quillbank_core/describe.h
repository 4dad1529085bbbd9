#pragma once
// Tools for reading interface.def: walkers over a row's argument sequence,
// the description text of every entry point and its checksum.
//
// An argument sequence is written (Type, name)(Type, name)...; each walker
// below turns it into one kind of token list:
//
//   VQ_FFI_ARGS_DESC(args)     "name:Type;" pieces of the description text
//   VQ_FFI_ARGS_TYPES(args)    , Type , Type          (leading comma each)
//   VQ_FFI_ARGS_NAMES(args)    , name , name
//   VQ_FFI_ARGS_NAMESTR(args)  , "name" , "name"
//   VQ_FFI_ARGS_CPARAMS(args)  , CrossType<Type> name  (entry point parameters)
//   VQ_FFI_ARGS_CPARAMS_T(args)  CrossType<Type> name,  (the same, trailing commas)
//   VQ_FFI_ARGS_DECL(args)     , const Type& name      (typed C++ parameters)
//
// Every walker alternates two macros (VQ_FFI_SEQ_END in codec.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varnel_quillbank_core/types.h"

#define VQ_FFI_ARGS_DESC(args) VQ_FFI_SEQ_END(VQ_FFI_DESC_A args)
#define VQ_FFI_DESC_A(t, n) #n ":" #t ";" VQ_FFI_DESC_B
#define VQ_FFI_DESC_B(t, n) #n ":" #t ";" VQ_FFI_DESC_A
#define VQ_FFI_DESC_A_END
#define VQ_FFI_DESC_B_END

#define VQ_FFI_ARGS_TYPES(args) VQ_FFI_SEQ_END(VQ_FFI_TYPES_A args)
#define VQ_FFI_TYPES_A(t, n) , t VQ_FFI_TYPES_B
#define VQ_FFI_TYPES_B(t, n) , t VQ_FFI_TYPES_A
#define VQ_FFI_TYPES_A_END
#define VQ_FFI_TYPES_B_END

#define VQ_FFI_ARGS_NAMES(args) VQ_FFI_SEQ_END(VQ_FFI_NAMES_A args)
#define VQ_FFI_NAMES_A(t, n) , n VQ_FFI_NAMES_B
#define VQ_FFI_NAMES_B(t, n) , n VQ_FFI_NAMES_A
#define VQ_FFI_NAMES_A_END
#define VQ_FFI_NAMES_B_END

#define VQ_FFI_ARGS_NAMESTR(args) VQ_FFI_SEQ_END(VQ_FFI_NAMESTR_A args)
#define VQ_FFI_NAMESTR_A(t, n) , #n VQ_FFI_NAMESTR_B
#define VQ_FFI_NAMESTR_B(t, n) , #n VQ_FFI_NAMESTR_A
#define VQ_FFI_NAMESTR_A_END
#define VQ_FFI_NAMESTR_B_END

#define VQ_FFI_ARGS_CPARAMS(args) VQ_FFI_SEQ_END(VQ_FFI_CPARAMS_A args)
#define VQ_FFI_CPARAMS_A(t, n) , ::vq::ffi::iface::CrossType<::vq::ffi::iface::t> n VQ_FFI_CPARAMS_B
#define VQ_FFI_CPARAMS_B(t, n) , ::vq::ffi::iface::CrossType<::vq::ffi::iface::t> n VQ_FFI_CPARAMS_A
#define VQ_FFI_CPARAMS_A_END
#define VQ_FFI_CPARAMS_B_END

#define VQ_FFI_ARGS_CPARAMS_T(args) VQ_FFI_SEQ_END(VQ_FFI_CPARAMS_T_A args)
#define VQ_FFI_CPARAMS_T_A(t, n) ::vq::ffi::iface::CrossType<::vq::ffi::iface::t> n, VQ_FFI_CPARAMS_T_B
#define VQ_FFI_CPARAMS_T_B(t, n) ::vq::ffi::iface::CrossType<::vq::ffi::iface::t> n, VQ_FFI_CPARAMS_T_A
#define VQ_FFI_CPARAMS_T_A_END
#define VQ_FFI_CPARAMS_T_B_END

#define VQ_FFI_ARGS_DECL(args) VQ_FFI_SEQ_END(VQ_FFI_DECL_A args)
#define VQ_FFI_DECL_A(t, n) , const ::vq::ffi::iface::t& n VQ_FFI_DECL_B
#define VQ_FFI_DECL_B(t, n) , const ::vq::ffi::iface::t& n VQ_FFI_DECL_A
#define VQ_FFI_DECL_A_END
#define VQ_FFI_DECL_B_END

// The description texts. Each names the kind, the module, the object, the
// entry point, its arguments with their types, the result, the error and
// the documentation, separated by "|".
#define VQ_FFI_DESCRIBE_METHOD(name, result, error, doc, args)                                       \
  "method|varnel_quillbank_core|FfiClient|" #name "|" VQ_FFI_ARGS_DESC(args) "|" #result "|" #error "|" doc
#define VQ_FFI_DESCRIBE_FUNC(name, result, doc, args) \
  "func|varnel_quillbank_core||" #name "|" VQ_FFI_ARGS_DESC(args) "|" #result "|NoError|" doc
#define VQ_FFI_DESCRIBE_CONSTRUCTOR(name, doc, args) \
  "constructor|varnel_quillbank_core|FfiClient|" #name "|" VQ_FFI_ARGS_DESC(args) "|FfiClient|NoError|" doc
#define VQ_FFI_DESCRIBE_CALLBACK(slot, name, doc, args) \
  "callback|varnel_quillbank_core|WsListener|slot " #slot "|" #name "|" VQ_FFI_ARGS_DESC(args) "|Void|NoError|" doc

namespace vq::ffi {

// 64-bit FNV-1a over the description, its four 16-bit quarters combined
// with exclusive or.
constexpr std::uint16_t checksum(std::string_view description) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : description) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ULL;
  }
  return static_cast<std::uint16_t>(h ^ (h >> 16) ^ (h >> 32) ^ (h >> 48));
}

#define VQ_FFI_CONTRACT_VERSION(version) inline constexpr std::uint32_t kContractVersion = version;
#include "varnel_quillbank_core/interface.def"

// How many rows of each kind the description has.
#define VQ_FFI_METHOD(name, result, error, doc, args) +1
inline constexpr std::size_t kMethodCount = 0
#include "varnel_quillbank_core/interface.def"
    ;
#define VQ_FFI_FUNC(name, result, doc, args) +1
inline constexpr std::size_t kFunctionCount = 0
#include "varnel_quillbank_core/interface.def"
    ;
#define VQ_FFI_CONSTRUCTOR(name, doc, args) +1
inline constexpr std::size_t kConstructorCount = 0
#include "varnel_quillbank_core/interface.def"
    ;
#define VQ_FFI_CALLBACK(slot, name, doc, args) +1
inline constexpr std::size_t kCallbackCount = 0
#include "varnel_quillbank_core/interface.def"
    ;

// The checksum of every entry point as a named constant, e.g.
// checksums::method_fficlient_list_folder, checksums::func_file_etag,
// checksums::constructor_fficlient_new, checksums::method_wslistener_on_change.
namespace checksums {
#define VQ_FFI_METHOD(name, result, error, doc, args) \
  inline constexpr std::uint16_t method_fficlient_##name = checksum(VQ_FFI_DESCRIBE_METHOD(name, result, error, doc, args));
#define VQ_FFI_FUNC(name, result, doc, args) \
  inline constexpr std::uint16_t func_##name = checksum(VQ_FFI_DESCRIBE_FUNC(name, result, doc, args));
#define VQ_FFI_CONSTRUCTOR(name, doc, args) \
  inline constexpr std::uint16_t constructor_fficlient_##name = checksum(VQ_FFI_DESCRIBE_CONSTRUCTOR(name, doc, args));
#define VQ_FFI_CALLBACK(slot, name, doc, args) \
  inline constexpr std::uint16_t method_wslistener_##name = checksum(VQ_FFI_DESCRIBE_CALLBACK(slot, name, doc, args));
#include "varnel_quillbank_core/interface.def"
}  // namespace checksums

// Every checksum with the symbol of its export and the description it is
// computed from, in the order of interface.def.
struct ChecksumEntry {
  const char* symbol;
  const char* description;
  std::uint16_t value;
};

inline constexpr ChecksumEntry kChecksums[] = {
#define VQ_FFI_METHOD(name, result, error, doc, args)                                       \
  {"varnel_quillbank_core_checksum_method_fficlient_" #name,                                \
   VQ_FFI_DESCRIBE_METHOD(name, result, error, doc, args), checksums::method_fficlient_##name},
#define VQ_FFI_FUNC(name, result, doc, args) \
  {"varnel_quillbank_core_checksum_func_" #name, VQ_FFI_DESCRIBE_FUNC(name, result, doc, args), checksums::func_##name},
#define VQ_FFI_CONSTRUCTOR(name, doc, args)                                                              \
  {"varnel_quillbank_core_checksum_constructor_fficlient_" #name, VQ_FFI_DESCRIBE_CONSTRUCTOR(name, doc, args), \
   checksums::constructor_fficlient_##name},
#define VQ_FFI_CALLBACK(slot, name, doc, args)                                                             \
  {"varnel_quillbank_core_checksum_method_wslistener_" #name, VQ_FFI_DESCRIBE_CALLBACK(slot, name, doc, args), \
   checksums::method_wslistener_##name},
#include "varnel_quillbank_core/interface.def"
};

inline constexpr std::size_t kChecksumCount = sizeof(kChecksums) / sizeof(kChecksums[0]);
static_assert(kChecksumCount == kFunctionCount + kMethodCount + kConstructorCount + kCallbackCount,
              "every entry point and every callback method has a checksum");

}  // namespace vq::ffi
