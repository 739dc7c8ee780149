# dirmill's program: command line, side files, staging, directory records and
# their writer, and the phases of main.

# The directory records, file definitions and publish lock; the lookup links
# them too.
add_library(dirmill_records STATIC
  ${CMAKE_CURRENT_LIST_DIR}/records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/directory_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/publish_lock.cpp
)
target_link_libraries(dirmill_records PUBLIC base)

target_sources(dirmill_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staging.cpp
  ${CMAKE_CURRENT_LIST_DIR}/writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/isam_sink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program.cpp
)
target_link_libraries(dirmill_lib PUBLIC dirmill_records delta)

add_executable(dirmill ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(dirmill PRIVATE dirmill_lib isam_s base_console)

tnz_gtest(dirmill_program_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/side_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/records_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/staging_test.cpp
  LIBS dirmill_lib base base_fake_hooks)

# End to end: the sample book through the real program.
add_executable(dirmill_dbcheck ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/dbcheck.cpp)
target_link_libraries(dirmill_dbcheck PRIVATE dirmill_records isam_s base_console)
tnz_e2e(dirmill_e2e COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/dirmill_e2e.sh
  $<TARGET_FILE:dirmill> $<TARGET_FILE:dirmill_dbcheck>
  ${CMAKE_SOURCE_DIR}/tools/genrelease/genrelease.py
  $<$<TARGET_EXISTS:isamcheck>:$<TARGET_FILE:isamcheck>>)
