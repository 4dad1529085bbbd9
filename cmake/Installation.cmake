# What `cmake --install <build> [--prefix P]` puts where: the app and the
# file-manager host in bin/, the core library in a folder of its own below
# lib/ (the programs find it relative to themselves), the desktop entry and
# the application icon below share/ (Quillbank/desktop). Nothing else has an
# install rule: test server, tour, benchmarks and tests stay in the build.
include(GNUInstallDirs)

set(VQ_APP_ID de.varnel.quillbank)
set(VQ_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/quillbank)

# vq_install_program(<target>): installs the program into bin/, finding the
# core library from there.
function(vq_install_program target)
  file(RELATIVE_PATH to_lib /${CMAKE_INSTALL_BINDIR} /${VQ_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
