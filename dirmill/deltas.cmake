# dirmill's delta integration: the repository's deltas applied to the model.
target_sources(dirmill_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/integrate_places.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integrate_florists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/integrate_products.cpp
)
target_link_libraries(dirmill_lib PUBLIC delta)

tnz_gtest(dirmill_integrate_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrate_places_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrate_florists_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/integrate_products_test.cpp
  LIBS dirmill_lib base_fake_hooks)
if(TARGET dirmill_integrate_test)
  target_compile_definitions(dirmill_integrate_test PRIVATE
    DIRMILL_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/tests/fixtures")
endif()

# The sample book with delta files in its repository, through the real program.
if(TARGET dirmill AND TARGET dirmill_dbcheck)
  add_executable(dirmill_deltacheck ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/deltacheck.cpp)
  target_link_libraries(dirmill_deltacheck PRIVATE dirmill_records isam_s base_console)
  tnz_e2e(dirmill_deltas_e2e COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/tests/e2e/deltas_e2e.py
    $<TARGET_FILE:dirmill> $<TARGET_FILE:dirmill_deltacheck> $<TARGET_FILE:dirmill_dbcheck>
    ${CMAKE_SOURCE_DIR}/tools/genrelease/genrelease.py)
endif()
