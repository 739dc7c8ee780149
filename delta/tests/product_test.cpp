// The product kind's own walk of its inner document and its recipe lines.
#include <gtest/gtest.h>

#include <sstream>

#include "delta/offcycle.h"
#include "delta/tests/test_support.h"

namespace {

// One recipe line; extra goes inside RecipeItem after Quantity, for unknown or additional fields.
std::string line(const std::string& item, const std::string& quantity, const std::string& extra = "") {
  return "<RecipeItem><ItemNumber>" + item + "</ItemNumber><Quantity>" + quantity +
         "</Quantity>" + extra + "</RecipeItem>";
}

// Wraps fields in Product and places recipe after it, both inside ProductDelta.
std::string product(const std::string& fields, const std::string& recipe = "") {
  return "<ProductDelta><Product>" + fields + "</Product>" + recipe + "</ProductDelta>";
}

struct recipe_row {
  const char* label;
  std::string doc;
  std::string item_number;                   // the product's ItemNumber
  std::vector<std::string> line_items;       // ItemNumber of each line, in order
  std::vector<std::string> line_quantities;  // Quantity of each line
  // Exact text of the warning log for the row.
  std::string warnings;
};

// Product fields are trimmed (T1-1A) but line fields keep their blanks (" 2 "); the wrapper names
// RecipeItems and RecipeItem match in any case while product field names do not, so itemnumber
// warns and the later ItemNumber wins.
TEST(ProductDelta, FieldsAndRecipeLines) {
  const recipe_row rows[] = {
      {"no recipe", product("<ItemNumber> T1-1A </ItemNumber>"), "T1-1A", {}, {}, ""},
      {"three lines in order",
       product("<ItemNumber>T1</ItemNumber>",
               "<RecipeItems>" + line("R1", "1") + line("R2", " 2 ") + line("R3", "3") + "</RecipeItems>"),
       "T1", {"R1", "R2", "R3"}, {"1", " 2 ", "3"}, ""},
      {"wrappers in any case",
       product("<ItemNumber>T2</ItemNumber>",
               "<recipeitems><RECIPEITEM><ItemNumber>R9</ItemNumber></RECIPEITEM></recipeitems>"),
       "T2", {"R9"}, {""}, ""},
      {"recipe before the fields",
       "<ProductDelta><RecipeItems>" + line("R1", "5") + "</RecipeItems><Product><ItemNumber>T3</ItemNumber></Product></ProductDelta>",
       "T3", {"R1"}, {"5"}, ""},
      {"empty RecipeItems before the fields",
       "<ProductDelta><RecipeItems/><Product><ItemNumber>T4</ItemNumber></Product></ProductDelta>",
       "T4", {}, {}, ""},
      {"empty RecipeItem is no line",
       product("<ItemNumber>T5</ItemNumber>", "<RecipeItems><RecipeItem/>" + line("R2", "2") + "</RecipeItems>"),
       "T5", {"R2"}, {"2"}, ""},
      {"empty field in a line",
       product("<ItemNumber>T6</ItemNumber>",
               "<RecipeItems><RecipeItem><Unit/><ItemNumber>R1</ItemNumber></RecipeItem></RecipeItems>"),
       "T6", {"R1"}, {""}, ""},
      {"field name in other case",
       product("<itemnumber>T7</itemnumber><ItemNumber>T7b</ItemNumber>"), "T7b", {}, {},
       "TOTAL FAILURE TO FIND THIS ONE [itemnumber] in Product Delta\n"},
      {"unknown line field",
       product("<ItemNumber>T8</ItemNumber>", "<RecipeItems>" + line("R1", "1", "<Foo>x</Foo>") + "</RecipeItems>"),
       "T8", {"R1"}, {"1"},
       "RECIPE PARSE TOTAL FAILURE TO FIND THIS ONE [Foo] in delta type (12) DeltaProduct\n"},
      {"line field given as CDATA",
       product("<ItemNumber>T9</ItemNumber>",
               "<RecipeItems><RecipeItem><ItemNumber><![CDATA[R&1]]></ItemNumber></RecipeItem></RecipeItems>"),
       "T9", {"R&1"}, {""}, ""},
  };
  for (const auto& r : rows) {
    captured_logs logs;
    // The product's own sequence, 10, does not number its lines: they count from 1 in document
    // order.
    CDeltaProduct p(10);
    p.parseInnerXml(r.doc);
    EXPECT_EQ(p.ItemNumber, r.item_number) << r.label;
    ASSERT_EQ(p.recipe_items.size(), r.line_items.size()) << r.label;
    for (std::size_t i = 0; i < r.line_items.size(); ++i) {
      EXPECT_EQ(p.recipe_items[i].sequence, static_cast<std::int64_t>(i + 1)) << r.label;
      EXPECT_EQ(p.recipe_items[i].ItemNumber, r.line_items[i]) << r.label;
      EXPECT_EQ(p.recipe_items[i].Quantity, r.line_quantities[i]) << r.label;
      // Each line's current_string is null once parsing ends.
      EXPECT_EQ(p.recipe_items[i].current_string, nullptr) << r.label;
    }
    EXPECT_EQ(logs.warnings.str(), r.warnings) << r.label;
    // in_recipe_items is back to false once the walk ends, whatever the recipe layout.
    EXPECT_FALSE(p.in_recipe_items) << r.label;
  }
}

// Product text is trimmed and line ends become blanks; a repeated Color keeps the last; the two
// bytes of the accented letter leave two blanks; recipe line text is kept untrimmed.
TEST(ProductDelta, TextRules) {
  captured_logs logs;
  CDeltaProduct p(1);
  p.parseInnerXml(product(
      "<ProductName>  Rose Bouquet  </ProductName><FrenchProductName>Bouquet de f\xC3\xAAte</FrenchProductName>"
      "<Color>Red</Color><Color>White</Color><AxStatus>A</AxStatus><CreateDate>3/15/2013</CreateDate>"
      "<LongDescription>Line one\nLine two</LongDescription>",
      "<RecipeItems><RecipeItem><Description>  Red rose  </Description><AxStatus>L</AxStatus></RecipeItem></RecipeItems>"));
  EXPECT_EQ(p.ProductName, "Rose Bouquet");
  EXPECT_EQ(p.FrenchProductName, "Bouquet de f  te");
  EXPECT_EQ(p.Color, "White");
  EXPECT_EQ(p.AxStatus, "A");
  EXPECT_EQ(p.CreateDate, "3/15/2013");
  EXPECT_EQ(p.LongDescription, "Line one Line two");
  ASSERT_EQ(p.recipe_items.size(), 1u);
  EXPECT_EQ(p.recipe_items[0].Description, "  Red rose  ");
  EXPECT_EQ(p.recipe_items[0].AxStatus, "L");
  EXPECT_EQ(logs.warnings.str(), "");
}

// The second line is opened but never closed; the long comment keeps the break past where the
// reader reads ahead, and the half-read line must not be kept.
TEST(ProductDelta, DocumentBreakingOffInsideALineDropsIt) {
  captured_logs logs;
  CDeltaProduct p(1);
  testing::internal::CaptureStdout();
  p.parseInnerXml(product("<ItemNumber>T1</ItemNumber>", "<RecipeItems>" + line("R1", "1") +
                                                             "<RecipeItem><ItemNumber>R2</ItemNumber><!--" +
                                                             std::string(20000, '.') + "-->"));
  std::string out = testing::internal::GetCapturedStdout();
  // The failure is printed to stdout, starting with this prefix.
  EXPECT_EQ(out.rfind("failed to inner XML: ", 0), 0u);
  for (const auto& item : p.recipe_items) {
    EXPECT_NE(item.ItemNumber, "R2");
  }
}

// Dump writes the 28 product element names plus the 5 base ones, 33 lines, in name order, so
// AbbrProductName comes first; action and recipe lines are not registered and do not appear.
TEST(ProductDelta, DumpShowsRegisteredNamesOnly) {
  CDeltaProduct p(1);
  p.action = "Delete";
  p.recipe_items.emplace_back(1);
  std::ostringstream out;
  p.dump(out);
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 33);
  EXPECT_EQ(text.find("Delete"), std::string::npos);
  EXPECT_EQ(text.rfind("AbbrProductName:\n", 0), 0u);
}

}  // namespace
