# Installation: `cmake --install BUILD [--prefix DIR]` (or `make install
# PREFIX=DIR`). The host, its modules and the platform library go together
# into lib/in_zevra/, as the host loads in_zevra.so and the UI libraries from
# beside itself; bin/ holds links to the commands. The demo template and the
# schemas go to share/in_zevra/db, the page's files (built into zevrauid.so)
# to share/in_zevra/web, the documentation to share/doc/in_zevra, and the
# systemd units for the host and the wall kiosk to lib/systemd.
include(GNUInstallDirs)

set(ZEVRA_INSTALL_PKGLIBDIR ${CMAKE_INSTALL_LIBDIR}/in_zevra)
set(ZEVRA_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/in_zevra)
set(ZEVRA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/in_zevra)

set(ZEVRA_INSTALLED_TARGETS qxplatform in_zevra zevrauid zevra-consoleui zevra-host zevra-mkdemo zevra-camsim)
foreach(target IN LISTS ZEVRA_INSTALLED_TARGETS)
  if(TARGET ${target})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target}
      RUNTIME DESTINATION ${ZEVRA_INSTALL_PKGLIBDIR}
      LIBRARY DESTINATION ${ZEVRA_INSTALL_PKGLIBDIR}
      ARCHIVE EXCLUDE_FROM_ALL)
  endif()
endforeach()
install(PROGRAMS tools/install/zevra-wall-kiosk DESTINATION ${ZEVRA_INSTALL_PKGLIBDIR})

# bin/: relative links, so that the tree can be moved or staged as a whole
file(RELATIVE_PATH ZEVRA_BIN_TO_PKGLIB /${CMAKE_INSTALL_BINDIR} /${ZEVRA_INSTALL_PKGLIBDIR})
foreach(command IN ITEMS zevra-host zevra-mkdemo zevra-camsim zevra-wall-kiosk)
  install(CODE "
    set(bindir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    file(MAKE_DIRECTORY \"\${bindir}\")
    file(CREATE_LINK \"${ZEVRA_BIN_TO_PKGLIB}/${command}\" \"\${bindir}/${command}\" SYMBOLIC)
    message(STATUS \"Installing: \${bindir}/${command} -> ${ZEVRA_BIN_TO_PKGLIB}/${command}\")")
endforeach()

# an installed zevra-mkdemo finds the template and the schema from its own place
file(RELATIVE_PATH ZEVRA_PKGLIB_TO_DATA /${ZEVRA_INSTALL_PKGLIBDIR} /${ZEVRA_INSTALL_DATADIR})
target_compile_definitions(zevra-mkdemo PRIVATE ZEVRA_INSTALLED_DATA="${ZEVRA_PKGLIB_TO_DATA}")
install(FILES db/schema_sqlite.sql db/schema_postgresql.sql DESTINATION ${ZEVRA_INSTALL_DATADIR}/db)
install(DIRECTORY db/demo DESTINATION ${ZEVRA_INSTALL_DATADIR}/db)
install(DIRECTORY tools/zevrauid/web/ DESTINATION ${ZEVRA_INSTALL_DATADIR}/web)
install(FILES README.md tools/zevrauid/API.md DESTINATION ${ZEVRA_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${ZEVRA_INSTALL_DOCDIR}/docs)

# the units name the installed commands by their full paths
set(ZEVRA_UNIT_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(tools/install/zevra-host.service.in ${CMAKE_BINARY_DIR}/systemd/zevra-host.service @ONLY)
configure_file(tools/install/zevra-wall@.service.in ${CMAKE_BINARY_DIR}/systemd/zevra-wall@.service @ONLY)
# lib/systemd/ under the prefix is where systemd looks, whatever the libdir
install(FILES ${CMAKE_BINARY_DIR}/systemd/zevra-host.service DESTINATION lib/systemd/system)
install(FILES ${CMAKE_BINARY_DIR}/systemd/zevra-wall@.service DESTINATION lib/systemd/user)
