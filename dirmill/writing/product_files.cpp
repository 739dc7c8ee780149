/*
 * Writes products.qnl and extproducts.qnl. products.qnl holds a header, then one encoded record
 * per entry of product_index, in index order. extproducts.qnl holds the extended blocks back to
 * back, and each record points into it by byte offset and length. Each entry's description is
 * looked up in cpf_product_map, then in keepsake_product_map; it supplies the attribute indices
 * from the maps write_category_files fills, the prices in cents, and a block cut down to what the
 * lookup can read. Any write or close failure reports errno and ends the build with status 1.
 */
#include "dirmill/writing/product_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/check.h"
#include "base/numeric_fields.h"
#include "dirmill/directory_model.h"
#include "dirfiles/product_model.h"
#include "dirfiles/products_file.h"
#include "dirfiles/records.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/messages.h"
#include "dirmill/writing/built_files.h"

namespace {

// A file of the build's made new (create_built_file), closed on every path.
class output_file {
 public:
  // Made with mode 0660; a negative descriptor marks failure, which the caller checks through
  // is_open.
  explicit output_file(const std::string& path) : fd_(create_built_file(path, 0660)) {}
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool is_open() const { return fd_ >= 0; }

  // True when every byte went out.
  bool write_all(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool close() {
    // fd_ is cleared before the close, so the destructor never closes the descriptor a second
    // time, even when this close fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// The error comes in apart from errno, so a caller can keep errno from before it builds the
// message text.
[[noreturn]] void stop(std::string_view message, int error) {
  tell_write_failure(message, error);
  end_build(1);
}

// Called right after the failed call: errno is its error.
[[noreturn]] void stop(std::string_view message) { stop(message, errno); }

[[noreturn]] void stop_open(std::string_view name) {
  const int error = errno;  // the open's, before the message is put together
  stop("Unable to open " + std::string(name) + " for writing", error);
}

// The recipe of a product without a recipe_map entry, so write_extended_block can always take a
// reference.
const std::vector<CRecipeItem> no_recipe;

// A price of the product XML in cents. One beyond what a record holds
// (32-bit cents) is capped at the largest amount that fits, with a line on
// release_log: the product stays in the catalogue, and no price ever wraps
// into a negative or a small one.
std::int32_t money_cents(const std::string& text, const std::string& item_number, const char* what) {
  ctmoney amount;
  // try_from fails on a price that does not fit; from then stores the capped amount that the log
  // line shows.
  if (!amount.try_from(text.c_str())) {
    amount.from(text.c_str());
    release_log << "Product " << item_number << ": " << what << " " << text
                << " does not fit; stored as " << amount << '\n';
  }
  return static_cast<std::int32_t>(amount.get());
}

// Writes one product's block; returns its length.
std::size_t write_extended_block(output_file& out, const CExtendedProduct& description,
                                 const std::vector<CRecipeItem>& recipe) {
  // Copies, so cutting the block to fit never changes the catalogue maps.
  CExtendedProduct product = description;
  std::vector<CRecipeItem> lines = recipe;
  // The lookup stops at a thousand recipe lines and reads a block into a
  // 20,000-byte buffer: cut what would not fit rather than write a block it
  // cannot read.
  std::string report;
  if (lines.size() >= recipe_line_limit) {
    report += "Product " + product.ItemNumber + ": recipe lines " +
              std::to_string(recipe_line_limit) + " to " + std::to_string(lines.size()) +
              " dropped, the lookup reads at most " + std::to_string(recipe_line_limit - 1) +
              "\n";
    lines.resize(recipe_line_limit - 1);
  }
  // fit_extended_block may add its own lines to report; everything cut is then told once on
  // stderr.
  fit_extended_block(product, lines, report);
  if (!report.empty()) {
    std::fprintf(stderr, "Product %s does not fit its extended product block:\n%s",
                 product.ItemNumber.c_str(), report.c_str());
  }

  // One buffer of serial_buffer_size is reused for the product's texts and for every recipe line.
  std::vector<char> buffer(serial_buffer_size);
  const int texts = serialize_to_buf20K(buffer.data(), product);
  TNZ_ASSERT_MSG(texts >= 0, "a fitted product serialises");
  if (!out.write_all(buffer.data(), static_cast<std::size_t>(texts))) {
    stop("Fatal errors writing recbuf of product strings to extproducts.qnl");
  }
  std::size_t length = static_cast<std::size_t>(texts);

  // The encoded line count goes between the texts and the lines, so the lookup knows how many line
  // records follow.
  char count[recipe_count_size];
  encode_recipe_count(lines.size(), count);
  if (!out.write_all(count, sizeof count)) {
    stop("Unable to write recipe_item_count to extproducts.qnl");
  }
  length += sizeof count;

  for (const CRecipeItem& line : lines) {
    const int bytes = serialize_to_buf20K(buffer.data(), line);
    TNZ_ASSERT_MSG(bytes >= 0, "a fitted recipe line serialises");
    if (!out.write_all(buffer.data(), static_cast<std::size_t>(bytes))) {
      stop("Fatal errors writing recbuf of recipe item to extproducts.qnl");
    }
    length += static_cast<std::size_t>(bytes);
  }
  // Checked after all parts are written, so an overlong block stops the build instead of being
  // written out.
  TNZ_ASSERT_MSG(length <= serial_block_limit, "an extended product block stays below 20000 bytes");
  return length;
}

// cpf_product_map wins when an item number is in both maps; the pointer stays valid only while the
// map is not changed.
const CExtendedProduct* find_description(const std::string& item_number) {
  if (const auto found = cpf_product_map.find(item_number); found != cpf_product_map.end()) {
    return &found->second;
  }
  if (const auto found = keepsake_product_map.find(item_number);
      found != keepsake_product_map.end()) {
    return &found->second;
  }
  return nullptr;
}

}  // namespace

// The product is not read; only the value and its map decide the result.
std::int16_t product_attribute_index(const char* field_name,
                                     const std::map<std::string, std::uint16_t>& index_map,
                                     const CExtendedProduct&, const std::string& value) {
  // Empty means "none": the name files leave the empty word out, so it has no index.
  if (value.empty()) return -1;
  const auto found = index_map.find(value);
  if (found == index_map.end()) {
    std::fprintf(stderr,
                 "Major integrity problems....  xml field %s contains %s\n"
                 " but this string has not been indexed during read of the xml file\n",
                 field_name, value.c_str());
    end_build(1);
  }
  return static_cast<std::int16_t>(found->second);
}

void write_product_files(const std::string& dir) {
  // Both files are opened before anything is written; failing to open either ends the build.
  output_file products(dir + "products.qnl");
  if (!products.is_open()) stop_open("products.qnl");
  output_file extproducts(dir + "extproducts.qnl");
  if (!extproducts.is_open()) stop_open("extproducts.qnl");

  const auto header = encode_products_header(static_cast<std::uint32_t>(product_index.size()));
  if (!products.write_all(header.data(), header.size())) stop(dirmill_text::unable_to_write_products);

  // The byte position in extproducts.qnl where the next block starts; blocks of 1200 and 800 bytes
  // get offsets 0 and 1200, leaving 2000.
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < product_index.size(); ++i) {
    const Cproduct_entry& entry = *product_index[i];
    TNZ_ASSERT_MSG(entry.short_integer == static_cast<std::int16_t>(i),
                   "a product's short_integer is its position in product_index");
    Dproduct record;
    record.item_number.from(entry.item_number.c_str());
    record.description.from(entry.description.c_str());
    record.product_index = static_cast<std::int16_t>(i);
    record.sort_key = entry.sort_key;
    // An entry without a description keeps -1 in every index, offset and size field, so the lookup
    // finds no extended block.
    record.variant_index = record.category_index = record.occasion_index = -1;
    record.extproduct_offset = -1;
    record.ExtendedProduct_recsiz = -1;

    if (const CExtendedProduct* d = find_description(entry.item_number)) {
      record.variant_index =
          product_attribute_index("VariantType", variant_index_map, *d, d->VariantType);
      record.category_index =
          product_attribute_index("Category", category_index_map, *d, d->Category);
      record.occasion_index =
          product_attribute_index("Occasion", occasion_index_map, *d, d->Occasion);
      record.retail_price = money_cents(d->SuggestedRetailPrice, entry.item_number, "SuggestedRetailPrice");
      record.canadian_retail_price =
          money_cents(d->CanadianRetailPrice, entry.item_number, "CanadianRetailPrice");
      record.extproduct_offset = static_cast<std::int32_t>(offset);
      const auto recipe = recipe_map.find(entry.item_number);
      const std::size_t length = write_extended_block(
          extproducts, *d, recipe == recipe_map.end() ? no_recipe : recipe->second);
      // The block stays below 20,000 bytes, so its length fits the 16-bit field.
      record.ExtendedProduct_recsiz = static_cast<std::int16_t>(length);
      offset += static_cast<std::uint32_t>(length);
    } else {
      build_log << "Major error.  Lawson Product " << entry.item_number
                << " is not in the XML datafile" << '\n';
    }

    std::array<unsigned char, product_record_size> bytes;
    const std::size_t length = encode_product(record, bytes);
    if (!products.write_all(bytes.data(), length)) {
      stop("Unable to write a product record to products.qnl");
    }
  }
  // A close can report a write that failed earlier, so both closes are checked.
  if (!products.close()) stop(dirmill_text::unable_to_write_products);
  if (!extproducts.close()) stop("Unable to write extproducts.qnl");
}
