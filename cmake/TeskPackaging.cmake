# Debian packages, one per install component (`cpack -G DEB` in the build folder):
#   libteskservice6     the runtime library
#   libteskservice-dev  the header, pkg-config file and CMake package
#   teskservice         the command-line tool
#   tesk-standin        the stand-in platform; it provides tesk-platform6, which
#                       the runtime depends on, so that the appliance's own
#                       platform package can provide it instead
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME teskservice)
set(CPACK_PACKAGE_VENDOR "libteskservice developers")
set(CPACK_PACKAGE_CONTACT "libteskservice developers <teskservice@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool standin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What Debian's policy asks of every package (lintian, run by .ci/packages):
# a copyright file and a compressed changelog in its documentation folder,
# and, for the packages that ship shared libraries, the ldconfig trigger.
set(TESK_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
# The project's version is written once, in project(); the changelog's newest
# entry must name it, or the packages would carry another.
file(STRINGS ${TESK_DEBIAN_DIR}/changelog TESK_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TESK_CHANGELOG_TOP MATCHES "^teskservice \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog's newest entry is '${TESK_CHANGELOG_TOP}', "
    "but the project's version is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION} at its top.")
endif()
set(TESK_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${TESK_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/debian
  COMMAND gzip -9nc ${TESK_DEBIAN_DIR}/changelog > ${TESK_CHANGELOG_GZ}
  DEPENDS ${TESK_DEBIAN_DIR}/changelog
  VERBATIM)
add_custom_target(tesk_debian_changelog ALL DEPENDS ${TESK_CHANGELOG_GZ})
foreach(component_package IN ITEMS runtime:libteskservice6 development:libteskservice-dev
                                   tool:teskservice standin:tesk-standin)
  string(REPLACE ":" ";" component_package ${component_package})
  list(GET component_package 0 component)
  list(GET component_package 1 package)
  install(FILES ${TESK_DEBIAN_DIR}/copyright ${TESK_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
    COMPONENT ${component})
endforeach()
install(FILES ${TESK_DEBIAN_DIR}/tesk-standin.lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
  RENAME tesk-standin
  COMPONENT standin)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${TESK_DEBIAN_DIR}/triggers)
set(CPACK_DEBIAN_STANDIN_PACKAGE_CONTROL_EXTRA ${TESK_DEBIAN_DIR}/triggers)

# C runtime and C++ runtime dependencies come from dpkg-shlibdeps; the
# project's own libraries are left to the package relations below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src ${PROJECT_BINARY_DIR}/standin)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libteskservice6)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "The runtime library libteskservice.so.6, which acts on whole groups of
the appliance's system services: attribute questions, listing by type,
restart and reload, pause and resume by reason, add-on switching, the users
of shares and volumes, and the volume maps.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS tesk-platform6)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libteskservice-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "Development files: the C header teskservice.h, the link libteskservice.so,
the pkg-config file teskservice.pc and the CMake package teskservice
(target teskservice::teskservice).")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME teskservice)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_TOOL_DESCRIPTION "The command-line tool teskservice, which runs every operation of the
library from a shell.")
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)

set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME tesk-standin)
set(CPACK_DEBIAN_STANDIN_DESCRIPTION "The stand-in platform for generic Linux: libteskcore.so.6 and
libtesksdk.so.6, backed by a folder of plain text files (TESK_ROOT), with
their headers and the pkg-config file teskplatform.pc.")
set(CPACK_DEBIAN_STANDIN_PACKAGE_PROVIDES tesk-platform6)

include(CPack)
