// A data file never claims more than it holds: space taken at its end and
// then given back by a failed update, or left partly unwritten by a record
// shorter than its block, still ends where the header says. Built against
// both builds of the handler.
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/format.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

namespace {

std::string florist(const std::string& code, int products) {
  std::string r(static_cast<std::size_t>(dir_fixed_part + 2 * products), ' ');
  r.replace(0, 8, code);
  r.replace(10, 5, "NAME " + code);
  return r;
}

std::int16_t add(const std::string& r) {
  return ADDVREC(dir_data, const_cast<char*>(r.data()), static_cast<std::uint16_t>(r.size()));
}

TEST(FileEnd, FailedUpdatesLeaveTheFileAsLongAsItsHeaderSays) {
  struct row {
    const char* what;
    std::function<void()> act;  // works on the open file
  };
  const row rows[] = {
      {"moving rewrite refused for a duplicate key",
       [] {
         std::vector<char> rec(dir_max_record);
         ASSERT_EQ(EQLREC(dir_code_key, "00000001", rec.data()), 0);
         std::string longer = florist("00000002", 400);
         EXPECT_EQ(RWTVREC(dir_data, longer.data(), static_cast<std::uint16_t>(longer.size())), 2);
       }},
      {"add refused for a duplicate key", [] { EXPECT_EQ(add(florist("00000002", 300)), 2); }},
      {"new block written with a shorter record",
       [] {
         const POINTER p = NEWVREC(dir_data, 1200);
         ASSERT_NE(p, 0u);
         std::string r = florist("00000009", 0);
         EXPECT_EQ(WRTVREC(dir_data, p, r.data(), static_cast<std::uint16_t>(r.size())), 0);
       }},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    ASSERT_EQ(make_fixture_file("dir"), 0) << r.what;
    isam_sync = 0;
    ASSERT_EQ(INTISAM(12, 64, 4), 0) << r.what;
    ASSERT_EQ(OPNIFIL(dir_ifil()), 0) << r.what;
    ASSERT_EQ(add(florist("00000001", 0)), 0) << r.what;
    ASSERT_EQ(add(florist("00000002", 0)), 0) << r.what;
    // A free block, so that the free-space index has its root already and
    // giving a block back takes no new node at the end of the file.
    ASSERT_EQ(add(florist("00000003", 0)), 0) << r.what;
    std::vector<char> third(dir_max_record);
    ASSERT_EQ(EQLREC(dir_code_key, "00000003", third.data()), 0) << r.what;
    ASSERT_EQ(DELVREC(dir_data), 0) << r.what;
    r.act();
    ASSERT_EQ(CLISAM(), 0) << r.what;

    std::ifstream in("flordat.tst", std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(bytes.size(), 64u) << r.what;
    const isam::file_header h = isam::decode_header(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    EXPECT_GE(bytes.size(), static_cast<std::size_t>(h.logical_end) + 1)
        << r.what << ": the header claims " << h.logical_end + 1 << " bytes";
    EXPECT_EQ(check_fixture_file("dir"), 0) << r.what;

    // The file opens again and still holds both records.
    ASSERT_EQ(INTISAM(12, 64, 4), 0) << r.what;
    ASSERT_EQ(OPNIFIL(dir_ifil()), 0) << r.what;
    std::vector<char> rec(dir_max_record);
    EXPECT_EQ(EQLREC(dir_code_key, "00000001", rec.data()), 0) << r.what;
    EXPECT_EQ(EQLREC(dir_code_key, "00000002", rec.data()), 0) << r.what;
    ASSERT_EQ(CLISAM(), 0) << r.what;
  }
}

}  // namespace
