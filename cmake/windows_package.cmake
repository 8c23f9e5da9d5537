# The Windows program as a ZIP: cpack in the build tree makes
# cfgconv-VERSION-win64.zip with cfgconv.exe, the README, the licence and the
# manual as plain text (made with groff where it is there).
install(TARGETS cfgconv RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION .)
find_program(CFGCONV_GROFF groff)
if(CFGCONV_GROFF)
  set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CFGCONV_GROFF} -man -Tascii -P-cbou
            ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.1 > ${manual_text}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.1
    VERBATIM)
  add_custom_target(manual_text ALL DEPENDS ${manual_text})
  install(FILES ${manual_text} DESTINATION .)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cfgconv)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
include(CPack)
