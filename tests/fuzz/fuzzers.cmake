# The libFuzzer targets (TNZ_FUZZERS=ON), in fuzzers/ of the build tree: each
# fuzz entry point linked against the libraries it fuzzes, which that option
# compiles for libFuzzer. The fuzz tests run them (tnz_fuzz_test).
#
# Each target links the fuzzer's program hooks (they end nothing, they throw)
# in place of a program's. An entry point may define a routine of a library
# itself (end_build, the lookup's result writers, ct_open): its definition
# comes first on the link line, so the archive's is never pulled in.
add_library(fuzz_hooks OBJECT ${CMAKE_SOURCE_DIR}/delta/tests/fuzz/fuzz_hooks.cpp)
target_link_libraries(fuzz_hooks PUBLIC base)

add_custom_target(fuzzers)

# fuzz_target(<name> <entry point> <libraries>...)
function(fuzz_target name entry)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/${entry})
  target_link_libraries(${name} PRIVATE fuzz_hooks ${ARGN})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  add_dependencies(fuzzers ${name})
endfunction()

# The delta responses and the release readers (single-user).
fuzz_target(response_fuzzer delta/tests/fuzz/response_fuzzer.cpp delta)
fuzz_target(release_fuzzer dirmill/tests/fuzz/release_fuzzer.cpp dirmill_lib)
fuzz_target(loader_fuzzer forms/tests/fuzz/loader_fuzzer.cpp forms scrtext)

# The multi-user handler under the lookup: a damaged directory looked up by
# florist code and checked by isamcheck, and the florist search as the
# interactive search makes it.
fuzz_target(directory_fuzzer isam/tests/fuzz/directory_fuzzer.cpp shopseek_lib isamcheck_lib)
fuzz_target(search_fuzzer shopseek/tests/fuzz/search_fuzzer.cpp shopseek_lib)
