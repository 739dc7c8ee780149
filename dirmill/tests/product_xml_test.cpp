/*
 * Tests the product XML reader. It covers the text-cleaning helpers, the category-year split,
 * upper-casing and the path builder, then read_cpf_xml on products and recipes files written under
 * xml/. Products fill cpf_product_map, keepsake_product_map gets a copy of each product under its
 * keepsake number, and recipe items are grouped by item number in recipe_map. enter_cpf_products
 * then turns the XML products into catalogue entries. A missing or broken recipes file only
 * reports and the read goes on. A missing or malformed products file, or any unexpected node
 * shape, ends the process with exit code 1 and a message on standard error.
 */
#include "dirmill/reading/product_xml.h"

#include <gtest/gtest.h>

#include <string>

#include "dirmill/directory_model.h"
#include "dirmill/tests/product_test_support.h"

namespace {

using product_test::product_fixture;

// Each row cleans a copy in place. Curly apostrophes become ASCII apostrophes. Every byte of any
// other two- or three-byte sequence becomes one blank, so such a letter inside the text widens the
// gap while one at the end vanishes with the trailing blanks. Leading blanks are kept.
TEST(ProductText, Cleaning) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } rows[] = {
      {"curly apostrophe", "Mother\xE2\x80\x99s Day", "Mother's Day"},
      {"two curly apostrophes", "\xE2\x80\x99x\xE2\x80\x99", "'x'"},
      {"two-byte letter at the end", "Caf\xC3\xA9", "Caf"},
      {"two-byte letter inside", "Caf\xC3\xA9 Rose", "Caf   Rose"},
      {"three-byte letter inside", "a\xE2\x82\xAC" "b", "a   b"},
      {"trailing blanks", "Roses   ", "Roses"},
      {"leading blanks stay", "  Roses", "  Roses"},
      {"all blank", "   ", ""},
      {"empty", "", ""},
  };
  for (const auto& row : rows) {
    std::string text = row.in;
    clean_product_text(text);
    EXPECT_EQ(text, row.out) << row.name;
  }
}

// Only the first " 20" in the text counts. If two digits do not follow it, nothing is cut even
// when a real year appears later ("Top 20 Roses 2012"). When the cut succeeds, everything after
// the blank becomes the year and the category ends before the blank, except that a year at offset
// 0 leaves the category whole.
TEST(ProductText, CategoryYearCut) {
  const struct {
    const char* name;
    std::string in;
    std::string category;
    std::string year;  // empty: no year found
  } rows[] = {
      {"word and year", "Christmas 2012", "Christmas", "2012"},
      {"two words and year", "Valentine Day 2013", "Valentine Day", "2013"},
      {"20 followed by a word", "Top 20 Roses 2012", "Top 20 Roses 2012", ""},
      {"20 followed by a blank", "Best 20 2012", "Best 20 2012", ""},
      {"starts with blank and year", " 2012", " 2012", "2012"},
      {"20 at the end", "Spring 20", "Spring 20", ""},
      {"one digit after 20 at the end", "Spring 201", "Spring 201", ""},
      {"year followed by more", "Spring 2012 Special", "Spring", "2012 Special"},
      {"no year", "Sympathy", "Sympathy", ""},
      {"year 19xx", "Retro 1999", "Retro 1999", ""},
  };
  for (const auto& row : rows) {
    std::string category = row.in;
    std::string year;
    const bool cut = cut_category_year(category, year);
    EXPECT_EQ(category, row.category) << row.name;
    EXPECT_EQ(year, row.year) << row.name;
    EXPECT_EQ(cut, !row.year.empty()) << row.name;
  }
}

TEST(ProductText, UpperCaseCopyAndPath) {
  EXPECT_EQ(upper_case_copy("AbbrProductName"), "ABBRPRODUCTNAME");
  // Bytes above 0x7F are left as they are; only ASCII letters change case.
  EXPECT_EQ(upper_case_copy("a\xE9z"), "A\xE9Z");
  // The file name joins the year, the edition code with its first letter capitalised, and the base
  // name, all under xml/.
  EXPECT_EQ(cpf_xml_path("/r/2012ndj/", "2012", "ndj", "CPFProducts.xml"),
            "/r/2012ndj/xml/2012_Ndj_CPFProducts.xml");
}

std::string product_xml(const std::string& products) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ProductList>\n" + products +
         "</ProductList>\n";
}

std::string recipe_xml(const std::string& lines) {
  return "<?xml version=\"1.0\"?>\n<RecipeList>\n" + lines + "</RecipeList>\n";
}

class ProductXml : public product_fixture {
 protected:
  void write_products(const std::string& body) {
    write("xml/2012_Ndj_CPFProducts.xml", product_xml(body));
  }
  void write_recipes(const std::string& body) {
    write("xml/2012_Ndj_CPFRecipes.xml", recipe_xml(body));
  }
  // Both the products and the recipes file are read from root for year 2012, edition "ndj".
  void read() { read_cpf_xml(root, "2012", "ndj"); }
};

TEST_F(ProductXml, ReadsProductsAndRecipes) {
  // The product shapes tested are field names in mixed or lower case, an empty field, a second
  // product with the same item number under an upper-case PRODUCT tag, and a self-closing field
  // placed first in a product.
  write_products(
      "  <Product>\n"
      "    <ItemNumber>RS100</ItemNumber>\n"
      "    <abbrproductname>Red Roses</abbrproductname>\n"
      "    <ProductName>Red Roses \xE2\x80\x99" "Deluxe\xE2\x80\x99</ProductName>\n"
      "    <Category>Christmas 2012</Category>\n"
      "    <CategoryYear>2012</CategoryYear>\n"
      "    <KeepsakeProduct>KS100</KeepsakeProduct>\n"
      "    <Color></Color>\n"
      "    <ItemSequence>17</ItemSequence>\n"
      "  </Product>\n"
      "  <PRODUCT><ItemNumber>RS100</ItemNumber><ProductName>Second</ProductName></PRODUCT>\n"
      "  <Product><Color/><ItemNumber>AB200</ItemNumber></Product>\n");
  // The recipes include an item number with no product (ZZ9), which must still be kept.
  write_recipes(
      "  <RecipeItem><ItemNumber>RS100</ItemNumber><Description>Rose</Description>"
      "<Quantity>12</Quantity></RecipeItem>\n"
      "  <RecipeItem><ItemNumber>RS100</ItemNumber><Description>Vase</Description></RecipeItem>\n"
      "  <RecipeItem><ItemNumber>ZZ9</ItemNumber><Description>Fern</Description></RecipeItem>\n");
  read();

  ASSERT_EQ(cpf_product_map.size(), 2u);
  const CExtendedProduct& rs = cpf_product_map.at("RS100");
  EXPECT_EQ(rs.ProductName, "Red Roses 'Deluxe'") << "the first of two equal item numbers stays";
  EXPECT_EQ(rs.AbbrProductName, "Red Roses") << "field names match in any case";
  EXPECT_EQ(rs.Category, "Christmas");
  EXPECT_EQ(rs.Color, "");
  EXPECT_EQ(keepsake_product_map.at("KS100").ItemNumber, "RS100");
  EXPECT_EQ(cpf_product_map.at("AB200").ItemNumber, "AB200");

  ASSERT_EQ(recipe_map.at("RS100").size(), 2u);
  EXPECT_EQ(recipe_map.at("RS100")[0].Quantity, "12");
  EXPECT_EQ(recipe_map.at("RS100")[1].Description, "Vase");
  EXPECT_EQ(recipe_map.at("ZZ9").size(), 1u);

  const std::string log = release_text.str();
  // The product count is logged without a newline, so the next message follows it directly.
  EXPECT_NE(log.find("Attempting to read xml file: " + root + "xml/2012_Ndj_CPFProducts.xml\n"
                     "WE got 2 products!Attempting to read xml file: " +
                     root + "xml/2012_Ndj_CPFRecipes.xml\n"),
            std::string::npos)
      << log;

  // Entries are numbered in item-number order, so AB200 gets short integer 0. The description
  // comes from the abbreviated name and the sort key from ItemSequence.
  enter_cpf_products();
  ASSERT_EQ(product_index.size(), 2u);
  EXPECT_EQ(product_index[0]->item_number, "AB200");
  EXPECT_EQ(product_index[1]->item_number, "RS100");
  EXPECT_EQ(product_index[1]->description, "Red Roses");
  EXPECT_EQ(product_index[1]->sort_key, 17);
  EXPECT_EQ(product_index[1]->short_integer, 1);
}

// The missing-file message goes to standard output itself, not to release_log, so standard output
// is captured here.
TEST_F(ProductXml, MissingRecipesFileLetsTheBuildGoOn) {
  write_products("<Product><ItemNumber>RS100</ItemNumber></Product>\n");
  testing::internal::CaptureStdout();
  read();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Unable to open " + root + "xml/2012_Ndj_CPFRecipes.xml\n");
  EXPECT_EQ(cpf_product_map.size(), 1u);
  EXPECT_TRUE(recipe_map.empty());
}

// The file is cut off in the second item, so only the first item is in recipe_map.
TEST_F(ProductXml, MalformedRecipesKeepTheLinesBeforeTheFault) {
  write_products("<Product><ItemNumber>RS100</ItemNumber></Product>\n");
  write("xml/2012_Ndj_CPFRecipes.xml",
        "<RecipeList><RecipeItem><ItemNumber>RS100</ItemNumber></RecipeItem>"
        "<RecipeItem><ItemNumber>RS100</Item");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  read();
  const std::string out = testing::internal::GetCapturedStdout();
  // Standard error is captured only to keep the parser's own messages out of the test output.
  testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("xml/2012_Ndj_CPFRecipes.xml : failed to parse\n"), std::string::npos) << out;
  EXPECT_EQ(recipe_map.at("RS100").size(), 1u);
}

using ProductXmlDeath = ProductXml;

TEST_F(ProductXmlDeath, MissingProductsFileStops) {
  EXPECT_EXIT(read(), testing::ExitedWithCode(1),
              "Unable to open .*xml/2012_Ndj_CPFProducts.xml or fundamentally allocate "
              "xmlNewTextReaderFilename\n");
}

// Each row needs a fresh recipes file or none. The file is removed after each row, because a
// leftover would be read by the next row.
TEST_F(ProductXmlDeath, BrokenShapesStop) {
  const struct {
    const char* name;
    std::string products;  // whole products file
    std::string recipes;   // whole recipes file, when the fault is there
    std::string message;   // regular expression on the standard error stream
  } rows[] = {
      {"self-closing field last in a product",
       product_xml("<Product><ItemNumber>A</ItemNumber><Color/></Product>\n"), "",
       "Last XML tag <Color> was not closed properly\nUnable to complete parse due to problems "
       "at Depth:1 NodeType:15 name:Product value:NULL IfEmpty:0\n\n"},
      {"unknown field", product_xml("<Product><Colour>red</Colour></Product>\n"), "",
       "Unknown tag encountered\nUnable to complete parse"},
      {"comment", product_xml("<Product><!-- x --><ItemNumber>A</ItemNumber></Product>\n"), "",
       "Unknown XML element type\nUnable to complete parse due to problems at Depth:2 NodeType:8"},
      {"CDATA text", product_xml("<Product><ItemNumber><![CDATA[A]]></ItemNumber></Product>\n"),
       "", "Unexpected XML element at depth 3\n"},
      {"unknown level 1", product_xml("<Item><ItemNumber>A</ItemNumber></Item>\n"), "",
       "Unknown Level 1 tag:Item\n"},
      {"unknown level 0", "<Catalogue/>\n", "", "Unknown Level 0 tag\n"},
      {"too deep", product_xml("<Product><ItemNumber><b>A</b></ItemNumber></Product>\n"), "",
       "Unexpected XML element at depth 3"},
      {"malformed products", "<ProductList><Product></ProductList>", "",
       "xmlTextReaderRead\\(\\) has failed with error message"},
      {"recipe item in lower case", product_xml(""),
       recipe_xml("<recipeitem><ItemNumber>A</ItemNumber></recipeitem>\n"),
       "Unknown Level 1 tag\nUnable to complete recipe parse due to problems at Depth:1"},
      {"recipe field with an element inside", product_xml(""),
       recipe_xml("<RecipeItem><Unit><x/></Unit></RecipeItem>\n"),
       "Unexpected XML element \\(--\\) at depth 3"},
  };
  for (const auto& row : rows) {
    write("xml/2012_Ndj_CPFProducts.xml", row.products);
    // Rows whose fault is in the products file write no recipes file, since the process stops
    // before it would matter.
    if (!row.recipes.empty()) write("xml/2012_Ndj_CPFRecipes.xml", row.recipes);
    EXPECT_EXIT(read(), testing::ExitedWithCode(1), row.message) << row.name;
    // remove is harmless when the file was never written.
    std::filesystem::remove(dir_ / "xml/2012_Ndj_CPFRecipes.xml");
  }
}

TEST_F(ProductXmlDeath, NoNetworkAndNoExternalDtd) {
  // An external DTD or entity naming a network address is never fetched:
  // the reader works offline, and an entity it cannot resolve is an error.
  write_products("");
  write("xml/2012_Ndj_CPFProducts.xml",
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE ProductList SYSTEM \"http://192.0.2.1/products.dtd\">\n"
        "<ProductList><Product><ItemNumber>A</ItemNumber></Product></ProductList>\n");
  // The document type is a depth-0 node the reader refuses, before anything
  // is fetched.
  EXPECT_EXIT(read(), testing::ExitedWithCode(1),
              "Unknown XML element type\nUnable to complete parse due to problems at Depth:0 "
              "NodeType:10");
}

}  // namespace
