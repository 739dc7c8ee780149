// Helpers for the release reader tests: a scratch release root, fixed-column
// lines built from (column, text) pairs, and release_log captured in a string.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "base/testing/scratch_dir.h"
#include "dirmill/directory_model.h"
#include "dirmill/logs.h"

namespace reader_test {

// The committed small release (CR LF in citymaster.txt, LF elsewhere).
inline std::string fixture_root() { return std::string(DIRMILL_FIXTURES) + "/book1/"; }

inline std::string cols(std::size_t width,
                        std::initializer_list<std::pair<std::size_t, std::string_view>> fields) {
  std::string line(width, ' ');
  for (const auto& [col, text] : fields) line.replace(col, text.size(), text);
  return line;
}

// A fresh release root with dav/ and dirfull/, removed by the destructor.
class scratch_root {
 public:
  scratch_root() {
    std::filesystem::create_directories(dir_.file("dav"));
    std::filesystem::create_directories(dir_.file("dirfull"));
  }

  // The root as the readers take it: ends with "/".
  std::string root() const { return dir_.path() + "/"; }
  std::string write(const std::string& relative, const std::string& content) const {
    std::string path = root() + relative;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  tnz_test::scratch_dir dir_{"dirmill"};
};

// Captures release_log (and empties the model) for one test.
class model_test {
 public:
  model_test() {
    reset_directory_model();
    set_log_target(release_log, log_);
  }
  ~model_test() {
    set_log_target(release_log, std::cout);
    reset_directory_model();
  }
  std::string log() const { return log_.str(); }

 private:
  std::ostringstream log_;
};

// Inside a death test: release_log goes to the standard error stream, where
// the test's matcher looks.
inline void release_log_to_stderr() { set_log_target(release_log, std::cerr); }

}  // namespace reader_test
