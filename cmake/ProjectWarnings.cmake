# vq_strict(<target>): the project's own code builds warning-free.
function(vq_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The project's programs (the app, the file-manager host, the test server and
# its helper) share one folder of the build, so a program finds the others
# beside itself.
set(VQ_PROGRAM_DIR ${CMAKE_BINARY_DIR}/bin)

# vq_program(<target>): builds the program into VQ_PROGRAM_DIR.
function(vq_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VQ_PROGRAM_DIR})
endfunction()

# The environment of every test: no display, and the test server just built.
set(VQ_TEST_ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VQ_TESTSERVER=$<TARGET_FILE:quillbank-testserver>")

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
  set(props)
  if(T_LABELS)
    list(APPEND props PROPERTIES LABELS ${T_LABELS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}" ${props})
  # gtest_discover_tests passes its properties on as a flat list, which
  # splits an environment of more than one variable. A script that CTest
  # reads after the discovered tests sets it on them instead.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "if(DEFINED ${name}_TESTS)
  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT \"${VQ_TEST_ENVIRONMENT}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
