// The sample book through the real dirmill: its product files must be those
// the product steps write on their own, and read back as the lookup reads
// them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "dirmill/directory_model.h"
#include "dirmill/writing/product_files.h"
#include "dirmill/reading/product_flatfiles.h"
#include "dirmill/writing/product_names.h"
#include "dirmill/reading/product_xml.h"
#include "dirmill/tests/lookup_decode.h"
#include "dirmill/tests/product_test_support.h"

#if !defined(DIRMILL_BINARY) || !defined(GENRELEASE)
#error "DIRMILL_BINARY and GENRELEASE name the program and the generator"
#endif

namespace {

using namespace lookup_decode;

class ProductEndToEnd : public product_test::product_fixture {};

// Generates the sample release with seed 11 and a parameters file, and runs dirmill on it in
// work/. It then runs the same product steps in process into alone/; the five product files must
// match byte for byte and decode as the lookup reads them.
TEST_F(ProductEndToEnd, SampleBookThroughDirmill) {
  const std::string generate = std::string("python3 ") + GENRELEASE + " --root " + root +
                               "release --year 2026 --book ndj --seed 11 --deltas 0 --params " + root +
                               "dirmill.params";
  ASSERT_EQ(std::system(generate.c_str()), 0) << generate;
  std::filesystem::create_directories(dir_ / "work");
  const std::string run = "cd " + root + "work && " + DIRMILL_BINARY + " -f " + root +
                          "dirmill.params </dev/null >" + root + "out.txt 2>" + root + "err.txt";
  // std::system returns a wait status, so WIFEXITED and WEXITSTATUS take the exit code from it; on
  // failure the program's standard error is shown.
  const int status = std::system(run.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << run << "\n" << read("err.txt");

  // The same release through the product steps alone.
  const std::string release = root + "release/2026ndj/";
  std::filesystem::create_directories(dir_ / "alone");
  // The product steps in the builder's order: the XML first, then the flat files, then the
  // category files before the product files.
  read_cpf_xml(release, "2026", "ndj");
  enter_cpf_products();
  read_flatfile_productcontainers(release, "ndj");
  read_flatfile_proddescs(release, "ndj");
  read_flatfile_productcustomers(release, "ndj");
  write_category_files(root + "alone/");
  write_product_files(root + "alone/");
  for (const char* file :
       {"products.qnl", "extproducts.qnl", "categories.qnl", "variants.qnl", "occasions.qnl"}) {
    EXPECT_EQ(read(std::string("work/") + file), read(std::string("alone/") + file)) << file;
  }

  const auto products = lookup_products(read("work/products.qnl"));
  ASSERT_EQ(products.size(), product_index.size());
  const auto categories = lookup_names(read("work/categories.qnl"));
  const std::string extproducts = read("work/extproducts.qnl");
  std::size_t described = 0;
  for (const auto& p : products) {
    // Only products with an extended entry are decoded, and their count must equal the number of
    // XML products.
    if (!p.has_extproduct()) continue;
    ++described;
    const looked_up_entry e = lookup_entry(extproducts, p);
    // The first text of an entry is the item number, which is the key of the XML product map.
    const CExtendedProduct& xml = cpf_product_map.at(e.texts[0]);
    EXPECT_EQ(name_or_unknown(categories, p.category_index),
              xml.Category.empty() ? "Unknown" : xml.Category)
        << e.texts[0];
  }
  EXPECT_EQ(described, cpf_product_map.size());
}

}  // namespace
