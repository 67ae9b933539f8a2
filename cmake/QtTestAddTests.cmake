# Script run after a Qt Test program is linked (see QtTestDiscovery.cmake): lists the
# program's test functions and writes the CTest file that registers each one.
# Inputs: TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_PROPERTIES_FILE,
# TEST_DISCOVERY_TIMEOUT, CTEST_FILE.
cmake_minimum_required(VERSION 3.25)

set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND ${TEST_EXECUTABLE} -functions
  WORKING_DIRECTORY ${TEST_WORKING_DIR}
  TIMEOUT ${TEST_DISCOVERY_TIMEOUT}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "Listing the test functions failed.\n"
                      "  Program: ${TEST_EXECUTABLE} -functions\n"
                      "  Result: ${result}\n"
                      "  Output:\n${output}${errors}")
endif()

file(READ ${TEST_PROPERTIES_FILE} properties)
string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(function ${CMAKE_MATCH_1})
    set(name ${TEST_TARGET}.${function})
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] ${function})\n"
      "set_tests_properties([==[${name}]==] PROPERTIES ${properties})\n")
    list(APPEND names ${name})
  endif()
endforeach()
if(NOT names)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test functions:\n${output}${errors}")
endif()
file(WRITE ${CTEST_FILE} "${script}")
