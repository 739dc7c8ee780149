// Lookups in a damaged index: every single-byte change of every node of a
// small three-level index, looked up by every key it holds and by keys it
// does not hold. Each answer must be the sound index's or an error (the
// damage report, status 1, or an error code), never a wrong "found" or
// "not found".
//
// What no lookup can notice: a change inside one leaf entry that leaves a
// well-formed entry in its place. Its key bytes changed, the index holds
// another key there, in order and within its leaf's bounds, as a sound
// index could; its record position changed to another record's place, the
// entry leads there (the record read then tells, as the record does not
// carry the key). So for the entry the change falls in, and only for it:
//   - key bytes: its old key may be "not found", and its new key, when a
//     probe, may be found at the entry's record;
//   - record position bytes: its key may be found at the changed position.
// Every other answer that is not the sound index's is wrong. And a change
// a lookup reports, isamcheck reports too: the damage report sends the
// user there.
//
// The program hooks throw here (as in the fuzzers), so that one process can
// try every change.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "delta/tests/fuzz/fuzz_hooks.h"
#include "isam/internal.h"
#include "isam/tests/fixture_files.h"
#include "tools/isamcheck/check.h"

namespace {

constexpr int key_text = 8;
constexpr int records = 50;

using key_bytes = std::vector<std::uint8_t>;

key_bytes text_key(char letter, int n) {
  char b[key_text + 1];
  std::snprintf(b, sizeof b, "%c%05d  ", letter, n);
  return key_bytes(b, b + key_text);
}

key_bytes with_position(key_bytes text, POINTER position) {
  text.resize(key_text + 4);
  isam::put_key_position(text.data() + key_text, position);
  return text;
}

// One lookup and the sound index's answer (0: not there).
struct lookup {
  std::int16_t keyno;
  key_bytes key;
  POINTER position;
};

// The entry of a leaf that a change falls in: its key and record position
// before and after the change, and whether the change hit the position.
struct changed_entry {
  bool any = false;
  bool position_bytes = false;
  key_bytes key_before, key_after;
  POINTER position_before = 0, position_after = 0;
};

// Entries of both indexes are 12 bytes uncompressed: a unique key's leaf
// entry is its position (low byte first) and its 8 key bytes; a duplicate
// key's is its 12 key bytes, the position high byte first at their end.
changed_entry entry_changed(const std::uint8_t* node, const std::uint8_t* damaged, int offset, bool unique) {
  changed_entry e;
  const isam::node_header h = isam::decode_node_header(node);
  constexpr int entry = 12;
  const int first = isam::node_header_size;
  if (h.leaf != 1 || offset < first || offset >= first + h.bytes_used) return e;
  const int at = first + (offset - first) / entry * entry;
  e.any = true;
  if (unique) {
    e.position_bytes = offset < at + 4;
    e.position_before = get_u32(node + at);
    e.position_after = get_u32(damaged + at);
    e.key_before.assign(node + at + 4, node + at + entry);
    e.key_after.assign(damaged + at + 4, damaged + at + entry);
  } else {
    e.key_before.assign(node + at, node + at + entry);
    e.key_after.assign(damaged + at, damaged + at + entry);
    e.position_before = isam::get_key_position(node + at + key_text);
    e.position_after = isam::get_key_position(damaged + at + key_text);
  }
  return e;
}

// Whether an answer that is not the sound index's is one the change cannot
// be told by.
bool undetectable(const lookup& l, POINTER got, const changed_entry& e) {
  if (!e.any) return false;
  if (e.position_bytes) return l.key == e.key_before && got == e.position_after;
  if (l.key == e.key_before && got == 0) return true;
  return l.key == e.key_after && l.position == 0 && got == e.position_after;
}

std::vector<std::uint8_t> read_file(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    std::uint8_t b[4096];
    for (std::size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) bytes.insert(bytes.end(), b, b + n);
    std::fclose(f);
  }
  return bytes;
}

void write_at(const std::string& name, std::size_t at, const std::uint8_t* bytes, std::size_t n) {
  const int fd = ::open(name.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes, n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
  ::close(fd);
}

// The standard output (where the damage report goes) to /dev/null while
// the object lives.
class quiet_stdout {
 public:
  quiet_stdout() : saved_(::dup(1)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~quiet_stdout() {
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }
  quiet_stdout(const quiet_stdout&) = delete;
  quiet_stdout& operator=(const quiet_stdout&) = delete;

 private:
  int saved_;
};

// Levels of the tree from root down its first children.
int levels(const std::vector<std::uint8_t>& index, std::uint32_t root) {
  int n = 1;
  for (std::uint32_t at = root; n < 10 && isam::decode_node_header(index.data() + at).leaf == 0; ++n) {
    at = get_u32(index.data() + at + isam::node_header_size);
  }
  return n;
}

// Ends the handler however a damage report left it, and starts it again.
void restart_handler() {
  try {
    CLISAM();
  } catch (const fuzz_exit&) {
  }
  if (isam::started()) isam::stop_tables();
  ASSERT_EQ(INTISAM(12, 64, 1), 0);
}

class NodeCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    isam_sync = 0;
    set_isam_file_sync_function([](int) { return 0; });  // the journal's syncs: nothing to keep
    ASSERT_EQ(make_fixture_file("check"), 0);
    ASSERT_NO_FATAL_FAILURE(restart_handler());
    ASSERT_EQ(OPNIFIL(check_ifil()), 0);
    for (int i = 0; i < records; ++i) {
      char r[check_record_length] = {};
      const key_bytes unique = text_key('K', 10 * i + 10);
      const key_bytes group = text_key('D', 10 * (i / 3) + 10);
      std::memcpy(r, unique.data(), key_text);
      std::memcpy(r + key_text, group.data(), key_text);
      ASSERT_EQ(ADDREC(check_data, r), 0);
      const POINTER at = isam_current_position[check_data];
      lookups.push_back({check_unique_key, unique, at});
      lookups.push_back({check_unique_key, text_key('K', 10 * i + 15), 0});
      lookups.push_back({check_duplicate_key, with_position(group, at), at});
      lookups.push_back({check_duplicate_key, with_position(group, at + check_record_length / 2), 0});
      if (i % 3 == 0) lookups.push_back({check_duplicate_key, with_position(text_key('D', 10 * (i / 3) + 5), at), 0});
    }
    lookups.push_back({check_unique_key, text_key('K', 0), 0});
    lookups.push_back({check_unique_key, key_bytes(key_text, 0), 0});
    lookups.push_back({check_unique_key, key_bytes(key_text, 0xFF), 0});
    lookups.push_back({check_duplicate_key, key_bytes(key_text + 4, 0), 0});
    lookups.push_back({check_duplicate_key, key_bytes(key_text + 4, 0xFF), 0});
    ASSERT_EQ(CLIFIL(check_ifil()), 0);
  }
  void TearDown() override {
    try {
      CLISAM();
    } catch (const fuzz_exit&) {
    }
    if (isam::started()) isam::stop_tables();
    set_isam_file_sync_function(nullptr);
  }

  // The answer to l: its position, 0 for "not found", -1 for an error.
  static long long answer(const lookup& l) {
    try {
      const POINTER got = EQLKEY(l.keyno, l.key.data());
      return got == 0 && lowlevel_error != 0 ? -1 : got;
    } catch (const fuzz_exit& e) {
      return e.status == 1 ? -1 : -2;
    }
  }

  scratch_dir dir_;
  std::vector<lookup> lookups;
};

struct sweep_result {
  int tried = 0;
  int reported = 0;  // changes that some lookup reported
  std::vector<std::string> wrong;
  std::vector<std::string> unchecked;  // reported by a lookup, not by isamcheck
};

TEST_F(NodeCheck, EverySingleByteChangeOfANodeIsAnsweredRightOrReported) {
  // Shared in the multi-user build, as the lookup opens the directory: a
  // node is read again at every use there.
  IFIL reading = *check_ifil();
  const std::string index_name = isam::part_file_name(reading.name, isam::index_part);
  const std::vector<std::uint8_t> clean = read_file(index_name);
  const isam::file_header h = isam::decode_header(clean.data());
  const std::uint32_t ns = h.node_size;
  ASSERT_EQ(ns, 128u);
  ASSERT_GE(levels(clean, h.root), 3) << "the unique index needs a root, inner nodes and leaves";
  ASSERT_GE(levels(clean, isam::decode_header(clean.data() + isam::header_size).root), 3)
      << "the duplicate index needs a root, inner nodes and leaves";

  // The sound index answers every lookup.
  ASSERT_EQ(OPNIFIL(&reading), 0);
  for (const lookup& l : lookups) ASSERT_EQ(answer(l), l.position);
  ASSERT_EQ(CLIFIL(&reading), 0);

  // A shared file reads a node that fails its checks 50 times before it
  // reports it (another process may be writing it): one change per byte
  // there keeps the run short.
  std::vector<std::uint8_t> changes = {0x01, 0x80, 0xFF};
  if (isam::multi_user) changes = {0x01};
  sweep_result r;
  std::vector<std::uint8_t> damaged(ns);
  {
    quiet_stdout quiet;
    for (std::uint32_t node = ns; node + ns <= clean.size(); node += ns) {
      const std::uint8_t* sound = clean.data() + node;
      const bool unique = isam::decode_node_header(sound).member == 0;
      for (std::uint32_t offset = 0; offset < ns; ++offset) {
        for (const std::uint8_t change : changes) {
          std::memcpy(damaged.data(), sound, ns);
          damaged[offset] = static_cast<std::uint8_t>(damaged[offset] ^ change);
          write_at(index_name, node, damaged.data(), ns);
          const changed_entry e = entry_changed(sound, damaged.data(), static_cast<int>(offset), unique);
          ++r.tried;
          bool told = false;
          if (OPNIFIL(&reading) != 0) r.wrong.push_back("the files no longer open");
          for (const lookup& l : lookups) {
            if ((l.keyno == check_unique_key) != unique) continue;
            const long long got = answer(l);
            if (got == -1) {
              told = true;
              continue;
            }
            if (got == l.position || (got >= 0 && undetectable(l, static_cast<POINTER>(got), e))) continue;
            char what[160];
            std::snprintf(what, sizeof what, "node %u byte %u ^ 0x%02X: key %.*s of index %d answered %lld, not %u",
                          node, offset, change, key_text, reinterpret_cast<const char*>(l.key.data()), l.keyno, got,
                          l.position);
            r.wrong.push_back(what);
          }
          r.reported += told;
          if (told) {
            restart_handler();
          } else {
            CLIFIL(&reading);
          }
          if (told && isamcheck::check_file(index_name, nullptr, reading.name).problems.empty()) {
            r.unchecked.push_back("node " + std::to_string(node) + " byte " + std::to_string(offset) + " ^ " +
                                  std::to_string(change));
          }
          write_at(index_name, node, sound, ns);
        }
      }
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < r.wrong.size() && i < 30; ++i) shown += r.wrong[i] + "\n";
  EXPECT_EQ(r.wrong.size(), 0u) << shown;
  shown.clear();
  for (std::size_t i = 0; i < r.unchecked.size() && i < 30; ++i) shown += r.unchecked[i] + "\n";
  EXPECT_EQ(r.unchecked.size(), 0u) << "changes isamcheck finds sound:\n" << shown;
  EXPECT_GT(r.reported, r.tried / 4) << "changes the lookups told: " << r.reported << " of " << r.tried;
}

}  // namespace
