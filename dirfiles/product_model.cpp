/*
 * Writes product texts as blocks of length-prefixed strings and reads them back. Each string is a
 * two-byte length followed by its bytes. members() fixes the field order used for sizing, writing
 * and reading. An extended block holds the product's strings, a recipe line count, then each
 * recipe line's strings. fit_extended_block trims texts and drops recipe lines until
 * write_strings_to_buf20K will accept the block, and read_extended_block checks a block and names
 * the first fault it finds.
 */
#include "dirfiles/product_model.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <tuple>
#include <utility>

#include "base/byte_order.h"

namespace {

template <typename Members>
std::size_t serialized_size(const Members& members) {
  // Each string costs its prefix plus its bytes, the same layout write_strings_to_buf20K produces.
  std::size_t size = 0;
  for (const std::string* s : members) size += string_prefix_size + s->size();
  return size;
}

// Reads count prefixed strings at pos; false when the bytes run out.
template <typename Members>
bool read_strings(std::string_view block, std::size_t& pos, const Members& members) {
  for (std::string* s : members) {
    // Both checks compare against the bytes remaining, so pos + len is never computed past the
    // block, and pos never passes block.size().
    if (block.size() - pos < string_prefix_size) return false;
    std::size_t len = get_u16(block.data() + pos);
    pos += string_prefix_size;
    if (block.size() - pos < len) return false;
    s->assign(block.data() + pos, len);
    pos += len;
  }
  return true;
}

template <std::size_t N>
int serialize_members(void* sd, CserializableStrings::string_writer writer,
                      const std::array<const std::string*, N>& members) {
  // std::apply spreads the array into the writer's arguments and adds the null pointer that ends
  // its va_arg loop.
  return std::apply(
      [&](auto*... m) { return writer(sd, m..., static_cast<const std::string*>(nullptr)); },
      members);
}

}  // namespace

int write_strings_to_buf20K(void* sd, ...) {
  auto* out = static_cast<serial_buffer*>(sd);
  // The length is cleared first, so any failure reports 0 bytes.
  out->length = 0;
  va_list ap;
  va_start(ap, sd);
  std::size_t pos = 0;
  int status = 0;
  // Pointers are read until a null one, so every caller must end the argument list with a null
  // const std::string*.
  while (const auto* s = va_arg(ap, const std::string*)) {
    // Check before writing: a wrapped prefix or a string past the buffer
    // would corrupt every block read after it.
    if (s->size() > serial_string_limit || pos + string_prefix_size + s->size() > serial_block_limit) {
      status = -1;
      break;
    }
    put_u16(out->buf20K + pos, static_cast<std::uint16_t>(s->size()));
    std::memcpy(out->buf20K + pos + string_prefix_size, s->data(), s->size());
    pos += string_prefix_size + s->size();
  }
  va_end(ap);
  // On failure the strings copied before the fault stay in the buffer, but the length still
  // reports none.
  out->length = status == 0 ? pos : 0;
  return status;
}

// Returns the byte count or -1. The writer never writes past serial_block_limit bytes, so buf
// needs at least that many.
int serialize_to_buf20K(char* buf, const CserializableStrings& obj) {
  serial_buffer sd;
  sd.buf20K = buf;
  if (obj.serialize(&sd, write_strings_to_buf20K) != 0) return -1;
  return static_cast<int>(sd.length);
}

std::array<const std::string*, CExtendedProduct::serialized_count> CExtendedProduct::members() const {
  return {&ItemNumber,        &ProductName,     &AbbrProductName,      &AltProductName,
          &BaseItemNumber,    &VariantType,     &Occasion,             &FSGFlag,
          &ExactReplacement,  &FrenchProductName, &ItemSequence,       &ArrangementType,
          &BouquetWidth,      &BouquetHeight,   &KeepsakeProduct,      &Color,
          &QuarnelleKeepsake, &LongDescription, &SuggestedRetailPrice, &CanadianRetailPrice,
          &Category,          &ImageName,       &LegacyFlag,           &DirectoryFlag,
          &ProductOrder,      &URLID,           &IsCPF};
}

// The writable list is built from the const one, so the field order is written only once.
std::array<std::string*, CExtendedProduct::serialized_count> CExtendedProduct::members() {
  std::array<std::string*, serialized_count> out{};
  auto in = std::as_const(*this).members();
  for (std::size_t i = 0; i < serialized_count; ++i) out[i] = const_cast<std::string*>(in[i]);
  return out;
}

int CExtendedProduct::serialize(void* sd, string_writer writer) const {
  return serialize_members(sd, writer, members());
}

std::array<const std::string*, CRecipeItem::serialized_count> CRecipeItem::members() const {
  return {&ItemNumber, &Description, &Quantity, &Unit, &RecipePrice, &CanadianRecipePrice};
}

// This list must stay in the same order as the const one above, because sizing uses one and
// reading uses the other.
std::array<std::string*, CRecipeItem::serialized_count> CRecipeItem::members() {
  return {&ItemNumber, &Description, &Quantity, &Unit, &RecipePrice, &CanadianRecipePrice};
}

int CRecipeItem::serialize(void* sd, string_writer writer) const {
  return serialize_members(sd, writer, members());
}

void encode_recipe_count(std::size_t count, char* out) {
  put_u16(out, static_cast<std::uint16_t>(count));
}

std::size_t decode_recipe_count(const char* in) { return get_u16(in); }

std::size_t extended_block_size(const CExtendedProduct& product,
                                const std::vector<CRecipeItem>& recipe) {
  // Example: a product alone, with no recipe lines, is its prefixed texts plus the count field.
  std::size_t size = serialized_size(product.members()) + recipe_count_size;
  for (const CRecipeItem& item : recipe) size += serialized_size(item.members());
  return size;
}

bool fit_extended_block(CExtendedProduct& product, std::vector<CRecipeItem>& recipe,
                        std::string& report) {
  bool changed = false;
  // Cutting every string to serial_string_limit first means no prefix can wrap when written.
  auto cut_long = [&](std::string* s, const char* what) {
    if (s->size() > serial_string_limit) {
      report += std::string("Product ") + product.ItemNumber + ": " + what + " text of " +
                std::to_string(s->size()) + " bytes cut to " +
                std::to_string(serial_string_limit) + "\n";
      s->resize(serial_string_limit);
      changed = true;
    }
  };
  for (std::string* s : product.members()) cut_long(s, "product");
  for (CRecipeItem& item : recipe)
    for (std::string* s : item.members()) cut_long(s, "recipe");

  // Recipe lines count at their full size: the texts give way first, because
  // a cut description still tells the florist what the product is.
  std::size_t recipe_size = 0;
  for (const CRecipeItem& item : recipe) recipe_size += serialized_size(item.members());
  // This is the size of the block with every product text empty: one prefix per member plus the
  // count.
  const std::size_t bare_texts = string_prefix_size * CExtendedProduct::serialized_count + recipe_count_size;
  // Recipe lines are dropped from the end until they fit beside empty product texts.
  while (!recipe.empty() && bare_texts + recipe_size > serial_block_limit) {
    recipe_size -= serialized_size(recipe.back().members());
    recipe.pop_back();
    report += "Product " + product.ItemNumber + ": recipe line dropped, block too long\n";
    changed = true;
  }
  // Each pass cuts the longest product text by the excess, or empties it if it is shorter: 20
  // bytes over with a 50-byte text keeps 30; with a 10-byte text it empties that one and the loop
  // goes on to the next longest.
  while (extended_block_size(product, recipe) > serial_block_limit) {
    auto members = product.members();
    std::string* longest = *std::max_element(
        members.begin(), members.end(),
        [](const std::string* a, const std::string* b) { return a->size() < b->size(); });
    std::size_t excess = extended_block_size(product, recipe) - serial_block_limit;
    std::size_t keep = longest->size() > excess ? longest->size() - excess : 0;
    report += "Product " + product.ItemNumber + ": text of " + std::to_string(longest->size()) +
              " bytes cut to " + std::to_string(keep) + ", block too long\n";
    longest->resize(keep);
    changed = true;
  }
  // The result is true when anything was cut or dropped; report gains one line per change.
  return changed;
}

extended_block_fault read_extended_block(std::string_view block, CExtendedProduct& product,
                                         std::vector<CRecipeItem>& recipe) {
  std::size_t pos = 0;
  // The outputs start fresh; after a fault they hold whatever was read before it.
  product = CExtendedProduct();
  recipe.clear();
  // The texts must leave room for the recipe count.
  if (!read_strings(block, pos, product.members()) || pos >= block.size()) {
    return extended_block_fault::product_texts;
  }
  if (block.size() - pos < recipe_count_size) return extended_block_fault::recipe_count;
  std::size_t count = decode_recipe_count(block.data() + pos);
  pos += recipe_count_size;
  // A count at or above recipe_line_limit is refused before any recipe line is read.
  if (count >= recipe_line_limit) return extended_block_fault::recipe_count;
  for (std::size_t i = 0; i < count; ++i) {
    CRecipeItem item;
    if (!read_strings(block, pos, item.members())) return extended_block_fault::recipe_lines;
    recipe.push_back(std::move(item));
  }
  // Any bytes left after the last recipe line count as a trailing fault.
  return pos == block.size() ? extended_block_fault::none : extended_block_fault::trailing;
}

bool decode_extended_block(std::string_view block, CExtendedProduct& product,
                           std::vector<CRecipeItem>& recipe) {
  return read_extended_block(block, product, recipe) == extended_block_fault::none;
}
