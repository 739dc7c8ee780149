// Product texts and recipe lines, and their serialised form.
//
// A product travels as an object whose members are all strings; the object
// hands the addresses of its strings, in a fixed order, to a writer that packs
// them into a 20000-byte buffer. The same block is what extproducts.qnl holds
// for one product and what the lookup reads back:
//
//   offset  size                field          meaning
//        0  27 x (2 + length)   product texts  each a uint16 length and that many
//                                              bytes, no terminator, in the member
//                                              order of CExtendedProduct
//                                              (CategoryYear excluded)
//        t  2                   recipe count   n, below recipe_line_limit
//    t + 2  n x 6 x (2 + length) recipe lines  the texts of each line as above,
//                                              in CRecipeItem member order
//
// Integers are little-endian; the block ends with the last recipe line.
// The string writer and read_extended_block are the only code that knows
// these bytes.
//
// Limits: a string must be shorter than 65535 bytes (its 16-bit prefix) and
// every serialised string must end below buf20K + 19999, so a serialised object
// is at most 19998 bytes. The writer refuses an object that breaks either limit
// instead of writing a wrapped length or running off the buffer;
// fit_extended_block cuts a product to the limits beforehand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The 16-bit little-endian length before each string, and the recipe count.
inline constexpr std::size_t string_prefix_size = 2;
inline constexpr std::size_t recipe_count_size = 2;
static_assert(string_prefix_size == sizeof(std::uint16_t) && recipe_count_size == sizeof(std::uint16_t));

inline constexpr std::size_t serial_buffer_size = 20000;
// A serialised object (and a whole block) must end below buf20K + 19999.
inline constexpr std::size_t serial_block_limit = serial_buffer_size - 2;
// The longest string a 16-bit length prefix may announce here.
inline constexpr std::size_t serial_string_limit = 65534;
// A block holds fewer recipe lines than this; the lookup refuses more.
inline constexpr std::size_t recipe_line_limit = 1000;

// The sd handed to the writer: the caller's 20000-byte buffer and the number
// of bytes the writer put there.
struct serial_buffer {
  char* buf20K = nullptr;
  std::size_t length = 0;
};

// Writer: sd is a serial_buffer*, then const std::string* arguments up to a
// null pointer. Returns 0, or -1 (and length 0) when the strings break a limit.
int write_strings_to_buf20K(void* sd, ...);

class CserializableStrings {
 public:
  using string_writer = int (*)(void* sd, ...);

  // Calls writer(sd, &string1, ..., &stringN, nullptr) with the serialised
  // strings in declaration order; returns what the writer returns.
  virtual int serialize(void* sd, string_writer writer) const = 0;
  virtual ~CserializableStrings() = default;

 protected:
  CserializableStrings() = default;
  CserializableStrings(const CserializableStrings&) = default;
  CserializableStrings& operator=(const CserializableStrings&) = default;
};

class CExtendedProduct : public CserializableStrings {
 public:
  static constexpr std::size_t serialized_count = 27;

  std::string ItemNumber;
  std::string ProductName;
  std::string AbbrProductName;
  std::string AltProductName;
  std::string BaseItemNumber;
  std::string VariantType;
  std::string Occasion;
  std::string FSGFlag;
  std::string ExactReplacement;
  std::string FrenchProductName;
  std::string ItemSequence;
  std::string ArrangementType;
  std::string BouquetWidth;
  std::string BouquetHeight;
  std::string KeepsakeProduct;
  std::string Color;
  std::string QuarnelleKeepsake;
  std::string LongDescription;
  std::string SuggestedRetailPrice;
  std::string CanadianRetailPrice;
  std::string Category;
  std::string ImageName;
  std::string LegacyFlag;
  std::string DirectoryFlag;
  std::string ProductOrder;
  std::string URLID;
  std::string IsCPF;
  // Filled by the reader, never serialised.
  std::string CategoryYear;

  CExtendedProduct() = default;
  CExtendedProduct(const CExtendedProduct&) = default;
  CExtendedProduct& operator=(const CExtendedProduct&) = default;

  int serialize(void* sd, string_writer writer) const override;

  // The serialised members in block order.
  std::array<const std::string*, serialized_count> members() const;
  std::array<std::string*, serialized_count> members();
};

class CRecipeItem : public CserializableStrings {
 public:
  static constexpr std::size_t serialized_count = 6;

  std::string ItemNumber;
  std::string Description;
  std::string Quantity;
  std::string Unit;
  std::string RecipePrice;
  std::string CanadianRecipePrice;

  CRecipeItem() = default;
  CRecipeItem(const CRecipeItem&) = default;
  CRecipeItem& operator=(const CRecipeItem&) = default;

  int serialize(void* sd, string_writer writer) const override;

  std::array<const std::string*, serialized_count> members() const;
  std::array<std::string*, serialized_count> members();
};

// Serialises obj into buf (serial_buffer_size bytes); returns the number of
// bytes written, or -1 when obj breaks a limit (nothing usable is written).
int serialize_to_buf20K(char* buf, const CserializableStrings& obj);

// The recipe count between the product texts and the recipe lines,
// recipe_count_size bytes.
void encode_recipe_count(std::size_t count, char* out);
std::size_t decode_recipe_count(const char* in);

// Size of the whole block of a product with these recipe lines.
std::size_t extended_block_size(const CExtendedProduct& product,
                                const std::vector<CRecipeItem>& recipe);

// Cuts a product so that its block keeps to the limits: strings longer than
// serial_string_limit are cut to it; while the block is still too big the
// longest product text is shortened, and when the texts alone cannot make
// room the last recipe lines are dropped. Returns false when nothing had to
// change; otherwise true, with a line per change appended to report.
bool fit_extended_block(CExtendedProduct& product, std::vector<CRecipeItem>& recipe,
                        std::string& report);

// Which part of a block did not read back.
enum class extended_block_fault {
  none,
  product_texts,  // the 27 product texts run to or past the end of the block
  recipe_count,   // no room for the count, or recipe_line_limit lines or more
  recipe_lines,   // a recipe line runs past the end of the block
  trailing,       // bytes left over after the last recipe line
};

// Reads a block back, saying which part failed. Every length is checked
// against the bytes of the block, never only against the destination.
extended_block_fault read_extended_block(std::string_view block, CExtendedProduct& product,
                                         std::vector<CRecipeItem>& recipe);

// Reads a block back; false when the bytes are not one whole block.
bool decode_extended_block(std::string_view block, CExtendedProduct& product,
                           std::vector<CRecipeItem>& recipe);
