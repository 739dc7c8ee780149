// The product files decoded the way the lookup reads them: the products
// file by its record count and 74-byte records, the name lists by their
// non-empty lines, each extended entry by its length-prefixed strings, recipe
// count and recipe lines, which must fill the entry exactly. Written apart
// from the builder's encoders so that the two can disagree.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lookup_decode {

struct looked_up_product {
  std::int64_t sort_key;
  std::string item_number;  // 8 characters, blank-padded
  std::string description;  // 30 characters, blank-padded
  std::int32_t retail_price, canadian_retail_price;
  std::int16_t variant_index, category_index, occasion_index, short_integer;
  std::int32_t extproduct_offset;
  std::uint16_t recsiz;
  bool has_extproduct() const { return recsiz != 0xFFFF && extproduct_offset != -1; }
};

template <typename T>
T little_endian(const std::string& bytes, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  }
  return static_cast<T>(v);
}

inline std::vector<looked_up_product> lookup_products(const std::string& file) {
  const auto count = little_endian<std::uint32_t>(file, 0);
  EXPECT_EQ(file.size(), 4 + 74u * count) << "count and records agree";
  std::vector<looked_up_product> products;
  for (std::uint32_t i = 0; i < count && 4 + 74 * (i + 1) <= file.size(); ++i) {
    const std::string r = file.substr(4 + 74 * i, 74);
    looked_up_product p{little_endian<std::int64_t>(r, 0),
                        r.substr(8, 8),
                        r.substr(18, 30),
                        little_endian<std::int32_t>(r, 50),
                        little_endian<std::int32_t>(r, 54),
                        little_endian<std::int16_t>(r, 58),
                        little_endian<std::int16_t>(r, 60),
                        little_endian<std::int16_t>(r, 62),
                        little_endian<std::int16_t>(r, 66),
                        little_endian<std::int32_t>(r, 68),
                        little_endian<std::uint16_t>(r, 72)};
    EXPECT_EQ(p.short_integer, static_cast<std::int16_t>(i)) << "record " << i;
    EXPECT_EQ(r.substr(64, 2), std::string(2, '\0')) << "reserved bytes of record " << i;
    products.push_back(p);
  }
  return products;
}

// The n-th non-empty line has index n.
inline std::vector<std::string> lookup_names(const std::string& file) {
  std::vector<std::string> names;
  std::string line;
  for (char c : file) {
    if (c != '\n') {
      line += c;
    } else {
      if (!line.empty()) names.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) names.push_back(line);
  return names;
}

inline std::string name_or_unknown(const std::vector<std::string>& names, std::int16_t index) {
  const auto i = static_cast<std::uint16_t>(index);
  return i < names.size() ? names[i] : "Unknown";
}

struct looked_up_entry {
  std::vector<std::string> texts;                 // the 27 product texts
  std::vector<std::vector<std::string>> recipe;   // 6 texts per line
};

inline looked_up_entry lookup_entry(const std::string& extproducts, const looked_up_product& p) {
  looked_up_entry e;
  EXPECT_LT(p.recsiz, 20000u);
  const std::string block = extproducts.substr(static_cast<std::uint32_t>(p.extproduct_offset),
                                               p.recsiz);
  EXPECT_EQ(block.size(), p.recsiz) << "entry inside the file";
  std::size_t at = 0;
  const auto strings = [&](std::size_t n, std::vector<std::string>& out) {
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_LT(at + 2, 19999u);
      const auto length = little_endian<std::uint16_t>(block, at);
      out.push_back(block.substr(at + 2, length));
      at += 2 + length;
      EXPECT_LE(at, block.size());
    }
  };
  strings(27, e.texts);
  const auto count = little_endian<std::uint16_t>(block, at);
  at += 2;
  EXPECT_LT(count, 1000u);
  for (unsigned i = 0; i < count; ++i) {
    e.recipe.emplace_back();
    strings(6, e.recipe.back());
  }
  EXPECT_EQ(at, block.size()) << "the parts fill the entry exactly";
  return e;
}

}  // namespace lookup_decode
