# vq_ohne_widgets(target): the target and everything it links, however
# indirectly, must not link Qt Widgets. Checked when the configure step has
# seen every target, so a link added anywhere later in the tree counts too.
#
# The check runs in the top directory, where the imported targets of a
# find_package() made in a subfolder are not visible: a link item is
# therefore judged by its name first (Qt6::Widgets, Qt::Widgets, the library
# file, -lQt6Widgets) and followed into its own links only where it is a
# target visible here. Generator expressions are searched for every name
# they could produce.

function(_vq_ist_widgets name ergebnis)
  set(treffer FALSE)
  if(name MATCHES "^Qt[0-9]*::Widgets(Private)?$"
     OR name MATCHES "(^|[/\\\\]|^-l)(lib)?Qt[0-9]*Widgets(Private)?([.][^/\\\\]*)?$")
    set(treffer TRUE)
  endif()
  set(${ergebnis} ${treffer} PARENT_SCOPE)
endfunction()

# The names a link item may stand for: the item itself, or every name-like
# word inside a generator expression ($<LINK_ONLY:x>, $<$<CONFIG:Debug>:x>,
# $<TARGET_NAME:x>, ...).
function(_vq_link_namen eintrag ergebnis)
  if(NOT eintrag MATCHES "\\$<")
    set(${ergebnis} "${eintrag}" PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9_.+/\\\\-]+(::[A-Za-z0-9_.+-]+)*" woerter "${eintrag}")
  set(${ergebnis} ${woerter} PARENT_SCOPE)
endfunction()

# Every item the target links, however indirectly, with the way it was
# reached ("a -> b -> Qt6::Widgets").
function(_vq_link_huelle start ergebnis wege)
  set(gesehen "")
  set(gesehen_wege "")
  set(offen ${start})
  set(offen_wege "${start}")
  while(offen)
    list(POP_FRONT offen t)
    list(POP_FRONT offen_wege weg)
    if(t IN_LIST gesehen)
      continue()
    endif()
    list(APPEND gesehen ${t})
    list(APPEND gesehen_wege "${weg}")
    if(NOT TARGET ${t})
      continue()
    endif()
    set(folge "")
    get_target_property(echt ${t} ALIASED_TARGET)
    if(echt)
      list(APPEND folge ${echt})
    endif()
    foreach(eigenschaft LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${eigenschaft})
      if(NOT libs)
        continue()
      endif()
      foreach(l IN LISTS libs)
        _vq_link_namen("${l}" namen)
        list(APPEND folge ${namen})
      endforeach()
    endforeach()
    foreach(n IN LISTS folge)
      list(APPEND offen ${n})
      list(APPEND offen_wege "${weg} -> ${n}")
    endforeach()
  endwhile()
  set(${ergebnis} ${gesehen} PARENT_SCOPE)
  set(${wege} "${gesehen_wege}" PARENT_SCOPE)
endfunction()

function(_vq_pruefe_ohne_widgets target)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "vq_ohne_widgets: ${target} is not a target")
  endif()
  _vq_link_huelle(${target} huelle wege)
  foreach(t weg IN ZIP_LISTS huelle wege)
    _vq_ist_widgets("${t}" widgets)
    if(widgets)
      message(FATAL_ERROR "${target} must stay free of Qt Widgets, but links ${t}: ${weg}")
    endif()
  endforeach()
endfunction()

function(vq_ohne_widgets target)
  # Deferred calls see their arguments only when they run: the name goes in
  # as text.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _vq_pruefe_ohne_widgets [[${target}]])")
endfunction()
