# Builds a small scratch tree, plants one include chosen by FALL and runs the
# layer check on it.
# Run as: cmake -DFALL=<case> -DERWARTET=<pass|fail> -DSCRATCH=<dir>
#               -DVQ_CMAKE_DIR=<cmake dir> -P schichten_pruefen.cmake
file(REMOVE_RECURSE ${SCRATCH})
set(kit VarnelQuillbankKit)
# A clean tree that uses every spelling the right way round.
file(WRITE ${SCRATCH}/${kit}/model/basis/text.h "#pragma once\n#include <QString>\n")
file(WRITE ${SCRATCH}/${kit}/model/basis/text.cpp "#include \"text.h\"\n")
file(WRITE ${SCRATCH}/${kit}/model/session/session_intern.h "#pragma once\n")
file(WRITE ${SCRATCH}/${kit}/model/session/sitzung.cpp "#include \"session_intern.h\"\n")
file(WRITE ${SCRATCH}/${kit}/design/knopf.h "#pragma once\n#include \"VarnelQuillbankKit/model/basis/text.h\"\n")
file(WRITE ${SCRATCH}/${kit}/design/knopf.cpp "#include \"knopf.h\"\n")
file(WRITE ${SCRATCH}/${kit}/shell/fenster.h
     "#pragma once\n#include <VarnelQuillbankKit/design/knopf.h>\n#include \"../model/basis/text.h\"\n")
file(WRITE ${SCRATCH}/core/kern.h "#pragma once\n")
file(WRITE ${SCRATCH}/core/kern.cpp "#include <string>\n#include \"core/kern.h\"\n")

# The planted include: the file it goes into, the line.
set(gewohnt     ${kit}/model/basis/text.cpp "#include \"VarnelQuillbankKit/shell/fenster.h\"")
set(spitz       ${kit}/model/basis/text.h "#include <VarnelQuillbankKit/shell/fenster.h>")
set(relativ     ${kit}/model/basis/text.cpp "#include \"../../shell/fenster.h\"")
set(eingerueckt ${kit}/design/knopf.cpp "  #  include   \"VarnelQuillbankKit/shell/fenster.h\" // the window")
set(innen       ${kit}/design/knopf.cpp "#include \"../model/session/session_intern.h\"")
set(widgetkopf  ${kit}/model/basis/text.cpp "#include <QtWidgets/QWidget>")
set(ausserhalb  core/kern.cpp "#include <VarnelQuillbankKit/model/basis/text.h>")
if(NOT FALL STREQUAL "keiner")
  list(GET ${FALL} 0 datei)
  list(GET ${FALL} 1 zeile)
  file(APPEND ${SCRATCH}/${datei} "${zeile}\n")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DWURZEL=${SCRATCH} -P ${VQ_CMAKE_DIR}/schichten.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE aus ERROR_VARIABLE fehler)
file(REMOVE_RECURSE ${SCRATCH})
if(ERWARTET STREQUAL "pass")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "The clean tree failed the layer check:\n${aus}\n${fehler}")
  endif()
else()
  if(rc EQUAL 0)
    message(FATAL_ERROR "The planted include (${FALL}: ${zeile} in ${datei}) passed the layer check")
  endif()
  string(FIND "${fehler}" "${datei}" stelle)
  if(stelle EQUAL -1)
    message(FATAL_ERROR "The layer check failed but did not name ${datei}:\n${fehler}")
  endif()
endif()
message(STATUS "${FALL}: ${ERWARTET} as expected")
