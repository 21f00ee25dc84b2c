# Run after a test program is built: writes OUTPUT, the CTest file that runs
# each of the program's suites (those FILTER selects) as one test, its cases
# in one process.
#   cmake -DPROGRAM=<file> -DFILTER=<gtest filter> -DLABELS=<label>
#         -DENVIRONMENT=<VAR=value;...> -DOUTPUT=<file> -P SuiteTests.cmake
# The listing runs with ENVIRONMENT too: the application's programs make their
# QApplication before they list.
foreach(variable IN LISTS ENVIRONMENT)
  if(NOT variable MATCHES "^([^=]+)=(.*)$")
    message(FATAL_ERROR "ENVIRONMENT holds \"${variable}\", not VAR=value")
  endif()
  set(ENV{${CMAKE_MATCH_1}} "${CMAKE_MATCH_2}")
endforeach()
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests "--gtest_filter=${FILTER}"
  TIMEOUT 60 OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} did not list its tests (${result}):\n${listing}${errors}")
endif()

# The listing names a suite at the line's start, with a dot and perhaps a type
# parameter's comment; its cases follow, indented.
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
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
    set(cases 0)
  elseif(suite AND line MATCHES "^  [A-Za-z_]")
    math(EXPR cases "${cases} + 1")
  endif()
endforeach()
add_suite()
file(WRITE "${OUTPUT}" "${content}")
