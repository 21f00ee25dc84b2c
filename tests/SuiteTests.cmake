# Run after a test program is built: writes OUTPUT, the CTest file that runs
# each of the program's suites (those FILTER selects) as one test, its cases
# in one process.
#   cmake -DPROGRAM=<file> -DFILTER=<gtest filter> -DLABELS=<label>
#         -DENVIRONMENT=<VAR=value;...> -DOUTPUT=<file> -P SuiteTests.cmake
# The listing runs with ENVIRONMENT too: the application's programs make their
# QApplication before they list.
# A listing that names no suite fails the build, as does a filter's Suite.*
# that names none the program has: either would leave tests that never run
# and that nothing reports. What ctest reports is each program's exit code:
# a DISABLED_ case is listed and counted but never runs, and a case that
# calls GTEST_SKIP passes, so a suite whose cases are all disabled or all
# skip is a passed test; the skips show only in its output.
foreach(variable IN LISTS ENVIRONMENT)
  if(NOT variable MATCHES "^([^=]+)=(.*)$")
    message(FATAL_ERROR "ENVIRONMENT holds \"${variable}\", not VAR=value")
  endif()
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
# A failed listing leaves no file behind: ctest then shows the program as not built.
file(REMOVE "${OUTPUT}")
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${FILTER}"
  TIMEOUT 60 OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} did not list its tests (${result}):\n${listing}${errors}")
endif()

# The listing names a suite at the line's start, with a dot and perhaps a type
# parameter's comment; its cases follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(suites "")
set(content "")
function(add_suite)
  if(suite)
    # COST: ctest starts the larger suites first, so that none starts last.
    string(APPEND content
      "add_test([==[${suite}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES COST ${cases}"
      " LABELS [==[${LABELS}]==] ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
    set(content "${content}" PARENT_SCOPE)
  endif()
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.(  #.*)?$")
    add_suite()
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cases 0)
  elseif(suite AND line MATCHES "^  [A-Za-z_]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
add_suite()

if(NOT suites)
  message(FATAL_ERROR "${PROGRAM} lists no test that the filter \"${FILTER}\" selects:\n${listing}${errors}")
endif()
if(NOT FILTER MATCHES "^-")
  string(REPLACE ":" ";" patterns "${FILTER}")
  foreach(pattern IN LISTS patterns)
    if(NOT pattern MATCHES "^([A-Za-z0-9_/]+)\\.\\*$")
      continue()
    endif()
    list(FIND suites "${CMAKE_MATCH_1}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${PROGRAM} has no suite ${CMAKE_MATCH_1}, which the filter \"${FILTER}\" names:\n${listing}${errors}")
    endif()
  endforeach()
endif()
file(WRITE "${OUTPUT}" "${content}")
