// Helpers of the product tests: a scratch release directory, file contents,
// and a captured release_log / build_log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "base/testing/scratch_dir.h"
#include "dirmill/directory_model.h"
#include "dirmill/logs.h"

namespace product_test {

// Creates any missing parent directories and truncates an existing file, so a test can overwrite a
// file written earlier.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file byte for byte; a file that cannot be opened gives an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh model, a scratch directory (ending with "/") and both logs
// captured.
class product_fixture : public ::testing::Test {
 protected:
  // Each test starts from an empty model, with both logs sent to string streams it can inspect.
  void SetUp() override {
    reset_directory_model();
    dir_ = scratch_.path();
    // The readers append relative names straight onto root, so it must end with "/".
    root = dir_.string() + "/";
    set_log_target(release_log, release_text);
    set_log_target(build_log, build_text);
  }
  // The logs are pointed back at std::cout before the string streams are destroyed with the
  // fixture.
  void TearDown() override {
    set_log_target(release_log, std::cout);
    set_log_target(build_log, std::cout);
    reset_directory_model();
  }

  void write(const std::string& relative, const std::string& bytes) {
    write_file(dir_ / relative, bytes);
  }
  std::string read(const std::string& relative) const { return read_file(dir_ / relative); }

  // Constructed before SetUp runs, so its path is ready when SetUp copies it into dir_.
  tnz_test::scratch_dir scratch_{"dirmill_products"};
  std::filesystem::path dir_;
  std::string root;
  std::ostringstream release_text;
  std::ostringstream build_text;
};

}  // namespace product_test
