// A file held alone holds its writes at the end back and sends them out
// together; a shared file writes each at once. The same calls must leave
// the same bytes either way, in the data file and in the index file.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/isam.h"
#include "isam/tests/fixture_files.h"
#include "isam/tests/test_support.h"

namespace {

using isam_test::read_bytes;

std::string florist(int n, int products) {
  std::string r = numbered_florist(n);
  r.resize(static_cast<std::size_t>(dir_fixed_part + 2 * products), ' ');
  const std::string city = "CITY " + std::to_string(100 + n % 37);  // 8 characters
  r.replace(208, city.size(), city);
  return r;
}

std::int16_t add(const std::string& r) {
  return ADDVREC(dir_data, const_cast<char*>(r.data()), static_cast<std::uint16_t>(r.size()));
}

// Numbers 1..n in a shuffled order, the same on every run.
std::vector<int> shuffled(int n) {
  std::vector<int> order;
  for (int i = 1; i <= n; ++i) order.push_back(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  return order;
}

struct file_bytes {
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> index;
};

// Runs the calls on fresh fixture files opened with mode and returns the
// files' bytes after CLISAM.
file_bytes run_with_mode(std::int16_t mode, const std::function<void()>& calls) {
  scratch_dir dir;
  EXPECT_EQ(make_fixture_file("dir"), 0);
  isam_sync = 0;
  isam_journal = 0;
  IFIL ifil = *dir_ifil();
  ifil.data_mode = static_cast<std::int16_t>(mode | ISAM_VLENGTH);
  ifil.index_mode = mode;
  EXPECT_EQ(INTISAM(40, 64, 4), 0);
  EXPECT_EQ(OPNIFIL(&ifil), 0);
  calls();
  EXPECT_EQ(CLISAM(), 0);
  EXPECT_EQ(check_fixture_file("dir"), 0);
  // The headers keep the mode of the last open: open once more as the
  // fixture is opened, so that only what the calls wrote is compared.
  EXPECT_EQ(INTISAM(40, 64, 4), 0);
  EXPECT_EQ(OPNIFIL(dir_ifil()), 0);
  EXPECT_EQ(CLISAM(), 0);
  return {read_bytes("flordat.tst"), read_bytes("floridx.tst")};
}

TEST(HeldBack, FileHeldAloneEndsWithTheBytesOfASharedOne) {
  struct row {
    const char* what;
    std::function<void()> calls;
  };
  const row rows[] = {
      {"adds in key order, past several runs' worth",
       [] {
         for (int n = 1; n <= 600; ++n) ASSERT_EQ(add(florist(n, n % 200)), 0) << n;
       }},
      {"adds in shuffled order, nodes split all over the indexes",
       [] {
         for (int n : shuffled(800)) ASSERT_EQ(add(florist(n, n % 50)), 0) << n;
       }},
      {"adds, reads, deletes and longer rewrites between them",
       [] {
         std::vector<char> rec(dir_max_record);
         for (int n : shuffled(300)) {
           ASSERT_EQ(add(florist(n, 3)), 0) << n;
           if (n % 5 != 0) continue;
           // Every other time the record just added, whose bytes are still held back.
           const int which = n % 2 == 0 ? n : n / 2 + 1;
           const std::string code = numbered_florist(which).substr(0, 8);
           if (EQLREC(dir_code_key, const_cast<char*>(code.data()), rec.data()) != 0) continue;
           if (n % 3 == 0) {
             ASSERT_EQ(DELVREC(dir_data), 0) << n;
           } else {
             std::string longer = florist(which, 150);
             ASSERT_EQ(RWTVREC(dir_data, longer.data(), static_cast<std::uint16_t>(longer.size())), 0) << n;
           }
         }
       }},
      {"new blocks written with shorter records, between adds",
       [] {
         for (int n = 1; n <= 200; ++n) {
           if (n % 20 == 0) {
             ASSERT_EQ(add(florist(1000 + n, n)), 0) << n;
           }
           const POINTER p = NEWVREC(dir_data, 1200);
           ASSERT_NE(p, 0u) << n;
           std::string r = florist(n, n % 7);
           ASSERT_EQ(WRTVREC(dir_data, p, r.data(), static_cast<std::uint16_t>(r.size())), 0) << n;
           LCKREC(dir_data, ISAM_LOCK_FREE, p);
         }
       }},
  };
  for (const row& r : rows) {
    const file_bytes shared = run_with_mode(ISAM_SHARED, r.calls);
    const file_bytes alone = run_with_mode(ISAM_EXCLUSIVE, r.calls);
    ASSERT_FALSE(shared.data.empty()) << r.what;
    EXPECT_TRUE(alone.data == shared.data) << r.what << ": data file, " << alone.data.size() << " bytes against "
                                           << shared.data.size();
    EXPECT_TRUE(alone.index == shared.index) << r.what << ": index file, " << alone.index.size()
                                             << " bytes against " << shared.index.size();
  }
}

}  // namespace
