# Read by cpack before it packages: a Debian package is made only where
# dpkg-shlibdeps can tell what it depends on. CPack finds the program files
# it hands that tool with file.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(tool_and_package dpkg-shlibdeps:dpkg-dev file:file)
    string(REPLACE ":" ";" tool_and_package ${tool_and_package})
    list(GET tool_and_package 0 tool)
    list(GET tool_and_package 1 package)
    find_program(CFGCONV_HAVE_${tool} ${tool})
    if(NOT CFGCONV_HAVE_${tool})
      message(FATAL_ERROR "${tool} is missing (Debian package ${package}): "
                          "the package's dependencies cannot be told")
    endif()
  endforeach()
endif()
