# Each test function of a Qt Test program as its own CTest test, found the way
# gtest_discover_tests finds GoogleTest cases:
#
#   sdx_add_qt_test(<target> [ENVIRONMENT VAR=value...] [LABELS label...]
#                   [PROPERTIES name value...] [DISCOVERY_TIMEOUT seconds])
#
# After each link a POST_BUILD step runs `<program> -functions` under the offscreen platform
# and writes a CTest file with one `add_test(<target>.<function> <program> <function>)` per
# function. Qt Test runs initTestCase, init, cleanup and cleanupTestCase around a single
# selected function, so every test gets the fixture it would get in a whole run.
# The properties are set by the include file written here, at configure time, so that a
# change of them holds at once, without a new link. ENVIRONMENT and LABELS take lists;
# PROPERTIES takes single values. Until the program is built, ctest shows one
# `<target>_NOT_BUILT` test that fails.

set(_SDX_QT_TEST_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QtTestAddTests.cmake)

function(sdx_add_qt_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DISCOVERY_TIMEOUT" "ENVIRONMENT;LABELS;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sdx_add_qt_test(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_DISCOVERY_TIMEOUT)
    set(arg_DISCOVERY_TIMEOUT 60)
  endif()

  # Every value in brackets, so that lists and special characters reach ctest unchanged.
  # A QSKIP is a skip in CTest's summary too, never a pass.
  set(properties "WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]")
  string(APPEND properties " SKIP_REGULAR_EXPRESSION [==[SKIP   : ]==]")
  if(arg_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  if(arg_LABELS)
    string(APPEND properties " LABELS [==[${arg_LABELS}]==]")
  endif()
  list(LENGTH arg_PROPERTIES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "sdx_add_qt_test(${target}): PROPERTIES needs name value pairs")
  endif()
  while(arg_PROPERTIES)
    list(POP_FRONT arg_PROPERTIES name value)
    string(APPEND properties " ${name} [==[${value}]==]")
  endwhile()

  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_tests.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_qt_include.cmake)

  add_custom_command(TARGET ${target} POST_BUILD
    BYPRODUCTS ${tests_file}
    COMMAND ${CMAKE_COMMAND}
            -D TEST_TARGET=${target}
            -D TEST_EXECUTABLE=$<TARGET_FILE:${target}>
            -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}
            -D TEST_DISCOVERY_TIMEOUT=${arg_DISCOVERY_TIMEOUT}
            -D CTEST_FILE=${tests_file}
            -P ${_SDX_QT_TEST_SCRIPT}
    VERBATIM)

  file(WRITE ${include_file}
    "if(EXISTS [==[${tests_file}]==])\n"
    "  include([==[${tests_file}]==])\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
