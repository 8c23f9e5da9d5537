# The fuzz targets: tests/fuzz/NAME_fuzzer.cc each, as CFGCONV_FUZZ_TARGETS.
file(GLOB fuzzer_sources CONFIGURE_DEPENDS
     ${CMAKE_CURRENT_LIST_DIR}/*_fuzzer.cc)
set(CFGCONV_FUZZ_TARGETS)
foreach(source ${fuzzer_sources})
  get_filename_component(name ${source} NAME_WE)
  string(REGEX REPLACE "_fuzzer$" "" name ${name})
  list(APPEND CFGCONV_FUZZ_TARGETS ${name})
endforeach()
