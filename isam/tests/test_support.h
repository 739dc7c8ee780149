// Helpers for the ISAM core tests: a scratch directory, a started handler,
// byte-level access to the files and the checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "isam/internal.h"
#include "tools/isamcheck/check.h"

namespace isam_test {

class scratch_dir {
 public:
  scratch_dir() {
    char tmpl[] = "/tmp/isamtestXXXXXX";
    const char* d = mkdtemp(tmpl);
    if (d) path_ = d;
  }
  ~scratch_dir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every problem the checker finds, one per line; empty when the file is sound.
inline std::string check_problems(const std::string& path, const std::string& data_path = {}) {
  const isamcheck::result r = isamcheck::check_file(path, nullptr, data_path);
  std::string all;
  for (const auto& p : r.problems) all += p + "\n";
  return all;
}

// A started handler over a scratch directory; everything is closed and the
// tables freed at the end.
class handler_test : public ::testing::Test {
 protected:
  void SetUp() override { start(12, 4); }
  void TearDown() override { stop(); }

  void start(std::int16_t buffers, std::int16_t sectors, std::int16_t files = 40) {
    ASSERT_EQ(isam::start_tables(buffers, files, sectors), 0);
  }
  void stop() {
    if (!isam::started()) return;
    for (std::int16_t n = 0; n < isam::file_count(); ++n) {
      const char s = isam::block(n).status;
      const bool member = isam::block(n).header.file_type == isam::type_index &&
                          isam::block(n).header.member_number != 0;
      if ((s == 'y' || s == 'v') && !member) isam::close_file(n);
    }
    isam::stop_tables();
  }

  scratch_dir dir;
};

}  // namespace isam_test
