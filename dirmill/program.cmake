# dirmill's program: command line, logs, side files, staging, directory
# records and their writer, and the phases of main.
target_sources(dirmill_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/side_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/staging.cpp
)

tnz_gtest(dirmill_program_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/side_files_test.cpp
  LIBS dirmill_lib base_fake_hooks)
