/*
 * Reads the three product flat files, and the order of the calls matters. The containers reader
 * gives each container an empty list in containersCanMake. The arrangements reader appends product
 * item numbers to those lists and enters each arrangement into the catalogue. The customers reader
 * turns each florist's containers into the short integers of the products they allow. Each reader
 * passes read_flatfile a lambda that cuts fixed columns out of the raw record buffer. The
 * customers reader depends on both earlier maps being filled, and it ends the build on a container
 * or product that neither map knows.
 */
#include "dirmill/reading/product_flatfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/logs.h"
#include "dirmill/product_catalogue.h"

namespace {

// Cuts the inclusive column range from..to out of a record, so 11 and 18 give the 8 bytes starting
// at offset 11; fixed_field turns them into a string.
std::string column(const char* record, int from, int to) {
  return fixed_field(record + from, to - from + 1);
}

}  // namespace

void read_flatfile_productcontainers(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", product_containers_layout.name), product_containers_layout,
                [](const Cflat_record& in) -> Crecord_verdict {
    const char* record = in.buf;
    const std::string row_type = column(record, 7, 10);
    const std::string container = column(record, 11, 18);
    // insert leaves an existing entry and its product list untouched, so a repeated container
    // keeps what it already allows; only the returned flag tells a new container from a repeat.
    const bool added = containersCanMake.insert({container, {}}).second;
    // A repeat in a row of type 3000 passes silently; any other repeat is logged, and the record
    // is still accepted.
    if (!added && row_type != "3000") {
      release_log << "Careful: Container " << container << " has been seen before - cannot re-add"
                    << '\n';
    }
    return {};
  });
}

void read_flatfile_proddescs(const std::string& root, const std::string&) {
  read_flatfile(release_path(root, "dav", product_arrangements_layout.name), product_arrangements_layout,
                [](const Cflat_record& in) -> Crecord_verdict {
    const char* record = in.buf;
    const std::string row_type = column(record, 7, 10);
    const std::string container = column(record, 11, 18);
    const std::string item_number = column(record, 19, 26);
    const std::string description = column(record, 27, 66);
    // strtoll skips leading blanks and reads decimal digits, giving 0 for a blank field; a sort
    // number of 42 becomes the key 900000000000042.
    const std::int64_t sort_key =
        std::strtoll(column(record, 77, 86).c_str(), nullptr, 10) + flatfile_sort_key_base;
    if (item_number.empty()) {
      // It would enter the catalogue under an empty item number.
      release_log << "Careful: Product Arrangement without an item number; row skipped" << '\n'
                  << in.file.context() << '\n';
      return "has no item number";
    }

    // A container that product-containers.txt did not name is logged and then created here, so its
    // arrangements are still recorded and the customers reader can find it.
    auto found = containersCanMake.find(container);
    if (found == containersCanMake.end()) {
      release_log << "Careful: CONTAINER xref " << container
                    << " was NOT in dav/product-containers.txt" << '\n';
      found = containersCanMake.insert({container, {}}).first;
    }
    auto& allowed = found->second;
    // A type 1000 row appends even an item number the list already holds; other rows append an
    // item only once per container. A duplicate in the list makes the customers reader stock that
    // product twice.
    if (row_type == "1000" || std::find(allowed.begin(), allowed.end(), item_number) == allowed.end()) {
      allowed.push_back(item_number);
    }

    // A true second flag from add_product_entry is what logs the arrangement as missing from the
    // XML products.
    if (add_product_entry(item_number, description, sort_key).second) {
      release_log << "Careful: Product Arrangement " << item_number << " [" << description
                    << "] was in the dav/product-arrangement.txt BUT NOT in the POS... XML file"
                    << '\n';
    }
    return {};
  });
}

void read_flatfile_productcustomers(const std::string& root, const std::string&) {
  // These live across records: the lambda captures them by reference, so consecutive rows of one
  // florist reuse the same stock list without a new lookup.
  std::string previous;
  bool first = true;
  std::vector<std::uint16_t>* stocked = nullptr;
  read_flatfile(release_path(root, "dav", product_customers_layout.name), product_customers_layout,
                [&](const Cflat_record& in) -> Crecord_verdict {
    const char* record = in.buf;
    const std::string florist = florist_number(record + 11, 9);
    const std::string container = column(record, 20, 27);
    // The florist map is consulted only when the florist changes. A florist who appeared earlier
    // but not on the previous row is logged as out of order, and the rows are appended to that
    // florist's existing list.
    if (first || florist != previous) {
      auto [it, added] = florist_stocks_products.insert({florist, {}});
      if (!added) {
        release_log << "Caution - florists may not be in order in dav/product-customers!"
                      << florist << '\n'
                      << in.file.context() << '\n';
      }
      stocked = &it->second;
      previous = florist;
      first = false;
    }

    const auto found = containersCanMake.find(container);
    if (found == containersCanMake.end()) {
      // Neither containers nor arrangements name it: the florist's products
      // cannot be known.
      std::fprintf(stderr,
                   "Container %s of florist %s in dav/product-customers.txt is in neither "
                   "dav/product-containers.txt nor dav/product-arrangements.txt\n%s\n",
                   container.c_str(), florist.c_str(), in.file.context().c_str());
      end_build(1);
    }
    // One customer row adds every product its container allows, so a container allowing three
    // arrangements adds three entries.
    for (const std::string& item_number : found->second) {
      const auto product = product_map.find(item_number);
      if (product == product_map.end()) {
        stop_at_line(in.file, "Container " + container + " allows construction of " + item_number +
                                  "which is in dav/product-customers - but was not in overall products somehow\n");
      }
      // The product's short_integer is narrowed to 16 bits for the stock list.
      stocked->push_back(static_cast<std::uint16_t>(product->second.short_integer));
    }
    return {};
  });
}
