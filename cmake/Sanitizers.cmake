# Sanitizer builds, each in a build folder of its own:
#
#   -DVQ_SANITIZE=address,undefined   every test of the core, the login client,
#                                     the bindings, the test server and the
#                                     file-manager host
#   -DVQ_SANITIZE=thread              only the tests that run code on several
#                                     threads (VQ_THREAD_TESTS below)
#
# A sanitizer build leaves out the app's folders and the benchmarks
# (VQ_CORE_ONLY); the app adds sanitizer builds of its own. Assertions stay
# on whatever the build type, and the first finding fails the test (the
# run-time options are in sanitizer_defaults.cpp).

set(VQ_SANITIZE "" CACHE STRING
    "Build with these sanitizers: empty, address,undefined, or thread")
set_property(CACHE VQ_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

# The folders that a sanitizer build covers are the core's layers and the
# test server (AddressSanitizer's also the file-manager host); the app's
# folders and the benchmarks join only a plain build.
if(VQ_SANITIZE)
  set(vq_core_only_default ON)
else()
  set(vq_core_only_default OFF)
endif()
option(VQ_CORE_ONLY "Build only the core, the login client, the bindings and the test server"
       ${vq_core_only_default})

if(VQ_SANITIZE STREQUAL "address,undefined")
  set(vq_sanitizer_flags -fsanitize=address,undefined)
elseif(VQ_SANITIZE STREQUAL "thread")
  set(vq_sanitizer_flags -fsanitize=thread)
  # Asio's fenced blocks call std::atomic_thread_fence, which ThreadSanitizer
  # does not model, and GCC warns of it in every file that uses Asio. The
  # mutexes of the io_context, which it does model, order the handlers.
  add_compile_options(-Wno-tsan)
elseif(VQ_SANITIZE)
  message(FATAL_ERROR "VQ_SANITIZE: expected address,undefined or thread, not '${VQ_SANITIZE}'")
endif()

if(VQ_SANITIZE)
  # Whatever the build type: assertions on, and no optimisation. Sanitized
  # Beast and Asio code takes about twice as long to compile at -O1 as at -O0,
  # and the tests wait on sockets far more than they compute. Without frame
  # pointers the stacks of findings are cut short.
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    foreach(lang C CXX)
      set(CMAKE_${lang}_FLAGS_${config} "-O0 -g")
    endforeach()
  endforeach()
  add_compile_options(${vq_sanitizer_flags} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(${vq_sanitizer_flags})
endif()

# Under ThreadSanitizer only these test programs are built and run, each with
# the GoogleTest filter of its cases that use threads: the live channel, the
# reference counts and channels behind the C interface, the answer blocks
# mapped ahead by helper threads, and the bindings' runtime and listeners.
set(VQ_THREAD_TESTS
  vq_ws_tests                  "*"
  vq_ws_server_tests           "*"
  vq_ffi_tests                 "Live.*:Protocol.Reference*"
  vq_net_tests                 "Transport.ConcurrentRequestsShareTheAgent"
  vq_common_tests              "ByteBlock.*"
  vq_upload_tests              "Source/*"
  varnelcore_runtime_tests     "*"
  varnelcore_end_to_end_tests  "EndToEnd.LiveEventsReachTheListener")

# vq_thread_test_filter(<name> <out-var>): the filter of a test program in
# VQ_THREAD_TESTS, or empty when it has none.
function(vq_thread_test_filter name out)
  set(filter "")
  list(FIND VQ_THREAD_TESTS ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET VQ_THREAD_TESTS ${at} filter)
  endif()
  set(${out} "${filter}" PARENT_SCOPE)
endfunction()
