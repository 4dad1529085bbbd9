# The app's layers, first to last. A file may include headers of its own
# layer and of earlier ones, never of a later one; nothing outside the app
# (core, platform, extension, test server) includes the app at all.
# Run as: cmake -DWURZEL=<source dir> -P schichten.cmake
#
# An include is judged by the file it reaches, not by how it is spelt: a
# quoted name is looked for beside the including file first, then (like an
# angle-bracket name) below the source root, which every target has on its
# include path. So "VarnelQuillbankKit/shell/x.h", <VarnelQuillbankKit/shell/x.h>
# and "../../shell/x.h" are the same edge. Names that reach no file of the
# tree (Qt, the standard library, generated headers) are not the tree's
# business.

set(schichten model design detail browser shell app)
get_filename_component(WURZEL "${WURZEL}" ABSOLUTE)
set(kit ${WURZEL}/VarnelQuillbankKit)
set(fehler "")

# The file that `#include <name>` (or "name", with quoted TRUE) in `datei`
# reaches, or "" where it reaches none of the tree.
function(_vq_aufloesen datei name quoted ergebnis)
  set(kandidaten "")
  if(quoted)
    get_filename_component(ordner "${datei}" DIRECTORY)
    list(APPEND kandidaten "${ordner}/${name}")
  endif()
  list(APPEND kandidaten "${WURZEL}/${name}")
  foreach(k IN LISTS kandidaten)
    if(EXISTS "${k}" AND NOT IS_DIRECTORY "${k}")
      get_filename_component(k "${k}" ABSOLUTE)
      set(${ergebnis} "${k}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${ergebnis} "" PARENT_SCOPE)
endfunction()

# Every file of the tree that `datei` includes, as absolute paths.
function(_vq_einbindungen datei ergebnis)
  file(STRINGS "${datei}" zeilen REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(ziele "")
  foreach(zeile IN LISTS zeilen)
    if(zeile MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(quoted TRUE)
    elseif(zeile MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(quoted FALSE)
    else()
      continue()
    endif()
    _vq_aufloesen("${datei}" "${CMAKE_MATCH_1}" ${quoted} ziel)
    if(ziel)
      list(APPEND ziele "${ziel}")
    endif()
  endforeach()
  set(${ergebnis} "${ziele}" PARENT_SCOPE)
endfunction()

# The layer's rank of a path below the app (-1: below the app, in no layer;
# -2: not below the app).
function(_vq_rang pfad rang_var schicht_var)
  string(FIND "${pfad}" "${kit}/" stelle)
  if(NOT stelle EQUAL 0)
    set(${rang_var} -2 PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel ${kit} ${pfad})
  string(REGEX MATCH "^[^/]+" schicht "${rel}")
  list(FIND schichten "${schicht}" rang)
  set(${rang_var} ${rang} PARENT_SCOPE)
  set(${schicht_var} "${schicht}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE dateien LIST_DIRECTORIES false ${kit}/*.h ${kit}/*.cpp)
foreach(datei IN LISTS dateien)
  file(RELATIVE_PATH rel ${kit} ${datei})
  _vq_rang(${datei} rang schicht)
  if(rang EQUAL -1)
    string(APPEND fehler "  VarnelQuillbankKit/${rel}: in no layer (folders: ${schichten})\n")
    continue()
  endif()
  # Qt's headers all sit below one folder on the include path, so the model
  # reaches <QtWidgets/...> although it links no widgets.
  if(schicht STREQUAL "model")
    file(STRINGS ${datei} widgets REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]QtWidgets[/>\"]")
    if(widgets)
      string(APPEND fehler "  VarnelQuillbankKit/${rel} (model) includes a Qt Widgets header\n")
    endif()
  endif()
  _vq_einbindungen(${datei} ziele)
  foreach(ziel IN LISTS ziele)
    file(RELATIVE_PATH kopf ${WURZEL} ${ziel})
    # The session's inside is for the session and tests only, never a view.
    if(kopf STREQUAL "VarnelQuillbankKit/model/session/session_intern.h"
       AND NOT rel MATCHES "^model/session/" AND NOT rel MATCHES "/tests/")
      string(APPEND fehler "  VarnelQuillbankKit/${rel} includes model/session/session_intern.h (the session's and tests' only)\n")
    endif()
    _vq_rang(${ziel} zielrang zielschicht)
    if(zielrang EQUAL -1)
      string(APPEND fehler "  VarnelQuillbankKit/${rel} includes ${kopf}, which is in no layer\n")
    elseif(zielrang GREATER rang)
      string(APPEND fehler "  VarnelQuillbankKit/${rel} (${schicht}) includes ${kopf} (${zielschicht})\n")
    endif()
  endforeach()
endforeach()

foreach(ausserhalb core VarnelCore platform extension testserver varnel-login-client)
  file(GLOB_RECURSE dateien LIST_DIRECTORIES false ${WURZEL}/${ausserhalb}/*.h ${WURZEL}/${ausserhalb}/*.cpp)
  foreach(datei IN LISTS dateien)
    _vq_einbindungen(${datei} ziele)
    foreach(ziel IN LISTS ziele)
      _vq_rang(${ziel} zielrang zielschicht)
      if(NOT zielrang EQUAL -2)
        file(RELATIVE_PATH rel ${WURZEL} ${datei})
        file(RELATIVE_PATH kopf ${WURZEL} ${ziel})
        string(APPEND fehler "  ${rel} includes the app (${kopf})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(fehler)
  message(FATAL_ERROR "Includes against the layers (model -> design -> detail -> browser -> shell -> app):\n${fehler}")
endif()
message(STATUS "Layers: every include runs one way.")
