// Randomised inserts and deletes against an ordered model, over every key
// type, unique and duplicate indexes, two node sizes and long keys with
// shared prefixes. After each phase the whole index is compared with the
// model in both directions, probed with searches, and verified on disk.
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "isam/tests/test_support.h"

namespace {

using isam_test::check_problems;

// One test configuration: key type, duplicates allowed, node size in sectors for start, full key
// length, and operations per run.
struct config {
  int key_type;
  bool duplicates;
  int sectors;
  int key_length;
  int operations;
};

// Label attached to every assertion, so a failure names its configuration.
std::string config_name(const config& c) {
  return "type " + std::to_string(c.key_type) + (c.duplicates ? " dup" : " unique") + " sectors " +
         std::to_string(c.sectors) + " L " + std::to_string(c.key_length);
}

// Produces the key fields for one run from a seeded generator, so a failing configuration repeats
// with the same keys.
class key_source {
 public:
  key_source(int field_length, unsigned seed) : length_(field_length), rng_(seed) {
    // Stems of growing length share prefixes so that keys compare equal deep into the field. The
    // empty stem and "ZZ" add short keys and keys sorting near the top.
    const char* stems[] = {"", "F", "FLORIST ", "FLORIST SHOP OF ", "FLORIST SHOP OF THE VALLEY ",
                           "ROSES AND MORE ", "ZZ"};
    for (const char* s : stems) prefixes_.emplace_back(s);
  }

  // A field of the index's compressible length: a shared prefix, a short
  // random tail from a small alphabet (so values repeat), NUL padding.
  std::string field() {
    // For example, with length 12 the stem "FLORIST " (8) plus up to four letters and an extra
    // byte can reach 13 and is then cut to 12.
    std::string f = prefixes_[pick(prefixes_.size())];
    const int tail = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < tail; ++i) f += static_cast<char>('A' + pick(5));
    // One field in four gets a byte from the whole 0–255 range, which may be NUL or above 0x7F, so
    // ordering is tested beyond letters.
    if (pick(4) == 0) f += std::string(1, static_cast<char>(pick(256)));
    if (static_cast<int>(f.size()) > length_) f.resize(static_cast<std::size_t>(length_));
    // Padding: NULs, or blanks now and then so that both kinds of tails occur.
    const char fill = pick(3) == 0 ? ' ' : '\0';
    f.resize(static_cast<std::size_t>(length_), fill);
    return f;
  }
  // Uniform in [0, n-1]. Callers pass n of at least 1, which is why deletes pick only when live_
  // is not empty.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937& rng() { return rng_; }

 private:
  int length_;
  std::mt19937 rng_;
  std::vector<std::string> prefixes_;
};

// Four bytes in the index's own position form, appended to duplicate keys. The model's byte order
// over the whole key is the order the walks expect from the index.
std::string position_suffix(POINTER p) {
  std::string s(4, '\0');
  isam::put_key_position(reinterpret_cast<std::uint8_t*>(s.data()), p);
  return s;
}

class btree_run {
 public:
  // Duplicate indexes draw a field four bytes shorter, leaving room for the position suffix within
  // key_length.
  btree_run(const config& c, const std::string& path, unsigned seed)
      : c_(c), path_(path), keys_(c.duplicates ? c.key_length - 4 : c.key_length, seed) {}

  void create() {
    // The same path is reused for every configuration, so the previous run's file is removed
    // before creating.
    std::filesystem::remove(path_);
    ASSERT_EQ(isam::create_index_file(index_no, path_.c_str(), static_cast<std::int16_t>(c_.key_length),
                                      static_cast<std::int16_t>(c_.key_type), c_.duplicates ? 1 : 0, 0, 0, 0),
              0)
        << config_name(c_);
  }

  // One phase of operations; insert_share in percent.
  void phase(int operations, int insert_share) {
    for (int i = 0; i < operations; ++i) {
      // Inserts whenever nothing is live, so deletes always have a target. Otherwise insert_share
      // percent of steps insert, and one in ten of the rest tries to delete an absent key.
      if (live_.empty() || static_cast<int>(keys_.pick(100)) < insert_share) {
        insert();
      } else if (keys_.pick(10) == 0) {
        delete_absent();
      } else {
        delete_present();
      }
      // ASSERT in a helper returns only from that helper, so this stops the phase at the first
      // failure.
      if (::testing::Test::HasFailure()) return;
    }
  }

  void verify(const std::string& phase_name) {
    const std::string where = config_name(c_) + ", after " + phase_name;
    const int L = c_.key_length;
    // Forward.
    std::uint8_t out[64];
    auto it = model_.begin();
    std::size_t seen = 0;
    // The model iterator advances in step with NXTKEY, so keys and positions are compared pair by
    // pair in ascending order.
    for (POINTER p = FRSKEY(index_no, out); p != 0; p = NXTKEY(index_no, out), ++it, ++seen) {
      ASSERT_NE(it, model_.end()) << where << ": more keys than the model";
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(L)), it->first)
          << where << " at key " << seen;
      ASSERT_EQ(p, it->second) << where << " at key " << seen;
    }
    // Running off the end must return 0 without setting lowlevel_error.
    ASSERT_EQ(lowlevel_error, 0) << where;
    ASSERT_EQ(seen, model_.size()) << where;
    // Backward.
    auto rit = model_.rbegin();
    seen = 0;
    for (POINTER p = LSTKEY(index_no, out); p != 0; p = PRVKEY(index_no, out), ++rit, ++seen) {
      ASSERT_NE(rit, model_.rend()) << where;
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(L)), rit->first)
          << where << " backward at key " << seen;
    }
    ASSERT_EQ(lowlevel_error, 0) << where;
    ASSERT_EQ(seen, model_.size()) << where;
    // Ranged searches from random targets.
    for (int i = 0; i < 200; ++i) {
      std::string target = keys_.field();
      // Duplicate targets get a position suffix up to one past the last issued. A target can
      // therefore fall between entries with the same field or after all of them.
      if (c_.duplicates) target += position_suffix(static_cast<POINTER>(keys_.pick(next_position_ + 1)));
      // lower_bound gives the first model key not below the target, which is what GTEKEY must
      // return.
      const auto want = model_.lower_bound(target);
      const POINTER got = GTEKEY(index_no, target.data(), out);
      if (want == model_.end()) {
        ASSERT_EQ(got, 0u) << where;
      } else {
        ASSERT_EQ(got, want->second) << where << " GTEKEY";
        ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(L)), want->first) << where;
      }
      const POINTER eq = EQLKEY(index_no, target.data());
      // count is checked first so operator[] does not add the target to the model. An absent key
      // must give 0.
      ASSERT_EQ(eq, model_.count(target) ? model_[target] : 0u) << where << " EQLKEY";
    }
    ASSERT_EQ(KEYCNT(index_no), static_cast<std::int32_t>(model_.size())) << where;
    // Flushed so that check_problems reads the whole index from disk.
    ASSERT_EQ(isam::flush_file(isam::block(index_no)), 0) << where;
    ASSERT_EQ(check_problems(path_), "") << where;
  }

  static constexpr std::int16_t index_no = 1;

 private:
  void insert() {
    std::string field = keys_.field();
    POINTER position = 0;
    std::string full = field;
    if (c_.duplicates) {
      // Duplicate positions rise by one per insert, so every full key is distinct. Unique indexes
      // take a random position from 1 to 0x7FFFFFFF.
      position = ++next_position_;
      full += position_suffix(position);
    } else {
      position = static_cast<POINTER>(1 + keys_.pick(0x7FFFFFFF));
    }
    std::string buffer = full;
    if (c_.duplicates) buffer.replace(buffer.size() - 4, 4, "????");  // ADDKEY writes the position
    const std::int16_t rc = ADDKEY(index_no, buffer.data(), position, 0);
    // Only a unique index can meet a key already present. The insert must then fail with
    // ERR_KEY_EXISTS and the model stays unchanged.
    if (model_.count(full)) {
      ASSERT_EQ(rc, ERR_KEY_EXISTS) << config_name(c_);
      return;
    }
    ASSERT_EQ(rc, 0) << config_name(c_) << " lowlevel " << lowlevel_error;
    model_[full] = position;
    live_.push_back(full);
  }

  void delete_present() {
    const std::size_t i = keys_.pick(live_.size());
    const std::string full = live_[i];
    const POINTER position = model_[full];
    // In one delete in eight on a unique index, the wrong position is tried first. It must fail
    // and leave the key for the real delete that follows.
    if (!c_.duplicates && keys_.pick(8) == 0) {
      ASSERT_EQ(DROPKEY(index_no, full.data(), position + 1), ERR_KEY_OTHER_POSITION) << config_name(c_);
    }
    ASSERT_EQ(DROPKEY(index_no, full.data(), position), 0) << config_name(c_) << " lowlevel " << lowlevel_error;
    model_.erase(full);
    // Moves the last entry into the freed slot, so removal from live_ takes constant time.
    live_[i] = live_.back();
    live_.pop_back();
  }

  void delete_absent() {
    std::string full = keys_.field();
    POINTER position = 1;
    if (c_.duplicates) {
      // This position has not been issued yet, so no key carrying it can be in the index.
      position = next_position_ + 1;
      full += position_suffix(position);
    }
    // A unique-index field that happens to be live is skipped, since it is not absent.
    if (model_.count(full)) return;
    ASSERT_EQ(DROPKEY(index_no, full.data(), position), ERR_KEY_MISSING) << config_name(c_);
  }

  config c_;
  std::string path_;
  key_source keys_;
  // Full key bytes mapped to their positions; std::map order is the order the index walks must
  // follow.
  std::map<std::string, POINTER> model_;
  // The same keys as the model, in a vector so a delete can pick one at random by index.
  std::vector<std::string> live_;
  // Last position issued to a duplicate key; 0 before the first insert.
  POINTER next_position_ = 0;
};

class btree_random : public isam_test::handler_test {
 protected:
  // Empty, so each test calls start itself with its own sizes and calls stop between
  // configurations.
  void SetUp() override {}
};

TEST_F(btree_random, InsertAndDeleteMatchAnOrderedModel) {
  // 16 configurations x 6,250 operations = 100,000: each tree still grows
  // past 2,000 keys in hundreds of small nodes before it churns and shrinks.
  std::vector<config> configs;
  for (int key_type : {0, 4, 8, 12}) {
    for (bool duplicates : {false, true}) {
      configs.push_back({key_type, duplicates, 4, 64, 6250});
      configs.push_back({key_type, duplicates, 2, 16, 6250});
    }
  }
  // Fixed seed, incremented per configuration, so each run draws different but repeatable keys.
  unsigned seed = 20261212;
  for (const config& c : configs) {
    start(12, static_cast<std::int16_t>(c.sectors));
    btree_run run(c, dir.file("keysidx.tst"), seed++);
    run.create();
    // Half the operations at 85% inserts grow the tree. Then a quarter at 50% churns it and a
    // quarter at 15% shrinks it, with a full check after each phase.
    run.phase(c.operations / 2, 85);
    run.verify("growing");
    run.phase(c.operations / 4, 50);
    run.verify("churning");
    run.phase(c.operations / 4, 15);
    run.verify("shrinking");
    stop();
    // Stops at the first failing configuration, so the failure is not buried under later ones.
    if (HasFailure()) return;
  }
}

// Keys added in ascending order leave every left half of a split half full,
// and a root split leaves a root of exactly two entries, the second all 0xFF.
TEST_F(btree_random, AscendingInsertsAndRootSplit) {
  start(3, 1);
  const std::string path = dir.file("asceidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 0, 0, 0, 0, 0), 0);
  // Node 128 bytes: entry 12 bytes, leaf byte limit 100 (8 entries); the 9th
  // key splits the leaf 4 / 5.
  for (int i = 1; i <= 10; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "%08d", i);
    ASSERT_EQ(ADDKEY(1, key, static_cast<POINTER>(i), 0), 0);
  }
  ASSERT_EQ(isam::flush_file(isam::block(1)), 0);
  const auto bytes = isam_test::read_bytes(path);
  const isam::file_header h = isam::decode_header(bytes.data());
  const isam::node_header root = isam::decode_node_header(bytes.data() + h.root);
  EXPECT_EQ(root.leaf, 0);
  EXPECT_EQ(root.key_count, 2);
  // Entries start with a 4-byte child pointer after the 14-byte node header. The second entry's
  // key therefore starts at 14 + 12 + 4.
  EXPECT_EQ(std::memcmp(bytes.data() + h.root + 14 + 12 + 4, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8), 0);
  // The first entry's pointer is the left half produced by the root split.
  const POINTER left = get_u32(bytes.data() + h.root + 14);
  EXPECT_EQ(isam::decode_node_header(bytes.data() + left).key_count, 4);
  EXPECT_EQ(check_problems(path), "");
}

// Single-user build: an emptied leaf with a right neighbour goes onto the
// free-node chain and the next split reuses it instead of growing the file.
TEST_F(btree_random, EmptiedLeafIsReusedInTheSingleUserBuild) {
  start(3, 1);
  const std::string path = dir.file("freeidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 0, 0, 0, 0, 0), 0);
  char key[16];
  for (int i = 1; i <= 30; ++i) {
    std::snprintf(key, sizeof key, "%08d", i);
    ASSERT_EQ(ADDKEY(1, key, static_cast<POINTER>(i), 0), 0);
  }
  // Taken before the deletes, so the reuse check below can see that the file did not grow.
  const std::uint32_t end_before = isam::block(1).header.logical_end;
  for (int i = 1; i <= 5; ++i) {
    std::snprintf(key, sizeof key, "%08d", i);
    ASSERT_EQ(DROPKEY(1, key, static_cast<POINTER>(i)), 0);
  }
  ASSERT_EQ(isam::flush_file(isam::block(1)), 0);
  EXPECT_EQ(check_problems(path), "");
  // A multi-user build puts nothing on the free chain, and the test ends there.
  if (isam::multi_user) {
    EXPECT_EQ(isam::block(1).header.chain_head, 0u);
    return;
  }
  EXPECT_NE(isam::block(1).header.chain_head, 0u);
  // Six more keys fill the right edge until a split needs a node. Reusing the freed one leaves
  // logical_end unchanged.
  for (int i = 31; i <= 36; ++i) {
    std::snprintf(key, sizeof key, "%08d", i);
    ASSERT_EQ(ADDKEY(1, key, static_cast<POINTER>(i), 0), 0);
  }
  EXPECT_EQ(isam::block(1).header.logical_end, end_before);
  ASSERT_EQ(isam::flush_file(isam::block(1)), 0);
  EXPECT_EQ(check_problems(path), "");
  std::uint8_t out[8];
  // Keys 1–5 were dropped, so the smallest remaining key carries position 6.
  EXPECT_EQ(FRSKEY(1, out), 6u);
}

using btree_calls = isam_test::handler_test;

// Deleting every key leaves an empty root leaf: searches find nothing and
// report no error.
TEST_F(btree_calls, EmptyIndexSearches) {
  const std::string path = dir.file("emptidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 4, 0, 0, 0, 0, 0), 0);
  // Filled with 1s so the test can see FRSKEY write a 0 first byte when the index is empty.
  std::uint8_t out[4] = {1, 1, 1, 1};
  EXPECT_EQ(FRSKEY(1, out), 0u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(lowlevel_error, 0);
  // Adding and dropping one key reaches an empty root by deletion, not only by creation.
  ASSERT_EQ(ADDKEY(1, "ABCD", 300, 0), 0);
  ASSERT_EQ(DROPKEY(1, "ABCD", 300), 0);
  EXPECT_EQ(FRSKEY(1, out), 0u);
  EXPECT_EQ(LSTKEY(1, out), 0u);
  EXPECT_EQ(GTEKEY(1, "\xFF\xFF\xFF\xFF", out), 0u);
  EXPECT_EQ(lowlevel_error, 0);
  EXPECT_EQ(KEYCNT(1), 0);
}

// Stepping: NXTKEY after the last key, LTKEY on the smallest, GTKEY past an
// equal key, LTEKEY between keys.
TEST_F(btree_calls, SteppingEdges) {
  const std::string path = dir.file("stepidx.tst");
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 4, 0, 0, 0, 0, 0), 0);
  // Each key's position is its first letter's code, so want 'D' means the DDDD entry.
  for (const char* k : {"BBBB", "DDDD", "FFFF"}) ASSERT_EQ(ADDKEY(1, k, static_cast<POINTER>(k[0]), 0), 0);
  std::uint8_t out[5] = {};
  struct row {
    const char* what;
    POINTER (*call)(std::uint8_t*);
    POINTER want;
    const char* key;
  };
  // An unsuccessful EQLKEY of CCCC still sets the current place, so the following PRVKEY must
  // return BBBB, the key below it.
  const row rows[] = {
      {"GTKEY DDDD", [](std::uint8_t* o) { return GTKEY(1, "DDDD", o); }, 'F', "FFFF"},
      {"GTEKEY CCCC", [](std::uint8_t* o) { return GTEKEY(1, "CCCC", o); }, 'D', "DDDD"},
      {"LTEKEY EEEE", [](std::uint8_t* o) { return LTEKEY(1, "EEEE", o); }, 'D', "DDDD"},
      {"LTEKEY DDDD", [](std::uint8_t* o) { return LTEKEY(1, "DDDD", o); }, 'D', "DDDD"},
      {"LTKEY DDDD", [](std::uint8_t* o) { return LTKEY(1, "DDDD", o); }, 'B', "BBBB"},
      {"LTKEY BBBB", [](std::uint8_t* o) { return LTKEY(1, "BBBB", o); }, 0, ""},
      {"GTKEY FFFF", [](std::uint8_t* o) { return GTKEY(1, "FFFF", o); }, 0, ""},
      {"LSTKEY then NXTKEY", [](std::uint8_t* o) { LSTKEY(1, o); return NXTKEY(1, o); }, 0, ""},
      {"NXTKEY again", [](std::uint8_t* o) { return NXTKEY(1, o); }, 0, ""},
      {"EQLKEY CCCC then NXTKEY", [](std::uint8_t* o) { EQLKEY(1, "CCCC"); return PRVKEY(1, o); }, 'B', "BBBB"},
  };
  for (const row& r : rows) {
    // Filling with 'x' catches a call that leaves the output untouched, since a miss must write 0
    // into the first byte.
    std::memset(out, 'x', 4);
    EXPECT_EQ(r.call(out), r.want) << r.what;
    EXPECT_EQ(lowlevel_error, 0) << r.what;
    if (r.want) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), r.key) << r.what;
    } else {
      EXPECT_EQ(out[0], 0) << r.what;
    }
  }
}

}  // namespace

namespace {

// Three indexes in one file (host and two members) changed in turn through
// only three node buffers of the smallest node size: every update evicts
// modified nodes of the other indexes, and splits need all three buffers.
TEST_F(btree_random, MembersShareThreeBuffers) {
  start(3, 1);
  const std::string path = dir.file("membidx.tst");
  struct index_def {
    std::int16_t number;
    int key_length;
    int key_type;
    bool duplicates;
  };
  // Number, key length, key type and duplicates for each index. Index 2 allows duplicates, so its
  // keys are an 8-byte field plus a 4-byte position suffix.
  const index_def defs[] = {{1, 8, 12, false}, {2, 12, 4, true}, {3, 6, 0, false}};
  ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 12, 0, 2, 0, 0), 0);
  ASSERT_EQ(isam::add_index_member(1, 12, 4, 1, 1), 0);
  ASSERT_EQ(isam::add_index_member(1, 6, 0, 0, 2), 0);
  std::map<std::string, POINTER> model[3];
  std::mt19937 rng(7);
  POINTER next = 1;
  for (int op = 0; op < 20000; ++op) {
    // The index changes at random on every operation, so each update works among nodes of the
    // other indexes in the shared buffers.
    const int which = static_cast<int>(rng() % 3);
    const index_def& d = defs[which];
    auto& m = model[which];
    const int field = d.duplicates ? d.key_length - 4 : d.key_length;
    if (m.empty() || rng() % 100 < 60) {
      std::string key(static_cast<std::size_t>(field), '\0');
      // The first two characters come from A–C, giving many keys with a shared start. Later
      // characters are NUL one time in four, otherwise a lowercase letter.
      for (int i = 0; i < field; ++i) key[i] = static_cast<char>(i < 2 ? 'A' + rng() % 3 : rng() % 4 == 0 ? 0 : 'a' + rng() % 26);
      // Positions rise across all three indexes, so the duplicate index's suffixes never repeat.
      const POINTER pos = next++;
      if (d.duplicates) key += position_suffix(pos);
      const std::int16_t rc = ADDKEY(d.number, key.data(), pos, 0);
      if (m.count(key)) {
        ASSERT_EQ(rc, ERR_KEY_EXISTS);
      } else {
        ASSERT_EQ(rc, 0) << "op " << op << " lowlevel " << lowlevel_error;
        m[key] = pos;
      }
    } else {
      auto it = m.begin();
      // Picks an existing key at random and drops it with the position it was added under.
      std::advance(it, static_cast<long>(rng() % m.size()));
      ASSERT_EQ(DROPKEY(d.number, it->first.data(), it->second), 0) << "op " << op;
      m.erase(it);
    }
  }
  for (int which = 0; which < 3; ++which) {
    const index_def& d = defs[which];
    std::uint8_t out[64];
    auto it = model[which].begin();
    for (POINTER p = FRSKEY(d.number, out); p != 0; p = NXTKEY(d.number, out), ++it) {
      ASSERT_NE(it, model[which].end());
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(d.key_length)), it->first);
      ASSERT_EQ(p, it->second);
    }
    // The walk must end exactly where the model ends, with no keys missing at the tail.
    EXPECT_EQ(it, model[which].end()) << "index " << d.number;
    EXPECT_EQ(KEYCNT(d.number), static_cast<std::int32_t>(model[which].size()));
  }
  // Closing writes the file to disk before check_problems reads it.
  ASSERT_EQ(isam::close_file(1), 0);
  EXPECT_EQ(check_problems(path), "");
}

}  // namespace
