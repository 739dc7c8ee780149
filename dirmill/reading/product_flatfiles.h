// Readers of the release's three product flat files under dav/.
//
// product-containers.txt (max 106 characters, a record has more than 85)
//   columns  7-10  row type ("3000": may name a container again silently)
//   columns 11-18  container item number
// product-arrangements.txt (max 109, more than 88)
//   columns  7-10  row type ("1000": append even when the list holds it)
//   columns 11-18  container item number
//   columns 19-26  product item number
//   columns 27-66  description
//   columns 77-86  sort number (the sort key is it plus 900000000000000)
// product-customers.txt (max 76, more than 55)
//   columns 11-19  florist number (blanks trimmed, dashes dropped)
//   columns 20-27  container item number
//
// Columns count from 0. They fill containersCanMake, product_map /
// product_index (arrangements the XML lacks) and florist_stocks_products.
#pragma once

#include <cstdint>
#include <string>

// Arrangements from the flat file sort after every product of the XML.
constexpr std::int64_t flatfile_sort_key_base = 900000000000000LL;

void read_flatfile_productcontainers(const std::string& root, const std::string& book);
void read_flatfile_proddescs(const std::string& root, const std::string& book);
void read_flatfile_productcustomers(const std::string& root, const std::string& book);
