# quorlin_test(<name> [GPU] SOURCES ... LIBS ...): one GoogleTest executable registered with CTest.
# GPU marks a suite that drives a GL context or a window: in a sanitizer tree it runs without leak
# detection, since the GL driver keeps its allocations until exit; every other check still holds.
function(quorlin_test name)
  cmake_parse_arguments(T "GPU" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  # Each GoogleTest suite is one CTest test: its cases share one process.
  set(properties TIMEOUT 600 LABELS unit)
  if(T_GPU AND QUORLIN_SANITIZE)
    list(APPEND properties ENVIRONMENT ASAN_OPTIONS=detect_leaks=0)
  endif()
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  string(REPLACE ";" "|" joined "${properties}")
  add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${suites}
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${name}> -DPREFIX=${name} -DDIR=${CMAKE_CURRENT_BINARY_DIR}
            -DOUT=${suites} "-DPROPERTIES=${joined}" -P ${PROJECT_SOURCE_DIR}/cmake/gtest_suites.cmake
    VERBATIM)
  # Until the executable is built, one test that says so.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include} "if(EXISTS [==[${suites}]==])\n  include([==[${suites}]==])\nelse()\n"
    "  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  set_property(GLOBAL APPEND PROPERTY QUORLIN_TEST_TARGETS ${name})
endfunction()

# quorlin_embed_glsl(<target> HEADER <path> NAMESPACE <ns> FILES <glsl files>...): turns each GLSL file
# into a string constant in a generated header, so the program needs no shader files at run time. The
# header (included as "<path>", e.g. "canvas2d/embedded_shaders.h") holds, in namespace <ns>, one
# `std::string_view <file name with non-alphanumerics as _>` per file (fill.glsl -> fill_glsl) and
# `all`, an array of {name, glsl} for the test that links every shader.
function(quorlin_embed_glsl target)
  cmake_parse_arguments(E "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  set(out ${CMAKE_BINARY_DIR}/embedded/${E_HEADER})
  set(sources "")
  foreach(file IN LISTS E_FILES)
    get_filename_component(absolute ${file} ABSOLUTE)
    list(APPEND sources ${absolute})
  endforeach()
  string(REPLACE ";" "|" joined "${sources}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${E_NAMESPACE} "-DFILES=${joined}"
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_glsl.cmake
    DEPENDS ${sources} ${PROJECT_SOURCE_DIR}/cmake/embed_glsl.cmake
    COMMENT "Embedding shaders into ${E_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/embedded)
endfunction()

# quorlin_add_subfolders(): adds every subfolder of the calling folder that has a CMakeLists.txt, for
# folders whose parts are libraries of their own (targets may name each other in any order: CMake
# resolves them when it generates the build).
function(quorlin_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# quorlin_libgit2_headers(target): the target compiles against libgit2's headers and opens the
# library itself at its first use (base/loaded_library.h). The name it opens comes from the version
# of those headers, so the structures it passes match the library it gets.
function(quorlin_libgit2_headers target)
  pkg_check_modules(LIBGIT2 REQUIRED libgit2)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" abi "${LIBGIT2_VERSION}")
  target_include_directories(${target} PRIVATE ${LIBGIT2_INCLUDE_DIRS})
  target_compile_definitions(${target} PRIVATE QUORLIN_LIBGIT2_SONAME="libgit2.so.${abi}")
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
