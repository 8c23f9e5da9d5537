# A Debian package of the same files: cpack -G DEB in the build tree.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cfgconv)
set(CPACK_PACKAGE_VENDOR "cfgconv developers")
set(CPACK_PACKAGE_CONTACT "cfgconv developers <cfgconv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34)")
# The summary line comes first; CPack indents these lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"cfgconv NAME reads NAME.CFG as DOS text, appends ,1 to the value of every
entry whose key is an integer, puts 1, in front of the value of every entry
whose key begins with O, drops lines without =, and puts the result in
NAME.CFG's place.")
include(CPack)
