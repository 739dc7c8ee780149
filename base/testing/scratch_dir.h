// A test's own scratch folder.
//
// ctest runs the tests side by side, each in a process of its own, and all
// the tests of one folder start in the same working folder: a fixed name in
// the temporary folder or in the working folder would be written by two
// tests at once. Every file a test writes goes into a folder made for that
// test alone by mkdtemp, under $TEST_TMPDIR, else $TMPDIR, else /tmp (the
// order GoogleTest's TempDir() takes), and removed with all it holds when
// the object goes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace tnz_test {

// The folder the scratch folders are made in.
inline std::string temp_root() {
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

// The scratch folders whose objects still live, each with the process that
// made it. A death test's child may end with exit() inside the code under
// test, past every destructor: at its exit it removes the folders it made
// itself, never those of the test it was forked from.
inline std::vector<std::pair<std::string, pid_t>>& live_scratch_dirs() {
  static std::vector<std::pair<std::string, pid_t>> dirs;
  static const bool registered = std::atexit([] {
    for (const auto& [path, owner] : live_scratch_dirs()) {
      std::error_code ignored;
      if (owner == ::getpid()) std::filesystem::remove_all(path, ignored);
    }
  }) == 0;
  (void)registered;
  return dirs;
}

class scratch_dir {
 public:
  // prefix starts the folder's name, so that one left behind by a killed
  // test tells whose it was.
  explicit scratch_dir(std::string_view prefix = "tnz_test") {
    std::string pattern = temp_root() + "/" + std::string(prefix) + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      throw std::runtime_error("mkdtemp " + pattern + ": " + std::strerror(error));
    }
    path_ = pattern;
    live_scratch_dirs().emplace_back(path_, ::getpid());
  }
  virtual ~scratch_dir() {
    auto& live = live_scratch_dirs();
    std::erase_if(live, [this](const auto& d) { return d.first == path_; });
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the folder.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// A scratch folder that is also the working folder while it lives, for code
// that writes names of its own beside it (cterror.log, the directory files).
class scratch_cwd : public scratch_dir {
 public:
  explicit scratch_cwd(std::string_view prefix = "tnz_test")
      : scratch_dir(prefix), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path());
  }
  ~scratch_cwd() override {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace tnz_test
