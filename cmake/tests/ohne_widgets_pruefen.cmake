# Configures the probe tree in ohne_widgets/ with one planted link and checks
# the widget check's verdict.
# Run as: cmake -DPFLANZE=<case> -DERWARTET=<pass|fail> -DSCRATCH=<dir>
#               -DVQ_CMAKE_DIR=<cmake dir> -DQt6_DIR=<dir> -P ohne_widgets_pruefen.cmake
file(REMOVE_RECURSE ${SCRATCH})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/ohne_widgets -B ${SCRATCH} -G Ninja
          -DPFLANZE=${PFLANZE} -DVQ_CMAKE_DIR=${VQ_CMAKE_DIR} -DQt6_DIR=${Qt6_DIR}
          -DCMAKE_CXX_COMPILER_LAUNCHER=
  RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE fehler)
file(REMOVE_RECURSE ${SCRATCH})
set(meldung "must stay free of Qt Widgets")
if(ERWARTET STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The clean probe (${PFLANZE}) failed to configure:\n${aus}\n${fehler}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "The planted widget link (${PFLANZE}) configured cleanly:\n${aus}")
  endif()
  string(FIND "${fehler}" "${meldung}" stelle)
  if(stelle EQUAL -1)
    message(FATAL_ERROR "The probe (${PFLANZE}) failed for another reason:\n${fehler}")
  endif()
endif()
message(STATUS "${PFLANZE}: ${ERWARTET} as expected")
