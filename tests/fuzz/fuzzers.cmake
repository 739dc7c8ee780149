# The libFuzzer targets: the whole of a fuzz build tree (TNZ_FUZZERS=ON,
# clang++, build type Fuzz; `scripts/build.sh fuzz` makes it in build-fuzz/,
# and `scripts/build.sh release` too). The release tree's fuzz tests run the
# binaries from its fuzzers/ folder (TNZ_FUZZ_DIR).
#
# Each target names the sources it fuzzes, with the fuzzer's program hooks
# (they end nothing, they throw) in place of the program's. Sources that
# several targets compile alike are compiled once, in object libraries.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang++ (-DCMAKE_CXX_COMPILER=clang++)")
endif()
if(NOT CMAKE_BUILD_TYPE STREQUAL "Fuzz")
  message(FATAL_ERROR "The fuzz targets are built with -DCMAKE_BUILD_TYPE=Fuzz")
endif()
find_package(LibXml2 REQUIRED)

set(root ${CMAKE_SOURCE_DIR})
set(fuzz_hooks ${root}/delta/tests/fuzz/fuzz_hooks.cpp)

# fuzz_target(<name> SOURCES ... OBJECTS <object libraries> [LIBS ...])
function(fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;OBJECTS;LIBS;DEFINITIONS" ${ARGN})
  set(objects)
  foreach(o ${F_OBJECTS})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_executable(${name} ${F_SOURCES} ${objects})
  target_compile_definitions(${name} PRIVATE ${F_DEFINITIONS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
endfunction()

# --- the readers of the release and the deltas (single-user) ---------------------------
add_library(fuzz_base_core OBJECT ${root}/base/check.cpp ${root}/base/hooks.cpp ${root}/base/data_files.cpp)
target_compile_definitions(fuzz_base_core PRIVATE TNZ_INSTALL_BINDIR="${CMAKE_INSTALL_BINDIR}"
                                                  TNZ_INSTALL_DATADIR="${TNZ_INSTALL_DATA_DIR}")
add_library(fuzz_delta OBJECT
  ${root}/delta/offcycle.cpp ${root}/delta/directory_kinds.cpp ${root}/delta/product_kinds.cpp
  ${root}/delta/parse.cpp ${root}/delta/store.cpp)
target_link_libraries(fuzz_delta PRIVATE LibXml2::LibXml2)

fuzz_target(response_fuzzer
  SOURCES ${fuzz_hooks} ${root}/delta/tests/fuzz/response_fuzzer.cpp
  OBJECTS fuzz_base_core fuzz_delta
  LIBS LibXml2::LibXml2)

# Every release reader and what it needs, but not end_build: the target has
# its own.
fuzz_target(release_fuzzer
  SOURCES
    ${root}/dirmill/logs.cpp ${root}/dirmill/directory_model.cpp ${root}/dirmill/reading/flatfile.cpp
    ${root}/dirmill/reading/city_zip_readers.cpp ${root}/dirmill/reading/florist_readers.cpp
    ${root}/dirmill/reading/master_readers.cpp ${root}/dirmill/product_catalogue.cpp
    ${root}/dirmill/reading/product_flatfiles.cpp ${root}/dirmill/reading/product_xml.cpp
    ${root}/dirfiles/product_model.cpp
    ${fuzz_hooks} ${root}/dirmill/tests/fuzz/release_fuzzer.cpp
  OBJECTS fuzz_base_core fuzz_delta
  LIBS LibXml2::LibXml2)

fuzz_target(loader_fuzzer
  SOURCES
    ${root}/forms/screen_files/screen_file.cpp ${root}/forms/screen_files/loader.cpp
    ${root}/tools/scrc/screen_text.cpp
    ${fuzz_hooks} ${root}/forms/tests/fuzz/loader_fuzzer.cpp
  OBJECTS fuzz_base_core)

# --- the multi-user handler and the lookup (ISAM_MULTI_USER=1) --------------------------
add_library(fuzz_lookup_core OBJECT
  ${root}/base/check.cpp ${root}/base/clock.cpp ${root}/base/fixed_text.cpp
  ${root}/base/hooks.cpp ${root}/base/numeric_fields.cpp ${root}/base/panel_convert.cpp
  ${root}/base/streams.cpp ${root}/base/text_utils.cpp
  ${root}/isam/format.cpp ${root}/isam/journal_file.cpp ${root}/isam/journal.cpp
  ${root}/isam/file_tables.cpp ${root}/isam/file_descriptors.cpp ${root}/isam/file_open.cpp
  ${root}/isam/file_create.cpp ${root}/isam/file_headers.cpp ${root}/isam/file_io.cpp
  ${root}/isam/file_map.cpp ${root}/isam/file_growth.cpp ${root}/isam/fixed_records.cpp
  ${root}/isam/locking.cpp ${root}/isam/keys.cpp ${root}/isam/index_layer.cpp
  ${root}/isam/index_update.cpp ${root}/isam/varspace.cpp ${root}/isam/record_calls.cpp
  ${root}/isam/reading_calls.cpp ${root}/isam/assist.cpp ${root}/isam/key_form.cpp
  ${root}/dirfiles/directory_files.cpp ${root}/dirfiles/records.cpp
  ${root}/dirfiles/publish_lock.cpp
  ${root}/shopseek/core/lookup.cpp ${root}/shopseek/core/directory_open.cpp ${root}/shopseek/core/options.cpp
  ${root}/shopseek/core/postal.cpp ${root}/shopseek/core/wireserv.cpp)
target_compile_definitions(fuzz_lookup_core PRIVATE ISAM_MULTI_USER=1)

# A damaged directory looked up by florist code and checked by isamcheck.
fuzz_target(directory_fuzzer
  SOURCES
    ${root}/tools/isamcheck/check.cpp
    ${fuzz_hooks} ${root}/isam/tests/fuzz/directory_fuzzer.cpp
  OBJECTS fuzz_lookup_core
  DEFINITIONS ISAM_MULTI_USER=1)

# The florist search as the interactive search makes it.
fuzz_target(search_fuzzer
  SOURCES
    ${root}/base/coded_fields.cpp ${root}/base/value_list.cpp
    ${root}/dirfiles/weights_file.cpp ${root}/dirfiles/products_file.cpp
    ${root}/dirfiles/notes_record.cpp ${root}/shopseek/core/country.cpp ${root}/shopseek/core/serving.cpp
    ${root}/shopseek/core/places.cpp ${root}/shopseek/core/notes.cpp ${root}/shopseek/core/rotation.cpp
    ${root}/shopseek/core/eproduct.cpp ${root}/shopseek/core/search_criteria.cpp
    ${root}/shopseek/core/florist_line.cpp ${root}/shopseek/core/florist_search.cpp
    ${fuzz_hooks} ${root}/shopseek/tests/fuzz/search_fuzzer.cpp
  OBJECTS fuzz_lookup_core
  DEFINITIONS ISAM_MULTI_USER=1)

# Every target above compiles with the project's options and include folder.
get_property(fuzz_targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
foreach(t ${fuzz_targets})
  get_target_property(kind ${t} TYPE)
  if(NOT kind STREQUAL "INTERFACE_LIBRARY" AND NOT t STREQUAL "tnz_options")
    target_link_libraries(${t} PRIVATE tnz_options)
  endif()
endforeach()
