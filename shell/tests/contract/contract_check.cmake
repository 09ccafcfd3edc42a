# The tool contract is checked by the compiler: the probe tool builds whole, and fails to build,
# through the registry's constraint, once each operation of the contract is left out or misspelt.
# A document tool supplies its document, its panes and its open requests; a tool without a document
# builds with the operations every tool has.
# Run as: cmake -DCXX=<compiler> -DSTD=<its C++23 option> -DSOURCE_DIR=<tree> -DPROBE=<probe_tool.cpp>
#         -P contract_check.cmake
set(operations open reload save save_path take_save_as_request save_as_start is_modified unsaved shown
               status_line drop_status draw take_open_request)

function(compile result output)
  execute_process(COMMAND ${CXX} ${STD} -fsyntax-only -I${SOURCE_DIR} ${ARGN} ${PROBE}
                  RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${result} ${code} PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

function(expect_builds)
  compile(code text ${ARGN})
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "the probe tool (${ARGN}) does not build:\n${text}")
  endif()
endfunction()

# Refused by the contract itself, not by some other error: g++ names the constraint "Contract<T>",
# clang says the type "does not satisfy 'Contract'".
function(expect_refused)
  compile(code text ${ARGN})
  if(code EQUAL 0)
    message(FATAL_ERROR "a tool with ${ARGN} builds")
  endif()
  if(NOT text MATCHES "Contract<T>|satisfy 'Contract'")
    message(FATAL_ERROR "a tool with ${ARGN} fails, but not on the contract:\n${text}")
  endif()
endfunction()

expect_builds()
expect_builds(-DWITHOUT_DOCUMENT)
foreach(operation IN LISTS operations)
  expect_refused(-DLACKS_${operation})
endforeach()
expect_refused(-DLACKS_is_modified -DMISSPELT_is_modified)
foreach(operation open reload panel_ui)
  expect_refused(-DWITHOUT_DOCUMENT -DLACKS_${operation})
endforeach()
