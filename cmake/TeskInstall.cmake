# What `cmake --install` puts in place, by component:
#   runtime      libteskservice.so.6 and its soname link
#   development  the public header, libteskservice.so, teskservice.pc and the
#                CMake package (target teskservice::teskservice)
#   tool         the teskservice program and its manual page (compressed)
#   standin      the stand-in platform (libteskcore.so.6, libtesksdk.so.6),
#                its headers, teskplatform.pc, its root helper tesk-standin and its
#                program watcher <libdir>/teskcore/tesk-watcher: the runtime needs a platform,
#                and a generic Linux machine has none of its own
include(CMakePackageConfigHelpers)

set(TESK_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/teskservice)
set(TESK_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installs a program of the project into the bin folder. It finds the
# project's libraries from its own place, under any prefix, with no
# environment set and no ldconfig. Under /usr, where the Debian packages put
# it, it carries no run path: the loader searches /usr/lib itself, and
# Debian's policy forbids one.
file(RELATIVE_PATH TESK_LIBDIR_FROM_BINDIR /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
function(tesk_install_program target component)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${TESK_LIBDIR_FROM_BINDIR}")
  install(TARGETS ${target}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT ${component})
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\")
    endif()"
    COMPONENT ${component})
endfunction()

install(TARGETS teskservice
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/teskservice.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

install(TARGETS tesk_standin_core tesk_standin_sdk
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT standin
    NAMELINK_COMPONENT standin)
install(FILES ${PROJECT_SOURCE_DIR}/platform/teskcore.h ${PROJECT_SOURCE_DIR}/platform/tesksdk.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT standin)
tesk_install_program(tesk_standin_tool standin)
# Found by the stand-in beside libteskcore.so.6, wherever the tree is moved.
install(TARGETS tesk_standin_watcher
  RUNTIME DESTINATION ${CMAKE_INSTALL_LIBDIR}/teskcore
  COMPONENT standin)

if(TARGET teskservice_cli)
  tesk_install_program(teskservice_cli tool)
  # Installed compressed, as manual pages are on Debian.
  set(TESK_MAN_PAGE_GZ ${PROJECT_BINARY_DIR}/cli/teskservice.1.gz)
  add_custom_command(OUTPUT ${TESK_MAN_PAGE_GZ}
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/cli/teskservice.1 > ${TESK_MAN_PAGE_GZ}
    DEPENDS ${PROJECT_SOURCE_DIR}/cli/teskservice.1
    VERBATIM)
  add_custom_target(tesk_man_page ALL DEPENDS ${TESK_MAN_PAGE_GZ})
  install(FILES ${TESK_MAN_PAGE_GZ}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tool)
  # Where bash-completion loads completions on demand, by command name.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/teskservice.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
    RENAME teskservice
    COMPONENT tool)
endif()

# pkg-config files that find their prefix from their own place, so that the
# installed tree can be moved (a temporary prefix, a package under /usr).
file(RELATIVE_PATH TESK_PC_PREFIX_FROM_PCDIR /${TESK_PKGCONFIG_DIR} /)
foreach(name IN ITEMS teskservice teskplatform)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${name}.pc.in ${PROJECT_BINARY_DIR}/${name}.pc @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/teskservice.pc
  DESTINATION ${TESK_PKGCONFIG_DIR}
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/teskplatform.pc
  DESTINATION ${TESK_PKGCONFIG_DIR}
  COMPONENT standin)

# The package describes the installed library itself rather than exporting
# the build's target: that target links the stand-in, and an exported link to
# it would tie every caller to the stand-in instead of the platform at hand.
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/teskserviceConfig.cmake.in
  ${PROJECT_BINARY_DIR}/teskserviceConfig.cmake
  INSTALL_DESTINATION ${TESK_CMAKE_PACKAGE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/teskserviceConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/teskserviceConfig.cmake
    ${PROJECT_BINARY_DIR}/teskserviceConfigVersion.cmake
  DESTINATION ${TESK_CMAKE_PACKAGE_DIR}
  COMPONENT development)
