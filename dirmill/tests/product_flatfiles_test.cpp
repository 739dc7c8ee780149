/*
 * Tests the three flat-file product readers against lines built at fixed columns. Each test writes
 * the containers, arrangements and customers files under dav/ and reads them in that order. It
 * then checks the container-to-product lists, the catalogue entries, the per-florist product
 * vectors and the release_log warnings. The customers reader looks up containers and products that
 * the first two readers filled, so the order matters. Death tests confirm that short lines, an
 * unknown container, a product lost from the catalogue and a full catalogue each end the process
 * with exit code 1 and a known message.
 */
#include "dirmill/reading/product_flatfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/product_catalogue.h"
#include "dirmill/tests/product_test_support.h"

namespace {

using product_test::product_fixture;

// Lines laid out column by column as the release has them.
std::string pad(std::string text, std::size_t width) {
  // resize both pads and clips, so every field takes exactly its width: pad("CONT1", 8) gives
  // "CONT1" plus three blanks, and a nine-letter text loses its last letter.
  text.resize(width, ' ');
  return text;
}

// product-containers.txt: columns 7-10 row type, 11-18 container; 90 long.
std::string container_line(const std::string& row_type, const std::string& container) {
  // The 7-wide prefix puts the row type at offsets 7-10 and the container at 11-18; the 19
  // characters are then padded to 90.
  return pad(pad("0000001", 7) + pad(row_type, 4) + pad(container, 8), 90) + "\n";
}

// product-arrangements.txt: 7-10 row type, 11-18 container, 19-26 product,
// 27-66 description, 77-86 sort number; 95 long.
std::string arrangement_line(const std::string& row_type, const std::string& container,
                             const std::string& product, const std::string& description,
                             const std::string& sort) {
  // The fields add up to 7+4+8+8+40 = 67 characters, padded to 77 so the sort number starts at
  // offset 77; the resulting 87 characters are padded to 95.
  return pad(pad(pad("0000001", 7) + pad(row_type, 4) + pad(container, 8) + pad(product, 8) +
                     pad(description, 40),
                 77) +
                 pad(sort, 10),
             95) +
         "\n";
}

// product-customers.txt: 11-19 florist number, 20-27 container; 60 long.
std::string customer_line(const std::string& florist, const std::string& container) {
  // 11+9+8 = 28 characters, padded to the 60 the reader expects.
  return pad(pad("00000000001", 11) + pad(florist, 9) + pad(container, 8), 60) + "\n";
}

class ProductFlatfiles : public product_fixture {
 protected:
  // Containers first, then arrangements, then customers, because each reader relies on the maps
  // the previous ones filled.
  void read_all() {
    read_flatfile_productcontainers(root, "ndj");
    read_flatfile_proddescs(root, "ndj");
    read_flatfile_productcustomers(root, "ndj");
  }
};

TEST_F(ProductFlatfiles, RowTypesAndWarnings) {
  // Added before any flat file, so it takes short integer 0; PROD1 and PROD2 then get 1 and 2 in
  // the order the arrangements file adds them.
  add_product_entry("XML00001", "From the XML", 5);
  // CONT1 appears as row type 2000 and again as 3000, which must stay silent; CONT2 appears twice
  // as 2000, which must warn; CONT3 never appears and is warned about when arrangements name it.
  write("dav/product-containers.txt",
        container_line("2000", "CONT1") + container_line("3000", "CONT1") +
            container_line("2000", "CONT2") + container_line("2000", "CONT2"));
  write("dav/product-arrangements.txt",
        arrangement_line("1000", "CONT1", "PROD1", "Roses", "12") +
            arrangement_line("1000", "CONT1", "PROD1", "Roses again", "13") +
            arrangement_line("2000", "CONT2", "PROD2", "Lilies", "  -3") +
            arrangement_line("2000", "CONT2", "PROD2", "Lilies", "3") +
            arrangement_line("2000", "CONT3", "XML00001", "Not this text", "1"));
  // Florist 12345678 is written with a dash and with a leading blank and must come out the same.
  // Its lines are split by another florist's line, which triggers the ordering caution.
  write("dav/product-customers.txt",
        customer_line("12-345678", "CONT1") + customer_line(" 12345678", "CONT2") +
            customer_line("87654321", "CONT3") + customer_line("12345678", "CONT3"));
  read_all();

  // The second PROD1 line (row type 1000) appends PROD1 to CONT1 again, though its description is
  // ignored.
  EXPECT_EQ(containersCanMake.at("CONT1"), (std::vector<std::string>{"PROD1", "PROD1"}))
      << "row type 1000 appends again";
  EXPECT_EQ(containersCanMake.at("CONT2"), (std::vector<std::string>{"PROD2"}));
  EXPECT_EQ(containersCanMake.at("CONT3"), (std::vector<std::string>{"XML00001"}));

  ASSERT_EQ(product_index.size(), 3u);
  EXPECT_EQ(product_map.at("XML00001").description, "From the XML");
  EXPECT_EQ(product_map.at("PROD1").description, "Roses") << "the first line stays";
  // A sort number is offset from 900000000000000: "12" gives 900000000000012 and "  -3" gives
  // 900000000000000 - 3. The later "3" line for PROD2 does not replace it.
  EXPECT_EQ(product_map.at("PROD1").sort_key, 900000000000012);
  EXPECT_EQ(product_map.at("PROD2").sort_key, 900000000000000 - 3);
  EXPECT_EQ(product_map.at("PROD2").short_integer, 2);

  // 12345678 holds CONT1 (PROD1, PROD1 = 1, 1), then CONT2 (PROD2 = 2), then CONT3 (XML00001 = 0),
  // all in one vector. 87654321 holds CONT3 only.
  EXPECT_EQ(florist_stocks_products.at("12345678"), (std::vector<std::uint16_t>{1, 1, 2, 0}))
      << "dashes and blanks go; split groups share one vector";
  EXPECT_EQ(florist_stocks_products.at("87654321"), (std::vector<std::uint16_t>{0}));

  const std::string log = release_text.str();
  const char* expected[] = {
      "Careful: Container CONT2 has been seen before - cannot re-add\n",
      "Careful: CONTAINER xref CONT3 was NOT in dav/product-containers.txt\n",
      ("Careful: Product Arrangement PROD1 [Roses] was in the dav/product-arrangement.txt BUT NOT "
       "in the POS... XML file\n"),
      "Caution - florists may not be in order in dav/product-customers!12345678\nFile: ",
  };
  // Each warning needs only to occur somewhere in the log, not in this order.
  for (const char* line : expected) EXPECT_NE(log.find(line), std::string::npos) << line;
  EXPECT_EQ(log.find("Careful: Container CONT1"), std::string::npos) << "row type 3000 is silent";
  EXPECT_EQ(log.find("XML00001 ["), std::string::npos) << "an XML product is not reported";
}

using ProductFlatfilesDeath = ProductFlatfiles;

// Each row writes all three files, empty ones included, and runs the readers in a child process
// that must exit with code 1. A row with an empty message expects the lost-product message built
// below.
TEST_F(ProductFlatfilesDeath, ChecksStopTheBuild) {
  const struct {
    const char* name;
    std::string containers, arrangements, customers;
    std::string message;  // on standard output (release_log) or error
  } rows[] = {
      {"short containers line", container_line("2000", "C1") + "short\n" , "", "",
       "is too short: "},
      {"short arrangements line", container_line("2000", "C1"),
       arrangement_line("2000", "C1", "P1", "x", "1").substr(0, 80) + "\n", "", "is too short: "},
      {"container's product not in the catalogue", container_line("2000", "C1"),
       arrangement_line("2000", "C1", "P1", "x", "1"),
       customer_line("12345678", "C1"), ""},
      {"unknown container", container_line("2000", "C1"), "", customer_line("12345678", "C9"),
       "Container C9 of florist 12345678 in dav/product-customers.txt is in neither"},
  };
  for (const auto& row : rows) {
    write("dav/product-containers.txt", row.containers);
    write("dav/product-arrangements.txt", row.arrangements);
    write("dav/product-customers.txt", row.customers);
    // release_log is redirected inside the child, because the exit matcher reads only the child's
    // standard error.
    EXPECT_EXIT(
        {
          set_log_target(release_log, std::cerr);
          if (std::string(row.name) == "container's product not in the catalogue") {
            read_flatfile_productcontainers(root, "ndj");
            read_flatfile_proddescs(root, "ndj");
            product_map.clear();  // a catalogue that lost the product
            read_flatfile_productcustomers(root, "ndj");
          } else {
            read_all();
          }
        },
        testing::ExitedWithCode(1), row.message.empty()
                                        ? "Container C1 allows construction of P1which is in "
                                          "dav/product-customers - but was not in overall "
                                          "products somehow\nFile: "
                                        : row.message)
        << row.name;
  }
}

TEST_F(ProductFlatfilesDeath, CatalogueLimitStops) {
  // Fills the catalogue exactly to product_map_limit; short integers count from 0, so the last one
  // is 32766.
  for (std::size_t i = 0; i < product_map_limit; ++i) {
    add_product_entry(std::string("P").append(std::to_string(i)), "", 0);
  }
  EXPECT_EQ(product_index.back()->short_integer, 32766);
  // One entry past the limit stops the process; the parentheses are escaped because the message is
  // a regular expression.
  EXPECT_EXIT(add_product_entry("ONEMORE", "", 0), testing::ExitedWithCode(1),
              "Product ONEMORE cannot be added: the product catalogue is full \\(32767 products\\)");
}

}  // namespace
