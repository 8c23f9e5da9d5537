# Installation on Linux, by cmake --install or as a Debian package (cpack -G
# DEB in the build tree): the program, its manual page compressed as Debian
# keeps them, and the licence and changelog where Debian looks for them.
set(CFGCONV_MAINTAINER "cfgconv developers <cfgconv@localhost>" CACHE STRING
    "The package's maintainer, as Name <address>")
install(TARGETS cfgconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
find_program(CFGCONV_GZIP gzip REQUIRED)
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/cfgconv)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)
foreach(file cfgconv.1 changelog)
  add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
    COMMAND ${CFGCONV_GZIP} -9 -n -c ${CMAKE_CURRENT_BINARY_DIR}/${file} >
            ${CMAKE_CURRENT_BINARY_DIR}/${file}.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${file}
    VERBATIM)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.1.gz
  ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
              ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION ${doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cfgconv)
set(CPACK_PACKAGE_VENDOR "cfgconv developers")
set(CPACK_PACKAGE_CONTACT "${CFGCONV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared libraries the program loads, and the oldest versions of them it
# runs with, as dpkg-shlibdeps reads them from the program itself. Without
# that tool CPack would make a package that depends on nothing, so packaging
# stops instead (debian_package_check.cmake).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/debian_package_check.cmake)
# The summary line comes first; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"cfgconv NAME reads NAME.CFG as DOS text, appends ,1 to the value of every
entry whose key is an integer, puts 1, in front of the value of every entry
whose key begins with O, drops lines without =, and puts the result in
NAME.CFG's place.")
include(CPack)
