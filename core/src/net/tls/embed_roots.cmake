# Writes the public root certificates of the build machine's Mozilla bundle
# into a C++ source file: cmake -DROOTS_DIR=... -DOUTPUT=... -P embed_roots.cmake
file(GLOB certs "${ROOTS_DIR}/*.crt")
list(SORT certs)
list(LENGTH certs count)
if(count EQUAL 0)
  message(FATAL_ERROR "No root certificates in ${ROOTS_DIR} (package ca-certificates)")
endif()
set(body "")
foreach(cert ${certs})
  file(READ ${cert} pem)
  string(APPEND body "${pem}")
endforeach()
# Emit as a hex byte array: safe for any content and any length.
string(HEX "${body}" hex)
string(LENGTH "${body}" size)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from the Mozilla root bundle at build time; do not edit.\n"
"#include <cstddef>\n"
"namespace vq::net::tls {\n"
"extern const char kBuiltinRootsPem[];\n"
"extern const std::size_t kBuiltinRootsPemSize;\n"
"const char kBuiltinRootsPem[] = {\n${bytes}\n0};\n"
"const std::size_t kBuiltinRootsPemSize = ${size};\n"
"}  // namespace vq::net::tls\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
