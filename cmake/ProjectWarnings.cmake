# vq_strict(<target>): the project's own code builds warning-free.
function(vq_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# vq_test(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest executable
# registered with CTest, one test per case.
function(vq_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vq_strict(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # LABELS goes first: the ENVIRONMENT list reaches set_tests_properties split.
  set(props)
  if(T_LABELS)
    list(APPEND props LABELS ${T_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ${props} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VQ_TESTSERVER=${CMAKE_BINARY_DIR}/testserver/quillbank-testserver")
endfunction()
