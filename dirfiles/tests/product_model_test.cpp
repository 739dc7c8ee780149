/*
 * Checks serialize_to_buf20K, which writes each string member as a two-byte little-endian length
 * followed by its bytes. It returns the count written, or a negative number when it refuses. The
 * tests cover the exact forms and refusals past serial_block_limit. They also check that
 * fit_extended_block cuts a product and its recipe to fit. A block built from product, recipe
 * count and items must decode back through decode_extended_block. Copying must keep every member.
 */
#include "dirfiles/product_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Serialises into a buffer of serial_buffer_size; a negative result becomes "refused" so the row's
// comparison fails with a readable value.
std::string serialized(const CserializableStrings& obj) {
  std::vector<char> buf(serial_buffer_size);
  int n = serialize_to_buf20K(buf.data(), obj);
  if (n < 0) return "refused";
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

// GCC 12 at -O3 reads an overlapping copy into assigning a literal to the
// strings of these objects (a false -Wrestrict, in its own string header).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

// An empty product is 27 zero lengths, 54 bytes, and CategoryYear stays out even when set. The
// recipe's six one-letter strings take 3 bytes each, 18 in all, from ItemNumber to
// CanadianRecipePrice. For first_last, ItemNumber leads as "\x02\x00X1", the 25 empty members
// between give 50 zeros, and IsCPF ends the form.
TEST(ProductModel, SerialisedForms) {
  CExtendedProduct empty;
  empty.CategoryYear = "2012";  // never serialised
  CRecipeItem letters;
  letters.ItemNumber = "A";
  letters.Description = "B";
  letters.Quantity = "C";
  letters.Unit = "D";
  letters.RecipePrice = "E";
  letters.CanadianRecipePrice = "F";
  CExtendedProduct first_last;
  first_last.ItemNumber = "X1";
  first_last.IsCPF = "Y";

  // A length of 1 with high byte 0, then "Y": the form of the last member.
  std::string last_two("\x01\x00Y", 3);
  struct Row {
    const char* name;
    const CserializableStrings& obj;
    std::string expected;
  } rows[] = {
      {"all empty product", empty, std::string(54, '\0')},
      {"recipe A..F", letters,
       std::string("\x01\x00" "A\x01\x00" "B\x01\x00" "C\x01\x00" "D\x01\x00" "E\x01\x00" "F", 18)},
      {"first and last member", first_last,
       std::string("\x02\x00X1", 4) + std::string(50, '\0') + last_two},
  };
  for (const Row& row : rows) EXPECT_EQ(serialized(row.obj), row.expected) << row.name;
}

// A LongDescription of serial_block_limit - 54 bytes makes n = 54 + that, exactly
// serial_block_limit, which is accepted; one byte more is refused. Strings of 65535 and 70000
// bytes are refused as well. In a two-byte length, 70000 would have wrapped to 4464.
TEST(ProductModel, LimitsAreRefusedNotWrapped) {
  struct Row {
    const char* name;
    std::size_t long_text;
    bool refused;
  } rows[] = {
      {"block of 19998 bytes fits", serial_block_limit - 54 + 0, false},
      {"one byte more is refused", serial_block_limit - 54 + 1, true},
      {"string of 65535 bytes is refused", 65535, true},
      {"string of 70000 bytes is refused", 70000, true},
  };
  for (const Row& row : rows) {
    CExtendedProduct p;
    p.LongDescription.assign(row.long_text, 'x');
    std::vector<char> buf(serial_buffer_size);
    int n = serialize_to_buf20K(buf.data(), p);
    EXPECT_EQ(n < 0, row.refused) << row.name;
    if (!row.refused) {
      EXPECT_EQ(static_cast<std::size_t>(n), 54 + row.long_text) << row.name;
    }
  }
}

// For each row, changed and a non-empty report go together, and after fitting the computed size is
// within serial_block_limit.
TEST(ProductModel, FitCutsToTheBlockAndRoundTrips) {
  struct Row {
    const char* name;
    std::size_t description;
    std::size_t recipe_lines;
    std::size_t recipe_text;
    bool changed;
  } rows[] = {
      {"small product untouched", 100, 3, 10, false},
      {"description of 70000 bytes", 70000, 2, 5, true},
      {"recipe alone too long", 10, 30, 1000, true},
  };
  for (const Row& row : rows) {
    CExtendedProduct p;
    p.ItemNumber = "12345678";
    p.LongDescription.assign(row.description, 'd');
    std::vector<CRecipeItem> recipe(row.recipe_lines);
    for (CRecipeItem& item : recipe) item.Description.assign(row.recipe_text, 'r');
    std::string report;
    EXPECT_EQ(fit_extended_block(p, recipe, report), row.changed) << row.name;
    EXPECT_EQ(report.empty(), !row.changed) << row.name;
    ASSERT_LE(extended_block_size(p, recipe), serial_block_limit) << row.name;

    // Assemble the block as the products writer does and read it back.
    std::vector<char> buf(serial_buffer_size);
    int n = serialize_to_buf20K(buf.data(), p);
    ASSERT_GE(n, 0) << row.name;
    std::string block(buf.data(), static_cast<std::size_t>(n));
    // The recipe count goes between the product and its items as two bytes, low byte first.
    block += static_cast<char>(recipe.size() & 0xFF);
    block += static_cast<char>(recipe.size() >> 8);
    for (const CRecipeItem& item : recipe) {
      int m = serialize_to_buf20K(buf.data(), item);
      ASSERT_GE(m, 0) << row.name;
      block.append(buf.data(), static_cast<std::size_t>(m));
    }
    // The block built by hand must have the length extended_block_size computes.
    EXPECT_EQ(block.size(), extended_block_size(p, recipe)) << row.name;
    CExtendedProduct back;
    std::vector<CRecipeItem> back_recipe;
    ASSERT_TRUE(decode_extended_block(block, back, back_recipe)) << row.name;
    EXPECT_EQ(back.LongDescription, p.LongDescription) << row.name;
    EXPECT_EQ(back.ItemNumber, "12345678") << row.name;
    ASSERT_EQ(back_recipe.size(), recipe.size()) << row.name;
    // A block one byte short must fail to decode.
    EXPECT_FALSE(decode_extended_block(block.substr(0, block.size() - 1), back, back_recipe))
        << row.name;
  }
}

// Copy construction and assignment must both carry CategoryYear, which serialisation leaves out,
// as well as the first and last serialised members.
TEST(ProductModel, CopiesAllMembers) {
  CExtendedProduct a;
  a.ItemNumber = "1";
  a.CategoryYear = "2013";
  a.IsCPF = "Y";
  CExtendedProduct b(a);
  CExtendedProduct c;
  c = a;
  for (const CExtendedProduct* p : {&b, &c}) {
    EXPECT_EQ(p->ItemNumber, "1");
    EXPECT_EQ(p->CategoryYear, "2013");
    EXPECT_EQ(p->IsCPF, "Y");
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
