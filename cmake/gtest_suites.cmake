# Run after a test executable is linked: lists its GoogleTest suites and writes OUT, a CTest file that
# registers each suite as one test, all of its cases in one process. A process per case costs an
# instrumented tree about a quarter of a second each, more than most cases take.
# Inputs: EXE, PREFIX (the executable's name, to keep suite names of two executables apart), DIR (the
# working directory), OUT, and PROPERTIES (key;value;... for set_tests_properties).
execute_process(COMMAND "${EXE}" --gtest_list_tests
  WORKING_DIRECTORY "${DIR}" OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXE} failed (${result}):\n${listing}\n${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
string(REPLACE "|" ";" PROPERTIES "${PROPERTIES}")
set(text "")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with a dot, maybe followed by a type comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_")
      continue()
    endif()
    set(name "${PREFIX}.${suite}")
    string(APPEND text "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n")
    string(APPEND text "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==]")
    foreach(item IN LISTS PROPERTIES)
      string(APPEND text " [==[${item}]==]")
    endforeach()
    string(APPEND text ")\n")
  endif()
endforeach()
file(WRITE "${OUT}" "${text}")
