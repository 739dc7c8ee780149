# Helpers shared by every subsystem's CMakeLists.txt.

# What every target of the project compiles with: the warnings, and the
# repository root as its include folder (#include "base/hooks.h"). base and
# base_help carry it to every target that links them; a target that links
# neither links it itself.
add_library(tnz_options INTERFACE)
target_compile_options(tnz_options INTERFACE -Wall -Wextra -Wformat -Wformat-security
                                             $<$<BOOL:${TNZ_WERROR}>:-Werror>)
target_include_directories(tnz_options INTERFACE ${CMAKE_SOURCE_DIR})

# tnz_test_code(<target>): a test executable's own code. The code under test
# comes from the libraries, compiled as the programs are; the test's sources,
# GoogleTest's templates instantiated test by test, are compiled without
# optimisation (-Og with GCC, -O0 with clang) and without the fuzzers'
# coverage, and as one unit (GoogleTest's headers read once, not once per
# source): compiled as the libraries are, they took two thirds of a tree's
# compile time, most of it in reading those headers. The sanitizers, the
# warnings and their errors stay. Debug builds keep their flags.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TNZ_TEST_CODE_FLAGS -Og)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TNZ_TEST_CODE_FLAGS -O0)
endif()
if(TNZ_FUZZERS)
  list(APPEND TNZ_TEST_CODE_FLAGS -fno-sanitize=fuzzer-no-link)
endif()
function(tnz_test_code target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT TNZ_TEST_CODE_FLAGS)
    return()
  endif()
  target_compile_options(${target} PRIVATE ${TNZ_TEST_CODE_FLAGS})
endfunction()

# The folder of the python3 interpreter itself. The tests start python3
# hundreds of times; one that is a version manager's shim (pyenv's)
# runs shell scripts before the interpreter, a second of processor time at
# each start, and several on a busy machine: the tests find the interpreter
# first in their PATH, however ctest is run.
execute_process(COMMAND python3 -c "import sys; print(sys.executable)"
                OUTPUT_VARIABLE _tnz_python OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE _tnz_python_found ERROR_QUIET)
if(_tnz_python_found EQUAL 0 AND IS_ABSOLUTE "${_tnz_python}")
  get_filename_component(TNZ_PYTHON_DIR "${_tnz_python}" DIRECTORY)
endif()

# tnz_python_first(<test>): the test finds that interpreter first.
function(tnz_python_first test)
  if(TNZ_PYTHON_DIR)
    set_tests_properties(${test} PROPERTIES ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${TNZ_PYTHON_DIR}")
  endif()
endfunction()

# tnz_gtest(<name> SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l])
# A GoogleTest executable, registered in ctest as TNZ_GTEST_SHARDS tests
# (<name>_1, <name>_2, ...), each a process running its share of the cases
# (GoogleTest's sharding, which deals the cases out in turn). A process per
# case would start some 800 processes a run, which under the sanitizers cost
# more than most cases; shards still spread a binary over the processors.
# Run the binary with --gtest_filter for single cases.
set(TNZ_GTEST_SHARDS 4 CACHE STRING "ctest tests per GoogleTest executable")
function(tnz_gtest name)
  if(NOT TNZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tnz_test_code(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  foreach(shard RANGE 1 ${TNZ_GTEST_SHARDS})
    math(EXPR index "${shard} - 1")
    add_test(NAME ${name}_${shard} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${name}_${shard} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${TNZ_GTEST_SHARDS};GTEST_SHARD_INDEX=${index}"
      TIMEOUT 600 LABELS "unit;${T_LABELS}")
    tnz_python_first(${name}_${shard})
  endforeach()
endfunction()

# tnz_e2e(<name> COMMAND ... [LABELS ...] [COST <n>]) : an end-to-end test
# script run by ctest. COST: with several jobs, ctest starts the tests of
# the highest cost first; the end-to-end tests (50, more for the longest)
# start before the unit tests, so that no long test is left running alone
# at the end (the times of a run measured before replace these weights).
function(tnz_e2e name)
  if(NOT TNZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "COST" "COMMAND;LABELS" ${ARGN})
  if(NOT T_COST)
    set(T_COST 50)
  endif()
  add_test(NAME ${name} COMMAND ${T_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "e2e;${T_LABELS}" COST ${T_COST})
  tnz_python_first(${name})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, in
# name order (tools/, bench/ and tests/ hold one group per subfolder).
macro(tnz_add_subfolders)
  file(GLOB _tnz_children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _tnz_children)
  foreach(_tnz_child ${_tnz_children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_tnz_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_tnz_child}/CMakeLists.txt)
      add_subdirectory(${_tnz_child})
    endif()
  endforeach()
endmacro()

# tnz_screen_file(<name> SOURCE <text form> [<more text> ...] [FIELDS])
# Compiles a screen source with scrc into ${CMAKE_CURRENT_BINARY_DIR}/<name>.scr
# at build time (target <name>_scr, part of ALL); several sources are read
# as one text, in order. The path is left in <name>_SCR_FILE for programs
# and tests that load it. With FIELDS, scrc also writes the names the text
# gives its panels and fields as <name>_fields.h, included as
# "<this folder>/<name>_fields.h" (namespace <name>_fields) by the targets
# that link the interface library <name>_fields, which builds it first.
# Every <name>_scr is also a dependency of the target generated_files.
function(tnz_screen_file name)
  cmake_parse_arguments(S "FIELDS" "" "SOURCE" ${ARGN})
  set(sources)
  foreach(s ${S_SOURCE})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND sources ${abs})
  endforeach()
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.scr)
  set(outputs ${output})
  set(header_args)
  set(make_folder)
  if(S_FIELDS)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(generated ${CMAKE_BINARY_DIR}/generated)
    set(header ${generated}/${folder}/${name}_fields.h)
    list(APPEND outputs ${header})
    set(header_args --header ${header})
    # Ninja makes an output's folder itself, Make does not.
    set(make_folder COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/${folder})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    ${make_folder}
    COMMAND scrc ${header_args} ${sources} ${output}
    DEPENDS scrc ${sources}
    COMMENT "Compiling screen file ${name}.scr"
    VERBATIM)
  add_custom_target(${name}_scr ALL DEPENDS ${outputs})
  set_property(GLOBAL APPEND PROPERTY TNZ_GENERATED_TARGETS ${name}_scr)
  set(${name}_SCR_FILE ${output} PARENT_SCOPE)
  if(S_FIELDS)
    add_library(${name}_fields INTERFACE)
    target_include_directories(${name}_fields INTERFACE ${generated})
    add_dependencies(${name}_fields ${name}_scr)
  endif()
endfunction()

# tnz_fuzz_test(<name> FUZZER <target> SCRIPT <run script> WORK <folder> [ARGS ...])
# A fuzz test (label fuzz): the run script is given the fuzzer's binary (this
# tree's with TNZ_FUZZERS=ON, else the one in TNZ_FUZZ_DIR; "-" without
# either: the script then reports the test skipped, status 77), the source
# root, its work folder (kept from run to run for the corpus) in this build
# folder, then ARGS.
function(tnz_fuzz_test name)
  cmake_parse_arguments(F "" "FUZZER;SCRIPT;WORK" "ARGS" ${ARGN})
  set(binary -)
  if(TNZ_FUZZERS)
    set(binary $<TARGET_FILE:${F_FUZZER}>)
  elseif(TNZ_FUZZ_DIR)
    set(binary ${TNZ_FUZZ_DIR}/fuzzers/${F_FUZZER})
  endif()
  tnz_e2e(${name}
    COMMAND bash ${F_SCRIPT} ${binary} ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/${F_WORK} ${F_ARGS}
    LABELS fuzz)
  if(TEST ${name})
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
