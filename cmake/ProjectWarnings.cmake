# vq_strict(<target>): the project's own code builds warning-free.
function(vq_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vq_test(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest executable
# registered with CTest, one test per case. In a ThreadSanitizer build only the programs
# in VQ_THREAD_TESTS (cmake/Sanitizers.cmake) are built and registered, with
# their filter; the others stay defined so that settings made on them work.
function(vq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(filter "")
  if(VQ_SANITIZE STREQUAL "thread")
    vq_thread_test_filter(${name} filter)
    if(NOT filter)
      add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
      target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
      return()
    endif()
  endif()
  add_executable(${name} ${T_SOURCES})
  vq_strict(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(VQ_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
  # One variable only: CMake 3.25 splits a list given here into separate
  # properties. The fixture finds the test server of this build by itself.
  set(props)
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}"
    PROPERTIES ${props} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
