// Shared by the lookup's tests: a scratch directory and the fixture
// directory written by shopseek_fixture.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dirmill/directory_files.h"
#include "isam/isam.h"
#include "shopseek/notes.h"

namespace shopseek_test {

// A fresh directory that is the working directory while the object lives.
class scratch_dir {
 public:
  scratch_dir() {
    char pattern[] = "/tmp/shopseek_test.XXXXXX";
    path_ = ::mkdtemp(pattern);
    char cwd[4096];
    old_ = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    EXPECT_EQ(::chdir(path_.c_str()), 0);
  }
  ~scratch_dir() {
    (void)::chdir(old_.c_str());
    (void)std::system(("rm -rf '" + path_ + "'").c_str());
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_;
};

inline IFIL* const lookup_files[] = {&flordat_ifil, &citydat_ifil, &zip_dat_ifil, &fac_dat_ifil, &fnotdat_ifil,
                                     &hnotdat_ifil};

// Starts the handler and opens the directory and notes files of the
// working directory.
inline void open_lookup_files() {
  ASSERT_EQ(INTISAM(12, 135, 4), 0);
  for (IFIL* f : lookup_files) ASSERT_EQ(OPNIFIL(f), 0) << f->name;
}

inline void close_lookup_files() {
  LCKISAM(0);
  for (IFIL* f : lookup_files) CLIFIL(f);
  CLISAM();
}

}  // namespace shopseek_test
