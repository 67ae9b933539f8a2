# Script run after a Qt Test program is linked (see QtTestDiscovery.cmake): lists the
# program's test functions and writes the CTest file that adds one test for each, and the
# list <target>_TESTS of their names.
# Inputs: TEST_TARGET, TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_DISCOVERY_TIMEOUT, CTEST_FILE.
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

string(REPLACE "\n" ";" lines "${output}")
set(script "")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    set(function ${CMAKE_MATCH_1})
    string(APPEND script
      "add_test(${TEST_TARGET}.${function} [==[${TEST_EXECUTABLE}]==] ${function})\n")
    list(APPEND names ${TEST_TARGET}.${function})
  endif()
endforeach()
if(NOT names)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} -functions listed no test functions:\n${output}${errors}")
endif()
file(WRITE ${CTEST_FILE} "${script}set(${TEST_TARGET}_TESTS ${names})\n")
