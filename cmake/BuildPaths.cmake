# Paths of this build (a program built here, a script of the checkout, a
# folder for screenshots) handed to the test and benchmark units that need
# them.
#
#   vq_build_paths(<target> SOURCES <unit>... PATHS <NAME> <path> [<NAME> <path>]...)
#
# Each NAME (declared in cmake/include/vq_build_paths.h) stands in the listed
# units for a `const char*` holding the path; the path may use generator
# expressions such as $<TARGET_FILE:x>. A path written into a unit, as a
# macro's value say, makes the unit differ between two checkouts of the same
# commit, so that a clone elsewhere (CI's) compiles again what the compiler
# cache already holds. Here the units see only the header of names, the same
# in every checkout; the paths go into one small generated unit of the target.
# Units on a precompiled header of the test set get the header through it
# (cmake/PrecompiledHeaders.cmake); the others include it first.
set(vq_build_paths_include "${CMAKE_CURRENT_LIST_DIR}/include")

function(vq_build_paths target)
  cmake_parse_arguments(arg "" "" "SOURCES;PATHS" ${ARGN})
  if(NOT arg_SOURCES OR NOT arg_PATHS)
    message(FATAL_ERROR "vq_build_paths(${target}): SOURCES and PATHS are needed")
  endif()
  list(LENGTH arg_PATHS count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "vq_build_paths(${target}): PATHS takes pairs of a name and a path")
  endif()
  set(unit "${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp")
  set(values "// Made by CMake (cmake/BuildPaths.cmake).\n#include <vq_build_paths.h>\n")
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET arg_PATHS ${i} name)
    list(GET arg_PATHS ${j} path)
    string(APPEND values "const char* const vq_build_path_${name} = \"${path}\";\n")
  endforeach()
  file(GENERATE OUTPUT "${unit}" CONTENT "${values}")
  target_sources(${target} PRIVATE "${unit}")
  set_source_files_properties("${unit}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_include_directories(${target} PRIVATE "${vq_build_paths_include}")
  # Whether the target has a precompiled header is known only once its folder
  # is read to the end.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _vq_build_paths_include [[${target}]] [[${arg_SOURCES}]])")
endfunction()

function(_vq_build_paths_include target sources)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(donor ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  if(donor)
    get_target_property(own ${donor} PRECOMPILE_HEADERS)
  endif()
  if(own)
    if(NOT "<vq_build_paths.h>" IN_LIST own)
      message(FATAL_ERROR "vq_build_paths(${target}): its precompiled header lacks <vq_build_paths.h> (the test set)")
    endif()
  else()
    # Before any other include; a unit on a precompiled header could not take
    # it here, as that header must come first.
    set_property(SOURCE ${sources} APPEND PROPERTY COMPILE_OPTIONS -include vq_build_paths.h)
  endif()
endfunction()
