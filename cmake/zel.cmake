# zel_program(NAME SOURCES... [ALIASES name...] [LIBS lib...])
# Builds one phone program into build/bin and links each alias name to it,
# so a program that tells its job by its invocation name runs as on the phone.
function(zel_program name)
  cmake_parse_arguments(P "" "" "SOURCES;ALIASES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES} ${P_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE zelsys zelplat ${P_LIBS})
  foreach(alias ${P_ALIASES})
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${name} ${ZEL_BIN_DIR}/${alias}
      VERBATIM)
  endforeach()
endfunction()

# zel_test(NAME SOURCES... [LIBS lib...]): a GoogleTest binary registered with CTest.
# Test binaries stay out of build/bin so a phone root only ever holds programs.
function(zel_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE zelkit zelsys zelplat GTest::gtest GTest::gtest_main ${T_LIBS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 120)
endfunction()

# zel_add_subfolders(): adds every subfolder of the calling folder that has a
# CMakeLists.txt of its own, in name order, so a new component needs no line here.
function(zel_add_subfolders)
  file(GLOB entries RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(e ${entries})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${e}/CMakeLists.txt)
      add_subdirectory(${e})
    endif()
  endforeach()
endfunction()
