// The worked numbers of the variable-length record space: best fit, the
// split threshold, forward joins, and the error codes of reading by
// position. Single-user build.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "isam/internal.h"
#include "isam/isam.h"
#include "isam/tests/fixture_files.h"

namespace {

// File number that every row's file is opened under and that each call in the rows passes.
constexpr std::int16_t space_file = 40;

// The three 16-bit fields of the block header that sits in the six bytes just before a record
// position.
struct disk_block {
  long mark;
  long block_length;
  long record_length;
};

// The block header in front of position p, read straight from the file.
disk_block block_on_disk(POINTER p) {
  // The file is reopened for each look so the bytes come straight from disk, after the handler's
  // own writes for that call have gone out.
  unsigned char raw[6] = {};
  int fd = ::open("spacdat.tst", O_RDONLY);
  EXPECT_EQ(::pread(fd, raw, 6, p - 6), 6);
  ::close(fd);
  return {get_u16(raw), get_u16(raw + 2), get_u16(raw + 4)};
}

// A variable-length file without indexes whose fixed part is `fixed`.
class SpaceFile {
 public:
  // The fixed part becomes the file's record length, which the split rule in write_record compares
  // against.
  explicit SpaceFile(std::uint16_t fixed)
      : ifil_{name_, space_file, fixed, 0, ISAM_VLENGTH, 0, 0, 0, nullptr, nullptr, nullptr, -1} {
    EXPECT_EQ(CREIFIL(&ifil_), 0);
  }
  ~SpaceFile() { EXPECT_EQ(CLIFIL(&ifil_), 0); }
  // A new block of `length` bytes holding an active record of that length.
  POINTER record(std::uint16_t length) {
    // The record fills its block exactly, so the write leaves no slack and never splits.
    std::string bytes(length, 'r');
    POINTER p = NEWVREC(space_file, length);
    EXPECT_NE(p, 0u);
    EXPECT_EQ(WRTVREC(space_file, p, bytes.data(), length), 0);
    return p;
  }

 private:
  char name_[16] = "spacdat.tst";
  IFIL ifil_;
};

struct row {
  const char* name;
  std::function<std::vector<long>()> run;
  std::vector<long> expected;
};

const row rows[] = {
    {"first NEWVREC of 500 in a new file: position and logical end",
     [] {
       SpaceFile f(100);
       // The header takes the six bytes before 262, and the logical end is the block's last byte:
       // 262 + 500 - 1 = 761.
       POINTER p = NEWVREC(space_file, 500);
       return std::vector<long>{static_cast<long>(p),
                                static_cast<long>(isam::block(space_file).header.logical_end)};
     },
     {262, 761}},
    {"100 bytes into a free block of 300, fixed part 100: cut, 194 given back",
     [] {
       SpaceFile f(100);
       POINTER p = NEWVREC(space_file, 300);
       f.record(10);  // keeps the free block from joining the end of the file
       EXPECT_EQ(FREEVSPC(space_file, p), 0);
       EXPECT_EQ(NEWVREC(space_file, 100), p);
       std::string rec(100, 'x');
       EXPECT_EQ(WRTVREC(space_file, p, rec.data(), 100), 0);
       disk_block used = block_on_disk(p);
       // Slack 300 - 100 = 200 is over 64 and over 100 + 6, so the block is cut. The rest's header
       // lies right after the record, at p + 100, which puts the rest at p + 106 with 200 - 6 =
       // 194 bytes. Its free-space key is the only one.
       disk_block rest = block_on_disk(p + 106);
       return std::vector<long>{used.block_length, used.record_length, rest.mark,
                                rest.block_length, KEYCNT(space_file)};
     },
     {100, 100, 0xFDFD, 194, 1}},
    {"100 bytes into a free block of 300, fixed part 200: the block is kept whole",
     [] {
       // Slack is again 200, but the fixed part plus a header is 206, so nothing is cut and no key
       // is added.
       SpaceFile f(200);
       POINTER p = NEWVREC(space_file, 300);
       f.record(10);
       EXPECT_EQ(FREEVSPC(space_file, p), 0);
       EXPECT_EQ(NEWVREC(space_file, 100), p);
       std::string rec(100, 'x');
       EXPECT_EQ(WRTVREC(space_file, p, rec.data(), 100), 0);
       disk_block used = block_on_disk(p);
       return std::vector<long>{used.block_length, used.record_length, KEYCNT(space_file)};
     },
     {300, 100, 0}},
    {"FREEVSPC before a free block of 50 joins them: length + 56, one key",
     [] {
       SpaceFile f(10);
       POINTER a = f.record(100);
       POINTER b = f.record(50);
       f.record(10);
       // Freeing b first gives it a key without a join, because the 10-byte record follows it.
       // Freeing a then finds b free right after it, drops b's key and makes 100 + 50 + 6 = 156.
       EXPECT_EQ(FREEVSPC(space_file, b), 0);
       EXPECT_EQ(FREEVSPC(space_file, a), 0);
       disk_block joined = block_on_disk(a);
       return std::vector<long>{joined.mark, joined.block_length, KEYCNT(space_file)};
     },
     {0xFDFD, 156, 1}},
    {"NEWVREC of 100 with free blocks of 80, 120 and 400 takes the 120",
     [] {
       SpaceFile f(10);
       POINTER b80 = f.record(80);
       f.record(10);
       POINTER b120 = f.record(120);
       f.record(10);
       POINTER b400 = f.record(400);
       f.record(10);
       // The 10-byte records keep the free blocks apart so that no forward join merges them.
       for (POINTER p : {b80, b120, b400}) EXPECT_EQ(FREEVSPC(space_file, p), 0);
       // The search starts at the key for length 100 and takes the shortest block at least that
       // long. The 120 has only 20 bytes of slack, so it is not cut, and the keys of the 80 and
       // the 400 remain.
       POINTER got = NEWVREC(space_file, 100);
       return std::vector<long>{got == b120, KEYCNT(space_file)};
     },
     {1, 2}},
    {"RDVREC with a buffer one byte short: 153 and nothing read",
     [] {
       SpaceFile f(10);
       POINTER p = f.record(40);
       char buffer[40] = {};
       // The too-small check comes before any copy, so the buffer stays zero.
       int rc = RDVREC(space_file, p, buffer, 39);
       return std::vector<long>{rc, lowlevel_error, buffer[0]};
     },
     {153, 153, 0}},
    {"GETVLEN of a free block: 0 with 158",
     [] {
       SpaceFile f(10);
       POINTER p = f.record(40);
       f.record(10);
       EXPECT_EQ(FREEVSPC(space_file, p), 0);
       // The mark is not the active one, so the call returns 0 with the not-active code.
       long length = GETVLEN(space_file, p);
       return std::vector<long>{length, lowlevel_error};
     },
     {0, 158}},
    {"RDVREC of a free block (record length 0): 154 in the single-user build",
     [] {
       SpaceFile f(10);
       POINTER p = f.record(40);
       f.record(10);
       EXPECT_EQ(FREEVSPC(space_file, p), 0);
       char buffer[100];
       // The zero record length is tested before the mark, so this gives the empty-record code
       // instead of not-active.
       return std::vector<long>{RDVREC(space_file, p, buffer, sizeof buffer)};
     },
     {154}},
    {"LSTREC and PRVREC in physical order of a variable-length file: 48",
     [] {
       SpaceFile f(10);
       char rec[10] = "abcdefghi";
       EXPECT_EQ(ADDVREC(space_file, rec, sizeof rec), 0);
       char buffer[100];
       long last = LSTREC(space_file, buffer);
       long previous = PRVREC(space_file, buffer);
       return std::vector<long>{last, previous};
     },
     {48, 48}},
    {"ADDVREC below the fixed part: 149",
     [] {
       SpaceFile f(20);
       char rec[10] = {};
       return std::vector<long>{ADDVREC(space_file, rec, sizeof rec), isam_error_file};
     },
     {149, space_file}},
};

class SpaceNumbers : public ::testing::Test {
 protected:
  void SetUp() override {
    // No sync after updates, which only matters after a power cut.
    isam_sync = 0;
    ASSERT_EQ(INTISAM(6, 64, 4), 0);
  }
  void TearDown() override { EXPECT_EQ(CLISAM(), 0); }
  scratch_dir dir_;
};

TEST_F(SpaceNumbers, WorkedNumbers) {
  for (const row& r : rows) {
    std::vector<long> got = r.run();
    EXPECT_EQ(got, r.expected) << r.name;
    ::unlink("spacdat.tst");
  }
}

}  // namespace
