// The file layer: byte images of fresh files, open-time checks of headers,
// file names, growth with the sync seam, header write-back, idle release and
// the fixed-length record space.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "isam/journal.h"
#include "isam/tests/test_support.h"

namespace {

using isam_test::check_problems;
using isam_test::read_bytes;
using isam_test::write_bytes;

using file_layer = isam_test::handler_test;

struct field {
  int offset;
  std::vector<std::uint8_t> bytes;
};

// A 64-byte header image: zeros except the given fields.
std::vector<std::uint8_t> header_image(const std::vector<field>& fields) {
  std::vector<std::uint8_t> h(64, 0);
  for (const auto& f : fields) std::copy(f.bytes.begin(), f.bytes.end(), h.begin() + f.offset);
  return h;
}

// What a call that must stop the handler printed; the process it runs in
// has to end with status 1.
template <class Call>
std::string fatal_report(const std::string& out, Call call) {
  EXPECT_EXIT(
      {
        if (!std::freopen(out.c_str(), "w", stdout)) std::exit(9);
        call();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  const auto text = read_bytes(out);
  return std::string(text.begin(), text.end());
}

// An index of keys K0000000 to K0000199 (8 bytes, key type key_type),
// closed: a tree of more than one level.
void make_tree(const std::string& path, std::int16_t key_type) {
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, key_type, 0, 0, 0, 0), 0);
  char key[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(key, sizeof key, "K%07d", i);
    ASSERT_EQ(ADDKEY(1, key, static_cast<POINTER>(i + 1), 0), 0);
  }
  ASSERT_EQ(isam::close_file(1), 0);
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
  return {v.begin() + static_cast<long>(at), v.begin() + static_cast<long>(at + n)};
}

TEST_F(file_layer, FreshFixedLengthDataFile) {
  const std::string path = dir.file("fixedat.tst");
  ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, ISAM_SHARED), 0);
  ASSERT_EQ(isam::close_file(1), 0);
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 200u);  // first record at 200
  const auto want = header_image({
      {0, {0x61, 0x00}},                  // format mark
      {4, {100, 0}},                      // record length
      {18, {1}},                          // duplicates flag
      {28, {199, 0, 0, 0}},               // logical end
      {32, {199, 0, 0, 0}},               // physical end
  });
  EXPECT_EQ(slice(bytes, 0, 64), want);
  EXPECT_EQ(slice(bytes, 64, 136), std::vector<std::uint8_t>(136, 0));
  EXPECT_EQ(check_problems(path), "");
}

TEST_F(file_layer, FreshVariableLengthDataFile) {
  const std::string path = dir.file("vlendat.tst");
  ASSERT_EQ(isam::create_data_file(1, path.c_str(), 668, 0, ISAM_SHARED | ISAM_VLENGTH), 0);
  ASSERT_EQ(isam::close_file(1), 0);
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 256u);  // first block header at 256
  const auto want = header_image({
      {0, {0x61, 0x00}},
      {2, {0x00, 0x01}},       // node size 256
      {4, {0x9C, 0x02}},       // fixed part 668
      {8, {4, 0}},             // mode: variable length, without the shared bit
      {10, {2, 0}},            // type 2
      {18, {1}},
      {28, {255, 0, 0, 0}},
      {32, {255, 0, 0, 0}},
      {50, {234, 0}},          // leaf byte limit
      {52, {242, 0}},          // non-leaf byte limit
      {54, {40, 0}},           // leaf slots
      {56, {24, 0}},           // non-leaf slots
      {58, {6, 0}},            // key length
  });
  EXPECT_EQ(slice(bytes, 0, 64), want);
  EXPECT_EQ(slice(bytes, 64, 192), std::vector<std::uint8_t>(192, 0));
  EXPECT_EQ(check_problems(path), "");
}

TEST_F(file_layer, FreshIndexFileWithTwoMembers) {
  const std::string path = dir.file("threidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 4, 0, 2, 0, ISAM_SHARED), 0);
  ASSERT_EQ(isam::add_index_member(1, 64, 12, 1, 1), 0);
  ASSERT_EQ(isam::add_index_member(1, 4, 0, 0, 2), 0);
  ASSERT_EQ(isam::close_file(1), 0);
  const auto bytes = read_bytes(path);
  ASSERT_EQ(bytes.size(), 512u);  // header area: one 512-byte node
  const auto host = header_image({
      {0, {0x61, 0x00}}, {2, {0x00, 0x02}}, {10, {1, 0}}, {17, {4}},
      {28, {0xFF, 1, 0, 0}}, {32, {0xFF, 1, 0, 0}},
      {50, {229, 1}},   // leaf limit 38 * 13 - 9 = 485
      {52, {242, 1}},   // 498
      {54, {38, 0}}, {56, {38, 0}}, {58, {8, 0}}, {60, {2, 0}},
  });
  const std::vector<std::uint8_t> ff2 = {0xFF, 0xFF}, ff4 = {0xFF, 0xFF, 0xFF, 0xFF};
  const auto member1 = header_image({
      {0, {0x61, 0x00}}, {2, {0x00, 0x02}}, {6, ff2}, {8, ff2}, {10, {1, 0}}, {17, {12}}, {18, {1}},
      {28, ff4}, {32, ff4},
      {50, {140, 1}},   // leaf limit 66 * 6 = 396
      {52, {242, 1}}, {54, {7, 0}}, {56, {7, 0}}, {58, {64, 0}}, {60, ff2}, {62, {1, 0}},
  });
  const auto member2 = header_image({
      {0, {0x61, 0x00}}, {2, {0x00, 0x02}}, {6, ff2}, {8, ff2}, {10, {1, 0}},
      {28, ff4}, {32, ff4},
      {50, {236, 1}},   // leaf limit 62 * 8 - 4 = 492
      {52, {242, 1}}, {54, {62, 0}}, {56, {62, 0}}, {58, {4, 0}}, {60, ff2}, {62, {2, 0}},
  });
  EXPECT_EQ(slice(bytes, 0, 64), host);
  EXPECT_EQ(slice(bytes, 64, 64), member1);
  EXPECT_EQ(slice(bytes, 128, 64), member2);
  EXPECT_EQ(slice(bytes, 192, 320), std::vector<std::uint8_t>(320, 0));
  EXPECT_EQ(check_problems(path), "");
}

TEST(file_format, FirstFixedRecordAndCapacities) {
  struct row {
    std::uint32_t record_length, first;
  };
  for (const row& r : {row{100, 200}, row{64, 128}, row{668, 668}, row{5, 130}, row{128, 128}}) {
    EXPECT_EQ(isam::first_fixed_record(r.record_length), r.first) << "record length " << r.record_length;
  }
  const isam::node_capacities space = isam::capacities(256, 6, 0, true);
  EXPECT_EQ(space.nonleaf_slots, 24);
  EXPECT_EQ(space.leaf_slots, 40);
  EXPECT_EQ(space.leaf_limit, 234);
}

// Damaged or unusable headers are refused at open with their codes.
TEST_F(file_layer, OpenRefusesBadHeaders) {
  struct row {
    const char* what;
    bool index;         // patch an index file (two members) or a variable-length data file
    int offset;
    std::vector<std::uint8_t> bytes;
    std::int16_t code;
  };
  const row rows[] = {
      {"update flag c", false, 16, {'c'}, ERR_NOT_CLOSED},
      {"update flag x", false, 16, {'x'}, ERR_UPDATE_FLAG},
      {"data file claims members", false, 60, {2, 0}, ERR_UPDATE_FLAG},
      {"32 members", true, 60, {32, 0}, ERR_MEMBERS},
      {"file is a member", true, 62, {1, 0}, ERR_MEMBERS},
      {"node size 1024", true, 2, {0x00, 0x04}, ERR_NODE_SIZE},
      {"format mark", false, 0, {0x62, 0x00}, ERR_FORMAT_MARK},
      {"file type 3", false, 10, {3, 0}, ERR_FILE_TYPE},
      {"key length 65", true, 58, {65, 0}, ERR_KEY_LENGTH},
      {"key type 2", true, 17, {2}, ERR_KEY_TYPE},
      {"member key type 3", true, 64 + 17, {3}, ERR_KEY_TYPE},
      {"leaf limit beyond the node", true, 50, {0xF0, 0x01}, ERR_UPDATE_FLAG},
      {"leaf limit too small to split", true, 50, {10, 0}, ERR_UPDATE_FLAG},
      {"member with the wrong number", true, 128 + 62, {5, 0}, ERR_UPDATE_FLAG},
      {"variable file with key length 9", false, 58, {9, 0}, ERR_UPDATE_FLAG},
      // Bytes 50..56 follow from the node size, key length, key type and
      // duplicates flag (host: key type 4, members: 0; key length 8, no
      // duplicates, nodes of 512 bytes): any other value, or a key field
      // they no longer follow from, is damage.
      {"leaf limit one less", true, 50, {0xE4, 0x01}, ERR_UPDATE_FLAG},
      {"non-leaf limit one less", true, 52, {0xF1, 0x01}, ERR_UPDATE_FLAG},
      {"leaf slots one less", true, 54, {37, 0}, ERR_UPDATE_FLAG},
      {"non-leaf slots one more", true, 56, {39, 0}, ERR_UPDATE_FLAG},
      {"key length 7", true, 58, {7, 0}, ERR_UPDATE_FLAG},
      {"key type without compression", true, 17, {0}, ERR_UPDATE_FLAG},
      {"member leaf limit one less", true, 64 + 50, {0xE3, 0x01}, ERR_UPDATE_FLAG},
      {"member leaf slots one more", true, 128 + 54, {42, 0}, ERR_UPDATE_FLAG},
      {"member key type with compression", true, 128 + 17, {4}, ERR_UPDATE_FLAG},
      {"member with duplicates", true, 64 + 18, {1}, ERR_UPDATE_FLAG},
      {"member key length 9", true, 64 + 58, {9, 0}, ERR_UPDATE_FLAG},
      {"variable file leaf slots one less", false, 54, {39, 0}, ERR_UPDATE_FLAG},
      {"variable file non-leaf slots one less", false, 56, {23, 0}, ERR_UPDATE_FLAG},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string path = dir.file(std::string("bad") + std::to_string(n++) + (r.index ? "idx.tst" : "dat.tst"));
    if (r.index) {
      ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 4, 0, 2, 0, 0), 0);
      ASSERT_EQ(isam::add_index_member(1, 8, 0, 0, 1), 0);
      ASSERT_EQ(isam::add_index_member(1, 8, 0, 0, 2), 0);
    } else {
      ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, ISAM_VLENGTH), 0);
    }
    ASSERT_EQ(isam::close_file(1), 0);
    ASSERT_EQ(isam::open_file(1, path.c_str(), 0), 0) << r.what << ": as created";
    ASSERT_EQ(isam::close_file(1), 0);
    const std::vector<std::uint8_t> before = slice(read_bytes(path), static_cast<std::size_t>(r.offset), r.bytes.size());
    ASSERT_NE(before, r.bytes) << r.what << ": changes nothing";
    write_bytes(path, static_cast<std::uint32_t>(r.offset), r.bytes);
    EXPECT_EQ(isam::open_file(1, path.c_str(), 0), r.code) << r.what;
    EXPECT_EQ(lowlevel_error, r.code) << r.what;
    EXPECT_EQ(isam::block(1).status, 'n') << r.what;
    EXPECT_EQ(isam::block(1).descriptor, -1) << r.what;
    if (isam::block(1).status == 'y') isam::close_file(1);  // taken by mistake: the next row needs the number
  }
  EXPECT_EQ(isam::open_file(1, dir.file("missing.tst").c_str(), 0), ERR_OPEN);
}

TEST_F(file_layer, FileNumbersAndStates) {
  const std::string path = dir.file("statdat.tst");
  ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, 0), 0);
  EXPECT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, 0), ERR_FILE_IN_USE);
  EXPECT_EQ(isam::create_data_file(40, path.c_str(), 100, 0, 0), ERR_FILE_NUMBER);
  EXPECT_EQ(isam::create_data_file(2, dir.file("x").c_str(), 4, 0, 0), ERR_RECORD_LENGTH);
  EXPECT_EQ(isam::close_file(3), ERR_NOT_OPEN);
  EXPECT_EQ(isam::get_file(3), nullptr);
  EXPECT_EQ(lowlevel_error, ERR_NOT_OPEN);
  ASSERT_EQ(isam::create_index_file(4, dir.file("statidx.tst").c_str(), 8, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(isam::add_index_member(4, 65, 0, 0, 1), ERR_KEY_LENGTH);
  EXPECT_EQ(isam::add_index_member(4, 8, 2, 0, 1), ERR_KEY_TYPE);
  EXPECT_EQ(isam::add_index_member(1, 8, 0, 0, 1), ERR_FILE_KIND);
}

TEST_F(file_layer, MemberCloseAndStartErrors) {
  ASSERT_EQ(isam::create_index_file(4, dir.file("membidx.tst").c_str(), 8, 0, 0, 1, 0, 0), 0);
  ASSERT_EQ(isam::add_index_member(4, 8, 0, 0, 1), 0);
  EXPECT_EQ(isam::close_file(5), ERR_MEMBERS);
  EXPECT_EQ(isam::add_index_member(4, 8, 0, 0, 2), ERR_MEMBERS);
  EXPECT_EQ(isam::start_tables(12, 10, 4), ERR_STARTED);
  stop();
  EXPECT_EQ(isam::get_file(1), nullptr);
  EXPECT_EQ(lowlevel_error, ERR_NOT_STARTED);
  EXPECT_EQ(isam::start_tables(2, 10, 4), ERR_BAD_START);
  EXPECT_EQ(isam::start_tables(3, 10, 0), ERR_BAD_START);
  EXPECT_EQ(isam::start_tables(3, -1, 4), ERR_BAD_START);
}

// One rule names the files of a pair wherever they are named: the handler,
// its journal, the directory builder and isamcheck.
TEST(file_names, DataIndexAndJournalNamesOfAPair) {
  struct row {
    std::string input;
    std::string data;
    std::string index;
    std::string journal;
  };
  const row rows[] = {
      {"flordat.qnl", "flordat.qnl", "floridx.qnl", "florjnl.qnl"},
      {"zip_dat.qnl", "zip_dat.qnl", "zip_idx.qnl", "zip_jnl.qnl"},
      {"fnotidx.pos", "fnotdat.pos", "fnotidx.pos", "fnotjnl.pos"},
      {"FLORDAT.QNL", "FLORdat.QNL", "FLORidx.QNL", "FLORjnl.QNL"},
      {"abcdefg", "abcddat", "abcdidx", "abcdjnl"},
      {"/tmp/book/hnotdat.hsp", "/tmp/book/hnotdat.hsp", "/tmp/book/hnotidx.hsp", "/tmp/book/hnotjnl.hsp"},
      {"dat/citydat.qnl", "dat/citydat.qnl", "dat/cityidx.qnl", "dat/cityjnl.qnl"},
      {"/tmp/book/abcdef", "", "", ""},
      {"abcdef", "", "", ""},
      {"", "", "", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(isam::part_file_name(r.input, isam::data_part), r.data) << r.input;
    EXPECT_EQ(isam::part_file_name(r.input, isam::index_part), r.index) << r.input;
    EXPECT_EQ(isam::part_file_name(r.input, isam::journal_part), r.journal) << r.input;
    char journal[ISAM_MAX_NAME + 1];
    EXPECT_EQ(isam::journal_name(r.input.c_str(), journal), !r.journal.empty()) << r.input;
    if (!r.journal.empty()) {
      EXPECT_EQ(std::string(journal), r.journal) << r.input;
    }
  }
}

TEST(file_names, PartNamesAreTheHandlersOwnCopy) {
  struct row {
    std::string name;
    bool ok;
    std::string idx;
  };
  const std::string long63(56, 'p');
  const row rows[] = {
      {"flordat.qnl", true, "floridx.qnl"},
      {"abcdefg", true, "abcdidx"},
      {"abcdef", false, ""},
      {"", false, ""},
      {"abcd" + long63 + "xyz", true, "abcdidx" + long63.substr(3) + "xyz"},
      {"abcd" + long63 + "xyzw", false, ""},
  };
  for (const row& r : rows) {
    char out[ISAM_MAX_NAME + 1];
    std::string caller = r.name;
    EXPECT_EQ(isam::part_file_name(caller.c_str(), "idx", out), r.ok) << r.name.size() << " chars";
    if (r.ok) {
      EXPECT_EQ(std::string(out), r.idx);
    }
    EXPECT_EQ(caller, r.name) << "the caller's name is never written";
  }
}

TEST_F(file_layer, OpenKeepsItsOwnCopyOfTheName) {
  std::string name = dir.file("owndat.tst");
  ASSERT_EQ(isam::create_data_file(1, name.c_str(), 100, 0, 0), 0);
  ASSERT_EQ(isam::close_file(1), 0);
  ASSERT_EQ(isam::open_file(1, name.c_str(), ISAM_SHARED), 0);
  const std::string original = name;
  name.replace(name.size() - 3, 3, "zzz");
  EXPECT_EQ(std::string(isam::block(1).name), original);
  EXPECT_EQ(isam::open_file(2, (dir.file("") + std::string(70, 'n')).c_str(), 0), ERR_OPEN);
}

// Growth by an extension step pre-writes 0xFF and syncs the file's file
// system (through the file itself) while isam_sync is set; without a step
// the file grows by what is taken.
TEST_F(file_layer, ExtensionStepAndSync) {
  static int syncs;
  syncs = 0;
  static ino_t grown;
  set_isam_sync_function([](int fd) {
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_ino == grown) ++syncs;
  });
  struct row {
    std::int16_t sync_flag;
    int expected_syncs;
  };
  for (const row& r : {row{1, 1}, row{0, 0}}) {
    syncs = 0;
    isam_sync = r.sync_flag;
    const std::string path = dir.file("growdat" + std::to_string(r.sync_flag));
    ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 1024, 0), 0);
    isam::file_control_block& b = isam::block(1);
    grown = static_cast<ino_t>(b.inode);
    EXPECT_EQ(isam::extend_file(b, 100), 200u);
    EXPECT_EQ(b.header.logical_end, 299u);
    EXPECT_EQ(b.header.physical_end, 1023u);
    EXPECT_EQ(isam::extend_file(b, 2000), 300u);  // not smaller than the step: no pre-extension
    EXPECT_EQ(b.header.physical_end, 2299u);
    EXPECT_EQ(syncs, r.expected_syncs);
    ASSERT_EQ(isam::close_file(1), 0);
    const auto bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 1024u);
    EXPECT_EQ(bytes[200], 0xFF);
    EXPECT_EQ(bytes[1023], 0xFF);
  }
  isam_sync = 1;
  set_isam_sync_function(nullptr);
  EXPECT_EQ(isam::check_position(isam::block(0), 0), ERR_POSITION_ZERO);
}

// A grow the system refuses (the file-size limit stands in for a full disk)
// is an error and takes nothing: the header still ends where the file does,
// and the file opens again. The limit is set in a child, where it stays.
TEST_F(file_layer, RefusedGrowTakesNothing) {
  struct row {
    const char* what;
    std::uint16_t step;
    std::int16_t mode;
  };
  const row rows[] = {
      {"no extension step", 0, 0},
      {"extension step", 1024, 0},
      {"shared, no extension step", 0, ISAM_SHARED},
      {"shared, extension step", 1024, ISAM_SHARED},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string path = dir.file("limitdat" + std::to_string(++n));
    ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, r.step, r.mode), 0) << r.what;
    ASSERT_EQ(isam::close_file(1), 0) << r.what;
    ASSERT_EQ(read_bytes(path).size(), 200u) << r.what;
    // The child's status names the first check that failed.
    const char* checks[] = {"all held",
                            "no file-size limit",
                            "open failed",
                            "ALCREC took space",
                            "ALCREC: not error 37",
                            "ALCREC moved the ends",
                            "extend_file took space",
                            "extend_file: not error 37",
                            "extend_file moved the ends",
                            "close failed"};
    isam_test::child_process child([&](isam_test::child_process&) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{200, 200};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
      if (isam::start_tables(12, 40, 4) != 0 || isam::open_file(1, path.c_str(), r.mode) != 0) return 2;
      const isam::file_header& h = isam::block(1).header;
      // Through the record call that takes the space, and the layer itself.
      for (int step = 0; step < 2; ++step) {
        const POINTER p = step == 0 ? ALCREC(1) : isam::extend_file(isam::block(1), 100);
        if (p != 0) return 3 + 3 * step;
        if (lowlevel_error != ERR_WRITE) return 4 + 3 * step;
        if (h.logical_end != 199 || h.physical_end != 199 || h.active_count != 0) return 5 + 3 * step;
      }
      return isam::close_file(1) == 0 ? 0 : 9;
    });
    const int status = child.finish();
    ASSERT_TRUE(status >= 0 && status <= 9) << r.what << ": status " << status;
    EXPECT_EQ(status, 0) << r.what << ": " << checks[status];
    EXPECT_EQ(check_problems(path), "") << r.what;
    // With room again the same space is taken.
    ASSERT_EQ(isam::open_file(1, path.c_str(), r.mode), 0) << r.what;
    EXPECT_EQ(isam::extend_file(isam::block(1), 100), 200u) << r.what;
    ASSERT_EQ(isam::close_file(1), 0) << r.what;
    EXPECT_GE(read_bytes(path).size(), 300u) << r.what;
  }
}

// A file held by this process alone keeps header changes in memory: the
// update flag 'c' on disk marks the time in between, and closing writes the
// headers back with the flag cleared.
TEST_F(file_layer, HeadersAreWrittenBackAtClose) {
  const std::string path = dir.file("backidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 4, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(ADDKEY(1, "AAAA", 500, 0), 0);
  ASSERT_EQ(ADDKEY(1, "BBBB", 600, 0), 0);
  auto on_disk = [&] { return isam::decode_header(read_bytes(path).data()); };
  EXPECT_EQ(on_disk().update_flag, 'c');
  ASSERT_EQ(isam::close_file(1), 0);
  EXPECT_EQ(on_disk().update_flag, 0);
  EXPECT_EQ(on_disk().active_count, 2u);
  EXPECT_EQ(check_problems(path), "");
  // A crash in between leaves 'c': the next open refuses the file.
  ASSERT_EQ(isam::open_file(1, path.c_str(), 0), 0);
  ASSERT_EQ(ADDKEY(1, "CCCC", 700, 0), 0);
  const auto crashed = read_bytes(path);
  ASSERT_EQ(isam::close_file(1), 0);
  write_bytes(path, 0, std::vector<std::uint8_t>(crashed.begin(), crashed.begin() + 64));
  EXPECT_EQ(isam::open_file(1, path.c_str(), 0), ERR_NOT_CLOSED);
}

TEST_F(file_layer, IdleFileIsReleasedAndReopened) {
  ASSERT_EQ(isam::create_index_file(1, dir.file("idleidx.tst").c_str(), 4, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(isam::create_index_file(2, dir.file("pinnidx.tst").c_str(), 4, 0, 0, 0, 0, ISAM_PINNED), 0);
  ASSERT_EQ(isam::create_data_file(3, dir.file("usedat.tst").c_str(), 100, 0, 0), 0);
  ASSERT_EQ(ADDKEY(1, "KEY1", 900, 0), 0);
  ASSERT_NE(isam::get_file(3), nullptr);  // file 3 used last
  EXPECT_EQ(release_idle_file(), 1);
  EXPECT_EQ(isam::block(1).status, 'v');
  EXPECT_EQ(isam::block(1).descriptor, -1);
  EXPECT_EQ(isam::block(2).status, 'y');
  std::uint8_t out[4];
  EXPECT_EQ(FRSKEY(1, out), 900u);  // reopened without the caller noticing
  EXPECT_EQ(isam::block(1).status, 'y');
  EXPECT_EQ(release_idle_file(), 1);  // now file 3 is the oldest
  EXPECT_EQ(isam::block(3).status, 'v');
  EXPECT_EQ(isam::close_file(3), 0);
  EXPECT_EQ(isam::block(3).status, 'n');
}

// A file released as idle is reopened by its name; when a new directory has
// been renamed into place meanwhile, the name leads to another file, which
// must not be read beside the files still open from the old one.
TEST_F(file_layer, IdleFileReplacedUnderItsNameIsNotReopened) {
  const std::string path = dir.file("idleidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 4, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(ADDKEY(1, "KEY1", 900, 0), 0);
  ASSERT_EQ(isam::create_data_file(2, dir.file("usedat.tst").c_str(), 100, 0, 0), 0);
  ASSERT_NE(isam::get_file(2), nullptr);  // file 1 is the idle one
  ASSERT_EQ(release_idle_file(), 1);
  ASSERT_EQ(isam::block(1).status, 'v');
  const std::string copy = dir.file("newidx.tst");
  {
    const auto bytes = read_bytes(path);
    std::ofstream(copy, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
  std::uint8_t out[4];
  EXPECT_EQ(FRSKEY(1, out), 0u);
  EXPECT_EQ(lowlevel_error, ERR_REOPEN);
  EXPECT_EQ(isam::block(1).descriptor, -1);
}

// A file opened read-only is read through a map of its bytes up to the
// logical end once it has been read map_after_reads times (a lookup by one
// key reads it through the file); every other open reads the file. The map
// goes with the descriptor (idle release, close) and is made again after as
// many reads of the reopened file, and what is read through it is the
// file's bytes.
TEST_F(file_layer, ReadOnlyOpensReadThroughAMap) {
  const std::string path = dir.file("treeidx.tst");
  make_tree(path, 0);
  struct row {
    const char* what;
    std::int16_t mode;
    bool mapped;
  };
  const row rows[] = {
      {"exclusive", ISAM_EXCLUSIVE, false},
      {"shared", ISAM_SHARED, false},
      {"read-only", ISAM_READONLY, true},
      {"shared read-only", ISAM_SHARED | ISAM_READONLY, true},
  };
  for (const row& r : rows) {
    const auto bytes = read_bytes(path);
    ASSERT_EQ(isam::open_file(1, path.c_str(), r.mode), 0) << r.what;
    isam::file_control_block& b = isam::block(1);
    // A writable open records its mode in the header: compared with the
    // file as it is now.
    const std::uint32_t end = b.header.logical_end + 1;
    auto read_whole = [&](const std::string& when) {
      for (int i = 1; i <= isam::map_after_reads; ++i) {
        std::vector<std::uint8_t> seen(end);
        ASSERT_EQ(isam::file_io(false, b, 0, seen.data(), end), 0) << r.what << when;
        EXPECT_EQ(seen, slice(read_bytes(path), 0, end)) << r.what << when << ", read " << i;
      }
      EXPECT_EQ(b.mapped != nullptr, r.mapped) << r.what << when;
      if (r.mapped) {
        EXPECT_EQ(b.mapped_length, end) << r.what << when;
      }
    };
    EXPECT_EQ(b.mapped, nullptr) << r.what << ": nothing read yet";
    read_whole("");
    std::uint8_t key[8];
    for (int i = 0; i < 200; ++i) {
      const POINTER p = i == 0 ? FRSKEY(1, key) : NXTKEY(1, key);
      ASSERT_EQ(p, static_cast<POINTER>(i + 1)) << r.what << ", key " << i;
    }
    ASSERT_NE(isam::get_file(1), nullptr);
    ASSERT_EQ(release_idle_file(), 1) << r.what;
    EXPECT_EQ(b.mapped, nullptr) << r.what << ": released";
    EXPECT_EQ(FRSKEY(1, key), 1u) << r.what << ": reopened";
    read_whole(": reopened");
    ASSERT_EQ(isam::close_file(1), 0) << r.what;
    EXPECT_EQ(b.mapped, nullptr) << r.what << ": closed";
    if (r.mode & ISAM_READONLY) {
      EXPECT_EQ(read_bytes(path), bytes) << r.what << ": a read-only open changes nothing";
    }
  }
}

// A mapped file cut short in place by another program is no crash: a read
// of the bytes cut off fails as it does through the file (an exclusive
// open, never mapped, of the same file cut the same way), bytes left read
// as before, and the rest of the open reads the file. Each open runs in a
// child, which sends what each read gave.
TEST_F(file_layer, FileCutShortUnderItsMapReadsAsTheFileDoes) {
  const std::string path = dir.file("cutdat.tst");
  constexpr int records = 40;
  constexpr std::uint16_t length = 120;
  auto record = [](int i) { return std::vector<std::uint8_t>(length, static_cast<std::uint8_t>('A' + i % 26)); };
  std::vector<POINTER> at;
  ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, ISAM_VLENGTH), 0);
  for (int i = 0; i < records; ++i) {
    at.push_back(NEWVREC(1, length));
    ASSERT_NE(at.back(), 0u);
    ASSERT_EQ(WRTVREC(1, at.back(), record(i).data(), length), 0);
  }
  ASSERT_EQ(isam::close_file(1), 0);
  const auto whole = read_bytes(path);
  // The file keeps its header area and its first two records.
  const off_t cut = static_cast<off_t>(at[2] - isam::block_header_size);
  struct row {
    const char* what;
    int record;
    bool through_layer;  // file_io itself, else RDVREC
    std::int16_t code;   // -1: an error, the same in both opens
  };
  const row rows[] = {
      {"record kept", 1, false, 0},
      {"record cut off", records - 1, false, -1},
      {"bytes cut off", records - 2, true, ERR_READ},
      {"record kept, read again", 0, false, 0},
      {"bytes kept", 1, true, 0},
  };
  // What a read of a record kept sends when it gave other bytes.
  constexpr std::uint8_t wrong_bytes = 0xFF;
  struct open_kind {
    const char* what;
    std::int16_t mode;
    char mapped;
  };
  const open_kind opens[] = {{"read-only", ISAM_READONLY, 'm'}, {"exclusive", ISAM_EXCLUSIVE, 'f'}};
  std::vector<int> sent[std::size(opens)];
  for (std::size_t k = 0; k < std::size(opens); ++k) {
    const open_kind& o = opens[k];
    write_bytes(path, 0, whole);
    isam_test::child_process child([&](isam_test::child_process& self) {
      if (isam::start_tables(12, 40, 4) != 0 || isam::open_file(1, path.c_str(), o.mode) != 0) return 1;
      std::vector<std::uint8_t> bytes(length);
      for (int round = 0; round < isam::map_after_reads; ++round) {
        for (POINTER p : at) {
          if (RDVREC(1, p, bytes.data(), length) != 0) return 2;
        }
      }
      self.send(isam::block(1).mapped != nullptr ? 'm' : 'f');
      if (::truncate(path.c_str(), cut) != 0) return 3;
      for (const row& r : rows) {
        std::fill(bytes.begin(), bytes.end(), 0);
        const POINTER p = at[static_cast<std::size_t>(r.record)];
        const std::int16_t code = r.through_layer ? isam::file_io(false, isam::block(1), p, bytes.data(), length)
                                                  : RDVREC(1, p, bytes.data(), length);
        self.send(static_cast<char>(code == 0 && bytes != record(r.record) ? wrong_bytes : code));
      }
      return 0;
    });
    EXPECT_EQ(child.receive(), o.mapped) << o.what << ": mapped ('m') or read through the file ('f')";
    for (std::size_t i = 0; i < std::size(rows); ++i) sent[k].push_back(static_cast<std::uint8_t>(child.receive()));
    EXPECT_EQ(child.finish(), 0) << o.what << ": the child did not end in order";
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const row& r = rows[i];
    EXPECT_EQ(sent[0][i], sent[1][i]) << r.what << ": mapped and through the file";
    if (r.code >= 0) {
      EXPECT_EQ(sent[0][i], r.code) << r.what;
    } else {
      EXPECT_NE(sent[0][i], 0) << r.what;
    }
  }
}

TEST_F(file_layer, FixedLengthRecordSpace) {
  const std::string path = dir.file("recsdat.tst");
  ASSERT_EQ(isam::create_data_file(1, path.c_str(), 64, 0, 0), 0);
  std::vector<POINTER> got;
  for (int i = 0; i < 3; ++i) got.push_back(ALCREC(1));
  EXPECT_EQ(got, (std::vector<POINTER>{128, 192, 256}));
  const char rec[64] = "record one";
  for (POINTER p : got) ASSERT_EQ(PUTREC(1, p, rec), 0);
  EXPECT_EQ(RECCNT(1), 3);
  EXPECT_EQ(LASTSER(1), 3u);
  EXPECT_EQ(FREEREC(1, 192), 0);
  EXPECT_EQ(FREEREC(1, 192), ERR_ALREADY_FREE);
  EXPECT_EQ(FREEREC(1, 200), ERR_POSITION_END);  // not a record position
  EXPECT_EQ(FREEREC(1, 0), ERR_POSITION_ZERO);
  EXPECT_EQ(FREEREC(1, 320), ERR_POSITION_END);
  EXPECT_EQ(RECCNT(1), 2);
  EXPECT_EQ(ALCREC(1), 192u);  // freed last, reused first
  char back[64];
  EXPECT_EQ(GETREC(1, 128, back), 0);
  EXPECT_STREQ(back, "record one");
  EXPECT_EQ(GETREC(1, 128, nullptr), ERR_NO_BUFFER);
  ASSERT_EQ(PUTREC(1, 192, rec), 0);
  ASSERT_EQ(isam::flush_file(isam::block(1)), 0);
  EXPECT_EQ(check_problems(path), "");
  // A chain head that names a record in use is refused and changes nothing.
  ASSERT_EQ(FREEREC(1, 256), 0);
  const char live[64] = "live";
  ASSERT_EQ(PUTREC(1, 256, live), 0);
  const std::uint32_t active = isam::block(1).header.active_count;
  EXPECT_EQ(ALCREC(1), 0u);
  EXPECT_EQ(lowlevel_error, ERR_DELETED_CHAIN);
  EXPECT_EQ(isam::block(1).header.active_count, active);
  EXPECT_EQ(ALCREC(2), 0u);
  EXPECT_EQ(lowlevel_error, ERR_NOT_OPEN);
}

// Broken invariants end the process with status 1 (never 0, which the
// calling point-of-sale program would take for success) and the fixed text.
TEST(fatal_errors, ExitWithStatusOneAndTheText) {
  isam_test::scratch_dir dir;
  EXPECT_EQ(fatal_report(dir.file("stdout.txt"), [] { isam::fatal_stop(231); }), "\nISAM fatal error #231.");
}

// Nodes read from disk are checked before use: a damaged node stops the
// handler with its fatal error instead of a read or write out of bounds.
TEST_F(file_layer, DamagedNodesStopTheHandler) {
  const std::string path = dir.file("damgidx.tst");
  ASSERT_NO_FATAL_FAILURE(make_tree(path, 12));
  const std::uint32_t root = isam::decode_header(read_bytes(path).data()).root;
  const std::string out = dir.file("stdout.txt");
  struct row {
    const char* what;
    int offset;  // into the root node
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const row rows[] = {
      {"key count", 8, {0xFF, 0x7F}, "\nISAM fatal error #250."},
      {"bytes used", 10, {0xFF, 0x7F}, "\nISAM fatal error #250."},
      {"leaf flag", 12, {7}, "\nISAM fatal error #250."},
      {"member number", 13, {3}, "\nISAM fatal error #231."},
      {"compression counts", 14 + 4, {0, 200}, "\nISAM fatal error #233."},
      {"child beyond the file", 14, {0, 0, 0, 0x70}, "\nISAM fatal error #250."},
  };
  const auto clean = read_bytes(path);
  for (const row& r : rows) {
    write_bytes(path, 0, clean);
    write_bytes(path, root + static_cast<std::uint32_t>(r.offset), r.bytes);
    EXPECT_NE(check_problems(path), "") << r.what;
    ASSERT_EQ(isam::open_file(1, path.c_str(), 0), 0);
    EXPECT_EQ(fatal_report(out, [] { EQLKEY(1, "K0000001"); }), r.text) << r.what;
    ASSERT_EQ(isam::close_file(1), 0);
  }
}

// Every walk of an index ends: a root whose first and last children lead
// back to itself ends each key call in the damage report, never in an
// endless loop. The root met again as its own child lies outside the range
// of the entry that led to it, which stops searches and updates alike at
// that step.
TEST_F(file_layer, EveryWalkStopsAtALoopInTheTree) {
  const std::string path = dir.file("loopidx.tst");
  ASSERT_NO_FATAL_FAILURE(make_tree(path, 0));
  auto bytes = read_bytes(path);
  const std::uint32_t root = isam::decode_header(bytes.data()).root;
  const isam::node_header h = isam::decode_node_header(bytes.data() + root);
  ASSERT_EQ(h.leaf, 0) << "the tree must have more than one level";
  ASSERT_GE(h.key_count, 2);
  // Uncompressed non-leaf entries: a 4-byte child, then the 8-byte key.
  constexpr int entry = 4 + 8;
  put_u32(bytes.data() + root + isam::node_header_size, root);
  put_u32(bytes.data() + root + isam::node_header_size + (h.key_count - 1) * entry, root);
  write_bytes(path, 0, bytes);

  const std::string out = dir.file("stdout.txt");
  struct row {
    const char* call;
    void (*walk)();
    const char* text;
  };
  const row rows[] = {
      {"EQLKEY", [] { EQLKEY(1, "K0000001"); }, "\nISAM fatal error #250."},
      {"GTEKEY", [] { GTEKEY(1, "K0000001", nullptr); }, "\nISAM fatal error #250."},
      {"LTKEY", [] { LTKEY(1, "K0000001", nullptr); }, "\nISAM fatal error #250."},
      {"FRSKEY", [] { FRSKEY(1, nullptr); }, "\nISAM fatal error #250."},
      {"LSTKEY", [] { LSTKEY(1, nullptr); }, "\nISAM fatal error #250."},
      {"ADDKEY", [] { ADDKEY(1, "A0000000", 500, 0); }, "\nISAM fatal error #250."},
      {"DROPKEY", [] { DROPKEY(1, "K0000001", 2); }, "\nISAM fatal error #250."},
  };
  for (const row& r : rows) {
    ASSERT_EQ(isam::open_file(1, path.c_str(), 0), 0);
    EXPECT_EQ(fatal_report(out, r.walk), r.text) << r.call;
    ASSERT_EQ(isam::close_file(1), 0);
  }
}

}  // namespace

namespace {

// A shared file in the multi-user build has every change on disk at once;
// the single-user build keeps even a shared file's changes until close.
// A file held alone grows ahead of need while open and is cut back to its
// contents at close; the header of a block NEWVREC takes waits for the
// record, and whatever comes first finds it as NEWVREC wrote it.
TEST_F(file_layer, FileHeldAloneEndsAtItsContentsAndItsBlockHeadersAreWritten) {
  struct row {
    const char* what;
    std::uint16_t written;  // record length WRTVREC writes, 0 = none
    bool read_first;        // RDVREC of the block before anything else
    std::int16_t read_code;
    bool next_taken;        // another NEWVREC after it
  };
  const std::int16_t empty = isam::multi_user ? ERR_RECORD_CHANGED : ERR_EMPTY_RECORD;
  const row rows[] = {
      {"record written at once", 120, false, 0, false},
      {"shorter record written", 100, false, 0, false},
      {"block never written", 0, false, 0, false},
      {"block read before its record", 120, true, empty, false},
      {"another block taken before its record", 0, false, 0, true},
  };
  int n = 0;
  for (const row& r : rows) {
    const std::string path = dir.file("growdat" + std::to_string(++n) + ".tst");
    ASSERT_EQ(isam::create_data_file(1, path.c_str(), 100, 0, ISAM_VLENGTH), 0) << r.what;
    std::vector<char> record(120, 'R');
    POINTER p = 0;
    for (int i = 0; i < 3; ++i) {
      p = NEWVREC(1, 120);
      ASSERT_NE(p, 0u) << r.what;
      if (i < 2) {
        ASSERT_EQ(WRTVREC(1, p, record.data(), 120), 0) << r.what;
      }
    }
    char buffer[200];
    if (r.read_first) {
      EXPECT_EQ(RDVREC(1, p, buffer, sizeof buffer), r.read_code) << r.what;
    }
    if (r.written) {
      ASSERT_EQ(WRTVREC(1, p, record.data(), r.written), 0) << r.what;
    }
    if (r.next_taken) {
      ASSERT_NE(NEWVREC(1, 120), 0u) << r.what;
    }
    const std::uint32_t end = isam::block(1).header.logical_end;
    EXPECT_GT(read_bytes(path).size(), end + 1u) << r.what << ": grown ahead while open";
    ASSERT_EQ(isam::close_file(1), 0) << r.what;
    const auto bytes = read_bytes(path);
    EXPECT_EQ(bytes.size(), end + 1u) << r.what;
    ASSERT_GE(bytes.size(), p) << r.what;
    const isam::block_header h = isam::decode_block_header(bytes.data() + p - 6);
    EXPECT_EQ(h.mark, isam::mark_record) << r.what;
    EXPECT_EQ(h.block_length, 120) << r.what;
    EXPECT_EQ(h.record_length, r.written) << r.what;
    EXPECT_EQ(check_problems(path), "") << r.what;
  }
}

TEST_F(file_layer, SharedFilesAreWrittenThrough) {
  const std::string path = dir.file("shrdidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 4, 0, 0, 0, 0, 0), 0);
  ASSERT_EQ(isam::close_file(1), 0);
  ASSERT_EQ(isam::open_file(1, path.c_str(), ISAM_SHARED), 0);
  ASSERT_EQ(ADDKEY(1, "AAAA", 500, 0), 0);
  const isam::file_header h = isam::decode_header(isam_test::read_bytes(path).data());
  if (isam::multi_user) {
    EXPECT_EQ(h.update_flag, 0);
    EXPECT_EQ(h.active_count, 1u);
    EXPECT_NE(h.root, 0u);
    EXPECT_EQ(check_problems(path), "");
  } else {
    EXPECT_EQ(h.update_flag, 'c');
    EXPECT_EQ(h.active_count, 0u);
  }
  ASSERT_EQ(isam::close_file(1), 0);
  EXPECT_EQ(check_problems(path), "");
}

}  // namespace
