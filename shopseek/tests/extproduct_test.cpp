// Extended product entries read from extproducts.qnl, and the word wrap of
// a long description into a multi-row field.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "shopseek/core/extproduct.h"
#include "shopseek/tests/test_support.h"

namespace {

using shopseek_test::scratch_dir;

// Builds one entry as the reader expects it: the serialized product, a two-byte recipe count, then
// each serialized recipe line. One buffer of serial_buffer_size is reused for every piece.
std::string block_of(const CExtendedProduct& p, const std::vector<CRecipeItem>& recipe) {
  std::vector<char> buf(serial_buffer_size);
  std::string block(buf.data(), static_cast<std::size_t>(serialize_to_buf20K(buf.data(), p)));
  // The count goes low byte first, so two recipes are written as 0x02 0x00.
  block += static_cast<char>(recipe.size() & 0xFF);
  block += static_cast<char>(recipe.size() >> 8);
  for (const CRecipeItem& item : recipe) {
    block.append(buf.data(), static_cast<std::size_t>(serialize_to_buf20K(buf.data(), item)));
  }
  return block;
}

class ExtProduct : public ::testing::Test {
 protected:
  // Writes the blocks one after the other and opens the file.
  std::vector<Dproduct> write(const std::vector<std::string>& blocks, const std::vector<int>& recsiz_delta = {}) {
    // Three bytes of padding put the first entry at offset 3, which is the "position 3" in the
    // error messages.
    std::string file = "pad";
    std::vector<Dproduct> out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      Dproduct p;
      p.extproduct_offset = static_cast<std::int32_t>(file.size());
      const int delta = i < recsiz_delta.size() ? recsiz_delta[i] : 0;
      // A nonzero delta makes the recorded length disagree with the block. For example, -2 on a
      // 61-byte block records 59.
      p.ExtendedProduct_recsiz = static_cast<std::int16_t>(static_cast<int>(blocks[i].size()) + delta);
      file += blocks[i];
      out.push_back(p);
    }
    // Eight zero bytes follow the last block. A length up to 8 bytes too long therefore still lies
    // inside the file, while +100 runs past its end.
    file += std::string(8, '\0');
    const int fd = ::open("extproducts.qnl", O_CREAT | O_TRUNC | O_WRONLY, 0644);
    EXPECT_EQ(::write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fd);
    // The reader uses the global extproduct_fd. TearDown closes it and sets it back to -1.
    extproduct_fd = ::open("extproducts.qnl", O_RDONLY);
    return out;
  }
  void TearDown() override {
    if (extproduct_fd >= 0) ::close(extproduct_fd);
    extproduct_fd = -1;
  }
  scratch_dir dir_;
};

TEST_F(ExtProduct, ReadsTextsAndRecipeLines) {
  CExtendedProduct p;
  p.ItemNumber = "RS123";
  p.LongDescription = "A dozen roses";
  p.URLID = "roses-123";
  CRecipeItem line;
  line.Description = "Red rose";
  line.Quantity = "12";
  line.RecipePrice = "2.5";
  // The first entry has no recipe lines and the second has two identical ones, so the count bytes
  // are tested at 0 and 2.
  auto dps = write({block_of(p, {}), block_of(p, {line, line})});
  CExtendedProduct back;
  std::vector<CRecipeItem> recipe;
  read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "test");
  EXPECT_EQ(back.URLID, "roses-123");
  EXPECT_TRUE(recipe.empty());
  read_extproduct_and_recipes_or_terminate(back, recipe, dps[1], "test");
  ASSERT_EQ(recipe.size(), 2u);
  EXPECT_EQ(recipe[1].Quantity, "12");
  EXPECT_EQ(back.LongDescription, "A dozen roses");
}

// The messages carry worked sizes. The block is 61 bytes, so appending "x" records 62, a delta of
// -2 records 59, and +100 asks for 161, all starting at offset 3.
TEST_F(ExtProduct, EntriesThatDoNotFillTheirLengthEndTheProgram) {
  CExtendedProduct p;
  p.ItemNumber = "RS123";
  const std::string b = block_of(p, {});
  // One byte longer than its content: the texts and the count read, bytes left.
  auto dps = write({b + "x"});
  CExtendedProduct back;
  std::vector<CRecipeItem> recipe;
  EXPECT_EXIT(read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "override_panout"),
              ::testing::ExitedWithCode(1),
              "Error: In override_panout: Expected 62 total bytes at position 3 extproduct.qnl but got something "
              "else after reading all recipes ");
  // The texts alone use the whole length.
  dps = write({b}, {-2});
  EXPECT_EXIT(read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "key_process - Recipes"),
              ::testing::ExitedWithCode(1),
              "Error: In key_process - Recipes: Expected 59 bytes at position 3 extproduct.qnl but got something else ");
  // A length word that points past the entry is refused, never read beyond it.
  std::string cut = b.substr(0, 20);
  // These two bytes make a length word far larger than the 20 bytes kept. The reader must stop at
  // the entry's length rather than follow the word.
  cut[17] = '\xFF';
  cut[18] = '\x7F';
  dps = write({cut});
  EXPECT_EXIT(read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "x"), ::testing::ExitedWithCode(1),
              "Expected 20 bytes");
  // A recipe count of 1000.
  std::string many = b;
  // This overwrites the trailing count, low byte then high, just as block_of writes it.
  many[many.size() - 2] = static_cast<char>(1000 & 0xFF);
  many[many.size() - 1] = static_cast<char>(1000 >> 8);
  dps = write({many});
  EXPECT_EXIT(read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "x"), ::testing::ExitedWithCode(1),
              "1000 or more");
  // A length that runs past the end of the file: the end is the reason,
  // not the errno an earlier call left.
  dps = write({b}, {100});
  // A stale errno is planted so the test can check that the message reports the end of the file,
  // not EAGAIN.
  errno = EAGAIN;
  EXPECT_EXIT(read_extproduct_and_recipes_or_terminate(back, recipe, dps[0], "x"), ::testing::ExitedWithCode(1),
              "Error: In x: Unable to read 161 bytes at extproduct.qnl position 3: the file ends before them\n");
}

// Rows of a field of the given size after wrapping, trailing blanks kept.
std::vector<std::string> wrapped(int width, int height, const std::string& text) {
  // The area is prefilled with '#', so any cell the wrap does not write shows up in the result.
  // Each row must end in '\0' and keeps width - 1 visible characters.
  std::vector<char> data(static_cast<std::size_t>(width * height), '#');
  wrap_text_into_area({data.data(), width, height}, text);
  std::vector<std::string> rows;
  for (int r = 0; r < height; ++r) {
    EXPECT_EQ(data[static_cast<std::size_t>(r * width + width - 1)], '\0') << "row " << r << " terminated";
    rows.emplace_back(data.data() + r * width, static_cast<std::size_t>(width - 1));
  }
  return rows;
}

// A width of 12 leaves 11 visible characters. "red roses" (9) plus " and" would need 13, so "and"
// starts the next row. A word longer than a row is split across rows. A blank is added after the
// comma in "red,white". Text beyond the last row is dropped.
TEST(WordWrap, Table) {
  struct row {
    const char* name;
    int width, height;
    const char* text;
    std::vector<std::string> rows;
  } rows[] = {
      {"blanks", 12, 3, "  red roses and white lilies",
       {"red roses  ", "and white  ", "lilies     "}},
      {"commas and semicolons stay", 12, 2, "red,white;blue", {"red, white;", "blue       "}},
      {"carriage return starts a row", 12, 3, "RS123 Roses\rLong text", {"RS123 Roses", "Long text  ", "           "}},
      {"word longer than a row", 8, 3, "abcdefghijkl", {"abcde  ", "fghij  ", "kl     "}},
      {"text beyond the last row is dropped", 8, 1, "one two three four", {"one two"}},
      {"empty text blanks every row", 6, 2, "", {"     ", "     "}},
  };
  for (const row& r : rows) EXPECT_EQ(wrapped(r.width, r.height, r.text), r.rows) << r.name;
}

}  // namespace
