# dirmill's product side: the product and recipe XML readers, the product
# flat-file readers, the name files and the products / extproducts files.
target_sources(dirmill_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/product_catalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_flatfiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/product_files.cpp
)
target_link_libraries(dirmill_lib PUBLIC delta)

tnz_gtest(dirmill_products_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/tests/product_flatfiles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/product_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/product_xml_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/product_files_test.cpp
  LIBS dirmill_lib base_fake_hooks)
if(TARGET dirmill_products_test)
  target_compile_definitions(dirmill_products_test PRIVATE
    PRODUCT_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/tests/fixtures/products"
    GENRELEASE="${CMAKE_SOURCE_DIR}/tools/genrelease/genrelease.py")
endif()

# The sample book's products through the real program.
tnz_gtest(dirmill_products_e2e_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/product_e2e_test.cpp
  LIBS dirmill_lib base_fake_hooks
  LABELS e2e)
if(TARGET dirmill_products_e2e_test)
  add_dependencies(dirmill_products_e2e_test dirmill)
  target_compile_definitions(dirmill_products_e2e_test PRIVATE
    DIRMILL_BINARY="$<TARGET_FILE:dirmill>"
    GENRELEASE="${CMAKE_SOURCE_DIR}/tools/genrelease/genrelease.py")
endif()
