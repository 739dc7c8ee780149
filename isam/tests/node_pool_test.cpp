// The node-buffer pool: it takes buffers as an index grows, up to the count
// the handler was started with, keeps every node of an index that fits in
// that count (no node read again), and past it evicts and still reads
// every key right.
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "isam/tests/test_support.h"

namespace {

using isam_test::check_problems;

class node_pool : public isam_test::handler_test {
 protected:
  void SetUp() override {}
};

// The pool's first chunk, as the handler takes it at the start.
constexpr int first_chunk = 1024;

struct pool_case {
  const char* name;
  std::int16_t buffers;  // the handler's count
  bool all_resident;     // every node of the index fits in it
};

TEST_F(node_pool, HoldsAnIndexUpToItsCountAndEvictsPastIt) {
  // 128-byte nodes of 8-byte keys hold at most 8 keys a leaf: 12,000 keys
  // in random order make well over 2,000 nodes, more than the first chunk.
  constexpr int keys = 12000;
  const pool_case cases[] = {
      {"a count past the index", 32767, true},
      {"a count between the first chunk and the index", 1500, false},
      {"a small count, as the lookup programs give", 12, false},
  };
  for (const pool_case& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.buffers, 1);
    EXPECT_EQ(isam::node_buffers_in_pool(), std::min<int>(c.buffers, first_chunk));
    const std::string path = dir.file("poolidx.tst");
    std::remove(path.c_str());
    ASSERT_EQ(isam::create_index_file(1, path.c_str(), 8, 0, 0, 0, 0, 0), 0);
    std::map<std::string, POINTER> model;
    std::mt19937 rng(11);
    while (model.size() < keys) {
      char key[16];
      std::snprintf(key, sizeof key, "%08u", static_cast<unsigned>(rng() % 100000000));
      if (model.count(key)) continue;
      const POINTER position = static_cast<POINTER>(model.size() + 1);
      ASSERT_EQ(ADDKEY(1, key, position, 0), 0) << "lowlevel " << lowlevel_error;
      model[key] = position;
    }
    for (const auto& [key, position] : model) ASSERT_EQ(EQLKEY(1, key.data()), position) << key;
    std::uint8_t out[8];
    auto it = model.begin();
    for (POINTER p = FRSKEY(1, out); p != 0; p = NXTKEY(1, out), ++it) {
      ASSERT_NE(it, model.end());
      ASSERT_EQ(std::string(reinterpret_cast<char*>(out), 8), it->first);
      ASSERT_EQ(p, it->second);
    }
    EXPECT_EQ(it, model.end());

    const isam::file_control_block& index = isam::block(1);
    const int nodes = static_cast<int>(index.header.logical_end / index.header.node_size);
    ASSERT_GT(nodes, first_chunk);
    if (c.all_resident) {
      EXPECT_EQ(isam::node_reads(), 0u);
      EXPECT_GT(isam::node_buffers_in_pool(), first_chunk);
      EXPECT_LT(isam::node_buffers_in_pool(), nodes + first_chunk);
    } else {
      EXPECT_GT(isam::node_reads(), 0u);
      EXPECT_EQ(isam::node_buffers_in_pool(), c.buffers);
    }
    ASSERT_EQ(isam::close_file(1), 0);
    EXPECT_EQ(check_problems(path), "");
    stop();
  }
}

}  // namespace
