# Each case of a GoogleTest program as its own CTest test (gtest_discover_tests):
#
#   sdx_add_gtest(<target> [ENVIRONMENT VAR=value] [THREADED <gtest filter>])
#
# The cases that run our code on several threads carry the label `threaded`, which
# `./test --tsan` selects: THREADED names them with a --gtest_filter pattern, and the
# program is then listed twice, once with the pattern and once without it. The listing runs after each link with a timeout generous enough for a
# sanitizer build. gtest_discover_tests hands its PROPERTIES over flattened, so
# ENVIRONMENT takes one variable. A parameterized case is named by its suffix alone
# (Engines/Suite.Case/SQLite), without the parameter's bytes after it.
include(GoogleTest)

function(sdx_add_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ENVIRONMENT;THREADED" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "sdx_add_gtest(${target}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(common DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  set(environment "")
  if(arg_ENVIRONMENT)
    set(environment ENVIRONMENT ${arg_ENVIRONMENT})
  endif()

  if(arg_THREADED)
    add_dependencies(threaded_tests ${target})
    gtest_discover_tests(${target} ${common} TEST_FILTER ${arg_THREADED}
                         PROPERTIES ${environment} LABELS threaded)
    gtest_discover_tests(${target} ${common} TEST_FILTER -${arg_THREADED}
                         PROPERTIES ${environment})
  else()
    gtest_discover_tests(${target} ${common} PROPERTIES ${environment})
  endif()
endfunction()
