# Runs at install time (Quillbank/desktop/CMakeLists.txt): writes the desktop
# entry with the app's installed path, wherever --prefix put it, and installs
# it. Expects VQ_ENTRY_TEMPLATE, VQ_ENTRY_OUT, VQ_APP_ID, VQ_BINDIR and
# VQ_DATADIR (the last two as GNUInstallDirs gives them).
if(IS_ABSOLUTE "${VQ_BINDIR}")
  set(program "${VQ_BINDIR}/Quillbank")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${VQ_BINDIR}/Quillbank")
endif()
if(program MATCHES "[\r\n\t]")
  message(FATAL_ERROR "The desktop entry cannot name a program path with control characters: ${program}")
endif()

# The Exec line quotes a path with reserved characters and escapes ", `, $
# and \ inside the quotes; % is doubled. Then, as in every string value,
# each backslash is doubled.
set(exec "${program}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \"'\\\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "\\" "\\\\" VQ_ENTRY_EXEC "${exec}")
string(REPLACE "\\" "\\\\" VQ_ENTRY_TRYEXEC "${program}")

file(READ "${VQ_ENTRY_TEMPLATE}" text)
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${VQ_ENTRY_OUT}/${VQ_APP_ID}.desktop" "${text}")
if(IS_ABSOLUTE "${VQ_DATADIR}")
  set(destination "${VQ_DATADIR}/applications")
else()
  set(destination "${CMAKE_INSTALL_PREFIX}/${VQ_DATADIR}/applications")
endif()
file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${VQ_ENTRY_OUT}/${VQ_APP_ID}.desktop")
