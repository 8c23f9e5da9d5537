# The Windows program as a ZIP: cpack in the build tree makes
# cfgconv-VERSION-win64.zip with cfgconv.exe stripped of its debug
# information, and, as text with CR LF line ends that Notepad shows as
# lines, a README for Windows, the licence and the manual (made with groff
# where it is there).
install(TARGETS cfgconv RUNTIME DESTINATION .)
configure_file(${PROJECT_SOURCE_DIR}/doc/windows-readme.txt.in
               ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE
               ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt
              ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
        DESTINATION .)
set(CPACK_STRIP_FILES ON)
find_program(CFGCONV_GROFF groff)
if(CFGCONV_GROFF)
  set(manual_text ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.txt)
  add_custom_command(OUTPUT ${manual_text}
    COMMAND ${CFGCONV_GROFF} -man -Tascii -P-cbou
            ${CMAKE_CURRENT_BINARY_DIR}/cfgconv.1 | sed "s/$/\\r/" >
            ${manual_text}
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
